#!/bin/sh
# veltrano-compact against Debian's minify on copies of the same directory of
# pages, timed as whole processes: MB/s of each and the ratio. Builds nothing.
#
#   bench/peers.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build) must hold cli/veltrano-compact and
# bench/veltrano-bench-pages, preferably from a Release build. Each command runs
# RUNS times (default 5) on a fresh copy of the pages; the median time counts.
set -eu

build=${1:-build}
runs=${2:-5}
tool=$build/cli/veltrano-compact
generator=$build/bench/veltrano-bench-pages
distinct=48   # generated pages, 30 to 60 KB each
copies=720    # files in the directory: about 32 MB

for program in "$tool" "$generator"; do
    if [ ! -x "$program" ]; then
        echo "peers.sh: $program is missing; build the project in $build first" >&2
        exit 2
    fi
done
if ! command -v minify >/dev/null 2>&1; then
    echo "peers.sh: minify is missing (apt-get install minify)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/generated" "$work/pages"
"$generator" "$work/generated" "$distinct"
n=0
while [ "$n" -lt "$copies" ]; do
    cp "$work/generated/$(printf 'pagina-%04d.htm' $((n % distinct)))" "$work/pages/$(printf 'pagina-%04d.htm' "$n")"
    n=$((n + 1))
done
bytes=$(cat "$work/pages"/* | wc -c)

now() { date +%s%N; }

# Runs "$@" RUNS times, each on a fresh copy of the pages in $work/run/in
# (the command may write to $work/run/out), and prints the median in nanoseconds.
median_time() {
    : >"$work/times"
    r=0
    while [ "$r" -lt "$runs" ]; do
        rm -rf "$work/run"
        mkdir -p "$work/run/out"
        cp -r "$work/pages" "$work/run/in"
        sync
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

run_tool() { "$tool" --no-size-limit "$@" "$work/run/in"; }
run_minify() { GOMAXPROCS=1 minify -r -o "$work/run/out/" "$work/run/in/"; }

mbps() { awk -v b="$bytes" -v ns="$1" 'BEGIN { printf "%.1f", b / 1e6 / (ns / 1e9) }'; }

echo "pages: $copies files, $bytes bytes; median of $runs runs each"
minify_ns=$(median_time run_minify)
printf '  %-58s %7.3f s %7s MB/s\n' "minify (GOMAXPROCS=1)" "$(awk -v ns="$minify_ns" 'BEGIN { print ns / 1e9 }')" \
    "$(mbps "$minify_ns")"

# The dry run reads and compacts every page but replaces none: the difference
# to the first line is the cost of the safe replacement of each file.
for form in "(defaults: lines kept)|" \
            "--no-scripts (joined)|--no-scripts" \
            "--no-scripts --no-image-maps (no quotes)|--no-scripts --no-image-maps" \
            "--dry-run (writes nothing)|--dry-run"; do
    label=${form%%|*}
    options=${form#*|}
    # shellcheck disable=SC2086 # the options are words on purpose
    tool_ns=$(median_time run_tool $options)
    printf '  %-58s %7.3f s %7s MB/s %6.1fx minify\n' "veltrano-compact $label" \
        "$(awk -v ns="$tool_ns" 'BEGIN { print ns / 1e9 }')" "$(mbps "$tool_ns")" \
        "$(awk -v a="$minify_ns" -v b="$tool_ns" 'BEGIN { print a / b }')"
done
echo "target: veltrano-compact at least 10x faster than minify"
