#!/usr/bin/env bash
# fortran_install_test.sh: run by the korvo_fortran_installed test.  Installs
# the build into a fresh prefix, builds the serial Fortran test program with
# the MPI Fortran compiler wrapper against that prefix alone (pkg-config
# --cflags --libs korvokit-fortran: the module file and the libraries), and
# runs it against the installed korvosim; then builds the Fortran-only CMake
# project fortran_consumer beside SOURCE (find_package(korvokit COMPONENTS
# fortran), korvo::kvcf) with the plain Fortran compiler FC and runs its
# serial program the same way.
#
#   fortran_install_test.sh BUILD_DIR WORK_DIR SOURCE MPIFORT LIBDIR BINDIR SANITIZE_FLAGS FC
#
# Any failure ends the script with status 1 after a line naming the step.
set -euo pipefail
build=$1 work=$2 src=$3 fc=$4 libdir=$5 bindir=$6 san=${7:-} plain_fc=${8:-}

fail() { echo "fortran install test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install failed"; }
pc="$prefix/$libdir/pkgconfig/korvokit-fortran.pc"
[ -f "$pc" ] || fail "not installed: $libdir/pkgconfig/korvokit-fortran.pc"

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
unset PKG_CONFIG_LIBDIR
cflags=$(pkg-config --cflags korvokit-fortran) || fail "pkg-config does not take korvokit-fortran.pc"
libs=$(pkg-config --libs korvokit-fortran)
found=
for f in $cflags; do
  case $f in -I*) [ -f "${f#-I}/korvo.mod" ] && found=${f#-I} ;; esac
done
[ -n "$found" ] || fail "the Cflags ($cflags) lead to no installed korvo.mod"
# OMPI_* lets Open MPI's wrapper run as root, as CI does.
$fc $san $cflags -o "$work/ftn_serial" "$src" $libs $san >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "building against the installed module failed"; }

# Runs the serial program $1 against the installed korvosim.
run_against_sim() {
  local program=$1 sim port=
  "$prefix/$bindir/korvosim" tcp --port 0 --record "$work/record" --timeout 30 --nodes 3 --refnode --labels --steps 2 \
    >"$work/sim.out" 2>"$work/sim.err" &
  sim=$!
  for _ in $(seq 300); do
    port=$(sed -n '1s/^korvosim: listening on .*:\([0-9]*\)$/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { kill $sim 2>/dev/null; fail "korvosim did not start"; }
  "$program" "$port" nodal >"$work/out" 2>"$work/err" ||
    { kill $sim 2>/dev/null; cat "$work/out" "$work/err" >&2; fail "$program failed"; }
  wait $sim || { cat "$work/sim.err" >&2; fail "korvosim ended badly"; }
  grep -qx "ftn serial: the solver ended the run" "$work/out" || fail "$program printed: $(cat "$work/out")"
  grep -qx "end done" "$work/record" || fail "korvosim's record ends: $(tail -1 "$work/record")"
}
run_against_sim "$work/ftn_serial"

# The CMake package from a project whose only language is Fortran.
[ -n "$plain_fc" ] || exit 0
cmake -S "$(dirname "$src")/fortran_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_Fortran_COMPILER="$plain_fc" -DFTN_SOURCES="$(dirname "$src")" \
  -DCMAKE_Fortran_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "configuring the Fortran-only CMake project failed"; }
cmake --build "$work/cmake" >"$work/cmake-build.log" 2>&1 ||
  { cat "$work/cmake-build.log" >&2; fail "building the Fortran-only CMake project failed"; }
run_against_sim "$work/cmake/ftn_serial"
