#!/usr/bin/env bash
# Scene: the network peers against korvosim on loopback.  First a nodal
# co-simulation (a reference node and three nodes, two iterations per step)
# with the peer's listing on screen and the solver's record of the loads it
# received; then a short modal run.  $1 is the folder of the programs.
set -euo pipefail
bin=${1:?usage: 10-netpeers.sh BIN_DIR}
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts korvosim on a free port with the given options; sets port.
start_korvosim() {
  "$bin/korvosim" tcp --port 0 --record "$work/record.txt" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  port=
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
    case "$line" in
      *listening\ on*:*) port=${line##*:}; break ;;
    esac
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "demo: korvosim did not start" >&2
    cat "$work/sim.err" >&2
    exit 1
  fi
}

# Waits for korvosim to end and shows what it recorded.
show_record() {
  wait "$sim_pid" || true
  sim_pid=
  echo "--- korvosim's record of what the peer sent:"
  cat "$work/record.txt"
  echo
}

echo "=== netpeer_nodes: reference node and 3 nodes, 2 iterations per step, 2 steps"
start_korvosim --nodes 3 --refnode --steps 2
echo "\$ netpeer_nodes -H inet://127.0.0.1:$port -r -N 3 -c 2 -s 0 -v -p 10,20,30,1,2,3,11,21,31,1,2,3,12,22,32,1,2,3"
"$bin/netpeer_nodes" -H "inet://127.0.0.1:$port" -r -N 3 -c 2 -s 0 -v \
  -p 10,20,30,1,2,3,11,21,31,1,2,3,12,22,32,1,2,3 | grep -v '^opt is\|reading\|korvo_\|Winsock\|^ *$' || true
show_record

echo "=== netpeer_modes: 4 modes, built-in generalised forces 1..4, 3 steps"
start_korvosim --modes 4 --steps 3
echo "\$ netpeer_modes -H inet://127.0.0.1:$port -M 4 -s 0 -v"
"$bin/netpeer_modes" -H "inet://127.0.0.1:$port" -M 4 -s 0 -v | grep -v 'korvo_\|Winsock' || true
show_record
