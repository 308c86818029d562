#!/usr/bin/env bash
# A network share on this machine, for the share benchmark (bench/share.sh)
# and the share test (scripts/test-share.sh), which source this file:
#
#   server namespace                          client namespace
#   sshd (SFTP) 192.0.2.1 -- tap -- vde_switch ~ wirefilter ~ vde_switch -- tap -- 192.0.2.2 sshfs
#
# Two network namespaces of their own, each with one tap device held by a
# vde_switch; a wirefilter between the two switches delays every frame by
# DELAY ms each way (0: no delay). sshd runs with its own configuration, host
# key, user key and port in the server namespace; sshfs connects from the
# client namespace and mounts in this machine's mount namespace, so the tools
# run against the mount as they are. The namespaces share the file system:
# only the network between them is separate. Everything runs as root.
#
#   share_start WORK DELAY    starts it all; state and keys go to WORK. On a
#                             machine that refuses a step it returns 1 with
#                             the reason in share_refused
#   share_round_trip          prints ping's "min/avg/max/mdev" in ms
#   share_mount DIR MOUNT     mounts the server's DIR (absolute) on MOUNT
#   share_unmount MOUNT       unmounts it and waits for that sshfs to end
#   share_end_sessions        ends the server's side of every mount at once
#                             (kills its SFTP sessions, by process id), as a
#                             crashed file server would; the mounts go dead
#   share_stop                stops everything share_start started, by
#                             process id, and deletes the namespaces; safe to
#                             call more than once, and after a failed start
#
# Run as a command, it mounts and unmounts for a process that cannot source
# it (bench/share.py), with the state of a running share_start:
#
#   scripts/share-mount.sh mount WORK DIR MOUNT
#   scripts/share-mount.sh unmount WORK MOUNT

share_port=2222
share_server_address=192.0.2.1
share_client_address=192.0.2.2

# sshfs's caching as a user's mount has it, written out: the directory
# cache keeps the names and attributes a listing brought (as NFS's and SMB's
# clients keep what READDIRPLUS or a directory query returned), the kernel
# keeps entries and attributes for a second. A fresh mount starts them all
# empty.
share_cache_options=(-o dir_cache=yes -o entry_timeout=1 -o attr_timeout=1)

share_refused=""
share_pids=()
share_namespaces=()
share_made_privsep=""

share_refuse() {
  share_refused=$1
  return 1
}

# The namespace's program, entering only its network: mounts made there are
# this machine's.
share_in() {
  local namespace=$1
  shift
  nsenter --net="/run/netns/$namespace" -- "$@"
}

share_start() {
  share_work=$1
  local delay=$2 tag=$$
  share_server_ns=kolvaxen-share-server-$tag
  share_client_ns=kolvaxen-share-client-$tag
  mkdir -p "$share_work"

  [ "$(id -u)" -eq 0 ] || share_refuse "not root" || return 1
  [ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] ||
    share_refuse "no usable /dev/fuse" || return 1
  [ -c /dev/net/tun ] || share_refuse "no /dev/net/tun for tap devices" || return 1

  local namespace
  for namespace in "$share_server_ns" "$share_client_ns"; do
    ip netns add "$namespace" 2>"$share_work/netns.err" ||
      share_refuse "network namespaces refused: $(head -1 "$share_work/netns.err")" || return 1
    share_namespaces+=("$namespace")
    share_in "$namespace" ip link set lo up
    # The tap is made inside its namespace, so no name is ever taken on
    # this machine's own network.
    ip -n "$namespace" tuntap add dev tap0 mode tap 2>"$share_work/tap.err" ||
      share_refuse "tap devices refused: $(head -1 "$share_work/tap.err")" || return 1
  done
  ip -n "$share_server_ns" addr add "$share_server_address/24" dev tap0
  ip -n "$share_client_ns" addr add "$share_client_address/24" dev tap0
  ip -n "$share_server_ns" link set tap0 up
  ip -n "$share_client_ns" link set tap0 up

  local side pid
  for side in server client; do
    namespace=$share_server_ns
    [ "$side" = server ] || namespace=$share_client_ns
    share_in "$namespace" vde_switch --daemon --hub --tap tap0 --sock "$share_work/switch-$side" \
      --pidfile "$share_work/switch-$side.pid" >"$share_work/switch-$side.log" 2>&1 ||
      share_refuse "vde_switch refused the tap: $(head -1 "$share_work/switch-$side.log")" || return 1
    pid=$(share_wait_pidfile "$share_work/switch-$side.pid") ||
      share_refuse "vde_switch wrote no process id" || return 1
    share_pids+=("$pid")
  done
  wirefilter --daemon --pidfile "$share_work/wirefilter.pid" \
    -v "$share_work/switch-server:$share_work/switch-client" -d "$delay" \
    >"$share_work/wirefilter.log" 2>&1 ||
    share_refuse "wirefilter did not start: $(head -1 "$share_work/wirefilter.log")" || return 1
  pid=$(share_wait_pidfile "$share_work/wirefilter.pid") ||
    share_refuse "wirefilter wrote no process id" || return 1
  share_pids+=("$pid")

  share_start_sshd || return 1
  share_write_state

  # FUSE may be there and still be refused at the mount.
  mkdir -p "$share_work/probe" "$share_work/probe-mount"
  share_mount "$share_work/probe" "$share_work/probe-mount" 2>"$share_work/probe.err" ||
    share_refuse "$(head -1 "$share_work/probe.err")" || return 1
  share_unmount "$share_work/probe-mount"
}

