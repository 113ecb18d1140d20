#!/usr/bin/env bash
# Builds everything and runs every test (the fuzz target included, for a bounded time).
# A compiler warning fails the build, and so the test command.
set -euo pipefail
cmake_options=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
