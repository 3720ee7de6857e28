#!/usr/bin/env bash
# pkgconfig_test.sh: run by the kvc_pkgconfig_consumers test.  Installs the
# build into a fresh prefix, builds the consumers in pkgconfig/ with their
# plain Makefile against that prefix alone (pkg-config --cflags --libs
# korvokit), runs each against the installed korvosim and checks the loads
# the solver received; with the Python package built, also imports the
# installed package from the prefix's site-packages.
#
#   pkgconfig_test.sh BUILD_DIR WORK_DIR CONSUMER_DIR CC FC LIBDIR INCLUDEDIR BINDIR \
#                     PYTHON_DIR PYTHON PYTHON_ENV [SANITIZE_FLAGS]
#
# PYTHON_DIR is the package's folder under the prefix, empty without it;
# PYTHON_ENV the environment (NAME=VALUE words) the interpreter needs to
# import this build's extension.
# Any failure ends the script with status 1 after a line naming the step.
set -euo pipefail
build=$1 work=$2 src=$3 cc=$4 fc=$5 libdir=$6 includedir=$7 bindir=$8 pydir=$9 python=${10} pyenv=${11} san=${12:-} cxx=${13:-c++}

fail() { echo "pkgconfig test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/build"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install failed"; }
[ -f "$prefix/$libdir/pkgconfig/korvokit.pc" ] || fail "not installed: $libdir/pkgconfig/korvokit.pc"

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
unset PKG_CONFIG_LIBDIR
flags=$(pkg-config --cflags --libs korvokit) || fail "pkg-config does not take korvokit.pc"
flags=$(echo $flags)
[ "$flags" = "-I$prefix/$includedir -L$prefix/$libdir -lkvc" ] || fail "pkg-config gives: $flags"
[ "$(pkg-config --modversion korvokit)" != "" ] || fail "no version"
flags=$(echo $(pkg-config --cflags --libs korvokit-kvcxx)) || fail "pkg-config does not take korvokit-kvcxx.pc"
[ "$flags" = "-I$prefix/$includedir -L$prefix/$libdir -lkvcxx -lkvc" ] || fail "pkg-config korvokit-kvcxx gives: $flags"
flags=$(echo $(pkg-config --cflags --libs korvokit-compat)) || fail "pkg-config does not take korvokit-compat.pc"
[ "$flags" = "-I$prefix/$includedir/korvo/compat -I$prefix/$includedir -L$prefix/$libdir -lkvc" ] ||
  fail "pkg-config korvokit-compat gives: $flags"
mpi=no
if [ -f "$prefix/$libdir/pkgconfig/korvokit-kvcmpi.pc" ]; then
  mpi=yes
  flags=$(echo $(pkg-config --cflags --libs korvokit-kvcmpi)) || fail "pkg-config does not take korvokit-kvcmpi.pc"
  case " $flags " in
    *" -L$prefix/$libdir -lkvcmpi "*" -lkvc "*" -lmpi "*) ;;
    *) fail "pkg-config korvokit-kvcmpi gives: $flags" ;;
  esac
  pkg-config --print-requires korvokit-kvcmpi | grep -Eq '^(ompi|mpi)(-c)?$|^mpich$' ||
    fail "korvokit-kvcmpi requires no MPI module: $(pkg-config --print-requires korvokit-kvcmpi)"
elif [ -f "$build/lib/libkvcmpi.a" ]; then
  fail "the kit has its MPI layer but no korvokit-kvcmpi.pc"
fi

