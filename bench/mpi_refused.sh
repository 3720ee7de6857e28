#!/bin/sh
# A benchmark of the partitioned layer under mpirun, two ranks, with a bad
# command line: it must end with status 2 and name the bad value once, and
# run nothing (no line of a run).
#   mpi_refused.sh MPIEXEC PROGRAM MESSAGE [ARGUMENTS...]
mpiexec=$1
program=$2
want=$3
shift 3
# A session folder of its own, as tests/mpi's runs have: mpirun removes its
# folder at the end, which would pull a shared one from under other runs.
session=$(mktemp -d /tmp/korvo-ompi-XXXXXX) || exit 1
trap 'rm -rf "$session"' EXIT
# Open MPI refuses root unless both are set.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
out=$("$mpiexec" --mca orte_tmpdir_base "$session" --oversubscribe --bind-to none --timeout 60 \
    --mca btl self,vader --mca pml ob1 --mca oob_tcp_if_include lo \
    --mca btl_vader_single_copy_mechanism none -np 2 "$program" "$@" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 2 ] || { echo "mpi_refused.sh: status $rc, not 2"; exit 1; }
[ "$(printf '%s\n' "$out" | grep -c -x -F "$want")" -eq 1 ] || { echo "mpi_refused.sh: not once: $want"; exit 1; }
! printf '%s\n' "$out" | grep -q "ranks" || { echo "mpi_refused.sh: it ran"; exit 1; }
