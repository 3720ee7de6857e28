/*
** netpeer_modes_opts.h: the command line of the modal network peer.
**
** A module of its own so that the option reader can also be run in
** process, many times over (the fuzz target and its replay in the test
** suite); the program netpeer_modes is its only other user.  Every refusal
** prints its message (if any), then the usage text, on standard error and
** ends the process with status 1 through kv_exit.
*/
#ifndef NETPEER_MODES_OPTS_H
#define NETPEER_MODES_OPTS_H

#include <cstdint>

namespace netpeer_modes {

/* What the command line asked for. */
struct ModalOptions {
    int sleeptime = 1;                 /* seconds to sleep per iteration; 0: none */
    int iters = 1;                     /* iterations per step, or bound of the random count */
    int iters_random = 0;              /* draw each step's iteration count */
    char *host = nullptr;              /* host name, inside the -H argument */
    uint16_t port = 65535;             /* TCP port; 65535 until -H gives one */
    int refnode = 0;                   /* a reference node block is exchanged */
    unsigned modes = 0;                /* number of modes */
    double fx[6] = {0, 0, 0, 0, 0, 0}; /* reference-node force, moment */
    double *f0 = nullptr;              /* fx once -f was given */
    double *p0 = nullptr;              /* generalised forces from -p (modes values); the caller frees it */
    int verbose = 0;                   /* -v */
    int data_and_next = 0;             /* -x */
};

/*
** Reads the options "c:f:H:M:p:rs:vx" in command-line order into *o, which
** holds the defaults on entry.  Refuses a command line without -H.  Every
** refusal ends the process (status 1; a failed allocation of the -p values
** without the usage text).  argv's strings must be writable (-H cuts its
** argument at the colon).  On a refusal through a hook that unwinds, o->p0
** may hold an allocation for the caller to free.
*/
void parse_modal_options(int argc, char *argv[], ModalOptions *o);

} // namespace netpeer_modes

#endif
