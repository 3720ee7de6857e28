/*
** test_sock.cpp: the socket helpers: resolving, making (and binding) a
** socket, their always-printed trace lines and return codes, and the two
** error-text functions that every library message relies on.
*/
#include "loopback.h"
#include "sock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/tcp.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Returns the text for a Winsock code as a string that can be compared. The search for the
// terminator and strnlen both stop at the end of the array, so an unterminated text is reported as
// a failed check and is not read past its end.
std::string wsa_text(int code)
{
    char msg[KVC_ERRMSG_SIZE];
    std::memset(msg, 'x', sizeof msg); /* callers do not pre-fill it either */
    winsock_err_string(code, msg);
    EXPECT_NE(std::memchr(msg, '\0', sizeof msg), nullptr) << "text for " << code << " is not terminated";
    return std::string(msg, strnlen(msg, sizeof msg));
}

/* Standard output of the calls made between start() and stop(). */
struct StdoutCapture {
    // Flushing first sends text that is still buffered to the real standard output; otherwise it
    // would turn up in the capture and break the exact comparison.
    void start()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    // Flushes again before reading, because lines still in the stdio buffer would be missing from
    // the captured text.
    std::string stop()
    {
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// Both constants are the traces of successful calls. A failing call stops before its Leaving line,
// so the failure tests spell out their shorter traces.
const char *const host_trace = "In korvo_host2inet_addr\nLeaving korvo_host2inet_addr\n";
const char *const make_trace = "In korvo_make_inet_socket_type\n"
                               "In korvo_host2inet_addr\n"
                               "Leaving korvo_host2inet_addr\n"
                               "Leaving korvo_make_inet_socket_type\n";

/* A code the resolver may give for a name that cannot exist: not found, a
** temporary failure where no resolver answers, or no data. */
bool is_resolver_code(int e)
{
    return e == WSAHOST_NOT_FOUND || e == WSATRY_AGAIN || e == WSANO_RECOVERY || e == WSANO_DATA;
}

// The top-level domain .invalid is reserved, so no real registration can make this name resolve.
const char *const bad_host = "no-such-host.invalid";

} // namespace

/* ---- error texts -------------------------------------------------------- */

TEST(WinsockErrString, GivenRowsHaveTheirExactTexts)
{
    struct Row {
        int code;
        const char *text;
    };
    const Row rows[] = {
        {0, "No error"},
        {10035, "Operation would block"},
        {10038, "Socket operation on non-socket"},
        {10048, "Address already in use"},
        {10049, "Can't assign requested address"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10053, "Software caused connection abort"},
        {10054, "Connection reset by peer"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10091, "Network system is unavailable"},
        {10092, "Winsock version out of range"},
        {10093, "WSAStartup not yet called"},
        {10101, "Graceful shutdown in progress"},
        {11001, "Host not found"},
        {11004, "No host data of that type was found"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(wsa_text(r.code), r.text) << r.code;
}

TEST(WinsockErrString, TableHasExactlyTheFiftyCodesWithShortDistinctTexts)
{
    const int codes[] = {0,     10004, 10009, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10039, 10040,
                         10041, 10042, 10043, 10044, 10045, 10046, 10047, 10048, 10049, 10050, 10051, 10052, 10053,
                         10054, 10055, 10056, 10057, 10058, 10059, 10060, 10061, 10062, 10063, 10064, 10065, 10066,
                         10067, 10068, 10069, 10070, 10071, 10091, 10092, 10093, 10101, 11001, 11004};
    static_assert(sizeof codes / sizeof codes[0] == 50, "fifty rows");
    std::set<std::string> texts;
    for (int c : codes) {
        std::string t = wsa_text(c);
        EXPECT_FALSE(t.empty()) << c;
        // The limit is tight: "No host data of that type was found" is exactly 35 characters long.
        EXPECT_LE(t.size(), 35u) << c << ": " << t;
        EXPECT_EQ(t.rfind("Unknown error", 0), std::string::npos) << c;
        texts.insert(t);
    }
    EXPECT_EQ(texts.size(), 50u) << "two codes share a text";

    /* No code outside the fifty has a text of its own. */
    std::set<int> known(std::begin(codes), std::end(codes));
    int in_table = 0;
    // Sweeps -100 to 11999, which takes in the whole table. A code counts as a table entry when
    // its text does not begin with "Unknown error". As each such code must be known and their
    // number must be 50, the table and the list above are the same set within this range.
    for (int c = -100; c < 12000; ++c)
        if (wsa_text(c).rfind("Unknown error", 0) != 0) {
            ++in_table;
            EXPECT_TRUE(known.count(c)) << c;
        }
    EXPECT_EQ(in_table, 50);
}

// The three codes lie above the table, below it and in the gap between 0 and 10004; the negative
// one shows that the sign is printed.
TEST(WinsockErrString, CodeOutsideTheTableNamesTheCode)
{
    EXPECT_EQ(wsa_text(12345), "Unknown error 12345");
    EXPECT_EQ(wsa_text(-1), "Unknown error -1");
    EXPECT_EQ(wsa_text(10000), "Unknown error 10000");
}

// 10054 has a row in the Winsock table, yet here the text must be what strerror gives for that
// number, so the two error-text functions must not be swapped.
TEST(SockErrString, IsTheRuntimeText)
{
    /* copied at once: the runtime may reuse its buffer for the next call */
    for (int e : {ECONNREFUSED, EPIPE, ENOENT, 0, 10054}) {
        const std::string ours = sock_err_string(e);
        EXPECT_EQ(ours, std::strerror(e)) << e;
    }
}

/* ---- resolving ---------------------------------------------------------- */

TEST(HostToInetAddr, AbsentHostIsAnyWithoutResolving)
{
    sockaddr_in a;
    std::memset(&a, 0xab, sizeof a);
    StdoutCapture out;
    out.start();
    int rc = korvo_host2inet_addr(&a, nullptr, 1234, SOCK_STREAM, nullptr);
    // The capture is stopped before the other checks, because a failure message that gtest prints
    // in the meantime would be swallowed by it.
    EXPECT_EQ(out.stop(), host_trace);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    /* family and port are the caller's business */
    EXPECT_EQ(a.sin_port, 0xabab);
}

TEST(HostToInetAddr, DottedAddressAndHighestPortResolve)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    int err = -7;
    StdoutCapture out;
    out.start();
    int rc = korvo_host2inet_addr(&a, "127.0.0.1", 65535, SOCK_STREAM, &err);
    EXPECT_EQ(out.stop(), host_trace);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The port argument does not reach the address record: 65535 was passed in and the field keeps
    // its 0. Filling it in is left to korvo_make_inet_socket.
    EXPECT_EQ(a.sin_port, 0);
    EXPECT_EQ(err, -7) << "success stores no error number";

    ASSERT_EQ(korvo_host2inet_addr(&a, "localhost", 1, SOCK_STREAM, nullptr), 0);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr) >> 24, 127u);
}

