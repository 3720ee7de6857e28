#!/bin/sh
# memcheck-run.sh: runs one program of the kit under valgrind's memcheck, as
# the launcher of the test support (KORVO_LAUNCHER, KORVO_SIM_LAUNCHER).
#
#   memcheck-run.sh <program> [arguments...]
#
# The program keeps its process id (exec), its standard streams and its
# exit status, so every end-to-end test runs unchanged; valgrind is quiet
# unless it finds something.  A memory error (invalid read or write, use of
# an uninitialised value, a bad free, overlapping copies, a file descriptor
# passed to a system call that is no file) or a definite leak is reported
# on the program's standard error and turns its exit status into 99, which
# fails the test.  Leaks that are still reachable at the end, or only
# possibly lost, are not errors.
#
# Valgrind writes through a descriptor of its own (9), so that a program
# started with a standard stream closed (a case the tests make) still finds
# exactly that descriptor free; with standard error closed, valgrind's
# report goes nowhere and the exit status alone tells.
if [ -e "/proc/$$/fd/2" ]; then
  exec 9>&2
else
  exec 9>/dev/null
fi
exec valgrind --quiet --log-fd=9 --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --show-leak-kinds=definite --num-callers=30 "$@"
