/*
** kvc_keepalive.cpp: noticing a solver host that has vanished.
**
** A receive waits for the solver without a time-out, as long as the solver
** computes.  That is right while the solver is alive, but when its machine
** loses power or its link is cut, no FIN and no RST ever comes and the
** receive would wait forever, holding the external code's allocation.  TCP
** keep-alive tells the two apart without bounding the solver's time: after
** `idle` seconds without traffic the system sends a probe every `interval`
** seconds, which a live host answers at the TCP level however busy the
** solver is; after `count` unanswered probes the connection fails and the
** waiting receive returns the usual error (WSAETIMEDOUT).  Loads sent and
** never acknowledged are bounded the same way (TCP_USER_TIMEOUT), so that a
** host that vanishes while it owes an acknowledgement ends the run as
** quickly.
**
** On Windows the probes are set with SIO_KEEPALIVE_VALS (time and interval;
** the count is the system's own, 10 since Vista, which the default count
** below equals); TCP_KEEPCNT is set as well where the headers have it.
*/
#include "kvc.h"
#include "sock.h"
#include "wsa.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <mstcpip.h>
#endif

namespace {

/* One minute in all: 20 s of silence, then 10 probes 4 s apart. */
const int default_idle = 20;
const int default_interval = 4;
const int default_count = 10;

/* The probe settings a call ends up with. */
struct Probes {
    int idle;       /* seconds of silence before the first probe */
    int interval;   /* seconds between probes */
    int count;      /* unanswered probes that end the connection */
};

/* The defaults, or KORVO_KEEPALIVE="idle,interval,count" (three positive
** integers) when the environment holds it: the test suite's way to shorten
** the wait for a peer it starts.  Anything else there is ignored. */
Probes default_probes()
{
    Probes p = {default_idle, default_interval, default_count};
    const char *env = std::getenv("KORVO_KEEPALIVE");
    if (env != nullptr) {
        int i = 0, n = 0, c = 0;
        char tail = 0;
        if (std::sscanf(env, "%d,%d,%d%c", &i, &n, &c, &tail) == 3 && i > 0 && n > 0 && c > 0)
            p = {i, n, c};
    }
    return p;
}

/* Prints the one failure line for option what; -1. */
int failed(const char *what)
{
    int err = WSAGetLastError();
    char msg[KVC_ERRMSG_SIZE];
    winsock_err_string(err, msg);
    std::fprintf(stderr, "keep-alive setting %s failed (%ld: %s)\n", what, static_cast<long>(err), msg);
    return -1;
}

#if !defined(_WIN32) || defined(TCP_KEEPCNT)
int set_int(SOCKET s, int level, int name, int value)
{
    return setsockopt(s, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}
#endif

} // namespace

extern "C" int kvc_keepalive(kvc_t *kvc, int idle, int interval, int count)
{
    if (!(kvc->sock_flags & KVC_SF_VALID)) {
        std::fprintf(stderr, "socket is not valid\n");
        return -1;
    }
    const Probes d = default_probes();
    const Probes p = {idle > 0 ? idle : d.idle, interval > 0 ? interval : d.interval, count > 0 ? count : d.count};
    /* The whole wait in milliseconds, held where the options can take it. */
    long long total_ms = (static_cast<long long>(p.idle) + static_cast<long long>(p.interval) * p.count) * 1000;
    if (total_ms > 0x7fffffffLL)
        total_ms = 0x7fffffffLL;

#ifdef _WIN32
    struct tcp_keepalive ka;
    ka.onoff = 1;
    ka.keepalivetime = static_cast<u_long>(p.idle > 2147483 ? 2147483647UL : p.idle * 1000UL);
    ka.keepaliveinterval = static_cast<u_long>(p.interval > 2147483 ? 2147483647UL : p.interval * 1000UL);
    DWORD returned = 0;
    if (WSAIoctl(kvc->sock, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &returned, nullptr, nullptr) != 0)
        return failed("SIO_KEEPALIVE_VALS");
#ifdef TCP_KEEPCNT
    /* Windows 10 1703 and later; older systems keep their own count. */
    (void)set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPCNT, p.count);
#endif
    (void)total_ms;
#else
    if (set_int(kvc->sock, SOL_SOCKET, SO_KEEPALIVE, 1) != 0)
        return failed("SO_KEEPALIVE");
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPIDLE, p.idle) != 0)
        return failed("TCP_KEEPIDLE");
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPINTVL, p.interval) != 0)
        return failed("TCP_KEEPINTVL");
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPCNT, p.count) != 0)
        return failed("TCP_KEEPCNT");
#ifdef TCP_USER_TIMEOUT
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(total_ms)) != 0)
        return failed("TCP_USER_TIMEOUT");
#else
    (void)total_ms;
#endif
#endif
    return 0;
}
