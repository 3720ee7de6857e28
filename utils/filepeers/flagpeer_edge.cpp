/*
** flagpeer_edge.cpp: flag files, the wait for the peer's turn, and the
** start-up and exchange of each pair.
**
** The peer rewrites its flag files in place, as the EDGE convention has it;
** the solver may do the same or replace them whole.  A flag file is only
** trusted when both header lines are exactly right.  One caught between the
** solver's truncation and its writing (empty, or a leading part of the
** header and nothing wrong) is not ready yet and is polled again; only a
** line that differs from the header, or a header that stays incomplete for
** many polls, makes it malformed.
*/
#include "flagpeer_edge.h"
#include "kvexit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    case 0:
        return "EDGE is initializing; Korvo waits";
    case 1:
        return "EDGE is busy; Korvo waits";
    case 2:
        return "EDGE waits (is ready to read kinematics); Korvo iterates";
    case 3:
        return "EDGE is computing; Korvo waits before reading forces";
    case 4:
        return "EDGE converged; Korvo advances one step";
    case 5:
        return "EDGE wants to end simulation";
    default:
        return "unknown";
    }
}

/* What one header line of a flag file held. */
enum class Header {
    right,      /* exactly the expected line */
    incomplete, /* nothing, or a leading part of it: not written yet */
    wrong       /* anything else */
};

/* Reads one header line of flag file f into buf (n bytes: at most n - 1
** bytes of the line, then a zero), its length in *len, and compares it
** with want.  The length is counted, not taken from the text, so that a
** zero byte in the line makes it wrong like any other byte that differs.
** A solver that rewrites the file in place (truncate, then write) can be
** caught in between, and then the file ends early: within the line, or
** before it. */
static Header read_header(std::FILE *f, const char *want, char *buf, size_t n, size_t *len)
{
    size_t k = 0;
    int c;
    while (k + 1 < n && (c = std::fgetc(f)) != EOF) {
        buf[k++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[k] = '\0';
    *len = k;
    if (k == 0)
        return Header::incomplete;
    const size_t wlen = std::strlen(want);
    if (k == wlen && std::memcmp(buf, want, k) == 0)
        return Header::right;
    if (k < wlen && buf[k - 1] != '\n' && std::memcmp(buf, want, k) == 0 && std::feof(f))
        return Header::incomplete;
    return Header::wrong;
}

/* Reports header line buf (len bytes) of file name, which is not want:
** "got nothing" when it is empty, else the line without its line end (a
** line cut short keeps all it has), a zero byte in it shown as \0 so that
** the message shows the whole line. */
static void report_header(const char *name, const char *want, const char *buf, size_t len)
{
    /* The expected line without its line end, for the messages. */
    int wlen = static_cast<int>(std::strlen(want)) - 1;
    if (len == 0) {
        std::fprintf(stderr, FLAGPEER_NAME ": expecting \"%.*s\", got nothing from file \"%s\"\n", wlen, want, name);
        return;
    }
    if (buf[len - 1] == '\n')
        --len;
    std::string line;
    for (size_t k = 0; k < len; ++k) {
        if (buf[k] == '\0')
            line += "\\0";
        else
            line += buf[k];
    }
    std::fprintf(stderr, FLAGPEER_NAME ": expecting \"%.*s\", got \"%s\" from file \"%s\"\n", wlen, want, line.c_str(),
                 name);
}

/* The pause before polling an incomplete flag file again when the peer
** polls without pause (sleeptime 0): short, yet long enough that the
** flag_incomplete_polls give a writer about a second. */
static const kvsleep_t brief = {0, 10000000};

int poll_flag(const char *flag, int *incomplete)
{
    errno = 0;
    std::FILE *f = std::fopen(flag, "r");
    if (!f) {
        int e = errno;
        if (e == ENOENT) {
            std::fprintf(stderr, FLAGPEER_NAME ": file \"%s\" missing\n", flag);
            return flag_end;
        }
        /* It is there but will not open: polling it would never end. */
        std::fprintf(stderr, FLAGPEER_NAME ": unable to open flag file \"%s\" for reading (%d: %s)\n", flag, e,
                     std::strerror(e));
        return flag_malformed;
    }
    char buf[512];
    size_t len = 0;
    const char *want = flag_line1;
    Header h = read_header(f, want, buf, sizeof buf, &len);
    if (h == Header::right) {
        want = flag_line2;
        h = read_header(f, want, buf, sizeof buf, &len);
    }
    if (h == Header::wrong || (h == Header::incomplete && ++*incomplete >= flag_incomplete_polls)) {
        std::fclose(f);
        report_header(flag, want, buf, len);
        return flag_malformed;
    }
    if (h == Header::incomplete) {
        std::fclose(f);
        return flag_incomplete;
    }
    *incomplete = 0;
    int c = std::fgetc(f);
    std::fclose(f);
    if (c != EOF) {
        std::fprintf(stderr, FLAGPEER_NAME ": got %c (%s) from file \"%s\"\n", c, cmd2str(c - '0'), flag);
        if (c == '0' || c == '1' || c == '3')
            return flag_turn;
        if (c == '5')
            return flag_end;
    }
    return flag_not_yet;
}

int check_flag(const char *flag, int sleep_s)
{
    int incomplete = 0; /* polls in a row that found the header incomplete */
    for (;;) {
        int seen = poll_flag(flag, &incomplete);
        if (seen == flag_turn || seen == flag_end || seen == flag_malformed)
            return seen;
        if (sleep_s != 0) {
            std::fprintf(stderr, FLAGPEER_NAME ": sleeping %d s\n", sleep_s);
            kvsleep(&kvt);
        } else if (seen == flag_incomplete) {
            kvsleep(&brief);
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
        fail_run();
    return 0;
}

/* The flag files of the run: rigid body, modal, nodal (null when unused). */
static const char *run_flags[3] = {nullptr, nullptr, nullptr};

void set_run_flags(const char *rflag, const char *mflag, const char *nflag)
{
    run_flags[0] = rflag;
    run_flags[1] = mflag;
    run_flags[2] = nflag;
}

int end_flags(void)
{
    int status = 0;
    for (const char *flag : run_flags)
        if (flag && write_flag(flag, 5) != 0)
            status = 1;
    return status;
}

void fail_run(void)
{
    end_flags();
    kv_exit(1);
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
    fail_run();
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
    delete[] * fgp;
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
