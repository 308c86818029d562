#!/usr/bin/env bash
# The benchmark: kolvaxen (and kolvaxen deleting on one thread, and at a
# limit of 1,024 open files) against GNU find and fd and against the floor
# (bench/floor_list.c, bench/floor_unlink.c: what a walk and a cleaning
# cannot avoid) on a synthetic Delphi work
# tree, side by side in one run, with the page cache warm and, as root, with
# it dropped before every run (against the build of --before-revision too),
# then the counting runs on the tree and on one ten times its size.
# Builds kolvaxen (Release) and the floor programs into build-bench and the
# earlier build into build-bench-before, installs what a fresh Debian machine
# lacks, and writes the report to bench/RESULTS.md (bench/RESULTS-<N>x.md for
# --scale N).
#
#   bench/run.sh                 the default tree (2,000 projects), a few minutes
#   bench/run.sh --scale 10      ten times the tree (run it in the background)
#   bench/run.sh --runs 9        more timed runs per tool and scenario
#   bench/run.sh --cold-runs 9   more runs on a cold page cache (default 5)
#   bench/run.sh --no-cold       no cold rows: the system's page cache is not
#                                dropped, also as root
#   bench/run.sh --before-revision REV   the earlier build (default 42705fc)
#   bench/run.sh --only large-directory  only the rows of one large directory,
#                                warm; the report to standard output only
#   bench/run.sh --only descriptor-limit  only the rows at 1,024 descriptors
#                                and ten times the tree, warm and (as root)
#                                cold; to standard output
#   bench/run.sh --ten-times-runs 9  more rounds on the tree ten times larger
#                                (default 5)
#   bench/run.sh --one-times-runs 31  more rounds of those rows on the
#                                benchmark's tree (default 21)
#   bench/run.sh --no-ten-times  no rows on the tree ten times larger
#   bench/run.sh --scratch DIR   where the trees kept from run to run go
#                                (default $TMPDIR/kolvaxen-bench-scratch; the
#                                tree ten times larger: about 1 million files)
#   bench/run.sh --preview-before-revision REV   the earlier build in the
#                                preview's rows (default 212e3ef)
#   bench/run.sh --only-preview  the preview's rows alone (dry run, V), into
#                                bench/RESULTS-preview.md
#
# The trees go to a temporary directory below $TMPDIR (default /tmp) and are
# removed at the end, all but those kept in the scratch folder.
# BENCH_BUILD_JOBS sets the build's parallel jobs (default: the processors).
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")

scale=1
before_revision=42705fc
only=""
preview_before_revision=212e3ef
only_preview=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=$2; shift 2 ;;
    --before-revision) before_revision=$2; shift 2 ;;
    --preview-before-revision) preview_before_revision=$2; shift 2 ;;
    --only-preview) only_preview=1; args+=("$1"); shift ;;
    --scale) scale=$2; args+=("$1" "$2"); shift 2 ;;
    --scale=*) scale=${1#--scale=}; args+=("$1"); shift ;;
    *) args+=("$1"); shift ;;
  esac
done

missing=()
command -v fdfind >/dev/null || missing+=(fd-find)
command -v strace >/dev/null || missing+=(strace)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

jobs=${BENCH_BUILD_JOBS:-$(nproc)}
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKOLVAXEN_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j "$jobs" --target kolvaxen kolvaxen_pool_0 >/dev/null
# The floor programs: not part of the tool, built here only.
for floor in floor_list floor_unlink; do
  cc -O2 -Wall -Wextra -pthread -o "$root/build-bench/$floor" "$bench/$floor.c"
done
revision=$(git -C "$root" describe --always --dirty 2>/dev/null || echo "unknown revision")
if [ -n "$only" ]; then
  exec python3 "$bench/bench.py" --kolvaxen "$root/build-bench/kolvaxen" --revision "($revision)" \
    --only "$only" "${args[@]}"
fi
# The sources extracted with the time of extraction (-m), not the commit's:
# a build directory kept from a later revision has objects newer than an
# earlier revision's sources, which make would otherwise link as they are.
rm -rf "$root/build-bench-before/source"
mkdir -p "$root/build-bench-before/source"
git -C "$root" archive "$before_revision" | tar -x -m -C "$root/build-bench-before/source"
cmake -S "$root/build-bench-before/source" -B "$root/build-bench-before/build" \
  -DCMAKE_BUILD_TYPE=Release -DKOLVAXEN_TESTS=OFF >/dev/null
cmake --build "$root/build-bench-before/build" -j "$jobs" --target kolvaxen >/dev/null
rm -rf "$root/build-bench-preview-before/source"
mkdir -p "$root/build-bench-preview-before/source"
git -C "$root" archive "$preview_before_revision" |
  tar -x -m -C "$root/build-bench-preview-before/source"
cmake -S "$root/build-bench-preview-before/source" -B "$root/build-bench-preview-before/build" \
  -DCMAKE_BUILD_TYPE=Release -DKOLVAXEN_TESTS=OFF >/dev/null
cmake --build "$root/build-bench-preview-before/build" -j "$jobs" --target kolvaxen >/dev/null

output="$bench/RESULTS.md"
[ "$scale" = 1 ] || output="$bench/RESULTS-${scale}x.md"
[ "$only_preview" = 0 ] || output="$bench/RESULTS-preview.md"
exec python3 "$bench/bench.py" --kolvaxen "$root/build-bench/kolvaxen" \
  --kolvaxen-serial "$root/build-bench/kolvaxen_pool_0" --revision "($revision)" \
  --kolvaxen-before "$root/build-bench-before/build/kolvaxen" --before-label "$before_revision" \
  --kolvaxen-preview-before "$root/build-bench-preview-before/build/kolvaxen" \
  --preview-before-label "$preview_before_revision" \
  --floor-list "$root/build-bench/floor_list" --floor-unlink "$root/build-bench/floor_unlink" \
  --output "$output" "${args[@]}"
