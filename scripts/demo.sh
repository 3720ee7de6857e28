#!/usr/bin/env bash
# The kit's main job, shown on screen: co-simulations between korvosim (the
# solver's side) and the kit's peers, on loopback.  Each scene is a script in
# scripts/demo.d, run in name order with the folder of the programs.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
scenes=("$here"/demo.d/*.sh)
if [ ${#scenes[@]} -eq 0 ]; then
  echo "demo: no scenes yet" >&2
  exit 0
fi
for s in "${scenes[@]}"; do
  bash "$s" "$bin"
done
