/*
** netpeer_common.h: what the network peers share.
**
** The nodal peer, its object-interface variant and the modal peer read
** much the same command line and run the same step loop; the pieces that
** are the same in all of them live here, once, parameterised where the
** peers differ (the program name in messages, whether options are traced,
** where the values go).  Each peer keeps its own state and its own entry
** points: this module owns no state of its own and never decides what a
** peer's set-up or listing looks like beyond what it is told.
**
** Every refusal here prints its message (if any) on standard error, then
** the usage text it was given, and ends the process with status 1.
*/
#ifndef NETPEER_COMMON_H
#define NETPEER_COMMON_H

#include <csignal>
#include <cstdint>
#include <cstdio>

struct kvc_nodal_t;

namespace netpeer_common {

/* The usage text of the nodal peers (both variants print the same). */
extern const char nodal_usage_text[];

/* Writes text on standard error and ends the process with status 1. */
[[noreturn]] void usage_exit(const char *text);

/* Prints the printf-style message on standard error, then usage_text as
** usage_exit does; does not return. */
#if defined(__GNUC__)
[[noreturn]] void refuse(const char *usage_text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
#else
[[noreturn]] void refuse(const char *usage_text, const char *fmt, ...);
#endif

/* A leading decimal integer of s, 0 when s does not begin with one; values
** beyond int are held at its limits so that they are refused or bounded
** later rather than wrapping around.  s must be a C string. */
int read_int(const char *s);

/* True when s begins with prefix, letters compared without regard to case. */
bool has_prefix_nocase(const char *s, const char *prefix);

/* True when a equals b without regard to case. */
bool equal_nocase(const char *a, const char *b);

/* Installs handler for SIGTERM and SIGINT, then flushes standard output so
** that the set-up's lines come before anything the run prints. */
void install_interrupt_handlers(void (*handler)(int));

/* Sleeps about the given whole seconds (a signal may cut it short). */
void sleep_seconds(int seconds);

/*
** Reads -H inet://host:port (prefix without regard to case): on success
** *host points into arg, which is cut at the colon, and *port is the port.
** A missing colon, a port that is not a positive decimal number of at most
** 16 bits, or any other prefix is refused with usage_text alone; the
** "local://" prefix first gets "<prog>: local sockets are not supported in
** Windows".  With trace set, each step is traced on standard output as
** "<prog>: reading H option, ...".  A port beyond 16 bits is refused: keeping
** its low bits would connect to some other port.
*/
void parse_inet_url(char *arg, const char *prog, bool trace, const char *usage_text, char **host, uint16_t *port);

/*
** The iteration count of the next time step: iters, or with iters_random
** set a count drawn from the never-seeded generator in 1..iters, which is
** then printed on standard output ("    iterations within this iter: %d").
** iters must be greater than 0.
*/
int step_iterations(int iters, int iters_random);

/*
** The command-line state the two nodal peers have in common, by reference:
** the calling module's own module-level variables, so that each module
** keeps its state while the options are read in one place.
*/
struct NodalSettings {
    int &sleeptime;         /* -s */
    int &iters;             /* -c */
    int &iters_random;      /* -c random: */
    int &nomoments;         /* -n */
    int &refnode;           /* -r */
    int &nodes;             /* -N */
    int &labels;            /* -l */
    int &accelerations;     /* -a */
    char *&host;            /* -H, points into the argument */
    uint16_t &port;         /* -H */
    double *fx;             /* -f, input file: 6 reference-node loads */
    double *&f0;            /* fx once reference-node loads are supplied */
    double *&p0;            /* -p, -i: the nodal loads, owned by the peer */
    int &inpfile;           /* -i given */
    int &outfile;           /* -o given */
    std::FILE *&inputfile;  /* -i */
    std::FILE *&outputfile; /* -o */
};

/* Where the nodal peers' command lines differ. */
struct NodalVariant {
    bool trace;                                           /* trace every option on standard output */
    void (*set_rot)(unsigned form);                       /* -R: KVC_ROT_MAT, KVC_ROT_THETA or KVC_ROT_EULER_123 */
    void (*set_timeout)(int seconds);                     /* -t: seconds, -1 for "forever" */
    void (*set_verbose)();                                /* -v */
    void (*set_data_and_next)();                          /* -x */
    const char *prog = "netpeer_nodes";                   /* the program name in messages */
    const char *usage_text = nodal_usage_text;            /* shown with every refusal */
    const char *optstring = "ac:f:H:i:lnN:o:p:rR:s:t:vx"; /* the options taken */
    /* How -i and -o open their files: std::fopen, unless a harness that
    ** runs the reader in process keeps it off the file system. */
    std::FILE *(*open_file)(const char *path, const char *mode) = std::fopen;
};

/* Doubles of the nodal loads per node: 6, or 3 with -n. */
inline int load_stride(int nomoments)
{
    return nomoments ? 3 : 6;
}

/*
** Reads the nodal peer's options (v.optstring, by default
** "ac:f:H:i:lnN:o:p:rR:s:t:vx") strictly in command-line order into s and
** through v, opening the input and output files on the way; with v.trace
** every option is traced on standard output ("opt is %d", "<v.prog>:
** reading %c option" and the -H lines).  Messages name v.prog, refusals
** show v.usage_text.
** Standard output is flushed after each option.  Every refusal ends the
** process (status 1, after the usage text; a failed allocation without it).
** argv's strings must be writable (-H cuts its argument at the colon).
*/
void parse_nodal_options(int argc, char *argv[], const NodalSettings &s, const NodalVariant &v);

/*
** Reads the input file's block of step number step into s.fx and s.p0 (the
** loads of every node, s.nodes x load_stride).  Any error prints its
** message and ends the process with status 1, leaving the coupling to the
** process end.  Requires -i (s.inputfile open, s.p0 allocated).
*/
void read_step_block(const NodalSettings &s, unsigned step);

/*
** The configured loads in single precision, for the by-reference tforce_:
** RF, RM (3 each; from -f or the input file, else 1..3 and 4..6) when the
** reference node is used; NF, NM (3 per node; from -p or the input file,
** else 1, 2, 3, ... in both) when there are nodes.  Given loads with -n
** have no moments, and NM is then left alone.
*/
void configured_loads(const NodalSettings &s, float *RF, float *RM, float *NF, float *NM);

/*
** The step loop every network peer runs: time step after time step while
** keep_going is greater than 0, each with step_iterations(iters,
** iters_random) iterations of: receive(), show(i), a flush of standard
** output (so that someone watching sees each iteration as it happens), a
** sleep of sleeptime seconds (none for 0), fill(i), send(last) with last
** set on the step's final iteration.  steps counts the completed steps from
** 0.  Returns when receive() or send() gives non-zero (the solver ended the
** run, or a transfer failed), or when keep_going has dropped by the end of
** a step: interrupts are looked at only there, so the solver always sees
** whole steps.
*/
template <typename Receive, typename Show, typename Fill, typename Send>
void run_steps(volatile std::sig_atomic_t &keep_going, int iters, int iters_random, int sleeptime, unsigned &steps,
               Receive receive, Show show, Fill fill, Send send)
{
    steps = 0;
    while (keep_going > 0) {
        const int n = step_iterations(iters, iters_random);
        for (int i = 0; i < n; i++) {
            if (receive() != 0)
                return;
            show(i);
            std::fflush(stdout);
            if (sleeptime != 0)
                sleep_seconds(sleeptime);
            fill(i);
            if (send(i == n - 1) != 0)
                return;
        }
        steps++;
    }
}

/* One node's kinematics (or the reference node's) as the nodal listings
** show them, whichever way the peer reaches its coupling. */
struct NodeKinematics {
    bool labeled;    /* labels are exchanged */
    uint32_t label;  /* the kinematics label, when labeled */
    double x[3];     /* position */
    unsigned form;   /* orientation: KVC_ROT_MAT, KVC_ROT_THETA, KVC_ROT_EULER_123, or KVC_ROT_NONE */
    double r[9];     /* the matrix column by column, or the 3 angles */
    double xp[3];    /* velocity */
    double omega[3]; /* angular velocity; set only with an orientation */
};

/* How the nodal listings reach one peer's coupling. */
struct NodalView {
    void (*ref)(NodeKinematics *out);         /* the reference node's kinematics */
    void (*node)(int k, NodeKinematics *out); /* node k's (from 0) */
    const char *ref_row_sep;                  /* between the matrix rows of the file's "R" line */
};

/*
** Shows one iteration's kinematics of a nodal peer: with -o into the output
** file ("STEP %u ITERATION %d", the reference node when s.refnode, the
** node sections when s.nodes > 0; the file is flushed), else with verbose
** as the console listing on standard output, else not at all.
*/
void show_nodal_iteration(const NodalSettings &s, const NodalView &v, bool verbose, unsigned step, int iteration);

/* The reference node's kinematics from a nodal coupling record. */
void record_ref_kinematics(const kvc_nodal_t &rec, NodeKinematics *out);

/* Node k's kinematics (k from 0) from a nodal coupling record; without
** orientation when nomoments is set. */
void record_node_kinematics(const kvc_nodal_t &rec, int k, bool nomoments, NodeKinematics *out);

/*
** Fills one iteration's loads into a nodal record laid out from s: the
** reference node's force and moment when s.refnode (from -f or the input
** file, else 1, 2, 3 and 4, 5, 6; with ref_loads clear -0.0, which adds
** nothing to a sum), and for each node k of the record its dynamics label
** (the kinematics label) and the loads of its global node g: -p or the
** input file's values of node g, else the built-in 3g+1, 3g+2, 3g+3 for
** force and moment alike.  global gives each node's global index; null
** means node k is global node k.  s.p0, when set, holds every global node.
*/
void fill_nodal_loads(const NodalSettings &s, kvc_nodal_t *rec, const uint32_t *global, bool ref_loads);

/* Reads the input file's block of this step at the step's first iteration
** while the file is not at its end (-i only; otherwise nothing). */
void next_loads_from_file(const NodalSettings &s, unsigned step, int iteration);

} // namespace netpeer_common

#endif
