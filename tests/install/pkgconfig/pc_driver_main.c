/*
** pc_driver_main.c: the C side of a Fortran code coupled through an
** installed kit, built by a plain Makefile with pkg-config.
**
**   pc_driver PORT
**
** main sets up a nodal coupling of 3 nodes without orientation with the
** solver on 127.0.0.1:PORT and hands over to the Fortran routine drive,
** which works it through the entry points krecv and ksend (every argument
** by address, the trailing underscore of gfortran's names).  Exit status 0
** when the solver ended the run after at least one exchange, else 1 after
** a line on standard error.
*/
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <korvo/kvc.h>
#include "pc_connect.h"

enum { NODES = 3 };

static kvc_nodal_t rec; /* the coupling the entry points work */

/* The Fortran driver: exchanges until an entry point fails; steps counts
** the exchanges that went through. */
void drive_(const int32_t *nodes, int32_t *steps);

/* Receives the motion into x(3, nodes) and xp(3, nodes); rc 0, or -1 when
** the solver ended the run or the receive failed. */
void krecv_(double *x, double *xp, int32_t *rc)
{
    *rc = kvc_nodal_get_motion(&rec);
    if (*rc == 0) {
        memcpy(x, rec.n_k_x, 3 * NODES * sizeof *x);
        memcpy(xp, rec.n_k_xp, 3 * NODES * sizeof *xp);
    }
}

/* Sends the forces f(3, nodes); last nonzero ends the step; rc 0 or -1. */
void ksend_(const double *f, const int32_t *last, int32_t *rc)
{
    memcpy(rec.n_d_f, f, 3 * NODES * sizeof *f);
    *rc = kvc_nodal_put_forces(&rec, *last);
}

int main(int argc, char **argv)
{
    const int32_t nodes = NODES;
    int32_t steps = 0;

    if (argc != 2) {
        fprintf(stderr, "pc driver: usage: pc_driver PORT\n");
        return 1;
    }
    if (pc_connect(&rec, argv[1], NODES, KVC_ROT_NONE) != 0) {
        fprintf(stderr, "pc driver: set-up failed\n");
        return 1;
    }
    fflush(stdout);
    drive_(&nodes, &steps);
    const int ended = rec.kvc.cmd == ES_ABORT;
    kvc_nodal_destroy(&rec);
    if (!ended || steps == 0) {
        fprintf(stderr, "pc driver: the run did not end with the solver's ABORT\n");
        return 1;
    }
    printf("pc driver: %d exchanges\n", (int)steps);
    return 0;
}
