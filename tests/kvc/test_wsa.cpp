/*
** test_wsa.cpp: the POSIX socket layer behind the Winsock-shaped names.
**
** The library decides on WSA codes (a refusal is retried, everything else is
** not) and prints their texts, so the errno translation is checked row by
** row against the error-text table; the other cases are the ones where
** POSIX and Winsock differ by default: the start-up count, closing only
** sockets, FIONBIO, and SIGPIPE on a send to a peer that has gone away.
*/
#include "loopback.h"
#include "sock.h"
#include "wsa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct ErrnoRow {
    int posix; /* errno value */
    int wsa;   /* the WSA code WSAGetLastError() must give */
};

const ErrnoRow errno_rows[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK}, /* Winsock's code for a handle that is no socket */
    {EACCES, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOTEMPTY, WSAENOTEMPTY},
#ifdef EPROCLIM
    {EPROCLIM, WSAEPROCLIM},
#endif
    {EUSERS, WSAEUSERS},
    {EDQUOT, WSAEDQUOT},
    {ESTALE, WSAESTALE},
    {EREMOTE, WSAEREMOTE},
};

std::string wsa_text(int code)
{
    char msg[KVC_ERRMSG_SIZE];
    winsock_err_string(code, msg);
    return msg;
}

/* Brings the process-wide start-up count to zero, whatever earlier tests in
** this process left behind. */
void drain_startups()
{
    while (WSACleanup() == 0) {
    }
}

} // namespace

TEST(SocketLayer, LastErrorTranslatesEveryErrnoWithAWinsockCounterpart)
{
    for (const ErrnoRow &r : errno_rows) {
        errno = r.posix;
        EXPECT_EQ(WSAGetLastError(), r.wsa) << "errno " << r.posix << " (" << std::strerror(r.posix) << ")";
        /* Every code the layer can produce has a text of its own. */
        EXPECT_EQ(wsa_text(r.wsa).rfind("Unknown error", 0), std::string::npos) << r.wsa;
    }
    errno = 0;
    EXPECT_EQ(WSAGetLastError(), 0);
    errno = ENOENT; /* no socket meaning: passed through unchanged */
    EXPECT_EQ(WSAGetLastError(), ENOENT);
}

TEST(SocketLayer, ResolverFailuresTranslateToWinsockCodes)
{
    EXPECT_EQ(wsa_gai_error(EAI_NONAME), WSAHOST_NOT_FOUND);
    EXPECT_EQ(wsa_gai_error(EAI_AGAIN), WSATRY_AGAIN);
    EXPECT_EQ(wsa_gai_error(EAI_FAIL), WSANO_RECOVERY);
    EXPECT_EQ(wsa_gai_error(EAI_FAMILY), WSAEAFNOSUPPORT);
    EXPECT_EQ(wsa_gai_error(EAI_MEMORY), WSAENOBUFS);
    errno = ECONNREFUSED;
    EXPECT_EQ(wsa_gai_error(EAI_SYSTEM), WSAECONNREFUSED);
}

TEST(SocketLayer, StartupAndCleanupKeepABalancedCount)
{
    drain_startups();
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(0x0202, &wsa), 0);
    EXPECT_EQ(wsa.wVersion, 0x0202);
    EXPECT_STREQ(wsa.szSystemStatus, "Running");
    ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    /* A version the layer does not give is refused and not counted. */
    EXPECT_EQ(WSAStartup(0x0101, &wsa), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAGetLastError(), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(SocketLayer, CloseSocketClosesSocketsOnly)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(closesocket(static_cast<SOCKET>(p[0])), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_NE(fcntl(p[0], F_GETFD), -1) << "a non-socket descriptor was closed";
    close(p[0]);
    close(p[1]);

    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);

    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(closesocket(static_cast<SOCKET>(s)), 0);
    EXPECT_EQ(fcntl(s, F_GETFD), -1);
}

TEST(SocketLayer, IoctlFionbioSwitchesBlockingMode)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    SOCKET s = static_cast<SOCKET>(sv[0]);
    unsigned long mode = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &mode), 0);
    char c;
    EXPECT_EQ(recv(sv[0], &c, 1, 0), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    mode = 0;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &mode), 0);
    EXPECT_EQ(fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0);

    EXPECT_EQ(ioctlsocket(s, FIONREAD, &mode), SOCKET_ERROR) << "only FIONBIO is provided";
    EXPECT_EQ(ioctlsocket(INVALID_SOCKET, FIONBIO, &mode), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    close(sv[0]);
    close(sv[1]);
}

namespace {
std::atomic<int> sigpipes{0};
extern "C" void count_sigpipe(int)
{
    ++sigpipes;
}
} // namespace

TEST(SocketLayer, SendToAVanishedPeerFailsWithoutSigpipe)
{
    struct sigaction sa = {}, old = {};
    sa.sa_handler = count_sigpipe;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &sa, &old), 0);
    sigpipes = 0;

    korvo_test::Listener l;
    int c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(c, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.port());
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    int peer = l.accept();
    ASSERT_GE(peer, 0);
    close(peer);

    /* The first sends may still be taken before the reset comes back. */
    const char byte = 2;
    int rc = 0;
    for (int i = 0; i < 200 && rc != SOCKET_ERROR; ++i) {
        rc = send(static_cast<SOCKET>(c), &byte, 1, 0);
        if (rc != SOCKET_ERROR)
            usleep(5000);
    }
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(sigpipes.load(), 0);
    close(c);
    sigaction(SIGPIPE, &old, nullptr);
}
