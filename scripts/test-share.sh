#!/usr/bin/env bash
# The tool on a network share: an sshfs mount of an SFTP server in a network
# namespace of its own, no delay on the link (scripts/share-mount.sh). Cleans
# the example tree and a generated one there, and does the dry run, each
# with -V; every run's output, exit status and the files it leaves must be
# those of the same run on a copy on the local disk. Then the server ends
# during a run and a dry run, which must end at once and say so. As root;
# where this machine refuses FUSE, network namespaces, tap devices or sshd,
# the leg says so and is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

skip() {
  echo "=== test-share: skipped: $*"
  exit 0
}
fail() {
  echo "test-share: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "not root (network namespaces and mounts need it)"
for command in ip nsenter sshd ssh-keygen sshfs vde_switch wirefilter python3; do
  command -v "$command" >/dev/null || [ -x "/usr/sbin/$command" ] ||
    fail "$command is missing: scripts/install-deps.sh installs it"
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVAXEN_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target kolvaxen >/dev/null
kolvaxen=$root/build/kolvaxen

# shellcheck source=share-mount.sh
source scripts/share-mount.sh
scratch=$(mktemp -d)
finish() {
  share_stop
  rm -rf --one-file-system "$scratch"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
share_start "$scratch/share" 0 || skip "$share_refused"

# The local copy and the share's mount point have the same name below
# different parents, and the tool runs from the parent: the outputs compare
# as they stand.
mkdir "$scratch/local" "$scratch/server" "$scratch/client" "$scratch/client/Work"
python3 bench/generate_tree.py "$scratch/generated" --projects 40 --large-every 20 \
  --large-files 600 >/dev/null

# SIDE TREE ARGUMENTS...: runs the tool on a fresh copy of TREE, locally or
# through the share, and writes its output, its exit status and the tree
# left to $scratch/SIDE.txt.
run_on() {
  local side=$1 tree=$2 status=0
  shift 2
  local copy=$scratch/local/Work dir=$scratch/local
  [ "$side" = local ] || copy=$scratch/server/Work
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  if [ "$side" = share ]; then
    share_mount "$copy" "$scratch/client/Work"
    dir=$scratch/client
  fi
  (cd "$dir" && "$kolvaxen" Work "$@" </dev/null >"$scratch/$side.txt" 2>&1) || status=$?
  [ "$side" = local ] || share_unmount "$scratch/client/Work"
  {
    # The output need not end in a line feed: the status on a line of its own.
    printf '\n--- exit status %d\n' "$status"
    (cd "$(dirname "$copy")" && find Work -printf '%y %p\n' | LC_ALL=C sort)
  } >>"$scratch/$side.txt"
}

checked=0
compare() {  # NAME TREE ARGUMENTS...
  local name=$1
  shift
  run_on local "$@"
  run_on share "$@"
  if ! diff -u "$scratch/local.txt" "$scratch/share.txt" >"$scratch/diff.txt"; then
    head -60 "$scratch/diff.txt" >&2
    fail "$name: the share differs from the local disk (above)"
  fi
  # Two runs that failed alike, or found nothing, would compare equal too.
  grep -qx -- "--- exit status 0" "$scratch/local.txt" || fail "$name: $(cat "$scratch/local.txt")"
  grep -q '^Work/.*: [^ ]' "$scratch/local.txt" || fail "$name: the run listed no file"
  checked=$((checked + 1))
}

patterns=('*.~*' '*.DCU' '*.DSK' '*.EXE')
compare "example, cleaning" example/Work "${patterns[@]}" -SV
compare "example, cleaning with output directories" example/Work "${patterns[@]}" -SVA
compare "example, dry run" example/Work "${patterns[@]}" -VN
compare "generated, cleaning" "$scratch/generated" "${patterns[@]}" -SV
compare "generated, dry run" "$scratch/generated" "${patterns[@]}" -VN
echo "test-share: $checked runs on the share as on the local disk"

# The server ends while a run cleans a larger tree on the share, and while a
# dry run looks at it: each run must end within a second or two, with exit
# status 3, the line once, no more failures named than deletions (or
# questions) in flight, one for each of the workers a FUSE share gets, and
# nothing beside the share touched.
lost=$scratch/server/Lost mount=$scratch/client/Lost outside=$scratch/client/Outside
# Large enough that the dry run, its questions asked ahead, outlasts the
# half second before the server ends.
python3 bench/generate_tree.py "$scratch/large" --projects 1600 --large-every 80 \
  --large-files 600 >/dev/null
cp -a example/Work "$outside"
mkdir "$mount"
lose_share_during() {  # OPTIONS
  rm -rf "$lost"
  cp -a "$scratch/large" "$lost"
  share_mount "$lost" "$mount"
  (cd "$scratch/client" && exec "$kolvaxen" Lost "${patterns[@]}" "$1" </dev/null \
    >"$scratch/lost.txt" 2>&1) &
  local run=$! status=0 ended_at took_ms lines failures
  sleep 0.5
  kill -0 "$run" 2>/dev/null || fail "lost share, $1: the run ended before the server did"
  share_end_sessions
  ended_at=$(date +%s%N)
  wait "$run" || status=$?
  took_ms=$((($(date +%s%N) - ended_at) / 1000000))
  umount -l "$mount" 2>/dev/null || true
  share_unmount "$mount"
  lines=$(grep -c '^Zielpfad nicht mehr erreichbar: Lost: ' "$scratch/lost.txt" || true)
  failures=$(grep -c '^  ' "$scratch/lost.txt" || true)
  [ "$status" -eq 3 ] ||
    fail "lost share, $1: exit status $status, not 3: $(tail -5 "$scratch/lost.txt")"
  [ "$lines" -eq 1 ] || fail "lost share, $1: the line $lines times: $(tail -5 "$scratch/lost.txt")"
  [ "$failures" -le 16 ] || fail "lost share, $1: $failures failures named, more than in flight"
  [ "$took_ms" -le 2000 ] || fail "lost share, $1: the run ended ${took_ms} ms after the server"
  diff -r example/Work "$outside" >&2 || fail "lost share, $1: the tree beside the share changed"
  echo "test-share: a share lost mid-run ($1) ended it ${took_ms} ms later, exit status 3," \
    "$failures failures named"
}
lose_share_during -SZ
lose_share_during -N
