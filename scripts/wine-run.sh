#!/usr/bin/env bash
# wine-run.sh: runs one program of the Windows build by hand, under Wine.
#
#   scripts/wine-run.sh <windows-build> <program> [arguments...]
#   e.g. scripts/wine-run.sh build-windows netpeer_nodes -N 2 -H inet://127.0.0.1:5500
#
# Uses the same private, quiet Wine prefix as the test suite (wine-env.sh),
# initialising it on first use, and runs <windows-build>/bin/<program>.exe
# with the given arguments; its exit status is the program's.  Without a
# wineserver already running, Wine starts one for this program alone, so the
# first start takes a few seconds.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "wine-run: usage: wine-run.sh <windows-build> <program> [arguments...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$1
prog=$2
shift 2
exe="$build/bin/${prog%.exe}.exe"
if [ ! -f "$exe" ]; then
  echo "wine-run: no program $exe; build it with make windows" >&2
  exit 1
fi
. "$here/wine-env.sh" "$build" || exit 1
wine_prefix_init || exit 1
# Without address-space randomisation, as in the test suite (wine-env.sh).
exec setarch -R wine "$exe" "$@"
