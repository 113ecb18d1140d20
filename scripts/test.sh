#!/usr/bin/env bash
# Builds everything and runs every test (the fuzz target included, for a bounded time).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
