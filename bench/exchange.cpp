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
** thread serves both (bench_pair.h), one kit iteration and one raw
** iteration per benchmark iteration in alternating order, so that the
** noise of a shared machine hits both alike.  The run ends with a table of
** kit time / raw time per node count (medians of the repetitions).
**
**   bench_exchange [--nodes N[,N...]] [benchmark options]
**
** --nodes gives the node counts (default 1,1000,100000), each a whole
** number from 0 to 10000000, each once; anything else ends the run with status 2
** before any benchmark.
*/
#include "bench_pair.h"
#include "loopback.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using korvo_bench::KitClient;
using korvo_bench::Sizes;
using korvo_bench::Solver;
using korvo_test::read_exact;
using korvo_test::write_all;

/* The bare sockets' side: the same blocks, one transfer loop each. */
class RawClient {
public:
    RawClient(const Sizes &s, uint16_t port) : s_(s), ref_(256, 0), buf_(s.k + s.d, 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    Sizes s_;               /* block sizes */
    std::vector<char> ref_; /* reference-node blocks */
    std::vector<char> buf_; /* node blocks */
    int fd_ = -1;           /* the connection */
    bool ok_ = false;       /* connected */
};

/*
** Kit and bare sockets side by side: every benchmark iteration runs one kit
** iteration and one raw iteration, in alternating order, against the same
** solver thread; each is timed on its own.
*/
void BM_Exchange(benchmark::State &state)
{
    const size_t nodes = static_cast<size_t>(state.range(0));
    Solver solver(nodes, false);
    KitClient kit(nodes, solver.port(), false);
    RawClient raw(solver.sizes(), solver.port());
    if (!kit.ok() || !raw.ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    korvo_bench::time_pair(
        state, [&] { return kit.iterate(); }, [&] { return raw.iterate(); });
} /* the clients close first, which ends the solver */

/* The node counts of a --nodes value: whole numbers 0..10000000 separated
** by commas, each once; false for anything else (a sign, a space, an empty
** item, a count twice). */
bool parse_counts(const char *text, std::vector<long> &counts)
{
    counts.clear();
    const char *p = text;
    for (;;) {
        if (*p < '0' || *p > '9')
            return false;
        long n = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            n = n * 10 + (*p - '0');
            if (n > 10000000)
                return false;
        }
        if (std::find(counts.begin(), counts.end(), n) != counts.end())
            return false;
        counts.push_back(n);
        if (*p == '\0')
            return true;
        if (*p++ != ',')
            return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<long> counts{1, 1000, 100000};
    /* --nodes is taken out of the arguments; the rest are Google Benchmark's. */
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const bool joined = std::strncmp(argv[i], "--nodes=", 8) == 0;
        if (joined || std::strcmp(argv[i], "--nodes") == 0) {
            const char *value = joined ? argv[i] + 8 : i + 1 < argc ? argv[++i] : nullptr;
            if (!value || !parse_counts(value, counts)) {
                std::fprintf(stderr,
                             "bench_exchange: --nodes takes node counts from 0 to 10000000, each once, "
                             "separated by commas, not %s%s%s\n",
                             value ? "'" : "", value ? value : "nothing", value ? "'" : "");
                return 2;
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark("BM_Exchange", BM_Exchange);
    for (long n : counts)
        b->Arg(n);
    b->UseRealTime()->MinTime(1.0)->Repetitions(9);
    return korvo_bench::run_with_ratios(argc, argv, "kit", "raw");
}
