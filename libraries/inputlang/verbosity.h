/*
** verbosity.h: the process-wide verbosity switches of the input language and
** its assertion reporter.
**
** Console output of the library falls into three classes, each written only
** while its switch allows it:
**   - error and warning lines, to std::cerr, while fSilent <= 1;
**   - informational output (remarks, symbol-table listings, print(), stop
**     notices), to std::cout, while fSilent <= 0;
**   - pedantic notes (registrations, deprecations), while fPedantic > 1.
** The library writes through the C++ streams std::cerr and std::cout only,
** so an embedding program (or a test) redirects it by their buffers.  Both
** switches are plain ints, 0 at start, read and written by the embedding
** program; like the rest of the library they are not locked.
*/
#ifndef KORVO_VERBOSITY_H
#define KORVO_VERBOSITY_H

#include <iostream>

extern int fSilent;   /* 0 normal; 1 no informational output; 2+ no warnings or errors either */
extern int fPedantic; /* above 1: pedantic notes too */

/* Whether each class of output is written now. */
inline bool korvo_show_errors()
{
    return fSilent <= 1;
}
inline bool korvo_show_info()
{
    return fSilent <= 0;
}
inline bool korvo_show_pedantic()
{
    return fPedantic > 1;
}

/* Writes a stream expression of its class: KORVO_CERR("x=" << x << std::endl).
** The expression is not evaluated when its class is off. */
#define KORVO_CERR(expr)         \
    do {                         \
        if (korvo_show_errors()) \
            std::cerr << expr;   \
    } while (0)
#define KORVO_COUT(expr)       \
    do {                       \
        if (korvo_show_info()) \
            std::cout << expr; \
    } while (0)
#define KORVO_PEDANTIC_COUT(expr)  \
    do {                           \
        if (korvo_show_pedantic()) \
            std::cout << expr;     \
    } while (0)

/*
** The assertion-failure reporter, with the hook signature of C runtimes that
** call __assert_func: writes "assertion " expr " failed: file " file ":" line
** ":" func and an end of line to standard error, breaks into a debugger when
** one is attached, and aborts.  Nothing in the library calls it, and the
** platforms we build for call their own hooks (__assert_fail, _assert), which
** the library leaves alone: a program that wants this report routes its own
** assertions here.
*/
extern "C" [[noreturn]] void __assert_func(const char *file, int line, const char *func, const char *expr);

#endif /* KORVO_VERBOSITY_H */
