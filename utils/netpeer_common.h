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

} // namespace netpeer_common

#endif
