/*
** flagpeer_args.h: the command line of the flag-file peers.  Both programs
** share the parser; FLAGPEER_NODES adds the nodal options (-w, -x, -X).
*/
#ifndef FLAGPEER_ARGS_H
#define FLAGPEER_ARGS_H

/* Which pair comes first in every round of exchanges. */
enum flagpeer_order {
    RM = 0, /* rigid body, then modal, then nodal */
    MR = 1  /* modal, then nodal, then rigid body */
};

/* What the command line asked for.  Names point into argv. */
struct flagpeer_opts {
    const char *rflag = nullptr; /* rigid-body flag file, or null */
    const char *rdata = nullptr; /* rigid-body data file, or null */
    const char *mflag = nullptr; /* modal flag file, or null */
    const char *mdata = nullptr; /* modal data file, or null */
    const char *nflag = nullptr; /* nodal flag file, or null */
    const char *ndata = nullptr; /* nodal data file, or null */
    int iters = 1;               /* iterations per step, or bound of the draw */
    int iters_random = 0;        /* draw the count of every step */
    int modes = 5;               /* number of modes */
    int nodes = 0;               /* number of nodes */
    int *ul = nullptr;           /* node labels from -X (delete[]), or null */
    int nlabels = 0;             /* labels in ul */
    double *fg = nullptr;        /* nodal loads from -w (delete[]), or null */
    flagpeer_order order = RM;   /* processing order */
};

/* Parses the options into *o and sets the module's sleeptime, kvt and
** verbose.  Every refusal prints its message and the usage text on
** standard error and ends the process with status 1; on return the pairs
** are complete and at least one is given. */
void flagpeer_parse(int argc, char **argv, flagpeer_opts *o);

#endif
