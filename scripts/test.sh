#!/usr/bin/env bash
# Every test: native, under the sanitizers, the matcher fuzzer, the Windows
# build under Wine, and the packages. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for leg in test-linux test-sanitizers test-thread-sanitizer fuzz test-windows test-package; do
  if [ -x "scripts/$leg.sh" ]; then
    echo "=== $leg"
    "scripts/$leg.sh"
  fi
done
echo "=== all tests passed"
