/*
** mpi_exchange.cpp: what one coupling iteration costs through the
** partitioned layer (kvc_mpi), against the serial library in the same run.
**
**   mpirun -np 4 build/bin/bench_mpi_exchange [--nodes N] [--busy-wait] [benchmark options]
**
** (N from 0 to 10000000, default 100000; a bad one ends every rank with
** status 2.)
**
** Rank 0 runs two solver threads over loopback, each serving one client:
** per iteration a thread sends the command byte and the kinematics
** (reference node, then nodes) and reads back the command byte and the
** loads.  One client is a serial kvc_nodal_t on rank 0; the other is the
** partitioned coupling of all ranks, its N nodes split evenly over them in
** the default order.  Both use the largest layout (reference node, labels,
** accelerations, orientation matrix) and are negotiated as a peer would.
** Each benchmark iteration runs one serial and one partitioned iteration
** (get motion, put loads), in alternating order, each timed on its own at
** rank 0; the other ranks take part in the partitioned iterations until
** the solver ends the run.  The report ends with the medians of the
** repetitions: partitioned time, serial time and their ratio (the timing and
** the report are the exchange benchmarks' own, bench_pair.h).  --busy-wait
** makes the ranks wait in MPI's own busy loop instead of pausing.
*/
#include "bench_pair.h"
#include "kvc.h"
#include "kvc_mpi.h"
#include "loopback.h"
#include "mpi_args.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using korvo_test::read_exact;
using korvo_test::write_all;

/*
** A solver for one client: answers the negotiation with ES_OK, then serves
** iterations until stop is set, when it sends ES_ABORT after the loads of
** the iteration under way.
*/
class Solver {
public:
    explicit Solver(size_t nodes) : sizes_(nodes)
    {
        motion_.assign(1 + sizes_.ref_k + sizes_.k, '\x42');
        motion_[0] = ES_REGULAR_DATA;
        loads_.resize(1 + sizes_.ref_d + sizes_.d);
        thread_ = std::thread([this] { serve(); });
    }
    ~Solver() { thread_.join(); }
    Solver(const Solver &) = delete;
    Solver &operator=(const Solver &) = delete;

    uint16_t port() const { return listener_.port(); }
    void stop() { stop_ = true; }

private:
    void serve()
    {
        int fd = listener_.accept(60);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char request[9];
        const char ok = ES_OK, abort_cmd = ES_ABORT;
        if (fd >= 0 && read_exact(fd, request, sizeof request) && write_all(fd, &ok, 1)) {
            while (!stop_ && write_all(fd, motion_.data(), motion_.size()) &&
                   read_exact(fd, loads_.data(), loads_.size())) {
            }
            write_all(fd, &abort_cmd, 1);
        }
        ::close(fd);
    }

    korvo_bench::Sizes sizes_;      /* block sizes served */
    korvo_test::Listener listener_; /* on an ephemeral loopback port */
    std::string motion_;            /* command and kinematics of one iteration */
    std::vector<char> loads_;       /* where the loads are read to */
    std::atomic<bool> stop_{false}; /* end the run after the iteration under way */
    std::thread thread_;            /* serves the client */
};

size_t nodes = 100000;  /* nodes of the whole coupling */
kvc_nodal_t serial;     /* rank 0's serial record */
kvc_mpi_nodal_t parted; /* every rank's partitioned record */

/* One iteration of each kind: motion in, loads out. */
bool serial_iteration()
{
    return kvc_nodal_get_motion(&serial) == 0 && kvc_nodal_put_forces(&serial, 0) == 0;
}
bool parted_iteration()
{
    return kvc_mpi_nodal_get_motion(&parted) == 0 && kvc_mpi_nodal_put_forces(&parted, 0) == 0;
}

/* Partitioned and serial side by side, alternating which goes first; the
** ratio is the partitioned time over the serial. */
void BM_Partitioned(benchmark::State &state)
{
    korvo_bench::time_pair(state, parted_iteration, serial_iteration);
}

} // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    /* The other arguments are Google Benchmark's. */
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--nodes") == 0) {
            const char *value = i + 1 < argc ? argv[++i] : nullptr;
            unsigned long n = 0;
            if (!korvo_bench::whole(value, 10000000, &n))
                return korvo_bench::refuse(rank, "bench_mpi_exchange", "--nodes takes a node count from 0 to 10000000",
                                           value);
            nodes = n;
        }
        if (std::strcmp(argv[i], "--busy-wait") == 0)
            parted.mpi.busy_wait = 1;
    }

    Solver *parted_solver = nullptr, *serial_solver = nullptr;
    int port = 0;
    if (rank == 0) {
        parted_solver = new Solver(nodes);
        serial_solver = new Solver(nodes);
        port = parted_solver->port();
    }
    const unsigned mine = static_cast<unsigned>(nodes / ranks + (static_cast<size_t>(rank) < nodes % ranks));
    const int rc = korvo_bench::quietly([&] {
        return kvc_mpi_nodal_init(&parted, MPI_COMM_WORLD, 0, "127.0.0.1", static_cast<unsigned short>(port), 1, mine,
                                  nullptr, 1, KVC_ROT_MAT, 1);
    });
    if (rc != 0) {
        std::fprintf(stderr, "bench_mpi_exchange: set-up failed\n");
        MPI_Abort(MPI_COMM_WORLD, 1);
    }

    if (rank == 0) {
        std::memset(&serial, 0, sizeof serial);
        serial.kvc.sock = KVC_INVALID_SOCKET;
        const int src = korvo_bench::quietly([&] {
            return kvc_inet_init(&serial.kvc, "127.0.0.1", serial_solver->port()) ||
                   kvc_nodal_init(&serial, 1, static_cast<unsigned>(nodes), 1, KVC_ROT_MAT, 1) ||
                   kvc_nodal_negotiate_request(&serial);
        });
        if (src != 0)
            MPI_Abort(MPI_COMM_WORLD, 1);
        benchmark::Initialize(&argc, argv);
        benchmark::RegisterBenchmark("BM_Partitioned", BM_Partitioned)
            ->Arg(static_cast<int64_t>(nodes)) /* names the run: the report's rows are per node count */
            ->UseRealTime()
            ->MinTime(1.0)
            ->Repetitions(9);
        std::printf("%d ranks\n", ranks);
        korvo_bench::RatioReporter reporter("kvc_mpi", "serial");
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        serial_solver->stop();
        parted_solver->stop();
        korvo_bench::quietly([] {
            while (serial_iteration()) { /* up to the ES_ABORT */
            }
            return 0;
        });
    }
    /* Every rank takes part until the solver ends the run. */
    korvo_bench::quietly([] {
        while (parted_iteration()) {
        }
        return 0;
    });
    kvc_mpi_nodal_destroy(&parted);
    if (rank == 0) {
        kvc_nodal_destroy(&serial);
        delete parted_solver;
        delete serial_solver;
    }
    MPI_Finalize();
    return 0;
}
