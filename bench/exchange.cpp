/*
** exchange.cpp: what one coupling iteration costs through the client
** library, against the bare sockets doing the same.
**
** A server thread plays the solver over loopback: per iteration it sends
** the command byte and the kinematics (reference node, then nodes) and
** reads back the command byte and the loads.  The kit side runs
** kvc_nodal_get_motion and kvc_nodal_put_forces on a record with the
** largest layout (reference node, labels, accelerations, orientation
** matrix).  The raw side moves exactly the same blocks, in the same order
** and with one transfer loop per block, on a plain TCP_NODELAY socket, so
** the difference between the two is what the library adds.  One solver
** thread serves both, one kit iteration and one raw iteration per
** benchmark iteration in alternating order, so that the noise of a shared
** machine hits both alike.  The run ends with a table of kit time / raw
** time per node count (medians of the repetitions).
*/
#include "kvc.h"
#include "loopback.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using korvo_test::read_exact;
using korvo_test::write_all;

void no_delay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

/* Block sizes of the largest layout for a node count. */
struct Sizes {
    size_t ref_k = 200;  /* reference-node kinematics */
    size_t ref_d = 56;   /* reference-node dynamics */
    size_t k = 0;        /* nodes' kinematics */
    size_t d = 0;        /* nodes' dynamics */

    explicit Sizes(size_t nodes)
    {
        const size_t labels = 4 * (nodes + (nodes & 1));
        k = labels + 8 * 24 * nodes;
        d = labels + 8 * 6 * nodes;
    }
};

/* Which client goes first in benchmark iteration i: kit, raw, raw, kit,
** kit, raw, ... so that neither always follows the other. */
inline bool kit_first(uint64_t i) { return i % 2 == 0; }

