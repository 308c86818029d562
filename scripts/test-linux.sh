#!/usr/bin/env bash
# Builds natively into $1 (default build) with extra CMake arguments after it,
# and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVAXEN_TESTS=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300
