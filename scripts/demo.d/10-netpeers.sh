#!/usr/bin/env bash
# Scene: the network peers against korvosim on loopback.  First a nodal
# co-simulation (a reference node and three nodes, two iterations per step)
# with the peer's listing on screen and the solver's record of the loads it
# received; then a short modal run.  $1 is the folder of the programs.
set -euo pipefail
bin=${1:?usage: 10-netpeers.sh BIN_DIR}
. "$(dirname "$0")/../demo-tcp.sh"

# Waits for korvosim to end and shows what it recorded.
show_record() {
  wait "$sim_pid" || true
  sim_pid=
  echo "--- korvosim's record of what the peer sent:"
  cat "$work/record.txt"
  echo
}

# Runs a peer with its output in files; shows its listing without the
# command-line and connection traces; a failing peer fails the scene.
run_peer() {
  echo "\$ $(basename "$1") ${*:2}"
  local rc=0
  "$@" >"$work/peer.out" 2>"$work/peer.err" || rc=$?
  grep -v -e 'opt is' -e 'reading .* option' -e 'Winsock' -e 'korvo_' -e '^cmd \(to\|from\) peer' \
    -e '^Send' -e '^Sent' -e '^Socket connect' -e 'Verbose output' -e 'Initialising inet' \
    "$work/peer.out" | sed 's/^ *$//' | cat -s || true
  if [ "$rc" -ne 0 ]; then
    echo "demo: the peer failed (status $rc)" >&2
    cat "$work/peer.err" >&2
    exit 1
  fi
}

echo "=== netpeer_nodes: a reference node and 2 nodes, rotation vectors, 2 iterations per step, 2 steps"
start_korvosim --nodes 2 --refnode --rot theta --steps 2
run_peer "$bin/netpeer_nodes" -H "inet://127.0.0.1:$port" -r -N 2 -R theta -c 2 -s 0 -v -x \
  -p 10,20,30,1,2,3,-10,-20,-30,-1,-2,-3
show_record

echo "=== netpeer_modes: 3 modes with the built-in generalised forces 1, 2, 3; 3 steps"
start_korvosim --modes 3 --steps 3
run_peer "$bin/netpeer_modes" -H "inet://127.0.0.1:$port" -M 3 -s 0 -v -x
show_record
