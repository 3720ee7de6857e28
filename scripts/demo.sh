#!/usr/bin/env bash
# The kit's main job, shown on screen: a co-simulation between korvosim (the
# solver's side) and the kit's peers, on loopback.
set -euo pipefail
bin=${1:-build/bin}
echo "demo: the peers are not built yet" >&2
