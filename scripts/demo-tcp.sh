# demo-tcp.sh: sourced by the demo scenes that run korvosim over TCP (bin is
# the folder of the programs).  Makes the scene's temporary folder work,
# removed at exit together with a korvosim still running, and gives
# start_korvosim.

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts korvosim on a free port with the given options, its record in
# $work/record.txt; sets port and sim_pid.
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
