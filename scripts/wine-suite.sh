#!/usr/bin/env bash
# wine-suite.sh: runs the end-to-end program tests against the Windows build,
# under Wine.
#
#   scripts/wine-suite.sh <native-build> <windows-build> [ctest options...]
#
# The test binaries are the native ones (built by the native build, which
# must be complete); only the programs under test change.  They are pointed
# at the Windows executables through the test support's variables:
#   KORVO_BIN_DIR=<windows-build>/bin  KORVO_EXE_SUFFIX=.exe
#   KORVO_LAUNCHER=wine                KORVO_SIM_DIR=<native-build>/bin
# so every peer runs as a Windows program while korvosim, the solver side,
# stays native and talks to it over loopback.
#
# Steps: check that every Windows executable needs only the DLLs of Windows
# (wine-imports.sh); initialise the private Wine prefix once; start one
# persistent wineserver for the run; run ctest in the native build's
# tests/netpeers, tests/objpeers and tests/filepeers folders (the in-process
# library tests only run natively); stop the wineserver, also when
# interrupted.  Extra arguments go to every ctest call (e.g. -R pattern).
# Exits non-zero if any step or test failed.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "wine-suite: usage: wine-suite.sh <native-build> <windows-build> [ctest options...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
native=$(cd "$1" 2>/dev/null && pwd) || { echo "wine-suite: no native build folder $1" >&2; exit 1; }
windows=$(cd "$2" 2>/dev/null && pwd) || { echo "wine-suite: no Windows build folder $2" >&2; exit 1; }
shift 2
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

for tool in wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null; then
    echo "wine-suite: $tool not found; run scripts/install-deps.sh --windows" >&2
    exit 1
  fi
done
if [ ! -x "$native/bin/korvosim" ]; then
  echo "wine-suite: $native/bin/korvosim is missing; build the native kit first" >&2
  exit 1
fi

shopt -s nullglob
exes=("$windows"/bin/*.exe)
if [ ${#exes[@]} -eq 0 ]; then
  echo "wine-suite: no Windows programs in $windows/bin" >&2
  exit 1
fi

status=0
"$here/wine-imports.sh" "${exes[@]}" || status=1

. "$here/wine-env.sh" "$windows" || exit 1
wine_prefix_init || exit 1
trap wine_server_stop EXIT
trap 'exit 130' INT TERM
wine_server_start || { echo "wine-suite: wineserver -p failed" >&2; exit 1; }

export KORVO_BIN_DIR="$windows/bin"
export KORVO_EXE_SUFFIX=.exe
export KORVO_LAUNCHER=wine
export KORVO_SIM_DIR="$native/bin"

ran=0
for area in netpeers objpeers filepeers; do
  dir="$native/tests/$area"
  [ -f "$dir/CTestTestfile.cmake" ] || continue
  ran=1
  echo "wine-suite: tests/$area against the Windows programs" >&2
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure "$@" || status=1
done
if [ $ran -eq 0 ]; then
  echo "wine-suite: the native build has no program tests (tests/netpeers, objpeers, filepeers)" >&2
  status=1
fi
exit $status