TEST(HostToInetAddr, UnknownHostIsMinusThreeWithTheResolverCode)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    int err = 0;
    StdoutCapture out;
    out.start();
    int rc = korvo_host2inet_addr(&a, bad_host, 80, SOCK_STREAM, &err);
    EXPECT_EQ(out.stop(), "In korvo_host2inet_addr\n") << "no Leaving line on failure";
    EXPECT_EQ(rc, -3);
    EXPECT_TRUE(is_resolver_code(err)) << err;
    EXPECT_EQ(a.sin_addr.s_addr, 0u);

    // The error pointer is optional on failure too; the return code stays the same without it.
    EXPECT_EQ(korvo_host2inet_addr(&a, bad_host, 80, SOCK_STREAM, nullptr), -3);
}

/* ---- making sockets ----------------------------------------------------- */

TEST(MakeInetSocket, UnboundUnconnectedStreamSocketWithNodelay)
{
    SOCKET s = INVALID_SOCKET;
    sockaddr_in a;
    std::memset(&a, 0xcd, sizeof a);
    int err = 99;
    StdoutCapture out;
    out.start();
    int rc = korvo_make_inet_socket(&s, &a, "127.0.0.1", 4321, 0, &err);
    EXPECT_EQ(out.stop(), make_trace);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // The 99 set above must be overwritten with 0. korvo_host2inet_addr differs here: on success
    // it leaves the caller's error number alone.
    EXPECT_EQ(err, 0);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(a.sin_port, htons(4321));
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    int fd = static_cast<int>(s);
    int v = 0;
    socklen_t len = sizeof v;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &v, &len), 0);
    EXPECT_EQ(v, SOCK_STREAM);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
    EXPECT_NE(v, 0) << "Nagle's algorithm must be off";
    sockaddr_in b{};
    len = sizeof b;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&b), &len), 0);
    EXPECT_EQ(b.sin_port, 0) << "bound although dobind was 0";
    // getsockname writes the actual length back into len, so it is set again before the next call.
    len = sizeof b;
    EXPECT_NE(getpeername(fd, reinterpret_cast<sockaddr *>(&b), &len), 0);
    EXPECT_EQ(closesocket(s), 0);
}

