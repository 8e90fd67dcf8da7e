#!/usr/bin/env bash
# Runs one command on a client host whose link to a development server on a second host has
# the delay, jitter and loss asked for, and removes every part of it again however the run ends.
#
#   netlab.sh DEVSERVER DELAY_MS JITTER_MS LOSS_PERCENT -- COMMAND [ARGS...]
#
# The two hosts are network namespaces of their own, joined through a third that carries the
# wire: each host's link runs through a bridge with a tap device, a vde_switch hub on that tap,
# and a wirefilter from the hub to a second tap on the common bridge. Each wirefilter delays
# both directions by half of DELAY_MS (and JITTER_MS), so a packet between the hosts takes
# DELAY_MS +- JITTER_MS one way. nftables on the client host drops LOSS_PERCENT of the packets
# in each direction, and holds an empty chain `partition` that the command may fill with a drop
# rule to cut the link and flush to heal it.
#
# The command runs on the client host with these variables set:
#   TARVISH_NET_HOST, TARVISH_NET_PORT  the server's address there
#   TARVISH_NET_NFT                     the nftables table of the client host ("inet NAME")
# It is ended after NETLAB_LIMIT_SECONDS (90 by default).
# Exit status: the command's; 77 with a line saying why when this machine cannot build the
# hosts (no root, no network namespaces, a tool missing).
set -uo pipefail

skip() {
  echo "netlab skipped: $*"
  exit 77
}

[ $# -ge 6 ] && [ "$5" = "--" ] || { echo "usage: $0 DEVSERVER DELAY JITTER LOSS -- COMMAND..." >&2; exit 2; }
devserver=$1 delay=$2 jitter=$3 loss=$4
shift 5

for tool in ip nft vde_switch wirefilter setsid timeout; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ "$(id -u)" = 0 ] || skip "network namespaces need root"

# Ends every process in the namespaces and deletes them. Every process started here runs in
# one of them, so nothing outlives the run.
remove_namespaces() {
  local ns pid
  for ns in "$@"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null; done
  done
  for ns in "$@"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
      sleep 0.1
    done
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    ip netns delete "$ns" 2>/dev/null
  done
}

# A run killed outright (SIGKILL) cannot clean up after itself: the next run removes what such
# a run left, found by the process id in its names, when that process is gone.
for ns in $(ip netns list 2>/dev/null | sed -n 's/^\(tvn[0-9]*r[0-9]*-[scw]\)\( .*\)\{0,1\}$/\1/p'); do
  owner=${ns#tvn}
  owner=${owner%%r*}
  if ! kill -0 "$owner" 2>/dev/null; then
    remove_namespaces "$ns"
    rm -rf "${TMPDIR:-/tmp}/tarvish-netlab-${ns%-?}"
  fi
done

# Unique per run, so that parallel runs, and other users' runs, never meet.
id="tvn$$r$RANDOM"
server_ns="$id-s" client_ns="$id-c" wire_ns="$id-w"
work="${TMPDIR:-/tmp}/tarvish-netlab-$id"
mkdir -m 700 "$work" || exit 1
created=()

teardown() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_namespaces "${created[@]}"
  rm -rf "$work"
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

for ns in "$server_ns" "$client_ns" "$wire_ns"; do
  ip netns add "$ns" 2>"$work/netns.err" || skip "cannot make a network namespace: $(cat "$work/netns.err")"
  created+=("$ns")
  ip netns exec "$ns" ip link set lo up || exit 1
done

server_ip=198.18.38.1
client_ip=198.18.38.2
half_delay=$((delay / 2))
half_jitter=$((jitter / 2))

# Each step in a namespace; one the machine does not allow (no tap devices, no bridges) skips
# the test, saying which.
in_ns() {
  ip netns exec "$@" 2>>"$work/setup.err" ||
    skip "cannot build the network (ip netns exec $*): $(tail -n 1 "$work/setup.err")"
}
in_ns "$wire_ns" ip link add common type bridge
in_ns "$wire_ns" ip link set common up
link_host() {  # NAMESPACE ADDRESS TAG
  local ns=$1 address=$2 tag=$3
  in_ns "$wire_ns" ip link add "$tag-link" type veth peer name eth0 netns "$ns"
  in_ns "$wire_ns" ip link add "$tag-br" type bridge
  in_ns "$wire_ns" ip tuntap add dev "$tag-a" mode tap
  in_ns "$wire_ns" ip tuntap add dev "$tag-b" mode tap
  in_ns "$wire_ns" ip link set "$tag-link" master "$tag-br"
  in_ns "$wire_ns" ip link set "$tag-a" master "$tag-br"
  in_ns "$wire_ns" ip link set "$tag-b" master common
  local dev
  for dev in "$tag-link" "$tag-br" "$tag-a" "$tag-b"; do in_ns "$wire_ns" ip link set "$dev" up; done
  in_ns "$ns" ip address add "$address/24" dev eth0
  in_ns "$ns" ip link set eth0 up
  in_ns "$wire_ns" vde_switch --daemon --hub --tap "$tag-a" --sock "$work/$tag.vde" \
    --pidfile "$work/$tag.pid" </dev/null >"$work/$tag-switch.log"
  in_ns "$wire_ns" setsid -f sh -c "sleep infinity | exec wirefilter -v '$work/$tag.vde:tap://$tag-b' \
    -d $half_delay+$half_jitter" </dev/null >"$work/$tag-filter.log"
}
link_host "$server_ns" "$server_ip" srv
link_host "$client_ns" "$client_ip" cli

table="inet tarvish_netlab"
{
  echo "table $table {"
  echo "  chain partition {"
  echo "  }"
  for hook in input output; do
    echo "  chain $hook {"
    echo "    type filter hook $hook priority 0; policy accept;"
    echo "    jump partition"
    [ "$loss" -gt 0 ] && echo "    numgen random mod 100 < $loss counter drop"
    echo "  }"
  done
  echo "}"
} >"$work/rules.nft"
in_ns "$client_ns" nft -f "$work/rules.nft"

port=6379
in_ns "$server_ns" setsid -f "$devserver" --bind "$server_ip" --port "$port" \
  </dev/null >"$work/devserver.log" 2>&1

# The server is up once a connection over the link goes through; a lost SYN only makes this
# take longer, so there is no time limit short enough to fail on loss.
for _ in $(seq 1 100); do
  ip netns exec "$client_ns" bash -c "exec 3<>/dev/tcp/$server_ip/$port" 2>/dev/null && break
  sleep 0.2
done
ip netns exec "$client_ns" bash -c "exec 3<>/dev/tcp/$server_ip/$port" 2>/dev/null || {
  echo "netlab: the server on the far host cannot be reached" >&2
  cat "$work"/*.log >&2
  exit 1
}

# A limit of its own, below the test's, so that a hung command still ends with the teardown.
timeout --kill-after=5 "${NETLAB_LIMIT_SECONDS:-90}" ip netns exec "$client_ns" \
  env TARVISH_NET_HOST="$server_ip" TARVISH_NET_PORT="$port" TARVISH_NET_NFT="$table" "$@"
