/*
** mpi_wait.cpp: what the ranks of the partitioned layer (kvc_mpi) cost while
** they wait for the solver.
**
**   mpirun -np 4 build/bin/bench_mpi_wait [--busy-wait] [--pause MS] [--nodes N]
**
** (MS from 0 to 60000, N from 0 to 1000000, as korvosim takes them; any
** other argument, or a bad value, ends every rank with status 2.)
**
** Rank 0 starts korvosim with a pause of MS milliseconds (default 250)
** before every block it sends, which stands for the solver's computing, and
** all ranks run a partitioned nodal coupling of N nodes (default 1000)
** through korvosim's 3 steps of 2 iterations.  Every rank measures its
** processor time (user and system, getrusage) and the wall time from the
** end of the set-up to the solver's end of the run; rank 0 prints one line
** per rank with the processor time as a share of one core.  Nearly all of
** that time the ranks wait: the root in its receive from the socket, the
** others in the layer's wait for the root.  --busy-wait sets the layer's
** busy_wait, MPI's own busy loop, for comparison.
*/
#include "kvc_mpi.h"
#include "mpi_args.h"
#include "netpeers_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

/* Processor time of this process so far, in seconds. */
double processor_seconds()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

/* Runs the coupling to the solver's end: get the motion, send zero loads,
** the second iteration of each step the last. */
int run(kvc_mpi_nodal_t *m)
{
    for (int it = 0;; it++) {
        const int rc = kvc_mpi_nodal_get_motion(m);
        if (rc != 0)
            return rc == KVC_MPI_END ? 0 : -1;
        if (kvc_mpi_nodal_put_forces(m, it % 2) != 0)
            return -1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    static kvc_mpi_nodal_t m;
    unsigned nodes = 1000;
    int pause_ms = 250;
    /* The bounds are korvosim's own, which the values are passed on to. */
    for (int i = 1; i < argc; i++) {
        const bool pause = std::strcmp(argv[i], "--pause") == 0;
        if (std::strcmp(argv[i], "--busy-wait") == 0) {
            m.mpi.busy_wait = 1;
        } else if (pause || std::strcmp(argv[i], "--nodes") == 0) {
            const char *value = i + 1 < argc ? argv[++i] : nullptr;
            unsigned long n = 0;
            if (!korvo_bench::whole(value, pause ? 60000 : 1000000, &n))
                return korvo_bench::refuse(rank, "bench_mpi_wait",
                                           pause ? "--pause takes milliseconds from 0 to 60000"
                                                 : "--nodes takes a node count from 0 to 1000000",
                                           value);
            if (pause)
                pause_ms = static_cast<int>(n);
            else
                nodes = static_cast<unsigned>(n);
        } else {
            return korvo_bench::refuse(rank, "bench_mpi_wait", "the options are --busy-wait, --pause MS and --nodes N",
                                       argv[i]);
        }
    }

    netpeers_test::Sim *sim = nullptr;
    int port = 0;
    if (rank == 0) {
        /* One piece per block, each after the pause. */
        sim = new netpeers_test::Sim({"--nodes", std::to_string(nodes), "--steps", "3", "--piece", "1000000000",
                                      "--pause", std::to_string(pause_ms), "--timeout", "60"});
        port = sim->port();
    }
    const unsigned mine = nodes / ranks + (static_cast<unsigned>(rank) < nodes % ranks ? 1 : 0);
    m.whole.kvc.timeout = 10;
    if (kvc_mpi_nodal_init(&m, MPI_COMM_WORLD, 0, "127.0.0.1", static_cast<unsigned short>(port), 0, mine, nullptr, 0,
                           KVC_ROT_MAT, 0) != 0) {
        std::fprintf(stderr, "bench_mpi_wait: set-up failed\n");
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    const double cpu0 = processor_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const int rc = run(&m);
    double mine_times[2] = {processor_seconds() - cpu0,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()};
    kvc_mpi_nodal_destroy(&m);
    std::vector<double> all(2 * static_cast<size_t>(ranks));
    MPI_Gather(mine_times, 2, MPI_DOUBLE, all.data(), 2, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    if (rank == 0) {
        std::printf("%d ranks, %u nodes, korvosim pausing %d ms before every block, %s\n", ranks, nodes, pause_ms,
                    m.mpi.busy_wait ? "busy_wait (MPI's own wait)" : "the layer's pausing wait");
        for (int r = 0; r < ranks; r++)
            std::printf("rank %d: %.3f s of processor time in %.3f s: %.1f %% of a core%s\n", r, all[2 * r],
                        all[2 * r + 1], 100.0 * all[2 * r] / all[2 * r + 1], r == 0 ? " (root)" : "");
        if (rc != 0 || sim->wait() != 0)
            std::printf("the run did not end in order\n");
        delete sim;
    }
    MPI_Finalize();
    return 0;
}
