#!/usr/bin/env bash
# The Windows leg: cross-builds kolvaxen.exe and its tests with MinGW-w64
# into build-win64 (or $1) and runs them all under Wine, then checks that the
# executable needs no DLL that a bare Windows lacks. Where the 32-bit
# compiler is installed, kolvaxen.exe is cross-built for it too (into
# build-win32); its tests would need a 32-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win64}

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVAXEN_TESTS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"

# Only the system's own DLLs: kernel32 and the C runtime every Windows ships.
# (XmlLite is loaded from the system directory when needed, not imported.)
imports=$(x86_64-w64-mingw32-objdump -p "$dir/kolvaxen.exe" | awk '/DLL Name:/ {print $3}')
foreign=$(grep -viE '^(kernel32|msvcrt)\.dll$' <<<"$imports" || true)
if [ -n "$foreign" ]; then
  echo "kolvaxen.exe needs DLLs that a bare Windows lacks: $foreign" >&2
  exit 1
fi

# One Wine server serves the whole leg. Left to itself, a server ends soon
# after its last program, and a test starting at that moment can find it
# half gone ("wine client error ... Connection reset by peer") and fail
# without running.
cmake/wine-run.sh --init
trap 'cmake/wine-run.sh --server -k 2>/dev/null || true' EXIT
cmake/wine-run.sh --server -p
# Wine's own background programs start with the first program the server
# runs and inherit its output; start them here with none, so that no test's
# output pipe is held open after the test.
cmake/wine-run.sh wineboot </dev/null >/dev/null 2>&1

ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300

if command -v i686-w64-mingw32-g++-posix >/dev/null; then
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVAXEN_TESTS=OFF >/dev/null
  cmake --build build-win32 -j "$(nproc)" --target kolvaxen
fi