share_wait_pidfile() {
  local file=$1 tries=0
  while [ ! -s "$file" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || return 1
    sleep 0.05
  done
  cat "$file"
}

share_start_sshd() {
  share_ssh_options
  ssh-keygen -q -t ed25519 -N "" -f "$share_work/host_key" </dev/null
  ssh-keygen -q -t ed25519 -N "" -f "$share_work/user_key" </dev/null
  cat >"$share_work/sshd_config" <<EOF
Port $share_port
ListenAddress $share_server_address
HostKey $share_work/host_key
PidFile none
AuthorizedKeysFile $share_work/user_key.pub
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
UseDNS no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
  # sshd's separation directory, as its package would leave it.
  if [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd
    share_made_privsep=yes
  fi
  /usr/sbin/sshd -t -f "$share_work/sshd_config" 2>"$share_work/sshd.log" ||
    share_refuse "sshd refused its configuration: $(head -1 "$share_work/sshd.log")" || return 1
  # nsenter itself in the background (not through a function, which would
  # put a shell between): $! is sshd's process id.
  nsenter --net="/run/netns/$share_server_ns" -- /usr/sbin/sshd -D -e -f "$share_work/sshd_config" \
    2>>"$share_work/sshd.log" &
  share_sshd_pid=$!
  share_pids+=("$share_sshd_pid")

  # Ready when a client gets through.
  local tries=0
  until share_in "$share_client_ns" ssh "${share_ssh[@]}" \
      -o ConnectTimeout=2 root@"$share_server_address" true 2>"$share_work/ssh.err"; do
    tries=$((tries + 1))
    [ "$tries" -le 40 ] ||
      share_refuse "no SSH connection to the server: $(tail -1 "$share_work/ssh.err")" || return 1
    sleep 0.1
  done
}

# For ssh and sshfs alike (sshfs hands -o options it does not know to ssh).
share_ssh_options() {
  share_ssh=(-F /dev/null -o Port="$share_port" -o IdentityFile="$share_work/user_key"
             -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no
             -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR)
}

share_write_state() {
  declare -p share_work share_server_ns share_client_ns >"$share_work/state"
}

share_round_trip() {
  share_in "$share_client_ns" ping -q -n -c 50 -i 0.02 "$share_server_address" |
    sed -n 's|^rtt [^=]*= \([^ ]*\) ms$|\1|p'
}

# One sshfs per mount, in the foreground of a background process, so that
# its process id is known: share_unmount waits for it, share_stop ends any
# left.
share_mount() {
  local dir=$1 mount=$2 tries=0
  share_ssh_options
  nsenter --net="/run/netns/$share_client_ns" -- sshfs -f "root@$share_server_address:$dir" "$mount" \
    "${share_ssh[@]}" "${share_cache_options[@]}" >>"$share_work/sshfs.log" 2>&1 &
  echo $! >"$share_work/sshfs-$(share_mount_tag "$mount").pid"
  until mountpoint -q "$mount"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$!" 2>/dev/null; then
      echo "sshfs did not mount $mount: $(tail -1 "$share_work/sshfs.log")" >&2
      return 1
    fi
    sleep 0.02
  done
}

share_mount_tag() {
  printf '%s' "$1" | md5sum | cut -c1-12
}

share_unmount() {
  local mount=$1 pidfile pid tries=0
  pidfile="$share_work/sshfs-$(share_mount_tag "$mount").pid"
  mountpoint -q "$mount" && umount "$mount"
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { kill "$pid" 2>/dev/null; break; }
    sleep 0.02
  done
  rm -f "$pidfile"
}

# Every process below sshd's listener, deepest first, is one mount's session.
share_end_sessions() {
  local pids=() next=("$share_sshd_pid") pid
  while [ ${#next[@]} -gt 0 ]; do
    # shellcheck disable=SC2207
    next=($(ps -o pid= --ppid "$(IFS=,; echo "${next[*]}")" || true))
    pids=("${next[@]}" "${pids[@]}")
  done
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
}

share_stop() {
  local pidfile pid mount
  # A mount left by a stopped run: its sshfs is ended by its process id,
  # and the dead mount taken away.
  for pidfile in "${share_work:-/nonexistent}"/sshfs-*.pid; do
    [ -f "$pidfile" ] || continue
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  done
  while read -r mount; do
    umount -l "$mount" 2>/dev/null || true
  done < <(findmnt -rn -t fuse.sshfs -o TARGET | grep -F "${share_work:-/nonexistent}/" || true)
  for pid in "${share_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${share_pids[@]}"; do
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      tries=$((tries + 1))
      sleep 0.02
    done
  done
  share_pids=()
  local namespace
  for namespace in "${share_namespaces[@]}"; do
    ip -n "$namespace" link del tap0 2>/dev/null || true
    ip netns del "$namespace" 2>/dev/null || true
  done
  share_namespaces=()
  if [ -n "$share_made_privsep" ]; then
    rmdir /run/sshd 2>/dev/null || true
    share_made_privsep=""
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  command=$1 work=$2
  shift 2
  # shellcheck disable=SC1091
  source "$work/state"
  case "$command" in
    mount) share_mount "$@" ;;
    unmount) share_unmount "$@" ;;
    *) echo "usage: $0 mount WORK DIR MOUNT | unmount WORK MOUNT" >&2; exit 2 ;;
  esac
fi
