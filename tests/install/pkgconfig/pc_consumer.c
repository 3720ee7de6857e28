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

#include <korvo/kvc.h>
#include "pc_connect.h"

enum { NODES = 2 };

static int fail(const char *what)
{
    fprintf(stderr, "pc consumer: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    kvc_nodal_t rec;
    int iterations;

    if (argc != 2)
        return fail("usage: pc_consumer PORT");
    if (pc_connect(&rec, argv[1], NODES, KVC_ROT_MAT) != 0)
        return fail("set-up failed");
    iterations = pc_run(&rec, NODES, -1.0, NULL);
    if (iterations < 0)
        return fail("the run did not end with the solver's ABORT");
    printf("pc consumer: %d iterations\n", iterations);
    return 0;
}
