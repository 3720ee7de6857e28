/*
** bench_pair.h: what the exchange benchmarks share.  Each of them times two
** clients of the same solver side against each other, iteration by
** iteration, in the same run: the kit's C library against bare sockets
** (bench_exchange), the Python package against the C library
** (bench_python).
**
** The solver is one thread on an ephemeral loopback port.  It accepts two
** clients, the first and the second, answering their negotiation when
** asked to, and then serves them iterations in turn (first, second, then
** second, first, ...: see first_goes_first) until either closes: per
** iteration it sends the command byte and the kinematics of the largest
** nodal layout (reference node, labels, accelerations, orientation matrix)
** in one write and reads the command byte and the loads back.  One thread
** for both means both meet the same scheduling and the same CPU.
**
** The run ends with a table, per node count, of the medians of the two
** clients' times per iteration and of their ratio (RatioReporter).  The
** partitioned layer's benchmark (bench_mpi_exchange) has solvers of its own
** but times and reports its two clients with the same pieces.
*/
#ifndef KORVO_BENCH_PAIR_H
#define KORVO_BENCH_PAIR_H

#include "kvc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace korvo_bench {

/* Block sizes of the largest layout for a node count. */
struct Sizes {
    size_t ref_k = 200; /* reference-node kinematics */
    size_t ref_d = 56;  /* reference-node dynamics */
    size_t k = 0;       /* nodes' kinematics */
    size_t d = 0;       /* nodes' dynamics */

    explicit Sizes(size_t nodes);
};

/* Which client goes first in benchmark iteration i: first, second, second,
** first, first, ... so that neither always follows the other. */
inline bool first_goes_first(uint64_t i)
{
    return i % 2 == 0;
}

class Solver {
public:
    /* Listens at once and starts serving in its own thread; with negotiate
    ** every client's ES_NEGOTIATION and request are answered ES_OK.
    ** Throws std::runtime_error when it cannot listen. */
    Solver(size_t nodes, bool negotiate);
    /* Stops waiting for clients that did not come, then joins. */
    ~Solver();
    Solver(const Solver &) = delete;
    Solver &operator=(const Solver &) = delete;

    uint16_t port() const { return port_; }
    const Sizes &sizes() const { return sizes_; }

private:
    int accept_one();
    bool iterate(int fd);
    void serve();

    Sizes sizes_;             /* block sizes served */
    bool negotiate_;          /* answer the clients' negotiation */
    int lfd_ = -1;            /* listening socket */
    uint16_t port_ = 0;       /* its port */
    std::string motion_;      /* command and kinematics of one iteration */
    std::vector<char> loads_; /* where the loads are read to */
    std::thread thread_;      /* serves both clients */
};

/*
** Times the solver's first client against its second: every benchmark
** iteration runs one iteration of each (first() and second(), false when
** the exchange failed), in the order first_goes_first gives, each timed on
** its own.  Sets the counters a_us and b_us (time per iteration of the
** first and the second client) and ratio (a_us / b_us).
*/
template <class First, class Second>
void time_pair(benchmark::State &state, First first, Second second)
{
    using clock = std::chrono::steady_clock;
    clock::duration first_t{}, second_t{};
    uint64_t i = 0;
    for (auto _ : state) {
        bool ok = true;
        for (int half = 0; half < 2 && ok; ++half) {
            const bool run_first = (half == 0) == first_goes_first(i);
            const clock::time_point t0 = clock::now();
            ok = run_first ? first() : second();
            (run_first ? first_t : second_t) += clock::now() - t0;
        }
        ++i;
        if (!ok) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double a_us = std::chrono::duration<double, std::micro>(first_t).count() / n;
    const double b_us = std::chrono::duration<double, std::micro>(second_t).count() / n;
    state.counters["a_us"] = a_us;
    state.counters["b_us"] = b_us;
    state.counters["ratio"] = a_us / b_us;
}

/* Runs f with standard output muted (the connection traces the library
** always prints); f's result. */
template <typename F>
int quietly(F f)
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

/* Connects a record, with the always-printed connection traces muted. */
int connect_quietly(kvc_t *kvc, uint16_t port);

/* The kit's C client: a nodal record of the largest layout, connected (and
** negotiated when asked). */
class KitClient {
public:
    KitClient(size_t nodes, uint16_t port, bool negotiate);
    ~KitClient() { kvc_nodal_destroy(&rec_); }
    KitClient(const KitClient &) = delete;
    KitClient &operator=(const KitClient &) = delete;

    bool ok() const { return ok_; }
    /* One iteration: motion in, loads out. */
    bool iterate() { return kvc_nodal_get_motion(&rec_) == 0 && kvc_nodal_put_forces(&rec_, 0) == 0; }

private:
    kvc_nodal_t rec_; /* the coupling record */
    bool ok_ = false; /* set up and connected */
};

/*
** The console report, and then per node count the medians of the counters
** a_us and b_us (time per iteration of the two clients, named a and b in
** the table) and ratio (a / b per repetition).
*/
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {}
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    struct Row {
        double a_us = 0;  /* client a's time per iteration */
        double b_us = 0;  /* client b's time per iteration */
        double ratio = 0; /* a / b, per repetition */
    };
    std::string a_, b_;        /* the clients' names */
    std::map<long, Row> rows_; /* by node count */
};

/* Runs the benchmarks with a RatioReporter; main's body. */
int run_with_ratios(int argc, char **argv, const char *a, const char *b);

} // namespace korvo_bench

#endif
