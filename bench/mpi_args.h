/*
** mpi_args.h: the command-line values of the partitioned layer's
** benchmarks.  Every rank reads the same command line, so every rank
** refuses a bad value alike and leaves MPI; rank 0 alone says why, so the
** message shows once.
*/
#ifndef KORVO_BENCH_MPI_ARGS_H
#define KORVO_BENCH_MPI_ARGS_H

#include <mpi.h>

#include <cstdio>

namespace korvo_bench {

/* The whole decimal number text from 0 to max (no sign, no space, not
** empty) into *out; false for anything else or a null text. */
inline bool whole(const char *text, unsigned long max, unsigned long *out)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    unsigned long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + static_cast<unsigned long>(*text - '0');
        if (n > max)
            return false;
    }
    if (*text != '\0')
        return false;
    *out = n;
    return true;
}

/* Ends a refused command line: rank 0 names the option and the value,
** every rank leaves MPI; main's result, status 2. */
inline int refuse(int rank, const char *program, const char *what, const char *value)
{
    if (rank == 0)
        std::fprintf(stderr, "%s: %s, not %s%s%s\n", program, what, value ? "'" : "", value ? value : "nothing",
                     value ? "'" : "");
    MPI_Finalize();
    return 2;
}

} // namespace korvo_bench

#endif
