/*
** netpeer_nodes_ftn_main.cpp: the entry of the by-reference driver
** programs.
**
** main sets up the coupling exactly as netpeer_nodes does (test_init:
** command line, connection, negotiation) and then hands over to the
** Fortran driver mainf, which works the coupling through the by-reference
** entry points instead of the peer's own loop.  The same file serves both
** driver programs: the plain peer module and its object-interface variant
** offer the same C entry points.
*/
#include <cstdint>
#include <cstdio>

#include "kvstdio.h"

extern "C" {
/* The peer module's set-up; returns only on success (else exit status 1). */
void test_init(int argc, char *argv[]);
/* The Fortran driver; ends the program itself and does not return. */
void mainf_(int32_t *rc);
}

int main(int argc, char *argv[])
{
    int32_t rc = 0;
    if (kvstdio_guard() != 0)
        return 1;
    /* The driver writes through the Fortran run-time's own buffers and
    ** flushes them after each iteration's lines; the library's lines go out
    ** line by line, so that both keep their order in a file or a pipe. */
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    test_init(argc, argv);
    std::fflush(stdout);
    mainf_(&rc);
    return rc;
}
