/*
** mpi_exchange.cpp: what one coupling iteration costs through the
** partitioned layer (kvc_mpi), against the serial library in the same run.
**
**   mpirun -np 4 build/bin/bench_mpi_exchange [--nodes N] [benchmark options]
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
** repetitions: serial time, partitioned time and their ratio.
*/
#include "kvc.h"
#include "kvc_mpi.h"
#include "loopback.h"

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

/* Block sizes of the largest layout for N nodes. */
struct Sizes {
    size_t ref_k = 200, ref_d = 56, k = 0, d = 0;
    explicit Sizes(size_t n)
    {
        const size_t labels = 4 * (n + (n & 1));
        k = labels + 8 * 24 * n;
        d = labels + 8 * 6 * n;
    }
};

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

    Sizes sizes_;                    /* block sizes served */
    korvo_test::Listener listener_;  /* on an ephemeral loopback port */
    std::string motion_;             /* command and kinematics of one iteration */
    std::vector<char> loads_;        /* where the loads are read to */
    std::atomic<bool> stop_{false};  /* end the run after the iteration under way */
    std::thread thread_;             /* serves the client */
};

/* Runs f with standard output muted (the connection traces). */
template <typename F> int quietly(F f)
{
    std::fflush(stdout);
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const int rc = f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    return rc;
}

size_t nodes = 100000;      /* nodes of the whole coupling */
kvc_nodal_t serial;         /* rank 0's serial record */
kvc_mpi_nodal_t parted;     /* every rank's partitioned record */

/* One iteration of each kind: motion in, loads out. */
bool serial_iteration() { return kvc_nodal_get_motion(&serial) == 0 && kvc_nodal_put_forces(&serial, 0) == 0; }
bool parted_iteration()
{
    return kvc_mpi_nodal_get_motion(&parted) == 0 && kvc_mpi_nodal_put_forces(&parted, 0) == 0;
}

/* Serial and partitioned side by side, alternating which goes first. */
void BM_Partitioned(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    clock::duration serial_t{}, parted_t{};
    uint64_t i = 0;
    for (auto _ : state) {
        bool ok = true;
        for (int half = 0; half < 2 && ok; ++half) {
            const bool run_serial = (half == 0) == (i % 2 == 0);
            const clock::time_point t0 = clock::now();
            ok = run_serial ? serial_iteration() : parted_iteration();
            (run_serial ? serial_t : parted_t) += clock::now() - t0;
        }
        ++i;
        if (!ok) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double s_us = std::chrono::duration<double, std::micro>(serial_t).count() / n;
    const double p_us = std::chrono::duration<double, std::micro>(parted_t).count() / n;
    state.counters["serial_us"] = s_us;
    state.counters["mpi_us"] = p_us;
    state.counters["ratio"] = p_us / s_us;
}

/* The console report, then the medians in one line. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
                serial_us_ = r.counters.at("serial_us");
                mpi_us_ = r.counters.at("mpi_us");
                ratio_ = r.counters.at("ratio");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        int ranks = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &ranks);
        std::printf("\nper iteration, medians of the repetitions, %zu nodes, %d ranks:\n", nodes, ranks);
        std::printf("%14s %14s %8s\n", "serial (us)", "kvc_mpi (us)", "ratio");
        std::printf("%14.2f %14.2f %8.3f\n", serial_us_, mpi_us_, ratio_);
    }

private:
    double serial_us_ = 0, mpi_us_ = 0, ratio_ = 0; /* medians */
};

} // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--nodes") == 0)
            nodes = std::strtoul(argv[i + 1], nullptr, 10);

    Solver *parted_solver = nullptr, *serial_solver = nullptr;
    int port = 0;
    if (rank == 0) {
        parted_solver = new Solver(nodes);
        serial_solver = new Solver(nodes);
        port = parted_solver->port();
    }
    const unsigned mine = static_cast<unsigned>(nodes / ranks + (static_cast<size_t>(rank) < nodes % ranks));
    const int rc = quietly([&] {
        return kvc_mpi_nodal_init(&parted, MPI_COMM_WORLD, 0, "127.0.0.1", static_cast<unsigned short>(port), 1,
                                  mine, nullptr, 1, KVC_ROT_MAT, 1);
    });
    if (rc != 0) {
        std::fprintf(stderr, "bench_mpi_exchange: set-up failed\n");
        MPI_Abort(MPI_COMM_WORLD, 1);
    }

    if (rank == 0) {
        std::memset(&serial, 0, sizeof serial);
        serial.kvc.sock = INVALID_SOCKET;
        const int src = quietly([&] {
            return kvc_inet_init(&serial.kvc, "127.0.0.1", serial_solver->port()) ||
                   kvc_nodal_init(&serial, 1, static_cast<unsigned>(nodes), 1, KVC_ROT_MAT, 1) ||
                   kvc_nodal_negotiate_request(&serial);
        });
        if (src != 0)
            MPI_Abort(MPI_COMM_WORLD, 1);
        benchmark::Initialize(&argc, argv);
        benchmark::RegisterBenchmark("BM_Partitioned", BM_Partitioned)
            ->UseRealTime()
            ->MinTime(1.0)
            ->Repetitions(9);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        serial_solver->stop();
        parted_solver->stop();
        quietly([] {
            while (serial_iteration()) { /* up to the ES_ABORT */
            }
            return 0;
        });
    }
    /* Every rank takes part until the solver ends the run. */
    quietly([] {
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
