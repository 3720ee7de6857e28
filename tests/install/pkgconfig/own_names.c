/*
** own_names.c: a C code with a SOCKET, a Sleep and a send of its own, as a
** flow solver's sources may well have, coupled through the installed kit
** (pkg-config --cflags --libs korvokit).  The kit's headers must not clash
** with them, and the library must neither define them nor call this
** code's send or Sleep in place of the system's.
**
**   own_names PORT
**
** A nodal coupling of 3 nodes without orientation: every iteration sends
** twice the positions as forces, with the end of the step, and calls this
** code's own Sleep and send once.  Exit status 0 when the solver ended the
** run after at least one iteration and both own functions counted every
** iteration, else 1 after a line on standard error.
*/
#include <stdio.h>

#include <korvo/kvc.h>
#include <korvo/sock.h>
#include "pc_connect.h"

enum { NODES = 3 };

typedef int SOCKET; /* this code's own handle type */

static int ticks; /* what this code's Sleep was asked for */
static int sent;  /* calls of this code's send */

/* This code's own Sleep: it counts instead of sleeping. */
void Sleep(int n)
{
    ticks += n;
}

/* This code's own send, of a meaning of its own. */
int send(const char *what)
{
    (void)what;
    return ++sent;
}

/* Once per iteration: this code's own calls. */
static void own_calls(void)
{
    Sleep(1);
    send("loads");
}

static int fail(const char *what)
{
    fprintf(stderr, "own names: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    kvc_nodal_t rec;
    SOCKET iterations;
    char msg[KVC_ERRMSG_SIZE];

    if (argc != 2)
        return fail("usage: own_names PORT");
    kvc_winsock_err_string(10054, msg);
    if (pc_connect(&rec, argv[1], NODES, KVC_ROT_NONE) != 0)
        return fail("set-up failed");
    iterations = pc_run(&rec, NODES, 2.0, own_calls);
    if (iterations < 0)
        return fail("the run did not end with the solver's ABORT");
    if (ticks != iterations || sent != iterations)
        return fail("the library called this code's Sleep or send");
    printf("own names: %d iterations, %s\n", iterations, msg);
    return 0;
}
