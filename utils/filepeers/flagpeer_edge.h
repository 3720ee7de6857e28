/*
** flagpeer_edge.h: the EDGE flag-file handshake and data files of the
** flag-file peers.
**
** Each coupled quantity (rigid-body loads, modal loads, nodal loads) has a
** pair of files in a directory shared with the solver: a flag file, whose
** one-digit value says whose turn it is, and a data file holding the peer's
** loads as text.  The peer waits until the flag gives it the turn (0, 1 or
** 3), rewrites the data file and hands the turn back with 2 (more
** iterations follow) or 4 (the step converged); 5 ends the run on either
** side.
**
** The same sources build both flag-file programs.  FLAGPEER_NODES selects
** the nodal-rigid-modal program; without it the nodal routines are left out
** and messages carry the rigid-and-modal program's name.
*/
#ifndef FLAGPEER_EDGE_H
#define FLAGPEER_EDGE_H

#include <csignal>

#include "kvsleep.h"

#ifdef FLAGPEER_NODES
#define FLAGPEER_NAME "flagpeer_nodes"
#else
#define FLAGPEER_NAME "flagpeer_modes"
#endif

/* The run goes on while this is greater than 0; the signal handler and an
** exchange that finds the end of the run clear it. */
extern volatile std::sig_atomic_t keep_going;
/* Seconds between two polls of a flag file (reported), and the same span
** as slept; both 1 s until the command line says otherwise. */
extern int sleeptime;
extern kvsleep_t kvt;
/* Number of -v: when non-zero each data file is shown before it is
** overwritten. */
extern int verbose;

/* The text the peer prints for flag value cmd (0 to 5), "unknown" for any
** other value. */
const char *cmd2str(int cmd);

/* Polls flag file flag until it is the peer's turn, reporting each poll on
** standard error and sleeping kvt between polls (sleep_s, the seconds
** reported, is sleeptime; no pause and no sleeping line when it is
** 0).  A file that is empty or holds a leading part of the two header lines
** is being written: it is polled again (after a brief pause even with
** sleep_s 0), and taken as malformed only when it stays so for 100 polls
** in a row.  Returns 0 for the peer's turn (0, 1 or 3), 1 for the end of
** the run (5, or the file is missing), -1 when the file is malformed or
** cannot be opened for reading although it exists. */
int check_flag(const char *flag, int sleep_s);

/* What one poll of a flag file found (check_flag's results, and the two
** outcomes after which it polls again). */
enum {
    flag_turn = 0,       /* 0, 1 or 3: the peer's turn */
    flag_end = 1,        /* 5, or the file is missing: the run is over */
    flag_malformed = -1, /* malformed, or there but not to be opened */
    flag_not_yet = 2,    /* any other value, or none: not yet */
    flag_incomplete = 3  /* empty or a leading part of the header: being written */
};
/* Polls in a row after which a flag file whose header stays incomplete is
** taken as malformed: no solver takes that long between truncating the
** file and writing it. */
const int flag_incomplete_polls = 100;
/* One poll of check_flag, without its pauses: opens flag file flag once,
** reports what it found as check_flag does, and returns one of the above.
** *incomplete counts the polls in a row that found the header incomplete
** (0 before the first); when it reaches flag_incomplete_polls the file is
** reported as malformed. */
int poll_flag(const char *flag, int *incomplete);

/* Rewrites flag file flag with value cmd.  Returns 0; when the file cannot
** be written it reports why and ends the run as fail_run does. */
int put_flag(const char *flag, int cmd);
/* The same, but a failure is reported and returned as -1 instead of ending
** the process; for the last writes of a run, which must reach every file. */
int write_flag(const char *flag, int cmd);

/* Names the flag files of the run (null for a pair not in use), which every
** end of the run tells with 5, a failed one included.  main sets them once
** the command line is read; the names must live as long as the run. */
void set_run_flags(const char *rflag, const char *mflag, const char *nflag);
/* Writes 5 into every flag file of the run, in the order rigid body, modal,
** nodal, even when one of them cannot be written (it is reported).  Returns
** 0, or 1 when a file could not be written. */
int end_flags(void);
/* Ends a failed run: the solver must not wait for a turn that never comes,
** so 5 goes into every flag file of the run first; then exit status 1.  The
** caller has reported the failure. */
[[noreturn]] void fail_run(void);

/* Data writers: each rewrites its file with the loads and returns 0; when
** the file cannot be written they report why and end the run as fail_run
** does.  fm holds 6 values, fg modes values, or 3 * nodes values held
** component by component (x of node k at k, y at nodes + k, z at
** 2 nodes + k) with ul the nodes labels. */
int put_rdata(const char *rdata, const double *fm);
int put_mdata(const char *mdata, int modes, const double *fg);

/* Start-up of a pair: creates a missing flag file with value 0 (an
** existing one is left as it is), sets the built-in loads and writes the
** first data file.  Nothing happens when the flag name is null.  A flag
** file that cannot be opened for another reason ends the run as fail_run
** does.  do_modal0 replaces *fgp (releasing any earlier array) with a
** new array of modes built-in values, owned by the caller (delete[]). */
void do_rigid0(const char *rflag, const char *rdata, double *fm);
void do_modal0(const char *mflag, const char *mdata, int modes, double **fgp);

/* One exchange of a pair: waits for the turn, shows the old data file when
** verbose, rewrites it and writes flag value cmd.  When the wait ends the
** run instead (end flag, missing or malformed flag file) it sets *iterp to
** niters and keep_going to 0 and writes nothing.  Nothing happens when the
** flag name is null.  Return 0. */
int do_rigid(const char *rflag, const char *rdata, int niters, int *iterp, int cmd, const double *fm);
int do_modal(const char *mflag, const char *mdata, int niters, int *iterp, int cmd, int modes, const double *fg);

#ifdef FLAGPEER_NODES
int put_ndata(const char *ndata, int nodes, const int *ul, const double *fg);
/* Nodal start-up: labels 1 ... nodes are created only when *ulp is null and
** the values 10 * i only when *fgp is null, so that loads given on the
** command line stay in force.  Created arrays belong to the caller
** (delete[]). */
void do_nodal0(const char *nflag, const char *ndata, int nodes, int **ulp, double **fgp);
int do_nodal(const char *nflag, const char *ndata, int niters, int *iterp, int cmd, int nodes, const int *ul,
             const double *fg);
#endif

/* Arrays of n values for loads and labels (delete[] them).  When memory
** runs out they report it and end the run as fail_run does. */
double *new_reals(long n);
int *new_labels(long n);

#endif
