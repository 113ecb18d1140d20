#!/usr/bin/env bash
# Installs what the build needs (when missing), then configures and builds into build/ in
# Release, the build the README's benchmarks use, so the test command's warnings are its warnings.
# Sourced by run.sh and test.sh; options for cmake may come in the array cmake_options.
set -euo pipefail

packages=(
  gcc g++ cmake make pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libbenchmark-dev
  clang libclang-rt-14-dev
  e2fsprogs util-linux strace acl attr
  python3
  dpkg-dev file desktop-file-utils man-db lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELTRANO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release ${cmake_options[@]+"${cmake_options[@]}"} >/dev/null
# With quiet_build=1 the build's output goes to build.log and shows only when the build fails.
if [ -n "${quiet_build:-}" ]; then
  cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log" >&2; echo "A compilação falhou; o registro inteiro está em $build/build.log." >&2; exit 1; }
else
  cmake --build "$build" -j"$(nproc)"
fi
