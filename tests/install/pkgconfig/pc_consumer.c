/*
** pc_consumer.c: a C code coupled through an installed kit, built by a
** plain Makefile with pkg-config --cflags --libs korvokit.
**
**   pc_consumer PORT
**
** A nodal coupling of 2 nodes with orientation matrices with the solver on
** 127.0.0.1:PORT: every iteration sends the negated positions as forces and
** the angular velocities as moments, with the end of the step.  Exit status 0
** when the solver ended the run after at least one iteration, else 1 after
** a line on standard error.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvc.h"

enum { NODES = 2 };

static int fail(const char *what)
{
    fprintf(stderr, "pc consumer: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    kvc_nodal_t rec;
    unsigned i;
    int iterations = 0;

    if (argc != 2)
        return fail("usage: pc_consumer PORT");
    memset(&rec, 0, sizeof rec);
    rec.kvc.sock = INVALID_SOCKET;
    rec.kvc.timeout = 10;
    rec.kvc.data_and_next = 1; /* the loads go with the end of each step */
    if (kvc_nodal_init(&rec, 0, NODES, 0, KVC_ROT_MAT, 0) != 0 ||
        kvc_inet_init(&rec.kvc, "127.0.0.1", (unsigned short)atoi(argv[1])) != 0 ||
        kvc_nodal_negotiate_request(&rec) != 0) {
        kvc_nodal_destroy(&rec);
        return fail("set-up failed");
    }
    while (kvc_nodal_get_motion(&rec) == 0) {
        for (i = 0; i < 3 * NODES; ++i) {
            rec.n_d_f[i] = -rec.n_k_x[i];
            rec.n_d_m[i] = rec.n_k_omega[i];
        }
        if (kvc_nodal_put_forces(&rec, 1) != 0)
            break;
        ++iterations;
    }
    const int ended = rec.kvc.cmd == ES_ABORT;
    kvc_nodal_destroy(&rec);
    if (!ended || iterations == 0)
        return fail("the run did not end with the solver's ABORT");
    printf("pc consumer: %d iterations\n", iterations);
    return 0;
}
