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
#   KORVO_LAUNCHER="setarch -R wine"   KORVO_SIM_DIR=<native-build>/bin
# so every peer runs as a Windows program while korvosim, the solver side,
# stays native and talks to it over loopback.
#
# Steps: check that every Windows executable needs only the DLLs of Windows
# (wine-imports.sh); initialise the private Wine prefix once; start one
# persistent wineserver for the run; run the tests of the native build's
# tests/netpeers, tests/objpeers and tests/filepeers folders and the program
# tests of tests/inputlang, in one ctest run (the in-process library tests,
# and the memcheck copies of the program tests, only run natively); stop the
# wineserver, also when interrupted.  No test is run twice: a failure counts.
# -R <regex> keeps only the tests whose names match it; other extra
# arguments go to ctest as they are.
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
only='.'
extra=()
while [ $# -gt 0 ]; do
  if [ "$1" = "-R" ] && [ $# -ge 2 ]; then
    only=$2
    shift 2
  else
    extra+=("$1")
    shift
  fi
done
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

for tool in wine wineserver wineboot jq; do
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
# Every Windows program starts without address-space randomisation
# (setarch -R): with it, Wine now and then finds the fixed address of
# Windows' shared user data page taken and ends at once (docs/windows.md).
export KORVO_LAUNCHER="setarch -R wine"
export KORVO_SIM_DIR="$native/bin"

# The program tests: every test of the three program areas, but for the
# binaries that test a library in-process (they would only run natively
# again).  They are picked by number from ctest's own list, so that one ctest
# run spreads all of them over the jobs (ctest itself cannot join -R to a
# list of numbers).
inprocess='netpeers_entry_tests|objpeers_kvcxx_tests|filepeers_kvsleep_tests|filepeers_args_tests'
# Program tests that live with the library they exercise: kvinput end to end
# and the export table of flagpeer_nodes.exe (tests/inputlang).
programs_elsewhere='il_programs_tests'
if ! list=$(ctest --test-dir "$native" --show-only=json-v1); then
  echo "wine-suite: ctest cannot list the native build's tests" >&2
  exit 1
fi
picked=$(printf '%s' "$list" | jq -r --arg skip "^($inprocess)\$" --arg only "$only" \
    --arg elsewhere "^($programs_elsewhere)\$" '
  .tests | to_entries[]
  | select((([.value.properties[]? | select(.name == "WORKING_DIRECTORY") | .value][0] // "")
            | test("/tests/(netpeers|objpeers|filepeers)$"))
           or (((.value.command // ["-"])[0] | split("/") | last) // "" | test($elsewhere)))
  | select(((.value.command // ["-"])[0] | split("/") | last) // "" | test($skip) | not)
  | select(.value.name | sub("_NOT_BUILT$"; "") | test($skip) | not)
  | select(.value.name | test("^memcheck:") | not)
  | select(.value.name | test($only))
  | .key + 1' | paste -sd, -)
if [ -z "$picked" ]; then
  echo "wine-suite: the native build has no program tests (tests/netpeers, objpeers, filepeers)" >&2
  exit 1
fi
echo "wine-suite: $(echo "$picked" | tr ',' '\n' | wc -l) program tests against the Windows programs" >&2
ctest --test-dir "$native" -j "$jobs" --output-on-failure \
  -I "0,0,0,$picked" "${extra[@]}" || status=1
exit $status
