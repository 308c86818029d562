#!/usr/bin/env bash
# Every test: native, on a network share, under the sanitizers, the matcher fuzzer, the Windows
# build under Wine, and the packages. Installs what is missing first. A leg whose
# script is missing or not executable fails the run: it would otherwise pass
# without a test of it having run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
legs=(test-linux test-private-checkout test-share test-sanitizers test-thread-sanitizer fuzz
      test-windows test-package)
for leg in "${legs[@]}"; do
  if [ ! -f "scripts/$leg.sh" ] || [ ! -x "scripts/$leg.sh" ]; then
    echo "=== $leg: scripts/$leg.sh is missing or not executable" >&2
    exit 1
  fi
done
for leg in "${legs[@]}"; do
  echo "=== $leg"
  "scripts/$leg.sh"
done
echo "=== all tests passed"
