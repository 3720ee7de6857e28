/*
** test_connection.cpp: opening the connection (with the retry on a refused
** connect), the one-byte command exchange and closing, against loopback
** listeners that play the solver.  The library's messages are part of its
** interface, so every case checks the exact texts on both streams.
*/
#include "kvc.h"
#include "loopback.h"
#include "sock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

/* What a call returned and printed. */
struct Output {
    int rc;          /* the call's result */
    std::string out; /* standard output */
    std::string err; /* standard error */
};

Output capture(const std::function<int()> &call)
{
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = call();
    std::fflush(stdout);
    std::fflush(stderr);
    Output o;
    o.rc = rc;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

const std::string init_lines = "Initialising Winsock...\nWinsock initialised\n";
const std::string helper_lines = "In korvo_make_inet_socket_type\n"
                                 "In korvo_host2inet_addr\n"
                                 "Leaving korvo_host2inet_addr\n"
                                 "Leaving korvo_make_inet_socket_type\n";

bool is_open(SOCKET s)
{
    return fcntl(static_cast<int>(s), F_GETFD) != -1;
}

/* Brings the process-wide start-up count to zero. */
void drain_startups()
{
    while (WSACleanup() == 0) {
    }
}

/*
** A solver that is not listening yet: its port is bound from the start, so
** nothing else can take it (not even the client's own ephemeral port), but
** connections are refused until listen().
*/
class NotYetListening {
public:
    NotYetListening()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot reserve a port");
        port_ = ntohs(a.sin_port);
    }
    ~NotYetListening()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    NotYetListening(const NotYetListening &) = delete;
    NotYetListening &operator=(const NotYetListening &) = delete;
    uint16_t port() const { return port_; }
    bool listen_now() { return listen(fd_, 1) == 0; }
    /* Accepts one connection within timeout_ms; true if one came. */
    bool accept_one(int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        int s = accept(fd_, nullptr, nullptr);
        if (s < 0)
            return false;
        close(s);
        return true;
    }

private:
    int fd_ = -1;       /* bound, and listening once listen_now() ran */
    uint16_t port_ = 0; /* the port it holds */
};

/* A zero-filled record, always destroyed at the end. */
class Connection : public testing::Test {
protected:
    void TearDown() override
    {
        kvc_destroy(&kvc);
        if (peer >= 0)
            close(peer);
    }

    /* Connects kvc to a fresh listener and accepts the solver's end. */
    void connect_pair()
    {
        korvo_test::Listener l;
        Output o = capture([&] { return kvc_inet_init(&kvc, "127.0.0.1", l.port()); });
        ASSERT_EQ(o.rc, 0) << o.err;
        peer = l.accept();
        ASSERT_GE(peer, 0);
    }

    void peer_sends(unsigned byte)
    {
        const unsigned char b = static_cast<unsigned char>(byte);
        ASSERT_TRUE(korvo_test::write_all(peer, &b, 1));
    }

    kvc_t kvc{};   /* the record under test */
    int peer = -1; /* the solver's end of the connection */
};

} // namespace

/* ---- connecting --------------------------------------------------------- */

TEST_F(Connection, MissingHostOrPortIsRefusedBeforeAnySocket)
{
    struct Case {
        const char *host;
        unsigned short port;
        const char *err;
    };
    const Case cases[] = {
        {nullptr, 1234, "host must be defined\n"},
        {"127.0.0.1", 0, "port must be defined\n"},
        {nullptr, 0, "host must be defined\n"}, /* the host is checked first */
    };
    for (const Case &c : cases) {
        kvc_t k{};
        Output o = capture([&] { return kvc_inet_init(&k, c.host, c.port); });
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.out, init_lines);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(k.sock, 0u);
        EXPECT_EQ(k.sock_flags, KVC_SF_WSA_STARTED) << "started, no socket made";
        kvc_destroy(&k);
    }
}

