#!/usr/bin/env bash
# installed_kit_test.sh: run by the openfoam_installed_kit test.  Builds the
# adapter as a user would: the kit installed into a fresh prefix, a copy of
# adapters/openfoam built by its Allwmake with korvokit.pc found through
# PKG_CONFIG_PATH alone; then runs the tutorial's Allrun on 2 ranks with that
# library and the installed korvosim, and the modal tutorial's, and checks
# that both sides ended in order.
#
#   installed_kit_test.sh BUILD_DIR WORK_DIR SOURCE_DIR LIBDIR BINDIR FOAM_SHELL
#
# Any failure ends the script with status 1 after a line naming the step.
set -euo pipefail
build=$1 work=$2 src=$3 libdir=$4 bindir=$5 foam_shell=$6

fail() { echo "installed kit test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install failed"; }

cp -r "$src/adapters/openfoam" "$work/adapter"
rm -rf "$work/adapter/tutorials" "$work/adapter/CMakeLists.txt"
cp -r "$src/adapters/openfoam/tutorials/channelBody" "$work/case"
unset KORVO_CFLAGS KORVO_LIBS KORVO_KIT
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
bash -c "$foam_shell FOAM_USER_LIBBIN='$work/lib' '$work/adapter/Allwmake'" >"$work/wmake.log" 2>&1 ||
  { cat "$work/wmake.log" >&2; fail "Allwmake failed"; }
[ -f "$work/lib/libkorvoFoam.so" ] || { cat "$work/wmake.log" >&2; fail "no libkorvoFoam.so"; }

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 MPIRUN_ARGS=--oversubscribe
# Open MPI's session folder of its own (see conftest.py).
mkdir -p "$work/ompi"
export OMPI_MCA_orte_tmpdir_base="$work/ompi"
start=$(date +%s.%N)
bash -c "$foam_shell LD_LIBRARY_PATH='$work/lib':\$LD_LIBRARY_PATH KORVO_BIN_DIR='$prefix/$bindir' '$work/case/Allrun' -np 2" \
  >"$work/allrun.log" 2>&1 || { cat "$work/allrun.log" "$work/case/log.pimpleFoam" >&2; fail "Allrun failed"; }
end=$(date +%s.%N)
[ "$(tail -1 "$work/case/korvosim.record")" = "end done" ] || fail "record ends: $(tail -1 "$work/case/korvosim.record")"
grep -q "korvoCoupling body: step 19 iteration 0 (step end)" "$work/case/log.pimpleFoam" || fail "no 20th step end in the log"
echo "installed kit test: Allrun on 2 ranks took $(awk "BEGIN { printf \"%.2f\", $end - $start }") s"

# The modal tutorial with the same library and korvosim.
cp -r "$src/adapters/openfoam/tutorials/modalSection" "$work/modal"
bash -c "$foam_shell LD_LIBRARY_PATH='$work/lib':\$LD_LIBRARY_PATH KORVO_BIN_DIR='$prefix/$bindir' '$work/modal/Allrun' -np 2" \
  >"$work/modal.log" 2>&1 || { cat "$work/modal.log" "$work/modal/log.pimpleFoam" >&2; fail "the modal Allrun failed"; }
[ "$(tail -1 "$work/modal/korvosim.record")" = "end done" ] || fail "modal record ends: $(tail -1 "$work/modal/korvosim.record")"
grep -q "korvoCoupling section: step 49 iteration 0 (step end)" "$work/modal/log.pimpleFoam" || fail "no 50th modal step end in the log"
