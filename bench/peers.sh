#!/bin/sh
# A directory run in place and durable against Debian's minify writing the same
# pages elsewhere without any sync, in the same run, on fresh copies of one
# directory of pages: wall time of each, the ratio, and the syncs per page.
#
#   bench/peers.sh [BUILD_DIR] [PAGES_DIR] [RUNS]
#
# BUILD_DIR (default build) holds cli/veltrano-compact, tests/pipeline/pipeline_runner
# and bench/veltrano-bench-pages, preferably from a Release build. PAGES_DIR is
# the directory of pages to copy (default: 2400 generated pages of 30 to 57 KB).
# Each command runs RUNS times (default 5) on a fresh copy; the median counts.
# minify is installed here with apt-get when it is missing.
set -eu

build=${1:-build}
pages=${2:-}
runs=${3:-5}
tool=$build/cli/veltrano-compact
runner=$build/tests/pipeline/pipeline_runner
generator=$build/bench/veltrano-bench-pages

for program in "$tool" "$runner"; do
    if [ ! -x "$program" ]; then
        echo "peers.sh: $program is missing; build the project in $build first" >&2
        exit 2
    fi
done
if ! command -v minify >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
    $sudo apt-get install -y -qq --no-install-recommends minify >/dev/null
fi
if ! command -v strace >/dev/null 2>&1; then
    echo "peers.sh: strace is missing (scripts/setup.sh installs it)" >&2
    exit 2
fi

# On the same disk as the pages, so that the syncs are real.
work=$(mktemp -d "${TMPDIR:-/var/tmp}/veltrano-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

if [ -z "$pages" ]; then
    if [ ! -x "$generator" ]; then
        echo "peers.sh: no PAGES_DIR given and $generator is missing" >&2
        exit 2
    fi
    mkdir "$work/generated" "$work/pages"
    "$generator" "$work/generated" 48
    n=0
    while [ "$n" -lt 2400 ]; do
        cp "$work/generated/$(printf 'pagina-%04d.htm' $((n % 48)))" "$work/pages/$(printf 'p-%04d.htm' "$n")"
        n=$((n + 1))
    done
    pages=$work/pages
fi
count=$(find "$pages" -type f -iname '*.ht*' | wc -l)
bytes=$(find "$pages" -type f -iname '*.ht*' -exec cat {} + | wc -c)

now() { date +%s%N; }

fresh_copy() {
    rm -rf "$work/run"
    mkdir -p "$work/run/out"
    cp -r "$pages" "$work/run/in"
    sync
}

# Runs "$@" RUNS times, each on a fresh copy in $work/run/in (output, if any, in
# $work/run/out), and prints the median in nanoseconds.
median_time() {
    : >"$work/times"
    r=0
    while [ "$r" -lt "$runs" ]; do
        fresh_copy
        start=$(now)
        if ! "$@" >/dev/null 2>"$work/errors"; then
            echo "peers.sh: failed: $*" >&2
            cat "$work/errors" >&2
            exit 1
        fi
        end=$(now)
        echo $((end - start)) >>"$work/times"
        r=$((r + 1))
    done
    sort -n "$work/times" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# Calls that flush to the disk, counted by strace over a fresh copy: "syncs/page flushes".
syncs() {
    fresh_copy
    # shellcheck disable=SC2046
    strace -f -c -o "$work/strace" -e trace=fsync,fdatasync,syncfs,sync,msync $(command_of "$1") >/dev/null 2>&1 || true
    awk -v pages="$count" '
        $NF == "fsync" || $NF == "fdatasync" || $NF == "syncfs" || $NF == "sync" || $NF == "msync" {
            calls += $4
            detail = detail sprintf(" %s %d", $NF, $4)
        }
        END { printf "%.3f/page (%s)", calls / pages, detail == "" ? " none" : detail }
    ' "$work/strace"
}

# The commands, by name, as words that strace can run too.
command_of() {
    case $1 in
        minify) echo "minify -r -o $work/run/out/ $work/run/in/" ;;
        compact) echo "$tool --no-scripts $work/run/in" ;;
        syncfs) echo "$runner --no-scripts --flush syncfs $work/run/in" ;;
        ranges) echo "$runner --no-scripts --flush ranges $work/run/in" ;;
        dry) echo "$runner --no-scripts --dry-run $work/run/in" ;;
    esac
}
# shellcheck disable=SC2046 # the words are split on purpose
run() { $(command_of "$1"); }

seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "pages: $count files, $bytes bytes, copied from $pages; median of $runs runs; $(nproc) cores"
minify_ns=$(median_time run minify)
printf '  %-52s %7s s\n' "minify -r -o OUT/ DIR (no sync)" "$(seconds "$minify_ns")"
for entry in "veltrano-compact --no-scripts DIR|compact" \
             "pipeline runner, sync_file_range + fdatasync (default)|ranges" \
             "pipeline runner, syncfs once a batch|syncfs" \
             "pipeline runner, --dry-run (reads and compacts only)|dry"; do
    label=${entry%%|*}
    command=${entry#*|}
    ns=$(median_time run "$command")
    printf '  %-52s %7s s  %5sx minify  syncs %s\n' "$label" "$(seconds "$ns")" "$(ratio "$minify_ns" "$ns")" \
        "$(syncs "$command")"
done
echo "targets: in place and durable faster than minify (ratio above 1); at most one flush per batch"
