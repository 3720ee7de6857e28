/*
** fuzz_receive.cpp: the coupling library's receive path on arbitrary
** solver bytes.
**
** The input's first five bytes choose the coupling, the rest is what "the
** solver" sends:
**   byte 0      bit 0 modal (else nodal), bit 1 server role of the
**               negotiation (else client), bit 2 reference node, bit 3
**               verbose, bit 4 data_and_next, bit 5 labels, bit 6
**               accelerations
**   bytes 1, 2  the orientation word of the set-up (little-endian), as it
**               comes: node and reference-node codes, valid or not
**   byte 3      the node or mode count
**   byte 4      which iterations end a step (bit i: iteration i % 8)
** The solver's bytes are written into one end of a socket pair whose
** writing side is then shut, so every receive sees them and then the end
** of the stream, never a wait.  The record is set up on the other end as
** if connected, negotiates in the role chosen, and then exchanges motion
** and loads until a receive fails; the loads it sends are drained after
** every call so that no send can block.
*/
#include "kvc.h"

#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/* More than any layout the header can ask for needs, and well inside what
** a socket pair buffers. */
const size_t max_solver_bytes = 64 * 1024;

void drain(int fd)
{
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

/* The part the nodal and modal couplings share: negotiation in the chosen
** role, then the exchange loop. */
template <typename Rec, typename Request, typename Response, typename Get, typename Put>
void exchange(Rec *rec, int solver, bool server, uint8_t last_mask, Request request, Response response, Get get,
              Put put)
{
    (void)(server ? response(rec) : request(rec));
    drain(solver);
    /* Every motion takes at least one byte of a finite input, so the loop
    ** ends at the stream's end at the latest. */
    for (unsigned i = 0; get(rec) == 0; i++) {
        (void)put(rec, (last_mask >> (i % 8)) & 1);
        drain(solver);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t mode = data[0];
    const unsigned rot = static_cast<unsigned>(data[1]) | static_cast<unsigned>(data[2]) << 8;
    const unsigned count = data[3];
    const uint8_t last_mask = data[4];
    const bool modal = mode & 1, server = mode & 2, refnode = mode & 4;
    data += 5;
    size -= 5;
    if (size > max_solver_bytes)
        size = max_solver_bytes;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    const int solver = sv[1];
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(solver, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    shutdown(solver, SHUT_WR);

    kvc_t base{};
    base.sock = static_cast<SOCKET>(sv[0]);
    base.sock_flags = KVC_SF_VALID; /* connected, and not the library's to close */
    base.verbose = (mode & 8) != 0;
    base.data_and_next = (mode & 16) != 0;
    if (modal) {
        kvc_modal_t rec;
        std::memset(&rec, 0, sizeof rec);
        rec.kvc = base;
        if (kvc_modal_init(&rec, refnode, count) == 0)
            exchange(&rec, solver, server, last_mask, kvc_modal_negotiate_request, kvc_modal_negotiate_response,
                     kvc_modal_get_motion, kvc_modal_put_forces);
        kvc_modal_destroy(&rec);
    } else {
        kvc_nodal_t rec;
        std::memset(&rec, 0, sizeof rec);
        rec.kvc = base;
        if (kvc_nodal_init(&rec, refnode, count, (mode & 32) != 0, rot, (mode & 64) != 0) == 0)
            exchange(&rec, solver, server, last_mask, kvc_nodal_negotiate_request, kvc_nodal_negotiate_response,
                     kvc_nodal_get_motion, kvc_nodal_put_forces);
        kvc_nodal_destroy(&rec);
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
