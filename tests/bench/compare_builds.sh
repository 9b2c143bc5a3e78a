#!/usr/bin/env bash
# The transfer and relay benches of two builds (e.g. a Release build of an
# older commit and of this tree), run one after the other in interleaved
# repetitions, and the figures both print: the transfer engine's rate for
# a large file, a tree of small files and a relayed file, and the raw
# references (UDT send loop, relayed stream) as a check of the noise.
# Prints every run and, per figure, min / median / max of after / before
# over the repetitions (each ratio from the same repetition).
#
#   compare_builds.sh BEFORE_BUILD AFTER_BUILD [repetitions] [MB] [files] [relay MB]
#
# Run it as root in a namespace of its own (the relay benches start the
# stand-in message service on fixed ports), e.g.
#   unshare -n sh -c 'ip link set lo up; tests/bench/compare_builds.sh ../old/build-rel build-rel 5'
set -uo pipefail
before=$1 after=$2 reps=${3:-5} mb=${4:-1024} files=${5:-10000} relaymb=${6:-200}
out=$(mktemp -d /tmp/orlane-compare-XXXXXX)
trap 'rm -rf "$out"' EXIT

# One number from a bench's output: the first line matching $2, field $3 of
# what follows the match (fields split on spaces).
pick() { grep -m1 -E "$2" "$1" | sed -E "s#.*($2)##" | awk -v f="$3" '{ print $f }'; }

figures() {  # build label rep
  local b=$1 tag=$2 r=$3 t="$out/$2.$3"
  # Benches from before the interleaved repetitions print one line per
  # figure; later ones print min / median / max per series.
  "$b/bin/transfer_bench" "$mb" "$files" 1 > "$t.transfer" 2> /dev/null
  if grep -q 'transfer engine  *MB/s min' "$t.transfer"; then
    echo "file $(sed -n '/^file of/,/^$/p' "$t.transfer" | pick /dev/stdin 'transfer engine +MB/s min' 1)"
    echo "tree $(sed -n '/^tree of/,/^$/p' "$t.transfer" | pick /dev/stdin 'transfer engine +MB/s min' 1)"
    echo "rawloop $(pick "$t.transfer" '1048576: ' 1)"
  else
    echo "file $(pick "$t.transfer" 'file of [0-9]+ MB: *' 1)"
    echo "tree $(pick "$t.transfer" 'tree of [0-9]+ files, [0-9.]+ MB: *' 1)"
    echo "rawloop $(pick "$t.transfer" 'raw UDT send loop, 1 MB sends: *' 1)"
  fi
  "$b/bin/transfer_relay_bench" "$relaymb" 1 > "$t.relayed" 2> /dev/null
  if grep -q 'transfer engine  *MB/s min' "$t.relayed"; then
    echo "relayed $(pick "$t.relayed" 'transfer engine +MB/s min' 1)"
  else
    echo "relayed $(pick "$t.relayed" 'transfer engine *' 1)"
  fi
  "$b/bin/relay_bench" "$relaymb" 200 > "$t.relay" 2> /dev/null
  echo "relay-raw $(pick "$t.relay" 'raw UDT stream *' 1)"
  echo "relay-hop $(pick "$t.relay" 'relayed through the service *' 1)"
}

for ((r = 0; r < reps; ++r)); do
  for tag in before after; do
    b=$before; [ "$tag" = after ] && b=$after
    figures "$b" "$tag" "$r" > "$out/$tag.$r.fig"
    echo "rep $r $tag: $(tr '\n' ' ' < "$out/$tag.$r.fig")(load $(cut -d' ' -f1-3 /proc/loadavg))"
  done
done

echo
echo "after / before, MB/s of the same repetition: min median max"
for name in file tree rawloop relayed relay-raw relay-hop; do
  for ((r = 0; r < reps; ++r)); do
    a=$(awk -v n="$name" '$1 == n { print $2 }' "$out/after.$r.fig")
    b=$(awk -v n="$name" '$1 == n { print $2 }' "$out/before.$r.fig")
    awk -v a="$a" -v b="$b" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f\n", a / b }'
  done | sort -g | awk -v n="$name" '{ v[NR] = $1 } END {
      if (NR == 0) { printf "  %-10s no figures\n", n; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "  %-10s %.2f  %.2f  %.2f   (%d repetitions)\n", n, v[1], m, v[NR], NR }'
done