TEST_F(Connection, RefusedWithTimeoutZeroIsOneAttempt)
{
    kvc.timeout = 0;
    NotYetListening solver;
    Output o = capture([&] { return kvc_inet_init(&kvc, "127.0.0.1", solver.port()); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, "unable to connect to peer (10061: Connection refused)\n");
    /* not verbose, yet the start-up and helper lines are always printed */
    EXPECT_EQ(o.out, init_lines + helper_lines);
    EXPECT_EQ(kvc.sock_flags, KVC_SF_WSA_STARTED | KVC_SF_OWN_SOCKET) << "not valid; both for destroy";
    EXPECT_TRUE(is_open(kvc.sock)) << "the unconnected socket stays for destroy";
}

TEST_F(Connection, RefusedWithPositiveTimeoutGivesUpAfterItsSeconds)
{
    kvc.timeout = 1; /* 11 attempts, 10 pauses of 100 ms */
    NotYetListening solver;
    auto t0 = std::chrono::steady_clock::now();
    Output o = capture([&] { return kvc_inet_init(&kvc, "127.0.0.1", solver.port()); });
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, "unable to connect to peer (10061: Connection refused)\n");
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
}

TEST_F(Connection, OtherConnectErrorsAreNotRetriedEvenWithoutLimit)
{
    kvc.timeout = -1;
    sockaddr_in a{};
    Output made = capture([&] { return korvo_make_inet_socket(&kvc.sock, &a, "127.0.0.1", 9, 0, nullptr); });
    ASSERT_EQ(made.rc, 0);
    /* a truncated address is an invalid argument, not a refusal */
    Output o = capture([&] { return kvc_init(&kvc, reinterpret_cast<const sockaddr *>(&a), 4); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, "unable to connect to peer (10022: Invalid argument)\n");
    EXPECT_EQ(o.out, "");
    closesocket(kvc.sock); /* made here, not by the library: destroy leaves it */
}

TEST_F(Connection, WithoutASocketTheConnectStepRefuses)
{
    kvc.sock = INVALID_SOCKET;
    sockaddr_in a{};
    Output o = capture([&] { return kvc_init(&kvc, reinterpret_cast<const sockaddr *>(&a), sizeof a); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, "unable to create socket\n");
}

TEST_F(Connection, UnresolvableHostCannotMakeTheSocket)
{
    Output o = capture([&] { return kvc_inet_init(&kvc, "no-such-solver.invalid", 4000); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, "unable to create socket\n");
    EXPECT_EQ(o.out, init_lines + "In korvo_make_inet_socket_type\nIn korvo_host2inet_addr\n");
    EXPECT_EQ(kvc.sock_flags, KVC_SF_WSA_STARTED) << "no socket was made";
    EXPECT_EQ(kvc.sock, 0u) << "the handle is not written";
}

TEST_F(Connection, ConnectsAndTracesOnlyWhenVerbose)
{
    for (int verbose : {0, 1}) {
        kvc_t k{};
        k.verbose = verbose;
        korvo_test::Listener l;
        Output o = capture([&] { return kvc_inet_init(&k, "localhost", l.port()); });
        EXPECT_EQ(o.rc, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, init_lines + helper_lines + (verbose ? "Socket connect succeeded\n" : ""));
        EXPECT_EQ(k.sock_flags, KVC_SF_VALID | KVC_SF_WSA_STARTED | KVC_SF_OWN_SOCKET);
        int fd = l.accept(5);
        EXPECT_GE(fd, 0);
        /* Connecting sends nothing: the first byte is the caller's. */
        kvc_destroy(&k);
        if (fd >= 0) {
            EXPECT_EQ(korvo_test::read_to_end(fd), "");
            close(fd);
        }
    }
}

/* ---- the retry: a solver that starts listening late --------------------- */

struct LateCase {
    int timeout;  /* the record's timeout */
    int delay_ms; /* when the listener appears */
};

std::ostream &operator<<(std::ostream &os, const LateCase &c)
{
    return os << "timeout " << c.timeout << " s, listener after " << c.delay_ms << " ms";
}

class LateListener : public testing::TestWithParam<LateCase> {};

TEST_P(LateListener, RefusedConnectIsRetriedUntilTheSolverListens)
{
    const LateCase c = GetParam();
    NotYetListening solver;
    std::atomic<bool> listening{false};
    std::atomic<bool> accepted{false};
    std::atomic<bool> done{false};
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
        listening = solver.listen_now();
        /* wait for the client, but never past the end of the test */
        for (int i = 0; i < 100 && listening && !done && !accepted; ++i)
            accepted = solver.accept_one(50);
    });
    kvc_t k{};
    k.timeout = c.timeout;
    Output o = capture([&] { return kvc_inet_init(&k, "127.0.0.1", solver.port()); });
    done = true;
    late.join();
    kvc_destroy(&k);
    ASSERT_TRUE(listening) << "the solver could not start listening";
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(k.sock_flags & KVC_SF_VALID, static_cast<uint32_t>(KVC_SF_VALID));
    EXPECT_TRUE(accepted);
}

/* 2^26 s is the smallest timeout whose microseconds are 0 modulo 2^32: a
** 32-bit counter would allow it a single attempt; INT_MAX is the largest. */
INSTANTIATE_TEST_SUITE_P(Timeouts, LateListener,
                         testing::Values(LateCase{2, 1000}, LateCase{-1, 300}, LateCase{1 << 26, 300},
                                         LateCase{INT_MAX, 300}),
                         [](const testing::TestParamInfo<LateCase> &i) {
                             int secs = i.param.timeout;
                             return secs < 0 ? std::string("Unlimited") : "Timeout" + std::to_string(secs);
                         });

/* ---- commands ----------------------------------------------------------- */

TEST(Commands, OnlyTheSixProtocolCodesAreValidAndNamed)
{
    for (int v = 0; v < 256; ++v) {
        kvc_t k{};
        k.cmd = static_cast<uint8_t>(v);
        Output o = capture([&] { return kvc_check_cmd(&k); });
        const char *name = kvc_cmd2str(static_cast<uint8_t>(v));
        switch (v) {
        case 2:
            EXPECT_STREQ(name, "REGULAR_DATA");
            break;
        case 4:
            EXPECT_STREQ(name, "GOTO_NEXT_STEP");
            break;
        case 5:
            EXPECT_STREQ(name, "ABORT");
            break;
        case 6:
            EXPECT_STREQ(name, "REGULAR_DATA_AND_GOTO_NEXT_STEP");
            break;
        case 7:
            EXPECT_STREQ(name, "NEGOTIATION");
            break;
        case 8:
            EXPECT_STREQ(name, "OK");
            break;
        default:
            EXPECT_STREQ(name, "UNKNOWN") << v;
            EXPECT_EQ(o.rc, -1) << v;
            EXPECT_EQ(o.err, "unknown cmd (" + std::to_string(v) + ") from peer\n");
            continue;
        }
        EXPECT_EQ(o.rc, 0) << v;
        EXPECT_EQ(o.err, "") << v;
    }
}

TEST_F(Connection, ReceivedValidCommandsLandInCmd)
{
    connect_pair();
    for (unsigned v : {2u, 4u, 5u, 6u, 7u, 8u}) {
        peer_sends(v);
        Output o = capture([&] { return kvc_get_cmd(&kvc); });
        EXPECT_EQ(o.rc, 0) << v;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, "") << "receiving traces nothing by itself";
        EXPECT_EQ(kvc.cmd, v);
    }
}

