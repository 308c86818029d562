#!/usr/bin/env bash
# The whole native test suite built with clang under ThreadSanitizer: the
# deletion workers beside the walk must not race with it.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$compiler" ]; then
  echo "test-thread-sanitizer: no clang++ on this machine (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# ThreadSanitizer's shadow memory wants the classic address-space layout;
# newer kernels randomize more than its runtime expects.
launcher=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  launcher=(setarch "$(uname -m)" -R)
fi
"${launcher[@]}" scripts/test-linux.sh build-tsan -DKOLVAXEN_SANITIZE_THREAD=ON \
  -DCMAKE_CXX_COMPILER="$compiler"
