#!/usr/bin/env bash
# The benchmark on a network share: an SFTP server and an sshfs client in
# network namespaces of their own, with a delay on the link between them
# (scripts/share-mount.sh), and kolvaxen against find and fd on a synthetic
# Delphi work tree on the server's disk, a fresh mount for every run
# (bench/share.py). Writes bench/RESULTS-share.md. Runs as root; installs what
# it needs.
#
#   bench/share.sh                         today's build against the build of
#                                          d261b63; about 10 minutes
#   bench/share.sh --delay 3               3 ms each way instead of 1
#   bench/share.sh --kolvaxen PATH --kolvaxen-one PATH --kolvaxen-before PATH
#                                          the binaries to compare (default:
#                                          built into build-share/ and, from
#                                          --before-revision, build-share-before/)
#   bench/share.sh --runs 3 --projects 100 --large-every 40 --large-files 600 --libraries 10
#                                          fewer runs, another tree
#   bench/share.sh --output FILE           the report elsewhere
#
# Everything it starts is stopped by process id at the end, also when it is
# stopped, and the namespaces and trees are deleted.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")

kolvaxen="" kolvaxen_one="" kolvaxen_before="" before_revision=d261b63 delay=1
output="$bench/RESULTS-share.md"
passed=()
command_line="bench/share.sh"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "bench/share.sh: $1 needs a value" >&2; exit 2; }
  case "$1" in
    --kolvaxen) kolvaxen=$2 ;;
    --kolvaxen-one) kolvaxen_one=$2 ;;
    --kolvaxen-before) kolvaxen_before=$2 ;;
    --before-revision) before_revision=$2 ;;
    --delay) delay=$2 ;;
    --output) output=$2 ;;
    --runs | --projects | --large-every | --large-files | --libraries | --seed) passed+=("$1" "$2") ;;
    *) echo "bench/share.sh: unknown option $1" >&2; exit 2 ;;
  esac
  command_line+=" $1 $2"
  shift 2
done
[ "$(id -u)" -eq 0 ] || { echo "bench/share.sh: runs as root (namespaces, mounts)" >&2; exit 1; }

missing=()
for package in openssh-server sshfs fuse3 vde-switch vde-wirefilter iputils-ping fd-find; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build() {  # SOURCE BUILD_DIR: the tool and the tool with one deletion worker
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKOLVAXEN_TESTS=OFF >/dev/null
  cmake --build "$2" -j 6 --target kolvaxen kolvaxen_pool_1 >/dev/null
}
revision=$(git -C "$root" describe --always --dirty 2>/dev/null || echo "unknown revision")
if [ -z "$kolvaxen" ] || [ -z "$kolvaxen_one" ]; then
  echo "Building kolvaxen ($revision) into build-share/"
  build "$root" "$root/build-share"
  kolvaxen=${kolvaxen:-$root/build-share/kolvaxen}
  kolvaxen_one=${kolvaxen_one:-$root/build-share/kolvaxen_pool_1}
fi
if [ -z "$kolvaxen_before" ]; then
  before_label="the build of $before_revision"
  echo "Building $before_revision into build-share-before/"
  rm -rf "$root/build-share-before/source"
  mkdir -p "$root/build-share-before/source"
  git -C "$root" archive "$before_revision" | tar -x -m -C "$root/build-share-before/source"
  build "$root/build-share-before/source" "$root/build-share-before/build"
  kolvaxen_before=$root/build-share-before/build/kolvaxen
else
  before_label=$kolvaxen_before
fi

# shellcheck source=../scripts/share-mount.sh
source "$root/scripts/share-mount.sh"
top=$(mktemp -d "${TMPDIR:-/tmp}/kolvaxen-share-XXXXXX")
python=""
finish() {
  # The benchmark first: it unmounts and removes its trees on TERM.
  if [ -n "$python" ]; then
    kill "$python" 2>/dev/null || true
    wait "$python" 2>/dev/null || true
  fi
  share_stop
  # Nothing mounted is left below it; still, never cross into a mount.
  rm -rf --one-file-system "$top"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Starting the share (${delay} ms each way)"
share_start "$top/share" "$delay" || { echo "bench/share.sh: $share_refused" >&2; exit 1; }
round_trip=$(share_round_trip)
echo "Round trip (ping, min/avg/max/mdev): $round_trip ms"
mkdir "$top/mount"

# In the background, so that a signal reaches the traps at once.
python3 "$bench/share.py" --kolvaxen "$kolvaxen" --kolvaxen-one "$kolvaxen_one" \
  --kolvaxen-before "$kolvaxen_before" --before-label "$before_label" \
  --share-script "$root/scripts/share-mount.sh" --share-state "$top/share" \
  --mount-point "$top/mount" --round-trip "$round_trip" --delay "$delay" \
  --sshfs-options "${share_cache_options[*]}" --temp "$top" --output "$output" \
  --revision "($revision)" --command "$command_line" "${passed[@]}" &
python=$!
status=0
wait "$python" || status=$?
python=""
exit "$status"
