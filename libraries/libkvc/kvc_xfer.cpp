/*
** kvc_xfer.cpp: moving whole blocks over the connection.
**
** TCP is a byte stream: a block of kinematics may arrive in several pieces,
** and a send may take only part of a large block.  Both sides compute every
** block size from the negotiated configuration, so a block is complete only
** when all of its bytes have moved; the loops below repeat the transfer
** calls until it is.  An interrupted call is simply repeated.  Only an
** error, or the peer closing before the end, stops a loop early; the caller
** then reports the count that did move with its own message.
*/
#include "kvc.h"
#include "wsa.h"

/* Largest single transfer request: the socket calls take an int length. */
static const unsigned long max_chunk = 1UL << 30;

extern "C" long long kvc_recv_all(kvc_t *kvc, void *buf, unsigned long size)
{
    char *p = static_cast<char *>(buf);
    unsigned long done = 0;
    while (done < size) {
        unsigned long want = size - done < max_chunk ? size - done : max_chunk;
        int n = recv(kvc->sock, p + done, static_cast<int>(want), kvc->recv_flags);
        if (n < 0) {
            if (WSAGetLastError() == WSAEINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break; /* the peer closed before the block was complete */
        done += static_cast<unsigned long>(n);
    }
    return static_cast<long long>(done);
}

extern "C" long long kvc_send_all(kvc_t *kvc, const void *buf, unsigned long size)
{
    const char *p = static_cast<const char *>(buf);
    unsigned long done = 0;
    while (done < size) {
        unsigned long want = size - done < max_chunk ? size - done : max_chunk;
        int n = send(kvc->sock, p + done, static_cast<int>(want), kvc->send_flags);
        if (n < 0) {
            if (WSAGetLastError() == WSAEINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    return static_cast<long long>(done);
}