TEST_F(Connection, ReceivedInvalidByteIsRefusedButKept)
{
    connect_pair();
    for (unsigned v : {0u, 1u, 3u, 9u, 255u}) {
        peer_sends(v);
        Output o = capture([&] { return kvc_get_cmd(&kvc); });
        EXPECT_EQ(o.rc, -1) << v;
        EXPECT_EQ(o.err, "unknown cmd (" + std::to_string(v) + ") from peer\n");
        EXPECT_EQ(kvc.cmd, v);
    }
}

TEST_F(Connection, SolverClosingWhileACommandIsAwaitedNamesThePreviousCommand)
{
    connect_pair();
    peer_sends(ES_GOTO_NEXT_STEP);
    ASSERT_EQ(capture([&] { return kvc_get_cmd(&kvc); }).rc, 0);
    close(peer);
    peer = -1;
    Output o = capture([&] { return kvc_get_cmd(&kvc); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, "recv(cmd=4) failed, expected 1 bytes, received 0 bytes\n");
    EXPECT_EQ(kvc.cmd, ES_GOTO_NEXT_STEP);
    EXPECT_EQ(kvc.sock_flags, KVC_SF_VALID | KVC_SF_WSA_STARTED | KVC_SF_OWN_SOCKET)
        << "failures leave the state to destroy";
}

TEST_F(Connection, ResetWhileACommandIsAwaitedReportsTheReceiveError)
{
    connect_pair();
    kvc.cmd = ES_REGULAR_DATA;
    linger lg{1, 0}; /* close with a reset */
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    close(peer);
    peer = -1;
    Output o = capture([&] { return kvc_get_cmd(&kvc); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err,
              "recv(cmd=2) failed, rc: -1, sizeof(kvc->cmd): 1, errno: 10054, err msg: Connection reset by peer\n");
}

TEST_F(Connection, ReceiveOnABadHandleReportsTheModeSwitchAndTheReceive)
{
    kvc.sock = INVALID_SOCKET;
    Output o = capture([&] { return kvc_get_cmd(&kvc); });
    EXPECT_EQ(o.rc, -1);
    /* 10038, as Winsock reports a handle that is no socket */
    EXPECT_EQ(o.err, "ioctlsocket set to blocking failed with error: 10038, msg: Socket operation on non-socket\n"
                     "recv(cmd=0) failed, rc: -1, sizeof(kvc->cmd): 1, errno: 10038, err msg: Socket operation on "
                     "non-socket\n");
}

TEST_F(Connection, ReceiveSwitchesTheSocketBackToBlocking)
{
    connect_pair();
    unsigned long nb = 1;
    ASSERT_EQ(ioctlsocket(kvc.sock, FIONBIO, &nb), 0);
    /* the byte comes later: a non-blocking receive would fail at once */
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const unsigned char b = ES_OK;
        korvo_test::write_all(peer, &b, 1);
    });
    Output o = capture([&] { return kvc_get_cmd(&kvc); });
    late.join();
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(kvc.cmd, ES_OK);
    EXPECT_EQ(fcntl(static_cast<int>(kvc.sock), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(Connection, SentCommandIsOneByteAndTracedWhenVerbose)
{
    connect_pair();
    kvc.cmd = ES_NEGOTIATION;
    Output quiet = capture([&] { return kvc_put_cmd(&kvc); });
    EXPECT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.out, "");
    kvc.verbose = 1;
    kvc.cmd = ES_REGULAR_DATA_AND_GOTO_NEXT_STEP;
    Output loud = capture([&] { return kvc_put_cmd(&kvc); });
    EXPECT_EQ(loud.rc, 0);
    EXPECT_EQ(loud.out, "cmd to peer: 6 (REGULAR_DATA_AND_GOTO_NEXT_STEP)\n");
    EXPECT_EQ(loud.err, "");
    kvc_destroy(&kvc);
    EXPECT_EQ(korvo_test::read_to_end(peer), std::string("\x07\x06"));
}

TEST_F(Connection, InvalidCommandIsNotSent)
{
    connect_pair();
    for (unsigned v : {0u, 3u, 9u}) {
        kvc.cmd = static_cast<uint8_t>(v);
        kvc.verbose = 1;
        Output o = capture([&] { return kvc_put_cmd(&kvc); });
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err, "unknown cmd (" + std::to_string(v) + ") from peer\n");
        EXPECT_EQ(o.out, "") << "no trace for a command that is not sent";
    }
    kvc_destroy(&kvc);
    EXPECT_EQ(korvo_test::read_to_end(peer), "");
}

TEST_F(Connection, SendToAVanishedSolverFailsWithItsErrorAndNoSignal)
{
    struct sigaction ign = {}, old = {};
    ign.sa_handler = SIG_DFL; /* a SIGPIPE would end the test process */
    sigemptyset(&ign.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &ign, &old), 0);
    connect_pair();
    close(peer);
    peer = -1;
    kvc.cmd = ES_REGULAR_DATA;
    Output o{0, "", ""};
    for (int i = 0; i < 200 && o.rc == 0; ++i) {
        o = capture([&] { return kvc_put_cmd(&kvc); });
        if (o.rc == 0)
            usleep(5000);
    }
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, std::string("send(cmd=2) failed (-1), error was ") + sock_err_string(WSAECONNRESET) + "\n");
}