cp -r "$src"/Makefile "$src"/*.[ch] "$src"/*.cpp "$src"/*.f90 "$src"/own "$src"/../consumer_mpi/kvc_mpi_consumer.c "$work/build/"
make -C "$work/build" CC="$cc" CXX="$cxx" FC="$fc" CFLAGS="$san" CXXFLAGS="$san" FFLAGS="$san" LDFLAGS="$san" \
  >"$work/make.log" 2>&1 || { cat "$work/make.log" >&2; fail "the Makefile build failed"; }

# Runs the consumer $1 against the installed korvosim with the options that
# follow; leaves korvosim's record in $work/$1.record.  $host_args, when
# set, come before the port on the consumer's command line.
host_args=
run() {
  local prog=$1; shift
  local rec="$work/$prog.record"
  "$prefix/$bindir/korvosim" tcp --port 0 --record "$rec" --record-sent --timeout 30 "$@" \
    >"$work/$prog.sim.out" 2>"$work/$prog.sim.err" &
  local sim=$! port=
  for _ in $(seq 300); do
    port=$(sed -n '1s/^korvosim: listening on .*:\([0-9]*\)$/\1/p' "$work/$prog.sim.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { kill $sim 2>/dev/null; fail "korvosim did not start for $prog"; }
  "$work/build/$prog" $host_args "$port" >"$work/$prog.out" 2>"$work/$prog.err" ||
    { kill $sim 2>/dev/null; cat "$work/$prog.err" >&2; fail "$prog failed"; }
  wait $sim || { cat "$work/$prog.sim.err" >&2; fail "korvosim ended badly for $prog"; }
}

# Every load item $1 of the record $3 must equal $2 times the kinematics
# item k_$4 of the same message and index, value by value.
check_loads() {
  awk -v item="$1" -v factor="$2" -v kin="k_$4" '
    $1 == "step" { m++ }
    $1 == kin { for (i = 3; i <= NF; i++) want[m, $2, i] = factor * $i }
    $1 == item { n++; for (i = 3; i <= NF; i++) if ($i + 0 != want[m, $2, i]) { bad++; print "message " m ": " $0 } }
    END { if (n == 0) { print "no " item " in the record"; exit 1 } exit bad > 0 }' "$3" ||
    fail "$3: $1 is not $2 * $4"
}

run pc_consumer --nodes 2 --rot mat --steps 3
grep -qx "pc consumer: 3 iterations" "$work/pc_consumer.out" || fail "pc_consumer printed: $(cat "$work/pc_consumer.out")"
check_loads node_f -1 "$work/pc_consumer.record" node_x
check_loads node_m 1 "$work/pc_consumer.record" node_omega

run pc_driver --nodes 3 --rot none --steps 4
grep -qx "pc driver: 4 exchanges" "$work/pc_driver.out" || fail "pc_driver printed: $(cat "$work/pc_driver.out")"
check_loads node_f 2 "$work/pc_driver.record" node_x

# Codes with names of their own that the Winsock dialect also has.
run own_names --nodes 3 --rot none --steps 3
grep -qx "own names: 3 iterations, Connection reset by peer" "$work/own_names.out" ||
  fail "own_names printed: $(cat "$work/own_names.out")"
check_loads node_f 2 "$work/own_names.record" node_x
run own_names_cxx --nodes 2 --rot mat --steps 3
grep -qx "own names (C++): 3 iterations" "$work/own_names_cxx.out" ||
  fail "own_names_cxx printed: $(cat "$work/own_names_cxx.out")"
check_loads node_f -1 "$work/own_names_cxx.record" node_x
check_loads node_m 1 "$work/own_names_cxx.record" node_omega

# Headers of the code's own with the names of the kit's generic ones.
"$work/build/own_headers" >"$work/own_headers.out" || fail "own_headers failed"
grep -qx "own headers: table 7, sock 11, input 13, parser 17, kit: Connection refused" "$work/own_headers.out" ||
  fail "own_headers printed: $(cat "$work/own_headers.out")"
"$work/build/own_headers_compat" >"$work/own_headers_compat.out" || fail "own_headers_compat failed"
grep -qx "own headers (compat): sock 11, table 7, need at least 1 mode or reference node data" \
  "$work/own_headers_compat.out" || fail "own_headers_compat printed: $(cat "$work/own_headers_compat.out")"

# The plug-ins.  No name of the Winsock emulation anywhere in their symbol
# tables, none of the kit's internals in their dynamic tables; the kit's
# API there unless excluded at the link.  Names the sanitizers' runtime
# adds, and the loader's _init and _fini, are not the kit's.
emulation='WSAStartup|WSACleanup|WSAGetLastError|closesocket|ioctlsocket|Sleep|wsa_gai_error|wsa_send|winsock_err_string|sock_err_string'
exported() {
  nm -D --defined-only "$1" | awk '{ print $NF }' | grep -Ev '^(__(asan|odr_asan|ubsan|sanitizer|lsan)|_init$|_fini$|_edata$|_end$|__bss_start$)' | sort
}
for so in pc_plugin.so pc_plugin_hidden.so; do
  bad=$(nm "$work/build/$so" | awk '{ print $NF }' | grep -Ex "$emulation" || true)
  [ -z "$bad" ] || fail "$so names the emulation: $bad"
done
bad=$(exported "$work/build/pc_plugin.so" | grep -Ev '^(pc_plugin_couple|kvc_[a-z0-9_]+|korvo_[a-z0-9_]+)$' || true)
[ -z "$bad" ] || fail "pc_plugin.so exports what is not the kit's API: $bad"
bad=$(exported "$work/build/pc_plugin.so" | grep -E '^kvc_wsa_' || true)
[ -z "$bad" ] || fail "pc_plugin.so exports the kit's internals: $bad"
exported "$work/build/pc_plugin.so" | grep -qx kvc_nodal_get_motion || fail "pc_plugin.so does not export the kit's API"
[ "$(exported "$work/build/pc_plugin_hidden.so")" = "pc_plugin_couple" ] ||
  fail "pc_plugin_hidden.so exports: $(exported "$work/build/pc_plugin_hidden.so" | tr '\n' ' ')"
host_args="$work/build/pc_plugin_hidden.so"
run pc_host --nodes 2 --rot mat --steps 2
host_args=
grep -qx "pc host: 2 iterations through the plug-in" "$work/pc_host.out" || fail "pc_host printed: $(cat "$work/pc_host.out")"
check_loads node_f -1 "$work/pc_host.record" node_x

# The MPI layer from a plain C build, as one process.
if [ $mpi = yes ]; then
  OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ASAN_OPTIONS=detect_leaks=0 \
    "$work/build/pc_mpi" >"$work/pc_mpi.out" 2>"$work/pc_mpi.err" || { cat "$work/pc_mpi.err" >&2; fail "pc_mpi failed"; }
  grep -qx "kvc_mpi consumer: refused port 0" "$work/pc_mpi.out" || fail "pc_mpi printed: $(cat "$work/pc_mpi.out")"
fi

if [ -n "$pydir" ]; then
  where=$(cd "$work" && IFS=';' && env $pyenv PYTHONPATH="$prefix/$pydir" "$python" -c 'import korvo, korvo.record; print(korvo.__file__)') ||
    fail "the installed package does not import"
  [ "$where" = "$prefix/$pydir/korvo/__init__.py" ] || fail "korvo imported from $where"
fi
echo "pkgconfig test: every consumer built with pkg-config against $prefix and ran"
