#!/usr/bin/env bash
# Runs a command with net.core.rmem_max (the largest UDP receive buffer a
# socket may ask for) set to BYTES, and puts the old value back afterwards,
# also when the command fails or is interrupted. The setting is the whole
# machine's, not the namespace's: other programs see it while this runs.
#
#   with_rmem_max.sh BYTES command [args...]      (root)
# e.g. tests/bench/with_rmem_max.sh 33554432 unshare -n sh -c 'ip link set lo up; build-rel/bin/transfer_bench 1024 10000 3'
set -euo pipefail
bytes=$1
shift
old=$(cat /proc/sys/net/core/rmem_max)
restore() { echo "$old" > /proc/sys/net/core/rmem_max; }
trap restore EXIT INT TERM
echo "$bytes" > /proc/sys/net/core/rmem_max
echo "net.core.rmem_max $old -> $(cat /proc/sys/net/core/rmem_max) while the command runs" >&2
"$@"
