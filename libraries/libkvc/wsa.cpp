/*
** wsa.cpp: the POSIX implementation of the Winsock-shaped socket layer
** declared in wsa.h, under the kit's own names.  It is compiled only where the real Windows Sockets are
** absent.  Its one piece of state is the start-up counter; error codes come
** from errno, translated to the WSA numbering at the moment they are asked
** for, so that the caller's messages read as they do on Windows.
*/
#include "wsa.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> startups{0};

struct ErrnoMap {
    int posix; /* errno value */
    int wsa;   /* matching Windows Sockets code */
};

const ErrnoMap errno_map[] = {
    {EINTR, WSAEINTR},
    /* A descriptor that is not open is, to Winsock, a handle that is no
    ** socket: WSAENOTSOCK, not WSAEBADF (which Winsock never reports for
    ** a socket call). */
    {EBADF, WSAENOTSOCK},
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
    {EPIPE, WSAECONNRESET}, /* Winsock reports a vanished peer as a reset */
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
    {EPROCLIM, WSAEPROCLIM}, /* BSD only */
#endif
    {EUSERS, WSAEUSERS},
    {EDQUOT, WSAEDQUOT},
    {ESTALE, WSAESTALE},
    {EREMOTE, WSAEREMOTE},
};

int map_errno(int e)
{
    for (const ErrnoMap &m : errno_map)
        if (m.posix == e)
            return m.wsa;
    return e;
}

} // namespace

extern "C" int kvc_wsa_startup(unsigned short version, WSADATA *data)
{
    if ((version & 0xff) != 2) {
        /* Callers report WSAGetLastError(), so leave the reason there too;
        ** as with WSACleanup, the WSA code is no errno value and passes
        ** through map_errno unchanged. */
        errno = WSAVERNOTSUPPORTED;
        return WSAVERNOTSUPPORTED;
    }
    if (data) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = 0x0202;
        data->wHighVersion = 0x0202;
        std::strcpy(data->szDescription, "POSIX sockets");
        std::strcpy(data->szSystemStatus, "Running");
    }
    ++startups;
    return 0;
}

extern "C" int kvc_wsa_cleanup(void)
{
    int n = startups.load();
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        /* No matching start-up: remember the reason where WSAGetLastError
        ** looks for it.  WSANOTINITIALISED is no errno value, which is
        ** exactly why map_errno passes it through. */
        errno = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

extern "C" int kvc_wsa_get_last_error(void)
{
    return map_errno(errno);
}

extern "C" int kvc_wsa_closesocket(SOCKET s)
{
    /* Like Winsock, close sockets only: a zero-filled record holds handle 0,
    ** which here would be standard input. */
    struct stat st;
    int fd = static_cast<int>(s);
    if (s > static_cast<SOCKET>(INT32_MAX) || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        errno = ENOTSOCK;
        return SOCKET_ERROR;
    }
    return close(fd) == 0 ? 0 : SOCKET_ERROR;
}

extern "C" int kvc_wsa_ioctlsocket(SOCKET s, long cmd, unsigned long *argp)
{
    if (cmd != static_cast<long>(FIONBIO) || argp == nullptr) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    int fd = static_cast<int>(s);
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0)
        return SOCKET_ERROR;
    int want = *argp ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    /* The library asks for blocking mode before and after every receive;
    ** a socket already in the mode asked for needs no second system call. */
    if (want == fl)
        return 0;
    return fcntl(fd, F_SETFL, want) == 0 ? 0 : SOCKET_ERROR;
}

extern "C" void kvc_wsa_sleep(unsigned long ms)
{
    int saved = errno;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    errno = saved; /* a pause must not disturb the error being reported */
}

extern "C" int kvc_wsa_gai_error(int rc)
{
    switch (rc) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        return map_errno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

extern "C" int kvc_wsa_send(SOCKET s, const char *buf, int len, int flags)
{
    if (len < 0) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    /* sendto without an address is send on a connected socket; called so,
    ** the library never binds to a send() that the program defines itself
    ** (a static link would resolve its call to that one). */
    ssize_t n = ::sendto(static_cast<int>(s), static_cast<const void *>(buf), static_cast<size_t>(len),
                         flags | MSG_NOSIGNAL, nullptr, 0);
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}
