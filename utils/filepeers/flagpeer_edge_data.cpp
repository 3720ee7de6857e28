/*
** flagpeer_edge_data.cpp: the data files of the flag-file handshake, in the
** EDGE text layout the solver reads, and the copy of an old data file that
** -v shows before it is overwritten.
**
** Every writer truncates and rewrites the whole file; the solver only reads
** it after the flag file says the peer is done, so no temporary file is
** needed.  Write failures end the run (with 5 in every flag file, so that
** the solver stops too): a solver reading a short data file would take
** wrong loads without noticing.
*/
#include "flagpeer_edge.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "flagpeer_edge_int.h"

int close_written(std::FILE *f, const char *kind, const char *name)
{
    bool bad = std::ferror(f) != 0;
    int e = errno;
    if (std::fclose(f) != 0 && !bad) {
        bad = true;
        e = errno;
    }
    if (!bad)
        return 0;
    std::fprintf(stderr, "unable to write %s%s file \"%s\" (%d: %s)\n", kind,
                 std::strcmp(kind, "flag") == 0 ? "" : " data", name, e, std::strerror(e));
    return -1;
}

/* Opens data file name of the given kind for writing, or reports why not
** and ends the run (fail_run). */
static std::FILE *open_data(const char *name, const char *kind)
{
    errno = 0;
    std::FILE *f = std::fopen(name, "w");
    if (!f) {
        int e = errno;
        std::fprintf(stderr, "unable to open %s data file \"%s\" (%d: %s)\n", kind, name, e, std::strerror(e));
        fail_run();
    }
    return f;
}

/* Closes a data file; text that did not reach it ends the run
** (fail_run). */
static void close_data(std::FILE *f, const char *kind, const char *name)
{
    if (close_written(f, kind, name) != 0)
        fail_run();
}

int put_rdata(const char *rdata, const double *fm)
{
    std::FILE *f = open_data(rdata, "rigid");
    std::fputs("* rigid-body forces and moments\nbody_forces,R,1,6,0\n", f);
    for (int k = 0; k < 6; ++k)
        std::fprintf(f, "%e ", fm[k]);
    std::fputc('\n', f);
    close_data(f, "rigid", rdata);
    return 0;
}

int put_mdata(const char *mdata, int modes, const double *fg)
{
    std::FILE *f = open_data(mdata, "modal");
    std::fprintf(f, "* modal forces\nmodal_force_flow,R,%d,1,0\n", modes);
    for (int k = 0; k < modes; ++k)
        std::fprintf(f, "%e ", fg[k]);
    std::fputc('\n', f);
    close_data(f, "modal", mdata);
    return 0;
}

#ifdef FLAGPEER_NODES
/* The separator after value k of a list of n: a line break after every
** sixth value and after the last, a blank otherwise. */
static char list_sep(long k, long n)
{
    return (k == n - 1 || k % 6 == 5) ? '\n' : ' ';
}

int put_ndata(const char *ndata, int nodes, const int *ul, const double *fg)
{
    std::FILE *f = open_data(ndata, "nodal");
    std::fprintf(f, "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, %d, 0\n", nodes);
    if (nodes == 0)
        std::fputc('\n', f);
    for (long k = 0; k < nodes; ++k)
        std::fprintf(f, "%d%c", ul[k], list_sep(k, nodes));
    std::fprintf(f, "force, RF, 3, %d, 0\n", nodes);
    for (int c = 0; c < 3; ++c) {
        if (nodes == 0)
            std::fputc('\n', f);
        for (long k = 0; k < nodes; ++k)
            std::fprintf(f, "%e%c", fg[c * static_cast<long>(nodes) + k], list_sep(k, nodes));
    }
    close_data(f, "nodal", ndata);
    return 0;
}
#endif

void show_data(const char *name, const char *tag, const char *kind)
{
    errno = 0;
    std::FILE *f = std::fopen(name, "r");
    if (!f) {
        int e = errno;
        std::fprintf(stderr, "unable to open %s data file \"%s\" (%d: %s)\n", kind, name, e, std::strerror(e));
        fail_run();
    }
    /* Character by character, so that no line is too long to copy whole. */
    bool line_start = true;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (line_start)
            std::fprintf(stderr, ">> %s:", tag);
        std::fputc(c, stderr);
        line_start = c == '\n';
    }
    std::fclose(f);
}

/* Ends the process when an array cannot be had. */
static void out_of_memory(long n)
{
    std::fprintf(stderr, FLAGPEER_NAME ": unable to allocate %ld values\n", n);
    fail_run();
}

double *new_reals(long n)
{
    double *p = new (std::nothrow) double[n > 0 ? n : 1];
    if (!p)
        out_of_memory(n);
    return p;
}

int *new_labels(long n)
{
    int *p = new (std::nothrow) int[n > 0 ? n : 1];
    if (!p)
        out_of_memory(n);
    return p;
}