TEST(MakeInetSocket, BindsWhenAskedAndWithoutAnAddressRecord)
{
    SOCKET s = INVALID_SOCKET;
    sockaddr_in a{};
    ASSERT_EQ(korvo_make_inet_socket(&s, &a, "127.0.0.1", 0, 1, nullptr), 0);
    sockaddr_in b{};
    socklen_t len = sizeof b;
    ASSERT_EQ(getsockname(static_cast<int>(s), reinterpret_cast<sockaddr *>(&b), &len), 0);
    EXPECT_NE(b.sin_port, 0) << "port 0 binds to an ephemeral port";
    EXPECT_EQ(b.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    closesocket(s);

    SOCKET d = INVALID_SOCKET;
    // With neither a host nor an address record the call must still succeed, and the requested
    // type must reach the socket.
    ASSERT_EQ(korvo_make_inet_socket_type(&d, nullptr, nullptr, 0, SOCK_DGRAM, 0, nullptr), 0);
    int v = 0;
    len = sizeof v;
    ASSERT_EQ(getsockopt(static_cast<int>(d), SOL_SOCKET, SO_TYPE, &v, &len), 0);
    EXPECT_EQ(v, SOCK_DGRAM);
    closesocket(d);
}

// The listener already holds this address and port, so resolving and creating the socket succeed
// and only the bind fails. That is why the resolver's Leaving line is in the trace and the outer
// one is not. The error number is the Winsock code, not the errno value.
TEST(MakeInetSocket, BindConflictIsMinusTwoAndLeavesTheSocketOpen)
{
    korvo_test::Listener l;
    SOCKET s = INVALID_SOCKET;
    int err = 0;
    StdoutCapture out;
    out.start();
    int rc = korvo_make_inet_socket(&s, nullptr, "127.0.0.1", l.port(), 1, &err);
    EXPECT_EQ(out.stop(), "In korvo_make_inet_socket_type\nIn korvo_host2inet_addr\nLeaving korvo_host2inet_addr\n");
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(err, WSAEADDRINUSE);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0) << "the socket is the caller's to close";
}

// The host is resolved before a socket is created, so this failure leaves nothing to close. The
// odd starting value of the handle shows that it was not touched.
TEST(MakeInetSocket, UnknownHostIsMinusThreeAndMakesNoSocket)
{
    SOCKET s = static_cast<SOCKET>(777777);
    int err = 0;
    EXPECT_EQ(korvo_make_inet_socket(&s, nullptr, bad_host, 80, 0, &err), -3);
    EXPECT_EQ(s, static_cast<SOCKET>(777777)) << "handle written although no socket was made";
    EXPECT_TRUE(is_resolver_code(err)) << err;
}

TEST(MakeInetSocket, SocketThatCannotBeCreatedIsMinusOne)
{
    SOCKET s = INVALID_SOCKET;
    int err = 0;
    /* no host: nothing to resolve, so the bad type reaches socket() */
    EXPECT_EQ(korvo_make_inet_socket_type(&s, nullptr, nullptr, 80, 99, 0, &err), -1);
    EXPECT_EQ(s, INVALID_SOCKET);
    // Systems differ in how they reject an unknown socket type, so any of the three codes is
    // accepted.
    EXPECT_TRUE(err == WSAEINVAL || err == WSAESOCKTNOSUPPORT || err == WSAEPROTONOSUPPORT) << err;
}
