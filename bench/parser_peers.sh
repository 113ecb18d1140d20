#!/bin/sh
# The verifier's parser against Debian's libgumbo, the same gumbo version read a
# character at a time, side by side in one run: each parses every file of
# PAGES_DIR, in turn, ROUNDS times (default 3), and prints its best pass of five.
#
#   bench/parser_peers.sh [BUILD_DIR] [PAGES_DIR] [ROUNDS]
#
# BUILD_DIR (default build) holds bench/parser/veltrano-parser-bench. Debian's
# libgumbo-dev is installed with apt-get when missing, as a yardstick only;
# BUILD_DIR is then configured again so that veltrano-parser-bench-debian is built.
set -eu

build=${1:-build}
pages=${2:-/usr/share/doc/python3.11/html/library}
rounds=${3:-3}
ours=$build/bench/parser/veltrano-parser-bench
theirs=$build/bench/parser/veltrano-parser-bench-debian

if [ ! -x "$ours" ]; then
    echo "parser_peers.sh: $ours is missing; build the project in $build first" >&2
    exit 2
fi
if [ ! -x "$theirs" ]; then
    if ! dpkg-query -W -f='${Status}' libgumbo-dev 2>/dev/null | grep -q 'install ok installed'; then
        if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
        $sudo apt-get install -y -qq --no-install-recommends libgumbo-dev >/dev/null
    fi
    cmake "$build" >/dev/null
    cmake --build "$build" --target veltrano-parser-bench-debian >/dev/null
fi

r=0
while [ "$r" -lt "$rounds" ]; do
    printf 'ours:   '; "$ours" "$pages" 5
    printf 'Debian: '; "$theirs" "$pages" 5
    r=$((r + 1))
done
