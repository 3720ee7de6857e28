/*
** flagpeer_edge.cpp: flag files, the wait for the peer's turn, and the
** start-up and exchange of each pair.
**
** The peer rewrites its flag files in place, as the EDGE convention has it;
** the solver is expected to do the same or to replace them whole.  A flag
** file is only trusted when both header lines are exactly right, so a file
** caught half-written shows up as a malformed one rather than as a value.
*/
#include "flagpeer_edge.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flagpeer_edge_int.h"

volatile std::sig_atomic_t keep_going = 1;
int sleeptime = 1;
kvsleep_t kvt = kvsleep_init(1);
int verbose = 0;

static const char flag_line1[] = "UPDATE,N,0,0,1\n";
static const char flag_line2[] = "FLAG,I,1,1,0\n";

const char *cmd2str(int cmd)
{
    switch (cmd) {
    case 0: return "EDGE is initializing; Korvo waits";
    case 1: return "EDGE is busy; Korvo waits";
    case 2: return "EDGE waits (is ready to read kinematics); Korvo iterates";
    case 3: return "EDGE is computing; Korvo waits before reading forces";
    case 4: return "EDGE converged; Korvo advances one step";
    case 5: return "EDGE wants to end simulation";
    default: return "unknown";
    }
}

/* Reads one header line of flag file name from f and compares it with
** want.  Returns 0 when it matches; otherwise reports what was there and
** returns -1. */
static int check_header(std::FILE *f, const char *name, const char *want)
{
    char buf[512];
    /* The expected line without its line end, for the messages. */
    int wlen = static_cast<int>(std::strlen(want)) - 1;
    if (!std::fgets(buf, sizeof buf, f)) {
        std::fprintf(stderr, FLAGPEER_NAME ": expecting \"%.*s\", got nothing from file \"%s\"\n", wlen, want,
                     name);
        return -1;
    }
    if (std::strcmp(buf, want) == 0)
        return 0;
    /* Only a line end is dropped: a last line cut short keeps all it has. */
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n')
        buf[len - 1] = '\0';
    std::fprintf(stderr, FLAGPEER_NAME ": expecting \"%.*s\", got \"%s\" from file \"%s\"\n", wlen, want, buf,
                 name);
    return -1;
}

int check_flag(const char *flag, int sleep_s)
{
    for (;;) {
        errno = 0;
        std::FILE *f = std::fopen(flag, "r");
        if (!f) {
            int e = errno;
            if (e == ENOENT) {
                std::fprintf(stderr, FLAGPEER_NAME ": file \"%s\" missing\n", flag);
                return 1;
            }
            /* It is there but will not open: polling it would never end. */
            std::fprintf(stderr, FLAGPEER_NAME ": unable to open flag file \"%s\" for reading (%d: %s)\n", flag, e,
                         std::strerror(e));
            return -1;
        }
        if (check_header(f, flag, flag_line1) != 0 || check_header(f, flag, flag_line2) != 0) {
            std::fclose(f);
            return -1;
        }
        int c = std::fgetc(f);
        std::fclose(f);
        if (c != EOF) {
            std::fprintf(stderr, FLAGPEER_NAME ": got %c (%s) from file \"%s\"\n", c, cmd2str(c - '0'), flag);
            if (c == '0' || c == '1' || c == '3')
                return 0;
            if (c == '5')
                return 1;
        }
        if (sleep_s != 0) {
            std::fprintf(stderr, FLAGPEER_NAME ": sleeping %d s\n", sleep_s);
            kvsleep(&kvt);
        }
    }
}

int write_flag(const char *flag, int cmd)
{
    errno = 0;
    std::FILE *f = std::fopen(flag, "w");
    if (!f) {
        int e = errno;
        std::fprintf(stderr, "unable to open flag file \"%s\" for writing (%d: %s)\n", flag, e, std::strerror(e));
        return -1;
    }
    std::fputs(flag_line1, f);
    std::fputs(flag_line2, f);
    std::fprintf(f, "%d", cmd);
    return close_written(f, "flag", flag);
}

int put_flag(const char *flag, int cmd)
{
    if (write_flag(flag, cmd) != 0)
        std::exit(1);
    return 0;
}

/* Start-up step 1 of every pair: a missing flag file gives the peer the
** first turn; any other failure to open it is fatal. */
static void start_flag(const char *flag, const char *kind)
{
    errno = 0;
    std::FILE *f = std::fopen(flag, "r");
    if (f) {
        std::fclose(f);
        return;
    }
    int e = errno;
    if (e == ENOENT) {
        put_flag(flag, 0);
        return;
    }
    std::fprintf(stderr, "unable to open %s flag file \"%s\" (%d: %s)\n", kind, flag, e, std::strerror(e));
    std::exit(1);
}

void do_rigid0(const char *rflag, const char *rdata, double *fm)
{
    if (!rflag)
        return;
    start_flag(rflag, "rigid");
    for (int k = 0; k < 6; ++k)
        fm[k] = (k + 1) * 0.1;
    put_rdata(rdata, fm);
}

void do_modal0(const char *mflag, const char *mdata, int modes, double **fgp)
{
    if (!mflag)
        return;
    start_flag(mflag, "modal");
    delete[] *fgp;
    *fgp = new_reals(modes);
    for (int k = 0; k < modes; ++k)
        (*fgp)[k] = k / 10.0;
    put_mdata(mdata, modes, *fgp);
}

/* Step 1 of every exchange.  Returns true when the pair may write; false
** when the run is over, after telling the caller's loops so. */
static bool take_turn(const char *flag, int niters, int *iterp)
{
    if (check_flag(flag, sleeptime) == 0)
        return true;
    *iterp = niters;
    keep_going = 0;
    return false;
}

int do_rigid(const char *rflag, const char *rdata, int niters, int *iterp, int cmd, const double *fm)
{
    if (!rflag || !take_turn(rflag, niters, iterp))
        return 0;
    if (verbose)
        show_data(rdata, "rdata", "rigid");
    put_rdata(rdata, fm);
    put_flag(rflag, cmd);
    return 0;
}

int do_modal(const char *mflag, const char *mdata, int niters, int *iterp, int cmd, int modes, const double *fg)
{
    if (!mflag || !take_turn(mflag, niters, iterp))
        return 0;
    if (verbose)
        show_data(mdata, "mdata", "modal");
    put_mdata(mdata, modes, fg);
    put_flag(mflag, cmd);
    return 0;
}

#ifdef FLAGPEER_NODES
void do_nodal0(const char *nflag, const char *ndata, int nodes, int **ulp, double **fgp)
{
    if (!nflag)
        return;
    start_flag(nflag, "nodal");
    if (!*ulp) {
        *ulp = new_labels(nodes);
        for (int k = 0; k < nodes; ++k)
            (*ulp)[k] = k + 1;
    }
    if (!*fgp) {
        long n = 3L * nodes;
        *fgp = new_reals(n);
        for (long i = 0; i < n; ++i)
            (*fgp)[i] = 10.0 * i;
    }
    put_ndata(ndata, nodes, *ulp, *fgp);
}

int do_nodal(const char *nflag, const char *ndata, int niters, int *iterp, int cmd, int nodes, const int *ul,
             const double *fg)
{
    if (!nflag || !take_turn(nflag, niters, iterp))
        return 0;
    if (verbose)
        show_data(ndata, "ndata", "nodal");
    put_ndata(ndata, nodes, ul, fg);
    put_flag(nflag, cmd);
    return 0;
}
#endif