/* ---- closing ------------------------------------------------------------ */

TEST_F(Connection, DestroyClosesOnceAndBalancesTheStartup)
{
    drain_startups();
    connect_pair();
    SOCKET s = kvc.sock;
    EXPECT_EQ(kvc_destroy(&kvc), 0);
    EXPECT_EQ(kvc.sock, INVALID_SOCKET);
    EXPECT_FALSE(is_open(s));
    EXPECT_EQ(kvc.sock_flags, static_cast<uint32_t>(KVC_SF_VALID)) << "the connection state is left as it is";
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "destroy did not balance the start-up";

    /* a destroyed record has nothing left to balance */
    ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);
    EXPECT_EQ(kvc_destroy(&kvc), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

/* One failed or partial set-up, and what destroy must then undo. */
struct FailedSetUp {
    const char *what; /* for the trace */
    const char *host; /* kvc_inet_init's host */
    bool refused;     /* connect to a port that refuses */
    bool socket_made; /* the set-up made a socket */
};

TEST(ConnectionRelease, DestroyAfterAFailedSetUpUndoesExactlyWhatItDid)
{
    const FailedSetUp cases[] = {
        {"no host", nullptr, false, false},
        {"unresolvable host", "no-such-solver.invalid", false, false},
        {"refused connect", "127.0.0.1", true, true},
    };
    for (const FailedSetUp &c : cases) {
        SCOPED_TRACE(c.what);
        drain_startups();
        /* Another user of the socket layer in this process, which the
        ** record must not end. */
        ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);
        kvc_t k{};
        NotYetListening solver;
        Output o = capture([&] { return kvc_inet_init(&k, c.host, c.refused ? solver.port() : 4000); });
        ASSERT_EQ(o.rc, -1);
        const SOCKET s = k.sock;
        EXPECT_EQ(kvc_destroy(&k), 0);
        EXPECT_EQ(k.sock, INVALID_SOCKET);
        EXPECT_EQ(k.sock_flags, 0u);
        if (c.socket_made) {
            EXPECT_FALSE(is_open(s)) << "the socket the set-up made is closed";
        }
        EXPECT_EQ(WSACleanup(), 0) << "the other user's start-up is still counted";
        EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the record's own start-up was balanced";
    }
}

