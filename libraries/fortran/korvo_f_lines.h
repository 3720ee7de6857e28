/*
** korvo_f_lines.h: what the Fortran module's C side prints, and how it
** takes the library's lines; not installed.
**
** A Fortran code sees no sink and no exception: a failure is -1 and one
** line on standard error.  So every call of the module runs with the
** library's lines taken (Quiet): failure lines go to standard error as
** they come, the progress traces and the connection lines to standard
** output only when the coupling is verbose (quiet by default, as the Python
** package is), and a failure whose only line went to standard output (the
** negotiation's) still gets its text (kvc_last_error) on standard error.  The module's own
** refusals are "korvo: ..." lines on standard error.
*/
#ifndef KORVO_F_LINES_H
#define KORVO_F_LINES_H

#include "kvc.h"

#include <string>

namespace korvo_f {

#if defined(__GNUC__)
/* Prints "korvo: " and the message (with its line end) on standard error. */
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#else
void say(const char *fmt, ...);
#endif

/*
** Takes the library's lines of the calling thread while it lives (see
** above); verbose shows the traces and connection lines.  One at a time
** per thread.
*/
class Quiet {
public:
    explicit Quiet(bool verbose);
    ~Quiet();
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

    /* After a failed library call: its failure (kvc_last_error) on
    ** standard error, unless its line is already there (or on standard
    ** output, verbose). */
    void report_failure();
    /* The caller reports the failure its own way. */
    void forget();

    /* The sink's state; public for the sink function alone. */
    bool verbose_;
    std::string hidden_; /* the last line taken, when it was not printed */
};

/* Refuses a port outside 1..65535 (which the library would take modulo
** 65536) after a message naming the call; true when the port is good. */
bool port_ok(const char *call, int port);
/* Refuses a negative count (nodes, modes) after a message; true when good. */
bool count_ok(const char *call, const char *what, int n);

} // namespace korvo_f

#endif
