/*
** bench_pair.cpp: the solver side, the kit's C client and the ratio table
** shared by the exchange benchmarks (see bench_pair.h).
*/
#include "bench_pair.h"
#include "bench_run.h"

#include "loopback.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace korvo_bench {

using korvo_test::read_exact;
using korvo_test::write_all;

namespace {

// Without TCP_NODELAY a small write can be held back until earlier data is acknowledged, and that
// wait would be counted in the iteration time.
void no_delay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

Sizes::Sizes(size_t nodes)
{
    // Labels take 4 bytes per node, padded to an even count so that the block stays a multiple of
    // 8. For 3 nodes: labels 16, k = 16 + 576 = 592, d = 16 + 144 = 160.
    const size_t labels = 4 * (nodes + (nodes & 1));
    k = labels + 8 * 24 * nodes;
    d = labels + 8 * 6 * nodes;
}

Solver::Solver(size_t nodes, bool negotiate) : sizes_(nodes), negotiate_(negotiate)
{
    lfd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (lfd_ < 0 || ::bind(lfd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(lfd_, 2) != 0) {
        // A throwing constructor never reaches the destructor, so the socket is closed here.
        if (lfd_ >= 0)
            ::close(lfd_);
        throw std::runtime_error("cannot listen on loopback");
    }
    // The bind used port 0, which lets the system pick a free port; this reads back the one
    // chosen.
    socklen_t len = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    motion_.assign(1 + sizes_.ref_k + sizes_.k, '\x42');
    motion_[0] = ES_REGULAR_DATA;
    loads_.resize(1 + sizes_.ref_d + sizes_.d);
    // Started last, because serve() uses the listening socket and both buffers.
    thread_ = std::thread([this] { serve(); });
}

Solver::~Solver()
{
    /* A client that never came leaves the thread in accept: wake it. */
    ::shutdown(lfd_, SHUT_RDWR);
    // The shutdown does not touch accepted connections, so with both clients connected the join
    // returns only after one of them closes or an exchange fails. Destroy the clients before the
    // Solver.
    thread_.join();
    ::close(lfd_);
}

int Solver::accept_one()
{
    int fd = ::accept(lfd_, nullptr, nullptr);
    if (fd < 0)
        return -1;
    no_delay(fd);
    unsigned char request[9];
    const unsigned char ok = ES_OK;
    if (negotiate_ &&
        !(read_exact(fd, request, sizeof request) && request[0] == ES_NEGOTIATION && write_all(fd, &ok, 1))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Solver::iterate(int fd)
{
    return write_all(fd, motion_.data(), motion_.size()) && read_exact(fd, loads_.data(), loads_.size());
}

void Solver::serve()
{
    int first = accept_one();
    // Connection order decides which client is first; if that one fails, the second is not waited
    // for.
    int second = first >= 0 ? accept_one() : -1;
    if (first >= 0 && second >= 0) {
        for (uint64_t i = 0;; ++i) {
            // Must match the order in time_pair, which also counts from 0; otherwise solver and
            // client would each wait for the other.
            const bool f = first_goes_first(i);
            if (!iterate(f ? first : second) || !iterate(f ? second : first))
                break;
        }
    }
    if (first >= 0)
        ::close(first);
    if (second >= 0)
        ::close(second);
}

int connect_quietly(kvc_t *kvc, uint16_t port)
{
    return quietly([&] { return kvc_inet_init(kvc, "127.0.0.1", port); });
}

KitClient::KitClient(size_t nodes, uint16_t port, bool negotiate)
{
    std::memset(&rec_, 0, sizeof rec_);
    // Zeroing leaves sock at 0, a valid descriptor, so it is marked unconnected before any step
    // can fail.
    rec_.kvc.sock = INVALID_SOCKET;
    ok_ = kvc_nodal_init(&rec_, 1, static_cast<unsigned>(nodes), 1, KVC_ROT_MAT, 1) == 0 &&
          connect_quietly(&rec_.kvc, port) == 0 && (!negotiate || kvc_nodal_negotiate_request(&rec_) == 0);
}

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &r : runs) {
        if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median" || r.error_occurred)
            continue;
        Row &row = rows_[std::stol(r.run_name.args)];
        row.a_us = r.counters.at("a_us");
        row.b_us = r.counters.at("b_us");
        // The median of the per-repetition ratios, not the quotient of the medians: times 1/1, 2/4
        // and 6/3 give 1, while the medians give 2/3.
        row.ratio = r.counters.at("ratio");
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    const std::string a = a_ + " (us)", b = b_ + " (us)", ratio = a_ + " / " + b_;
    std::printf("\nper iteration, medians of the repetitions:\n");
    std::printf("%8s %14s %14s %10s\n", "nodes", a.c_str(), b.c_str(), ratio.c_str());
    for (const auto &r : rows_)
        std::printf("%8ld %14.2f %14.2f %10.3f\n", r.first, r.second.a_us, r.second.b_us, r.second.ratio);
}

int run_with_ratios(int argc, char **argv, const char *a, const char *b)
{
    RatioReporter reporter(a, b);
    return run_reported(argc, argv, reporter);
}

} // namespace korvo_bench
