#!/usr/bin/env bash
# The whole native test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec scripts/test-linux.sh build-sanitize -DKOLVAXEN_SANITIZE=ON
