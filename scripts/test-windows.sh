#!/usr/bin/env bash
# The Windows leg: cross-builds kolvaxen.exe and its tests with MinGW-w64,
# for 64-bit Windows into build-win64 (or $1) and for 32-bit Windows into
# build-win32 (or $2), runs each build's tests under Wine (the 32-bit ones
# under the 32-bit Wine, in a prefix of their own), and checks that each
# executable needs no DLL that a bare Windows lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

# How the architecture under test runs its programs (cmake/wine-run.sh).
wine_run=()
# -k only asks the server to end; -w waits until it has, so that the next
# one starts clean.
stop_wine_server() {
  [ ${#wine_run[@]} -eq 0 ] && return
  "${wine_run[@]}" --server -k 2>/dev/null || true
  "${wine_run[@]}" --server -w 2>/dev/null || true
  wine_run=()
}
trap stop_wine_server EXIT

# Whether this machine runs 32-bit x86 programs: a kernel without IA-32
# emulation (the hosts of some virtual machines run 64-bit user code only)
# refuses each one at exec ("Exec format error", status 126 from the shell).
runs_32_bit_programs() {
  local probe=/usr/lib/wine/wineserver32 status=0
  [ -x "$probe" ] || return 0  # no 32-bit server of its own: Wine's wrapper decides
  "$probe" --version >/dev/null 2>&1 || status=$?
  [ "$status" -ne 126 ]
}

# One architecture: its build directory, its toolchain, its MinGW triple and
# the options of cmake/wine-run.sh that run its programs.
leg() {
  local dir=$1 toolchain=$2 triple=$3
  shift 3
  echo "--- $triple, in $dir"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-w64-$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVAXEN_TESTS=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)"

  # Only the system's own DLLs: kernel32 and the C runtime every Windows ships.
  # (XmlLite is loaded from the system directory when needed, not imported.)
  local imports foreign
  imports=$("$triple-objdump" -p "$dir/kolvaxen.exe" | awk '/DLL Name:/ {print $3}')
  foreign=$(grep -viE '^(kernel32|msvcrt)\.dll$' <<<"$imports" || true)
  if [ -n "$foreign" ]; then
    echo "$dir/kolvaxen.exe needs DLLs that a bare Windows lacks: $foreign" >&2
    exit 1
  fi

  if [ "${1:-}" = --32 ] && ! runs_32_bit_programs; then
    echo "--- $triple: tests skipped: this machine's kernel runs no 32-bit program" \
      "(IA-32 emulation off); the build and its check of the DLLs it needs ran"
    return
  fi

  # One Wine server serves the whole run. Left to itself, a server ends soon
  # after its last program, and a test starting at that moment can find it
  # half gone ("wine client error ... Connection reset by peer") and fail
  # without running.
  wine_run=(cmake/wine-run.sh "$@")
  "${wine_run[@]}" --init
  "${wine_run[@]}" --server -p
  # Wine's own background programs start with the first program the server
  # runs and inherit its output; start them here with none, so that no test's
  # output pipe is held open after the test.
  "${wine_run[@]}" wineboot </dev/null >/dev/null 2>&1

  # Now and then, on a loaded machine, Wine fails to start a test program at
  # all: it ends at once having printed nothing, not even GoogleTest's first
  # line. Such tests run once more, alone, and are named; a test that fails
  # again fails the leg.
  # The list of failed tests is the one this run writes: one left by an
  # earlier run would be rerun in place of this one's, and a run that failed
  # without naming a test (its tests not even listed) must fail the leg.
  local failed_list="$dir/Testing/Temporary/LastTestsFailed.log"
  rm -f "$dir"/Testing/Temporary/LastTestsFailed*.log
  if ! ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300; then
    if [ ! -s "$failed_list" ]; then
      echo "--- $triple: the tests failed without naming one that failed" >&2
      exit 1
    fi
    echo "--- $triple: the tests that failed, once more:"
    ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 300
  fi
  stop_wine_server
}

leg "${1:-build-win64}" x86_64 x86_64-w64-mingw32
leg "${2:-build-win32}" i686 i686-w64-mingw32 --32
