#!/usr/bin/env bash
# Demo scene: a Python code coupled through the package korvo.  The
# complete adapter of docs/python.md (spring and damper loads on three nodes
# and their resultant on the reference node) runs against korvosim for four
# time steps; then korvo.plot draws what it sent into a PNG that stays in
# the build folder.  $1 is the folder of the programs.
set -euo pipefail
bin=$(cd "${1:?usage: 30-python.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(dirname "$bin")
python=/usr/bin/python3
if [ ! -d "$build/python/korvo" ]; then
  echo "=== (the Python package was not built: no Python scene)"
  exit 0
fi
. "$(dirname "$0")/../demo-tcp.sh"

# The adapter exactly as the documentation prints it.
awk '/^## A complete adapter/ { on = 1 } on && /^```python$/ { copy = 1; next } copy && /^```$/ { exit } copy' \
  "$here/docs/python.md" >"$work/adapter.py"

echo "=== Python: the adapter of docs/python.md, 3 nodes and the reference node, 4 steps"
start_korvosim --nodes 3 --refnode --labels --steps 4 --record-sent
echo "\$ python3 adapter.py 127.0.0.1 $port 3"
PYTHONPATH="$build/python" "$python" "$work/adapter.py" 127.0.0.1 "$port" 3
wait "$sim_pid"
sim_pid=
echo "--- korvosim's record of the loads of the first step:"
awk '/^step 1 /{ exit } /^(step|node_f|ref_f|ref_m)/' "$work/record.txt"
echo "   ... ($(grep -c '^step ' "$work/record.txt") messages, then: $(tail -n 1 "$work/record.txt"))"

mkdir -p "$build/demo"
png=$(PYTHONPATH="$build/python" "$python" -m korvo.plot "$work/record.txt" -o "$build/demo/python-adapter-run.png")
echo "--- the plot of the run (python3 -m korvo.plot): $png"
