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
** waiting receive returns the usual error (WSAETIMEDOUT).
**
** Loads that are sent and not yet acknowledged are left to the system's own
** retransmission limit (on Linux net.ipv4.tcp_retries2, about 15 minutes):
** keep-alive sends no probe while data are outstanding, and the one option
** that would bound them sooner, TCP_USER_TIMEOUT, also ends a connection
** whose live solver merely reads late.  When the loads exceed the socket
** buffers the solver's window stays shut until it reads, and with that
** option the system gives up after its time however well the solver's host
** answers; a slow solver must never be cut off.
**
** On Windows the probes are set with SIO_KEEPALIVE_VALS (time and interval;
** the count is the system's own, 10 since Vista, which the default count
** below equals); TCP_KEEPCNT is set as well where the headers have it.
** Nothing but the arguments chooses the values: no environment variable or
** file changes them.
*/
#include "kvc.h"
#include "kvc_print.h"
#include "sock.h"
#include "wsa.h"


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
    int idle;     /* seconds of silence before the first probe */
    int interval; /* seconds between probes */
    int count;    /* unanswered probes that end the connection */
};

/* Prints the one failure line for option what; -1. */
int failed(const char *what)
{
    int err = WSAGetLastError();
    char msg[KVC_ERRMSG_SIZE];
    winsock_err_string(err, msg);
    kvc_err_code(err, "keep-alive setting %s failed (%ld: %s)\n", what, static_cast<long>(err), msg);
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
        kvc_err("socket is not valid\n");
        return -1;
    }
    const Probes p = {idle > 0 ? idle : default_idle, interval > 0 ? interval : default_interval,
                      count > 0 ? count : default_count};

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
#else
    if (set_int(kvc->sock, SOL_SOCKET, SO_KEEPALIVE, 1) != 0)
        return failed("SO_KEEPALIVE");
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPIDLE, p.idle) != 0)
        return failed("TCP_KEEPIDLE");
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPINTVL, p.interval) != 0)
        return failed("TCP_KEEPINTVL");
    if (set_int(kvc->sock, IPPROTO_TCP, TCP_KEEPCNT, p.count) != 0)
        return failed("TCP_KEEPCNT");
#endif
    return 0;
}
