#!/usr/bin/env bash
# The end-to-end tests from a clone inside a directory of mode 0700, as a
# checkout in a home directory lies: the tests that run the tool under an
# unprivileged user id must pass there too, although that user cannot reach
# the build. Only what those tests need is built. The clone holds what is
# committed.
set -euo pipefail
cd "$(dirname "$0")/.."
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 0700 "$private"
git clone -q "$PWD" "$private/kolvaxen"
cmake -S "$private/kolvaxen" -B "$private/kolvaxen/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOLVAXEN_TESTS=ON >/dev/null
cmake --build "$private/kolvaxen/build" -j "$(nproc)" --target kolvaxen_end_to_end_tests
ctest --test-dir "$private/kolvaxen/build" -L end_to_end -j "$(nproc)" --output-on-failure \
  --timeout 300
