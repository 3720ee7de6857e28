/*
** test_keepalive.cpp: kvc_keepalive sets the probes on the connection as
** asked, takes its defaults for values of 0 or less whatever the
** environment says, leaves unacknowledged data to the system (no
** TCP_USER_TIMEOUT, which would cut off a solver that reads late), and
** refuses what cannot be set.  What the probes do to a peer whose solver
** host vanishes is shown end to end in tests/netpeers
** (test_vanished_host.cpp); a solver that reads queued loads late, in
** test_late_reader.cpp.
*/
#include "kvc.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/* The probe settings a socket holds. */
struct Held {
    int on, idle, interval, count, user_timeout_ms;
};

bool operator==(const Held &a, const Held &b)
{
    return a.on == b.on && a.idle == b.idle && a.interval == b.interval && a.count == b.count &&
           a.user_timeout_ms == b.user_timeout_ms;
}

std::ostream &operator<<(std::ostream &os, const Held &h)
{
    return os << "{on " << h.on << ", idle " << h.idle << ", interval " << h.interval << ", count " << h.count
              << ", user time-out " << h.user_timeout_ms << " ms}";
}

int get(SOCKET s, int level, int name)
{
    int v = -1;
    socklen_t len = sizeof v;
    getsockopt(static_cast<int>(s), level, name, &v, &len);
    return v;
}

Held held(SOCKET s)
{
    return {get(s, SOL_SOCKET, SO_KEEPALIVE) != 0, get(s, IPPROTO_TCP, TCP_KEEPIDLE),
            get(s, IPPROTO_TCP, TCP_KEEPINTVL), get(s, IPPROTO_TCP, TCP_KEEPCNT),
            get(s, IPPROTO_TCP, TCP_USER_TIMEOUT)};
}

/* A record connected to a loopback listener, quiet about it. */
class KeepAlive : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("KORVO_KEEPALIVE");
        testing::internal::CaptureStdout();
        const int rc = kvc_inet_init(&kvc, "127.0.0.1", listener.port());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        peer = listener.accept();
        ASSERT_GE(peer, 0);
    }
    void TearDown() override
    {
        unsetenv("KORVO_KEEPALIVE");
        kvc_destroy(&kvc);
        if (peer >= 0)
            close(peer);
    }
    /* kvc_keepalive's result, with its standard error in *err. */
    int call(int idle, int interval, int count, std::string *err)
    {
        testing::internal::CaptureStderr();
        const int rc = kvc_keepalive(&kvc, idle, interval, count);
        std::fflush(stderr);
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }

    korvo_test::Listener listener; /* the solver's side */
    kvc_t kvc{};                   /* the record under test */
    int peer = -1;                 /* the accepted end */
};

} // namespace

TEST_F(KeepAlive, AFreshConnectionHasNoProbes)
{
    EXPECT_EQ(get(kvc.sock, SOL_SOCKET, SO_KEEPALIVE), 0);
}

TEST_F(KeepAlive, ValuesOfZeroOrLessTakeTheOneMinuteDefaults)
{
    struct Case {
        int idle, interval, count; /* the call's arguments */
        Held want;                 /* what the socket then holds */
    };
    const Case cases[] = {
        {0, 0, 0, {1, 20, 4, 10, 0}}, {-1, -5, -9, {1, 20, 4, 10, 0}}, {7, 0, 0, {1, 7, 4, 10, 0}},
        {0, 2, 0, {1, 20, 2, 10, 0}}, {0, 0, 3, {1, 20, 4, 3, 0}},     {30, 10, 5, {1, 30, 10, 5, 0}},
    };
    for (const Case &c : cases) {
        std::string err;
        EXPECT_EQ(call(c.idle, c.interval, c.count, &err), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(held(kvc.sock), c.want) << c.idle << "," << c.interval << "," << c.count;
    }
}

TEST_F(KeepAlive, EnvironmentChangesNothing)
{
    /* The variable an earlier version read, well-formed and not. */
    for (const char *text : {"1,2,3", "5,1,3", "", "a"}) {
        setenv("KORVO_KEEPALIVE", text, 1);
        std::string err;
        ASSERT_EQ(call(0, 0, 0, &err), 0) << err;
        EXPECT_EQ(held(kvc.sock), (Held{1, 20, 4, 10, 0})) << '"' << text << '"';
        ASSERT_EQ(call(5, 0, 0, &err), 0) << err;
        EXPECT_EQ(held(kvc.sock), (Held{1, 5, 4, 10, 0})) << '"' << text << '"';
    }
}

TEST_F(KeepAlive, ValueTheSystemRefusesIsReportedAndTheConnectionStays)
{
    std::string err;
    EXPECT_EQ(call(0, 0, 1000, &err), -1); /* Linux takes at most 127 probes */
    EXPECT_EQ(err, "keep-alive setting TCP_KEEPCNT failed (10022: Invalid argument)\n");
    EXPECT_EQ(call(100000, 0, 0, &err), -1);
    EXPECT_EQ(err, "keep-alive setting TCP_KEEPIDLE failed (10022: Invalid argument)\n");
    EXPECT_TRUE(kvc.sock_flags & KVC_SF_VALID);
    kvc.cmd = ES_OK;
    EXPECT_EQ(kvc_put_cmd(&kvc), 0);
}

TEST(KeepAliveUnconnected, RecordWithoutAConnectionIsRefused)
{
    kvc_t kvc{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvc_keepalive(&kvc, 0, 0, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "socket is not valid\n");
}

/* Its lines are the library's like any other: a sink takes them. */
static void keep_line(void *ctx, int stream, const char *text)
{
    *static_cast<std::string *>(ctx) += std::to_string(stream) + ":" + text;
}

TEST(KeepAliveUnconnected, RefusalGoesToTheSink)
{
    kvc_t kvc{};
    std::string lines;
    kvc_set_sink(keep_line, &lines);
    testing::internal::CaptureStderr();
    const int rc = kvc_keepalive(&kvc, 0, 0, 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    kvc_set_sink(nullptr, nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(lines, "2:socket is not valid\n");
    EXPECT_EQ(printed, "");
}

TEST_F(KeepAlive, RefusedValueGoesToTheSink)
{
    std::string lines;
    kvc_set_sink(keep_line, &lines);
    const int rc = kvc_keepalive(&kvc, 0, 0, 1000);
    kvc_set_sink(nullptr, nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(lines, "2:keep-alive setting TCP_KEEPCNT failed (10022: Invalid argument)\n");
}
