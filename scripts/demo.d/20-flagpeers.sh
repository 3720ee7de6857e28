#!/usr/bin/env bash
# Demo scene: a flag-file co-simulation.  korvosim plays the solver's side
# of the EDGE handshake; flagpeer_nodes serves a rigid-body pair and a nodal
# pair of three nodes for two steps of two iterations, then both sides end
# the run with flag 5.  Everything happens in a temporary directory.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "=== flagpeer_nodes: a rigid-body pair and 3 nodes through EDGE flag files, 2 iterations per step, 2 steps"
pairs_r=(-r flag=rigid.flag -r data=rigid.dat)
pairs_x=(-x flag=nodes.flag -x data=nodes.dat)
"$bin/korvosim" flag "${pairs_r[@]}" "${pairs_x[@]}" -S 2 -g 1,3 -t 20 -l record.txt &
sim=$!
"$bin/flagpeer_nodes" -s 0 -c 2 -X 3:101,102,103 -w 1.5,0,-9.81 "${pairs_r[@]}" "${pairs_x[@]}" \
  2> peer.err
wait "$sim"

echo "-- the peer's hand-overs (turns taken, steps converged):"
grep -E 'got [0135] |^\*\*\* step' peer.err | sed 's/^/   /'
echo "-- the last nodal data file the peer wrote:"
sed 's/^/   /' nodes.dat
echo "-- what the solver's side received, first exchange of each pair:"
head -n 9 record.txt | sed 's/^/   /'
echo "   ... ($(grep -c '^step ' record.txt) exchanges, then: $(tail -n 1 record.txt))"
echo "-- final flag files:"
for f in rigid.flag nodes.flag; do printf '   %s: %s\n' "$f" "$(tail -c 1 "$f")"; done
