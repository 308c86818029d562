#!/usr/bin/env bash
# Builds the matcher's fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a bounded time, FUZZ_SECONDS (60 by default). Fails on any
# finding; skips with a message where clang or its fuzzer runtime is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz

compiler=""
for candidate in clang++ clang++-14; do
  if command -v "$candidate" >/dev/null; then
    compiler=$(command -v "$candidate")
    break
  fi
done
if [ -z "$compiler" ]; then
  echo "fuzz: skipped, no clang++ on this machine (scripts/install-deps.sh installs it)"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz: skipped, $compiler has no libFuzzer runtime (package libclang-rt-14-dev)"
  exit 0
fi

cmake -S fuzz -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$dir" -j "$(nproc)"
mkdir -p "$dir/corpus" "$dir/findings"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Findings are written to build-fuzz/findings; rerun one with
#   build-fuzz/wildcard_fuzzer build-fuzz/findings/<file>
"$dir/wildcard_fuzzer" -max_total_time="$seconds" -max_len=512 -timeout=10 \
  -dict=fuzz/wildcard.dict -artifact_prefix="$dir/findings/" -print_final_stats=1 \
  "$dir/corpus"
echo "fuzz: no findings in $seconds s"
