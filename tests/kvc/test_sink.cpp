/*
** test_sink.cpp: a caller's sink for the library's lines.  With a sink the
** lines the library would print (failure messages on standard error, traces
** and connection lines on standard output) reach the sink whole and in
** order, with the stream they were meant for, and nothing is printed; other
** threads keep printing; removing the sink prints again.
*/
#include "kvc.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

void keep(void *ctx, int stream, const char *text)
{
    static_cast<Lines *>(ctx)->emplace_back(stream, text);
}

/* Installs a sink that keeps the lines, for one scope. */
class Sink {
public:
    Sink() { kvc_set_sink(keep, &lines); }
    ~Sink() { kvc_set_sink(nullptr, nullptr); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    Lines lines; /* what the library wrote */
};

/* Runs call with both standard streams captured; returns what they got. */
template <class F>
std::string printed(F call)
{
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string out = testing::internal::GetCapturedStdout();
    return out + testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Sink, TakesTheFailureMessageInsteadOfStandardError)
{
    kvc_nodal_t rec{};
    rec.kvc.sock = INVALID_SOCKET;
    Sink sink;
    std::string out = printed([&] { EXPECT_EQ(kvc_nodal_init(&rec, 0, 2, 0, 0x300, 0), -1); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0],
              std::make_pair(int(KVC_STDERR), std::string("unknown orientation parametrization 0x300 in flags\n")));
    kvc_nodal_destroy(&rec);
}

TEST(Sink, TakesTheConnectionLinesAndTracesWithTheirStreamsInOrder)
{
    korvo_test::Listener l;
    kvc_t kvc{};
    kvc.verbose = 1;
    Sink sink;
    std::string out = printed([&] {
        EXPECT_EQ(kvc_inet_init(&kvc, "127.0.0.1", l.port()), 0);
        int peer = l.accept();
        ASSERT_GE(peer, 0);
        const unsigned char bad = 3;
        ASSERT_TRUE(korvo_test::write_all(peer, &bad, 1));
        EXPECT_EQ(kvc_get_cmd(&kvc), -1);
        close(peer);
    });
    kvc_destroy(&kvc);
    EXPECT_EQ(out, "");
    const Lines want = {
        {KVC_STDOUT, "Initialising Winsock...\n"},        {KVC_STDOUT, "Winsock initialised\n"},
        {KVC_STDOUT, "In korvo_make_inet_socket_type\n"}, {KVC_STDOUT, "In korvo_host2inet_addr\n"},
        {KVC_STDOUT, "Leaving korvo_host2inet_addr\n"},   {KVC_STDOUT, "Leaving korvo_make_inet_socket_type\n"},
        {KVC_STDOUT, "Socket connect succeeded\n"},       {KVC_STDERR, "unknown cmd (3) from peer\n"},
    };
    EXPECT_EQ(sink.lines, want);
}

TEST(Sink, BelongsToItsThreadAndRemovingItPrintsAgain)
{
    Sink sink;
    std::string other;
    std::thread t([&] {
        kvc_modal_t rec{};
        rec.kvc.sock = INVALID_SOCKET;
        other = printed([&] { EXPECT_EQ(kvc_modal_init(&rec, 0, 0), -1); });
    });
    t.join();
    EXPECT_EQ(other, "need at least 1 mode or reference node data\n");
    EXPECT_TRUE(sink.lines.empty());

    kvc_set_sink(nullptr, nullptr);
    kvc_modal_t rec{};
    rec.kvc.sock = INVALID_SOCKET;
    EXPECT_EQ(printed([&] { EXPECT_EQ(kvc_modal_init(&rec, 0, 0), -1); }),
              "need at least 1 mode or reference node data\n");
    EXPECT_TRUE(sink.lines.empty());
}
