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
void parse_inet_url(char *arg, const char *prog, bool trace, const char *usage_text, char **host,
                    uint16_t *port);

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
    int &sleeptime;          /* -s */
    int &iters;              /* -c */
    int &iters_random;       /* -c random: */
    int &nomoments;          /* -n */
    int &refnode;            /* -r */
    int &nodes;              /* -N */
    int &labels;             /* -l */
    int &accelerations;      /* -a */
    char *&host;             /* -H, points into the argument */
    uint16_t &port;          /* -H */
    double *fx;              /* -f, input file: 6 reference-node loads */
    double *&f0;             /* fx once reference-node loads are supplied */
    double *&p0;             /* -p, -i: the nodal loads, owned by the peer */
    int &inpfile;            /* -i given */
    int &outfile;            /* -o given */
    std::FILE *&inputfile;   /* -i */
    std::FILE *&outputfile;  /* -o */
};

/* Where the nodal peers' command lines differ. */
struct NodalVariant {
    bool trace;                       /* trace every option on standard output */
    void (*set_rot)(unsigned form);   /* -R: KVC_ROT_MAT, KVC_ROT_THETA or KVC_ROT_EULER_123 */
    void (*set_timeout)(int seconds); /* -t: seconds, -1 for "forever" */
    void (*set_verbose)();            /* -v */
    void (*set_data_and_next)();      /* -x */
};

/* Doubles of the nodal loads per node: 6, or 3 with -n. */
inline int load_stride(int nomoments) { return nomoments ? 3 : 6; }

/*
** Reads the nodal peer's options "ac:f:H:i:lnN:o:p:rR:s:t:vx" strictly in
** command-line order into s and through v, opening the input and output
** files on the way; with v.trace every option is traced on standard output
** ("opt is %d", "netpeer_nodes: reading %c option" and the -H lines).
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

} // namespace netpeer_common

#endif
