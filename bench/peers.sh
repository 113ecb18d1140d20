#!/bin/sh
# A directory run in place and durable, side by side in one run with its floor
# (cp -r of the same pages and one sync -f) and with Debian's minify writing the
# same pages elsewhere without any sync, on fresh copies of one directory of
# pages, in each place given: wall time of each, the ratios against the targets,
# the syncs per page, and where the in-place run spends its time. With SWEEP=1 it
# also times the pipeline over job counts, batch sizes and flush methods, which is
# how the defaults were chosen.
#
#   bench/peers.sh [BUILD_DIR] [PAGES_DIR] [RUNS] [PLACE]...
#
# BUILD_DIR (default build) holds cli/veltrano-compact, tests/pipeline/pipeline_runner
# and bench/veltrano-bench-pages, preferably from a Release build. PAGES_DIR is
# the directory of pages to copy (default, or "-": 2400 generated pages of 30 to
# 57 KB). RUNS rounds (default 5) each time every command once, in turn, on a fresh
# copy, so that a change of load on the machine falls on all of them alike; the
# median counts. Each PLACE is a directory the copies go under (default: /var/tmp,
# a real disk here, and /dev/shm, memory). minify is installed with apt-get when
# missing.
set -eu

build=${1:-build}
pages=${2:--}
runs=${3:-5}
shift $(($# < 3 ? $# : 3))
places=${*:-/var/tmp /dev/shm}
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

source_dir=$(mktemp -d "${TMPDIR:-/var/tmp}/veltrano-pages.XXXXXX")
work=
cleanup() {
    rm -rf "$source_dir"
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM

if [ "$pages" = "-" ]; then
    if [ ! -x "$generator" ]; then
        echo "peers.sh: no PAGES_DIR given and $generator is missing" >&2
        exit 2
    fi
    mkdir "$source_dir/generated" "$source_dir/pages"
    "$generator" "$source_dir/generated" 48
    n=0
    while [ "$n" -lt 2400 ]; do
        cp "$source_dir/generated/$(printf 'pagina-%04d.htm' $((n % 48)))" "$source_dir/pages/$(printf 'p-%04d.htm' "$n")"
        n=$((n + 1))
    done
    pages=$source_dir/pages
fi
count=$(find "$pages" -type f -iname '*.ht*' | wc -l)
bytes=$(find "$pages" -type f -iname '*.ht*' -exec cat {} + | wc -c)

now() { date +%s%N; }

fresh_copy() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp -r "$pages" "$work/run/in"
    sync
}

# Runs one command by name on a fresh copy in $work/run/in (output, if any, in
# $work/run/out, which does not exist yet) and adds its wall time in nanoseconds
# to $work/times.NAME. veltrano-compact's exit code 3 (a page kept by --verify) is
# no failure here.
time_once() {
    if [ "$1" != start ]; then fresh_copy; fi
    began=$(now)
    status=0
    run "$1" >/dev/null 2>"$work/errors" || status=$?
    end=$(now)
    if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
        echo "peers.sh: failed ($status): $(command_of "$1")" >&2
        cat "$work/errors" >&2
        exit 1
    fi
    echo $((end - began)) >>"$work/times.$1"
}

# RUNS rounds of the commands named, each once a round, in the order given.
rounds() {
    r=0
    while [ "$r" -lt "$runs" ]; do
        for name in "$@"; do time_once "$name"; done
        r=$((r + 1))
    done
}

# The median of a command's times, in nanoseconds.
median() {
    sort -n "$work/times.$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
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
        floor) echo "sh -c 'cp -r $work/run/in $work/run/out && sync -f $work/run/out'" ;;
        copy) echo "cp -r $work/run/in $work/run/out" ;;
        minify) echo "minify -r -o $work/run/out/ $work/run/in/" ;;
        start) echo "$tool --version" ;;
        dryrun) echo "$tool --no-scripts --dry-run $work/run/in" ;;
        compact) echo "$tool --no-scripts $work/run/in" ;;
        jobs1) echo "$tool --no-scripts --jobs 1 $work/run/in" ;;
        verify) echo "$tool --no-scripts --verify $work/run/in" ;;
        maximal) echo "$tool --max $work/run/in" ;;
        output) echo "$tool --no-scripts -o $work/run/out $work/run/in" ;;
        sweep:*) echo "$runner --quiet --no-scripts --jobs $(echo "$1" | cut -d: -f2) --batch $(echo "$1" | cut -d: -f3) $work/run/in" ;;
        flush:*) echo "$runner --quiet --no-scripts --flush $(echo "$1" | cut -d: -f2) --batch $(echo "$1" | cut -d: -f3) $work/run/in" ;;
    esac
}
# shellcheck disable=SC2046 # the words are split on purpose
run() { eval "$(command_of "$1")"; }

seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "MISSED") }'; }

echo "pages: $count files, $bytes bytes, copied from $pages; median of $runs runs; $(nproc) cores"
sweep_jobs="1 2 4 8 12 15 30"
sweep_batches="32 64 128 256 512 1024"
for place in $places; do
    work=$(mktemp -d "$place/veltrano-peers.XXXXXX")
    echo "in $place ($(df -T "$place" | awk 'NR == 2 { print $2 }')):"
    rounds floor copy start dryrun minify compact jobs1 verify maximal output
    floor_ns=$(median floor)
    minify_ns=$(median minify)
    printf '  %-44s %7s s\n' "cp -r DIR OUT && sync -f OUT (the floor)" "$(seconds "$floor_ns")"
    printf '  %-44s %7s s  %5sx the floor\n' "minify -r -o OUT/ DIR (no sync)" "$(seconds "$minify_ns")" \
        "$(ratio "$minify_ns" "$floor_ns")"
    for entry in "veltrano-compact DIR (in place, durable)|compact" \
                 "veltrano-compact --jobs 1 DIR|jobs1" \
                 "veltrano-compact --verify DIR|verify" \
                 "veltrano-compact --max DIR (proven)|maximal" \
                 "veltrano-compact -o OUT DIR|output"; do
        label=${entry%%|*}
        command=${entry#*|}
        ns=$(median "$command")
        printf '  %-44s %7s s  %5sx the floor  %5sx minify  syncs %s\n' "$label" "$(seconds "$ns")" \
            "$(ratio "$ns" "$floor_ns")" "$(ratio "$ns" "$minify_ns")" "$(syncs "$command")"
    done
    compact_ns=$(median compact)
    jobs1_ns=$(median jobs1)
    verify_ns=$(median verify)
    maximal_ns=$(median maximal)
    start_ns=$(median start)
    dryrun_ns=$(median dryrun)
    copy_ns=$(median copy)
    # Medians do not add up exactly; the rest is the run's median less the dry run's.
    echo "  where the in-place run spends it: starting the program $(seconds "$start_ns") s (--version);" \
         "listing, reading and the engine $(seconds "$((dryrun_ns - start_ns))") s (--dry-run, less the start);" \
         "temporary files, syncs, renames and freeing the old pages $(seconds "$((compact_ns - dryrun_ns))") s (the rest)." \
         "The floor: cp -r $(seconds "$copy_ns") s, sync -f $(seconds "$((floor_ns - copy_ns))") s"
    echo "  targets: in place at most 2x the floor: $(ratio "$compact_ns" "$floor_ns")x, $(verdict "$(ratio "$compact_ns" "$floor_ns")" 2);" \
         "faster than minify: $(ratio "$compact_ns" "$minify_ns")x, $(verdict "$(ratio "$compact_ns" "$minify_ns")" 1);" \
         "default jobs not slower than --jobs 1: $(ratio "$compact_ns" "$jobs1_ns")x, $(verdict "$(ratio "$compact_ns" "$jobs1_ns")" 1);" \
         "--verify at most 2x: $(ratio "$verify_ns" "$compact_ns")x, $(verdict "$(ratio "$verify_ns" "$compact_ns")" 2);" \
         "--max faster than minify: $(ratio "$maximal_ns" "$minify_ns")x, $(verdict "$(ratio "$maximal_ns" "$minify_ns")" 1)"
    if [ "${SWEEP:-0}" = 1 ]; then
        cells=
        for jobs in $sweep_jobs; do
            for batch in $sweep_batches; do cells="$cells sweep:$jobs:$batch"; done
        done
        for method in ranges syncfs; do
            for batch in $sweep_batches; do cells="$cells flush:$method:$batch"; done
        done
        # shellcheck disable=SC2086 # one word a cell
        rounds $cells
        echo "  pipeline runner in place, seconds by jobs (rows) and pages per batch (columns):"
        printf '  %6s' jobs
        for batch in $sweep_batches; do printf ' %7s' "$batch"; done
        echo
        for jobs in $sweep_jobs; do
            printf '  %6s' "$jobs"
            for batch in $sweep_batches; do printf ' %7s' "$(seconds "$(median "sweep:$jobs:$batch")")"; done
            echo
        done
        echo "  the same at the default job count, by flush method (rows) and pages per batch (columns):"
        for method in ranges syncfs; do
            printf '  %6s' "$method"
            for batch in $sweep_batches; do printf ' %7s' "$(seconds "$(median "flush:$method:$batch")")"; done
            echo
        done
    fi
    rm -rf "$work"
    work=
done
