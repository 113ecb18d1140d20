#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks what it holds; as
# root, also installs it with apt-get, checks the installed files and the
# command-line tool, removes it again and checks that nothing is left.
#
#   package_test.sh CPACK VERSION SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail

cpack=$1
project_version=$2
source_dir=$3
build_dir=$4
work=$5

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$work"/veltrano_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one veltrano_*.deb in $work, found: ${debs[*]}"
deb=$(realpath "${debs[0]}")  # apt-get takes a file only by its path
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# ---- Control fields
[ "$(dpkg-deb -f "$deb" Package)" = veltrano ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$project_version-1" ] || fail "version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-translations-l10n; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library (computed by dpkg-shlibdeps?)"
done

# ---- Contents: exactly these files, owned by root, executables 0755, data 0644
expected=(
  "-rwxr-xr-x ./usr/bin/veltrano"
  "-rwxr-xr-x ./usr/bin/veltrano-compact"
  "-rw-r--r-- ./usr/share/veltrano/tavo.hlp"
  "-rw-r--r-- ./usr/share/applications/veltrano.desktop"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/veltrano.png")
done
expected+=(
  "-rw-r--r-- ./usr/share/man/man1/veltrano.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/veltrano-compact.1.gz"
  "-rw-r--r-- ./usr/share/bash-completion/completions/veltrano-compact"
  "-rw-r--r-- ./usr/share/doc/veltrano/copyright"
  "-rw-r--r-- ./usr/share/doc/veltrano/changelog.Debian.gz"
  "-rw-r--r-- ./usr/share/lintian/overrides/veltrano"
)

dpkg-deb -c "$deb" >"$work/contents.txt"
echo "contents:"
cat "$work/contents.txt"
awk '$1 !~ /^d/ { print $1, $2, $6 }' "$work/contents.txt" >"$work/files.txt"
while read -r mode owner path; do
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  matched=
  for entry in "${expected[@]}"; do
    # shellcheck disable=SC2053  # the expected path may hold a pattern
    if [[ "$mode $path" == $entry ]]; then matched=1; break; fi
  done
  [ -n "$matched" ] || fail "unexpected file in the package: $mode $path"
done <"$work/files.txt"
for entry in "${expected[@]}"; do
  found=
  while read -r mode _ path; do
    # shellcheck disable=SC2053
    if [[ "$mode $path" == $entry ]]; then found=1; break; fi
  done <"$work/files.txt"
  [ -n "$found" ] || fail "missing from the package: $entry"
done

# ---- The files themselves
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree/usr/share/applications/veltrano.desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=veltrano' "$tree/usr/share/applications/veltrano.desktop" || fail "desktop entry runs something else"
grep -qx 'Icon=veltrano' "$tree/usr/share/applications/veltrano.desktop" || fail "desktop entry shows another icon"
cmp -s "$tree/usr/share/veltrano/tavo.hlp" "$source_dir/resources/tavo.hlp" || fail "help file differs from resources/tavo.hlp"
for program in veltrano veltrano-compact; do
  [[ "$(file -b "$tree/usr/bin/$program")" == *", stripped"* ]] || fail "$program is not stripped"
done
# bash-completion loads the file named after the command when it is first completed.
bash -c 'source "$1" && complete -p veltrano-compact' _ "$tree/usr/share/bash-completion/completions/veltrano-compact" \
  >/dev/null || fail "the completion file registers no completion for veltrano-compact"
if command -v man >/dev/null; then
  for program in veltrano veltrano-compact; do
    man_page=$tree/usr/share/man/man1/$program.1.gz
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_page" 2>&1 >/dev/null | grep . && fail "man reports problems in $program.1"
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_page" 2>/dev/null) || fail "man cannot show $program.1"
    [[ "$shown" == *"$program "* ]] || fail "the manual page of $program shows nothing"
  done
fi
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$tree/usr/share/doc/veltrano/copyright" || fail "the copyright file is not in Debian's machine-readable format"
grep -qx 'License: Expat' "$tree/usr/share/doc/veltrano/copyright" || fail "the copyright file names no MIT (Expat) licence"
[[ "$(zcat "$tree/usr/share/doc/veltrano/changelog.Debian.gz" | head -1)" == "veltrano ($project_version-1) "* ]] ||
  fail "changelog.Debian.gz does not start at this version"

# What Debian's own checker says: no error and no warning.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"
version=$("$tree/usr/bin/veltrano-compact" --version) || fail "veltrano-compact --version from the package"
[[ "$version" == *" $project_version"* ]] || fail "veltrano-compact --version says: $version"

# ---- Install and remove, as root only: apt-get changes the system.
if [ "$(id -u)" -ne 0 ]; then
  echo "NOTE: not root: the package was checked but not installed"
  exit 0
fi
installed_paths() { awk '$1 !~ /^d/ { print substr($6, 2) }' "$work/contents.txt"; }
# Other checkouts on this machine may run this test too: one install at a time.
exec 9>/tmp/veltrano-package-test.lock
flock -w 300 9 || fail "another package test holds /tmp/veltrano-package-test.lock"
if [[ "$(dpkg-query -W -f='${Status}' veltrano 2>/dev/null)" == *"ok installed" ]]; then
  echo "NOTE: veltrano is already installed on this machine and is left alone: installing is not checked"
  exit 0
fi
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 -y -q --no-install-recommends)
trap '"${apt[@]}" purge veltrano >/dev/null 2>&1 || true' EXIT
"${apt[@]}" install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
while read -r path; do
  [ -e "$path" ] || fail "not installed: $path"
done < <(installed_paths)
[ "$(command -v veltrano-compact)" = /usr/bin/veltrano-compact ] || fail "veltrano-compact is not on PATH"
version=$(veltrano-compact --version) || fail "installed veltrano-compact --version"
echo "installed: $version"
if command -v man >/dev/null; then
  for program in veltrano veltrano-compact; do
    man -w "$program" >/dev/null 2>&1 || fail "man does not find the installed manual page of $program"
  done
fi

"${apt[@]}" purge veltrano >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt-get purge"; }
trap - EXIT
status=$(dpkg-query -W -f='${Status}' veltrano 2>/dev/null || true)
[[ -z "$status" || "$status" == *not-installed ]] || fail "dpkg still knows veltrano after purge: $status"
while read -r path; do
  [ ! -e "$path" ] || fail "left behind after removal: $path"
done < <(installed_paths)
[ ! -e /usr/share/veltrano ] || fail "left behind after removal: /usr/share/veltrano"
echo "installed with apt-get, checked, and removed without a trace"
