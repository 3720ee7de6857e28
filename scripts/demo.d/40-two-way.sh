#!/usr/bin/env bash
# Demo scene: a two-way coupled run.  korvosim integrates the motion
# (--dynamics rigid): the reference node and three nodes are bodies of 2 kg
# on springs and dampers, under gravity, driven by the loads the peer sends.
# The peer is the Python adapter of docs/python.md, which answers spring and
# damper loads of its own and iterates every step until they no longer
# change, so the run is strongly coupled: the nodes sag and swing with the
# stiffness of both sides together.  korvo.plot draws the motion korvosim
# sent beside the loads it received into a PNG that stays in the build
# folder.  $1 is the folder of the programs.
set -euo pipefail
bin=$(cd "${1:?usage: 40-two-way.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(dirname "$bin")
python=/usr/bin/python3
if [ ! -d "$build/python/korvo" ]; then
  echo "=== (the Python package was not built: no two-way scene)"
  exit 0
fi
. "$(dirname "$0")/../demo-tcp.sh"

awk '/^## A complete adapter/ { on = 1 } on && /^```python$/ { copy = 1; next } copy && /^```$/ { exit } copy' \
  "$here/docs/python.md" >"$work/adapter.py"

options=(--nodes 3 --refnode --labels --steps 150 --dt 0.01 --dynamics rigid --mass 2
         --stiffness 100,100,100,500,500,500 --damper 0.5,0.5,0.5,5,5,5 --gravity 0,0,-9.81 --record-sent)
echo "=== Two-way: korvosim --dynamics rigid against the Python adapter, 3 nodes and the reference node, 150 steps"
echo "\$ korvosim ${options[*]}"
start_korvosim "${options[@]}"
echo "\$ python3 adapter.py 127.0.0.1 $port 3"
PYTHONPATH="$build/python" "$python" "$work/adapter.py" 127.0.0.1 "$port" 3
wait "$sim_pid"
sim_pid=
rec="$work/record.txt"
echo "--- node 0 at the end of every 25th step: its height as korvosim sent it, the vertical force the adapter answered"
awk 'function show() { if (pending) printf "   step %3d  z %-20s fz %s\n", s, z, fz; pending = 0 }
     $1 == "step" { show(); s = $2; pending = $6 != "REGULAR_DATA" && s % 25 == 24 }
     $1 == "k_node_x" && $2 == 0 { z = $5 }
     $1 == "node_f" && $2 == 0 { fz = $5 }
     END { show() }' "$rec"
echo "   ... ($(grep -c '^step ' "$rec") messages in $(awk '$1 == "step" { n = $2 } END { print n + 1 }' "$rec") steps," \
  "then: $(tail -n 1 "$rec"))"

mkdir -p "$build/demo"
png=$(PYTHONPATH="$build/python" "$python" -m korvo.plot "$rec" -o "$build/demo/two-way-run.png")
echo "--- the plot of the run (python3 -m korvo.plot): $png"
