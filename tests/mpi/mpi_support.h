/*
** mpi_support.h: running MPI programs from the tests.
**
** Every run goes through mpirun on this machine alone: ranks beyond the
** cores are allowed (--oversubscribe), nothing is bound to cores (so that
** tests running side by side do not pile onto the same ones), waiting ranks
** yield the processor, and Open MPI uses only shared memory between the
** ranks and loopback for its own daemons, so it neither needs nor probes a
** network.  mpirun runs the job for at most mpirun_limit seconds (its own
** --timeout ends every rank then); the test waits a little longer and then
** ends mpirun with SIGTERM, which takes its ranks with it.  Running as root
** (as CI does) needs OMPI_ALLOW_RUN_AS_ROOT=1 and
** OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 in mpirun's environment: the test process
** sets both in its own environment, which mpirun inherits, when it runs as
** root.
*/
#ifndef MPI_SUPPORT_H
#define MPI_SUPPORT_H

#include "process.h"

#include <string>
#include <vector>

namespace mpi_test {

/* Seconds mpirun lets a job run. */
const int mpirun_limit = 60;

/* Runs program (a program under test, or a path) on np ranks to its end. */
korvo_test::Result mpirun(int np, const std::string &program, const std::vector<std::string> &args);

/* The kvc_mpi_driver test program's path. */
std::string driver_path();

/* Occurrences of what in text. */
size_t count(const std::string &text, const std::string &what);

} // namespace mpi_test

#endif
