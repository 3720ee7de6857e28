/*
** flagpeer_main.cpp: the flag-file peers, flagpeer_nodes and flagpeer_modes.
**
** They play the flow solver EDGE against the Korvo solver through flag
** files and data files in a shared directory: after the start-up of each
** pair, every iteration of every step waits for the turn on each flag
** file, rewrites the data file with the same loads and hands the turn back
** with 2, or 4 on the last iteration of the step.  The run ends when a
** flag file says so (5), goes missing or is malformed, or at the end of the
** step in which an interrupt arrived; then 5 goes into every flag file.  A
** run that fails (a file that cannot be written) writes the 5s too, and
** ends with status 1.
*/
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "flagpeer_args.h"
#include "flagpeer_edge.h"
#include "kvstdio.h"

/* A first interrupt ends the run at the end of the step; the default
** action restored here lets a second one end the process at once. */
static void sh(int sig)
{
    keep_going = 0;
    std::signal(sig, SIG_DFL);
}

/* The start-up of every pair in use, in the processing order. */
static void start_pairs(const flagpeer_opts &o, double *fm, double **fg, int **ul)
{
    if (o.order == RM)
        do_rigid0(o.rflag, o.rdata, fm);
    do_modal0(o.mflag, o.mdata, o.modes, fg);
#ifdef FLAGPEER_NODES
    do_nodal0(o.nflag, o.ndata, o.nodes, ul, fg);
#else
    (void)ul;
#endif
    if (o.order == MR)
        do_rigid0(o.rflag, o.rdata, fm);
}

/* One exchange of every pair in use, in the processing order. */
static void exchange_pairs(const flagpeer_opts &o, int n, int *i, int cmd, const double *fm, const double *fg,
                           const int *ul)
{
    if (o.order == RM)
        do_rigid(o.rflag, o.rdata, n, i, cmd, fm);
    do_modal(o.mflag, o.mdata, n, i, cmd, o.modes, fg);
#ifdef FLAGPEER_NODES
    do_nodal(o.nflag, o.ndata, n, i, cmd, o.nodes, ul, fg);
#else
    (void)ul;
#endif
    if (o.order == MR)
        do_rigid(o.rflag, o.rdata, n, i, cmd, fm);
}

int main(int argc, char **argv)
{
    if (kvstdio_guard() != 0)
        return 1;
    flagpeer_opts o;
    flagpeer_parse(argc, argv, &o);
    set_run_flags(o.rflag, o.mflag, o.nflag);

    std::signal(SIGTERM, sh);
    std::signal(SIGINT, sh);

    double fm[6] = {0, 0, 0, 0, 0, 0};
    double *fg = o.fg;
    int *ul = o.ul;
    start_pairs(o, fm, &fg, &ul);

    int steps = 0;
    while (keep_going > 0) {
        int n = o.iters;
        if (o.iters_random) {
            n = std::rand() % o.iters + 1;
            std::fprintf(stderr, "    iterations within this iter: %d\n", n);
        }
        for (int i = 0; i < n; ++i) {
            int cmd = 2;
            if (i == n - 1) {
                cmd = 4;
#ifdef FLAGPEER_NODES
                std::fprintf(stderr, "*** step %d converged after %d iterations\n", steps, n - 1);
#endif
            }
            exchange_pairs(o, n, &i, cmd, fm, fg, ul);
        }
        ++steps;
    }

    /* Every flag file is told, even when one of them cannot be written. */
    int status = end_flags();
    delete[] fg;
    delete[] ul;
    return status;
}
