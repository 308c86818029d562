#!/usr/bin/env bash
# Builds the tool and runs it on a copy of the bundled example work tree, so
# the checkout stays as it is. Arguments after the script replace the
# default ones (patterns and options).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOLVAXEN_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target kolvaxen >/dev/null
work=$(mktemp -d)
cp -a example/Work "$work/"
[ $# -gt 0 ] || set -- '*.~*' '*.DCU' '*.DSK' '*.EXE' -V
echo "Example tree in $work/Work:"
(cd "$work" && find Work | sort)
echo
echo "$ kolvaxen Work $*"
status=0
(cd "$work" && "$root/build/kolvaxen" Work "$@") || status=$?
echo
echo "(exit status $status) What is left:"
(cd "$work" && find Work | sort)
rm -rf "$work"
