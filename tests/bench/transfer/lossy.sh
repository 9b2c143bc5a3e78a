#!/usr/bin/env bash
# Runs a command in a network namespace of its own (root; made with unshare)
# where every UDP datagram on loopback is dropped with the given percentage,
# e.g.
#   tests/bench/transfer/lossy.sh 1 build-rel/bin/stall_bench 100 40 300 0 10
# The kernel here has no netem; nftables' random numbers drop instead.
set -euo pipefail
percent=$1
shift
run='ip link set lo up
if [ "$0" != 0 ]; then
  nft add table inet benchloss
  nft add chain inet benchloss input "{ type filter hook input priority 0; }"
  nft add rule inet benchloss input meta l4proto udp numgen random mod 1000 "<" "$0" counter drop
fi
"$@"
[ "$0" = 0 ] || nft list table inet benchloss | grep -o "packets [0-9]*" | sed "s/^/UDP datagrams dropped on purpose: /" >&2'
exec unshare -n bash -c "$run" "$(awk -v p="$percent" 'BEGIN { printf "%d", p * 10 }')" "$@"
