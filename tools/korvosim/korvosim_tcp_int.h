/*
** korvosim_tcp_int.h: what the modules of the TCP server share; not part
** of its interface.
*/
#ifndef KORVOSIM_TCP_INT_H
#define KORVOSIM_TCP_INT_H

#include <cstdint>
#include <string>

#include "wsa.h"

namespace korvosim {

/* One line "korvosim: <text>" on standard error, flushed. */
void tcp_say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Writes the status line text on standard error: in place (a carriage
** return first, the rest of the line cleared, no line end unless last)
** or as a line of its own.  A tcp_say() after an open in-place line ends
** it first, so that messages never run into it. */
void tcp_status(const char *text, bool in_place, bool last);
/* Ends an open in-place status line. */
void tcp_status_close();

/* The layout a negotiation flag word and count describe, in words
** ("nodal, 2 nodes, reference node (orientation mat), labels, ..."). */
std::string tcp_describe(uint32_t flags, uint32_t count);

/* Looks at the next n bytes of s without taking them, waiting until all n
** are there.  Returns n, fewer when the peer closed first (0: nothing came),
** or -1 on failure (a receive time-out included). */
int tcp_peek(SOCKET s, char *buf, int n);

/* Connections the listening socket holds before they are taken: enough
** for a real peer to get in beside strangers that knock meanwhile. */
const int listen_backlog = 16;

/* Whether a socket error code means that a receive time-out expired. */
inline bool tcp_timed_out(int err)
{
    return err == WSAEWOULDBLOCK || err == WSAETIMEDOUT;
}

} // namespace korvosim

#endif