/* Standard input replaced, for the test's length, by one end of a socket
** pair: a socket on descriptor 0, as under a socket-activated start. */
class SocketOnStandardInput {
public:
    SocketOnStandardInput()
    {
        saved_ = dup(0);
        if (saved_ < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair_) != 0 || dup2(pair_[0], 0) != 0)
            throw std::runtime_error("cannot put a socket on standard input");
    }
    ~SocketOnStandardInput()
    {
        dup2(saved_, 0);
        close(saved_);
        close(pair_[0]);
        close(pair_[1]);
    }
    SocketOnStandardInput(const SocketOnStandardInput &) = delete;
    SocketOnStandardInput &operator=(const SocketOnStandardInput &) = delete;

private:
    int saved_ = -1;         /* the real standard input */
    int pair_[2] = {-1, -1}; /* the socket pair */
};

TEST(ConnectionRelease, AZeroFilledRecordClosesNoHandleAndEndsNoStartup)
{
    drain_startups();
    ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);
    SocketOnStandardInput in;
    kvc_t zero{};
    EXPECT_EQ(kvc_destroy(&zero), 0);
    EXPECT_TRUE(is_open(0)) << "standard input was closed";
    EXPECT_EQ(zero.sock, INVALID_SOCKET);
    EXPECT_EQ(WSACleanup(), 0) << "a start-up the record never made was balanced";

    /* Nor when a set-up failed before it made a socket. */
    ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);
    kvc_t k{};
    ASSERT_EQ(capture([&] { return kvc_inet_init(&k, "no-such-solver.invalid", 4000); }).rc, -1);
    EXPECT_EQ(kvc_destroy(&k), 0);
    EXPECT_TRUE(is_open(0)) << "standard input was closed";
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(ConnectionRelease, ASocketTheCallerPutInTheRecordStaysTheCallers)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    kvc_t k{};
    k.sock = static_cast<SOCKET>(sv[0]); /* a solver's accepted connection, say */
    k.sock_flags = KVC_SF_VALID;
    EXPECT_EQ(kvc_destroy(&k), 0);
    EXPECT_TRUE(is_open(static_cast<SOCKET>(sv[0])));
    EXPECT_EQ(k.sock, INVALID_SOCKET);
    close(sv[0]);
    close(sv[1]);
}