/*
** The solver: listens on an ephemeral loopback port, accepts two clients
** (the kit's first, then the raw one) and, from one thread, serves them
** iterations in the clients' own order until either closes.  One thread for
** both means both meet the same scheduling and the same CPU.
*/
class Solver {
public:
    explicit Solver(size_t nodes) : sizes_(nodes)
    {
        lfd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (lfd_ < 0 || ::bind(lfd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(lfd_, 2) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof a;
        getsockname(lfd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        motion_.assign(1 + sizes_.ref_k + sizes_.k, '\x42');
        motion_[0] = ES_REGULAR_DATA;
        loads_.resize(1 + sizes_.ref_d + sizes_.d);
    }
    ~Solver()
    {
        if (thread_.joinable())
            thread_.join();
        ::close(lfd_);
    }
    Solver(const Solver &) = delete;
    Solver &operator=(const Solver &) = delete;

    uint16_t port() const { return port_; }
    const Sizes &sizes() const { return sizes_; }
    /* Starts serving once both clients have connected. */
    void start() { thread_ = std::thread([this] { serve(); }); }

private:
    bool iterate(int fd)
    {
        return write_all(fd, motion_.data(), motion_.size()) && read_exact(fd, loads_.data(), loads_.size());
    }

    void serve()
    {
        int kit = ::accept(lfd_, nullptr, nullptr);
        int raw = ::accept(lfd_, nullptr, nullptr);
        if (kit >= 0 && raw >= 0) {
            no_delay(kit);
            no_delay(raw);
            for (uint64_t i = 0;; ++i) {
                const bool k = kit_first(i);
                if (!iterate(k ? kit : raw) || !iterate(k ? raw : kit))
                    break;
            }
        }
        ::close(kit);
        ::close(raw);
    }

    Sizes sizes_;               /* block sizes served */
    int lfd_ = -1;              /* listening socket */
    uint16_t port_ = 0;         /* its port */
    std::string motion_;        /* command and kinematics of one iteration */
    std::vector<char> loads_;   /* where the loads are read to */
    std::thread thread_;        /* serves both clients */
};

/* Connects a record, with the always-printed connection traces muted. */
int connect_quietly(kvc_t *kvc, uint16_t port)
{
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int rc = kvc_inet_init(kvc, "127.0.0.1", port);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    return rc;
}

/* The kit's side: a nodal record of the largest layout, connected. */
class KitClient {
public:
    KitClient(size_t nodes, uint16_t port)
    {
        std::memset(&rec_, 0, sizeof rec_);
        rec_.kvc.sock = INVALID_SOCKET;
        ok_ = kvc_nodal_init(&rec_, 1, static_cast<unsigned>(nodes), 1, KVC_ROT_MAT, 1) == 0 &&
              connect_quietly(&rec_.kvc, port) == 0;
    }
    ~KitClient() { kvc_nodal_destroy(&rec_); }
    KitClient(const KitClient &) = delete;
    KitClient &operator=(const KitClient &) = delete;

    bool ok() const { return ok_; }
    /* One iteration: motion in, loads out. */
    bool iterate() { return kvc_nodal_get_motion(&rec_) == 0 && kvc_nodal_put_forces(&rec_, 0) == 0; }

private:
    kvc_nodal_t rec_;   /* the coupling record */
    bool ok_ = false;   /* set up and connected */
};

/* The bare sockets' side: the same blocks, one transfer loop each. */
class RawClient {
public:
    RawClient(const Sizes &s, uint16_t port) : s_(s), ref_(256, 0), buf_(s.k + s.d, 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        no_delay(fd_);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool ok() const { return ok_; }
    bool iterate()
    {
        char cmd = 0;
        bool ok = read_exact(fd_, &cmd, 1) && read_exact(fd_, ref_.data(), s_.ref_k) &&
                  (s_.k == 0 || read_exact(fd_, buf_.data(), s_.k));
        cmd = ES_REGULAR_DATA;
        return ok && write_all(fd_, &cmd, 1) && write_all(fd_, ref_.data() + s_.ref_k, s_.ref_d) &&
               (s_.d == 0 || write_all(fd_, buf_.data() + s_.k, s_.d));
    }

private:
    Sizes s_;                /* block sizes */
    std::vector<char> ref_;  /* reference-node blocks */
    std::vector<char> buf_;  /* node blocks */
    int fd_ = -1;            /* the connection */
    bool ok_ = false;        /* connected */
};

/*
** Kit and bare sockets side by side: every benchmark iteration runs one kit
** iteration and one raw iteration, in alternating order, against the same
** solver thread; each is timed on its own.
*/
void BM_Exchange(benchmark::State &state)
{
    const size_t nodes = static_cast<size_t>(state.range(0));
    Solver solver(nodes);
    {
        KitClient kit(nodes, solver.port());
        RawClient raw(solver.sizes(), solver.port());
        if (!kit.ok() || !raw.ok()) {
            state.SkipWithError("set-up failed");
            return; /* the solver has not started; nothing to join */
        }
        solver.start();
        using clock = std::chrono::steady_clock;
        clock::duration kit_t{}, raw_t{};
        uint64_t i = 0;
        for (auto _ : state) {
            bool ok = true;
            for (int half = 0; half < 2 && ok; ++half) {
                const bool run_kit = (half == 0) == kit_first(i);
                const clock::time_point t0 = clock::now();
                ok = run_kit ? kit.iterate() : raw.iterate();
                (run_kit ? kit_t : raw_t) += clock::now() - t0;
            }
            ++i;
            if (!ok) {
                state.SkipWithError("exchange failed");
                break;
            }
        }
        const double n = static_cast<double>(state.iterations());
        const double kit_us = std::chrono::duration<double, std::micro>(kit_t).count() / n;
        const double raw_us = std::chrono::duration<double, std::micro>(raw_t).count() / n;
        state.counters["kit_us"] = kit_us;
        state.counters["raw_us"] = raw_us;
        state.counters["ratio"] = kit_us / raw_us;
    } /* the clients close here, which ends the solver */
}

BENCHMARK(BM_Exchange)->Arg(1)->Arg(1000)->Arg(100000)->UseRealTime()->MinTime(1.0)->Repetitions(9);

/* The console report, plus the medians kept for the ratio table. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median" || r.error_occurred)
                continue;
            Row &row = rows_[std::stol(r.run_name.args)];
            row.kit_us = r.counters.at("kit_us");
            row.raw_us = r.counters.at("raw_us");
            row.ratio = r.counters.at("ratio");
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nper iteration, medians of the repetitions:\n");
        std::printf("%8s %14s %14s %8s\n", "nodes", "kit (us)", "raw (us)", "ratio");
        for (const auto &r : rows_)
            std::printf("%8ld %14.2f %14.2f %8.3f\n", r.first, r.second.kit_us, r.second.raw_us, r.second.ratio);
    }

private:
    struct Row {
        double kit_us = 0;  /* kit time per iteration */
        double raw_us = 0;  /* raw time per iteration */
        double ratio = 0;   /* kit / raw, per repetition */
    };
    std::map<long, Row> rows_;  /* by node count */
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
