/*
** filepeer_modes.cpp: the modal file peer.
**
** It plays the external code of a modal co-simulation through two plain
** text files: the solver writes the kinematics (optionally a reference
** node, then each mode's coordinate and rate) into the input file; the peer
** waits for it, prints it, deletes it and answers with the loads in the
** output file, written under a temporary name and then renamed so that the
** solver never reads it half-written.
**
** A rename onto the output name fails on some platforms while the solver
** has not yet taken the previous output.  The loads are not given up then:
** the failure is reported once and the rename retried every second, until
** it succeeds or an interrupt ends the run.
*/
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <memory>
#include <new>

#include "kvsleep.h"
#include "kvstdio.h"

#define MSG "rivedode: "

/* Cleared by the first interrupt; the run ends at the end of the step, or
** at once while the peer waits for a file. */
static volatile std::sig_atomic_t keep_going = 1;

/* The interrupt handler: the default action it restores lets a second
** interrupt end the process at once. */
static void sh(int sig)
{
    keep_going = 0;
    std::signal(sig, SIG_DFL);
}

/* Prints the usage text on standard error and ends the process with
** status 1. */
[[noreturn]] static void usage()
{
    std::fputs("usage: dorudodevi [options]\n"
               "\t-c [random:]<c>\t\tnumber of iterations\n"
               "\t-H <url>\tURL (file://path)\n"
               "\t-M <modes>\tmodes number\n"
               "\t-r\t\tuse reference node data\n"
               "\t-s <sleeptime>\t\tsleep time between tries\n"
               "\t-v\t\tverbose\n"
               "\t-x\t\tdata_and_next\n",
               stderr);
    std::exit(1);
}

/* Parses all of s as a decimal int; false for anything else. */
static bool whole_int(const char *s, int *v)
{
    char *end = nullptr;
    errno = 0;
    long x = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || x < INT_MIN || x > INT_MAX)
        return false;
    *v = static_cast<int>(x);
    return true;
}

/* Reads n doubles from f into v, counting them in *seen; false when any
** of them is not there. */
static bool read_reals(std::FILE *f, double *v, int n, long long *seen)
{
    for (int k = 0; k < n; ++k) {
        if (std::fscanf(f, "%lf", &v[k]) != 1)
            return false;
        ++*seen;
    }
    return true;
}

/* An input file that ends early, or holds text that is no number, is a
** broken exchange, not an orderly end: it is reported (with the text in
** place of number seen + 1 of the expected ones), and left in place for the
** user to look at.  Closes f; returns the exit status. */
static int bad_input(std::FILE *f, const std::string &in, long long expected, long long seen)
{
    char word[64];
    if (std::fscanf(f, "%63s", word) == 1)
        std::fprintf(stderr, MSG "input file \"%s\" holds \"%s\" where number %lld of the %lld expected should be\n",
                     in.c_str(), word, seen + 1, expected);
    else
        std::fprintf(stderr, MSG "input file \"%s\" holds fewer than the %lld numbers expected\n", in.c_str(),
                     expected);
    std::fclose(f);
    return 1;
}

/* Prints the reference node's kinematics: position, the orientation matrix
** three values a line in the order read, velocity, angular velocity. */
static void print_refnode(const double *r)
{
    std::printf("x={%+16.8e,%+16.8e,%+16.8e}\n", r[0], r[1], r[2]);
    std::printf("R={{%+16.8e,%+16.8e,%+16.8e};\n", r[3], r[4], r[5]);
    std::printf("   {%+16.8e,%+16.8e,%+16.8e};\n", r[6], r[7], r[8]);
    std::printf("   {%+16.8e,%+16.8e,%+16.8e}};\n", r[9], r[10], r[11]);
    std::printf("v={%+16.8e,%+16.8e,%+16.8e}\n", r[12], r[13], r[14]);
    std::printf("w={%+16.8e,%+16.8e,%+16.8e}\n", r[15], r[16], r[17]);
}

/* Writes the loads into file name: the reference node's force and moment
** when refnode is set, then one line per mode.  Returns false (after
** reporting why) when the file cannot be written. */
static bool write_loads(const std::string &name, bool refnode, int modes, const double *f)
{
    errno = 0;
    std::FILE *out = std::fopen(name.c_str(), "w");
    if (!out) {
        int e = errno;
        std::fprintf(stderr, MSG "unable to open output file \"%s\" (%d: %s)\n", name.c_str(), e, std::strerror(e));
        return false;
    }
    if (refnode) {
        const double fr[6] = {1, 2, 3, 4, 5, 6};
        std::fprintf(out, "%g %g %g\n", fr[0], fr[1], fr[2]);
        std::fprintf(out, "%g %g %g\n", fr[3], fr[4], fr[5]);
    }
    for (int m = 0; m < modes; ++m)
        std::fprintf(out, "%g\n", f[m]);
    bool bad = std::ferror(out) != 0;
    int e = errno;
    if (std::fclose(out) != 0 && !bad) {
        bad = true;
        e = errno;
    }
    if (bad)
        std::fprintf(stderr, MSG "unable to write output file \"%s\" (%d: %s)\n", name.c_str(), e, std::strerror(e));
    return !bad;
}

/* Outcome of a wait that an interrupt may cut short. */
enum class Waited { done, interrupted };

/* Renames tmp to out, retrying every second while it fails; the first
** failure is reported with the system's reason. */
static Waited rename_output(const std::string &tmp, const std::string &out)
{
    const kvsleep_t second = kvsleep_init(1);
    bool reported = false;
    while (std::rename(tmp.c_str(), out.c_str()) != 0) {
        if (!reported) {
            int e = errno;
            std::fprintf(stderr, MSG "unable to rename \"%s\" to \"%s\" (%d: %s)\n", tmp.c_str(), out.c_str(), e,
                         std::strerror(e));
            reported = true;
        }
        if (keep_going == 0)
            return Waited::interrupted;
        kvsleep(&second);
    }
    return Waited::done;
}

/* The peer, from its command line to the end of the run; returns the exit
** status. */
static int run_peer(int argc, char **argv)
{
    int iters = 1, iters_random = 0, modes = 0, refnode = 0;
    kvsleep_t sleeptime = kvsleep_init(1);
    std::string in, out;

    int opt;
    while ((opt = getopt(argc, argv, "c:i:M:o:rs:vx")) != -1) {
        switch (opt) {
        case 'c': {
            bool random = strncasecmp(optarg, "random:", 7) == 0;
            if (!whole_int(optarg + (random ? 7 : 0), &iters) || iters <= 0) {
                std::fprintf(stderr, MSG "invalid iterations %s\n", optarg);
                usage();
            }
            if (random)
                iters_random = 1;
            else
                std::printf("iterations: %d\n", iters);
            break;
        }
        case 'i':
            in = optarg;
            break;
        case 'M':
            if (!whole_int(optarg, &modes) || modes <= 0) {
                std::fprintf(stderr, MSG "invalid mode number %s\n", optarg);
                usage();
            }
            break;
        case 'o':
            out = optarg;
            break;
        case 'r':
            refnode = 1;
            break;
        case 's': {
            char *end = nullptr;
            double d = std::strtod(optarg, &end);
            if (end == optarg || *end != '\0' || kvsleep_real2sleep(d, &sleeptime) != 0) {
                std::fprintf(stderr, MSG "invalid iters %s\n", optarg);
                usage();
            }
            break;
        }
        case 'v':
        case 'x':
            break;
        default:
            usage();
        }
    }
    if (in.empty() || out.empty())
        usage();
    const std::string tmp = out + ".tmp";
    /* q, qP and f of every mode in one block; q and qP are read before they
    ** are used. */
    std::unique_ptr<double[]> block(new (std::nothrow) double[3 * static_cast<size_t>(modes) + 1]);
    if (!block) {
        std::fprintf(stderr, MSG "unable to allocate the values of %d modes\n", modes);
        return 1;
    }
    double *q = block.get(), *qp = q + modes, *f = qp + modes;
    for (int m = 0; m < modes; ++m)
        f[m] = m + 1;

    std::signal(SIGTERM, sh);
    std::signal(SIGINT, sh);

    const kvsleep_t second = kvsleep_init(1);
    const bool pause = sleeptime.tv_sec != 0 || sleeptime.tv_nsec != 0;
    /* Numbers in every input file; 64 bits, as twice the modes need. */
    const long long expected = (refnode ? 18LL : 0LL) + 2LL * modes;
    int status = 0;
    while (keep_going > 0) {
        int n = iters;
        if (iters_random) {
            n = std::rand() % iters + 1;
            std::printf("    iterations within this iter: %d\n", n);
        }
        for (int i = 0; i < n; ++i) {
            std::FILE *fin;
            while (!(fin = std::fopen(in.c_str(), "r"))) {
                if (keep_going == 0) {
                    std::printf("interrupted\n");
                    goto end;
                }
                kvsleep(&second);
            }
            long long seen = 0; /* numbers read from this input */
            if (refnode) {
                double r[18];
                if (!read_reals(fin, r, 18, &seen)) {
                    status = bad_input(fin, in, expected, seen);
                    goto end;
                }
                print_refnode(r);
            }
            for (int m = 0; m < modes; ++m) {
                double v[2];
                if (!read_reals(fin, v, 2, &seen)) {
                    status = bad_input(fin, in, expected, seen);
                    goto end;
                }
                q[m] = v[0];
                qp[m] = v[1];
                std::printf("mode #%d: %+16.8e %+16.8e\n", m, q[m], qp[m]);
            }
            std::fclose(fin);
            /* The deletion tells the solver that the input was taken; an
            ** input that stays would be answered again and again. */
            if (unlink(in.c_str()) != 0) {
                const int e = errno;
                std::fflush(stdout);
                std::fprintf(stderr, MSG "unable to delete input file \"%s\" (%d: %s)\n", in.c_str(), e,
                             std::strerror(e));
                status = 1;
                goto end;
            }
            std::fflush(stdout);

            if (pause)
                kvsleep(&sleeptime);
            if (!write_loads(tmp, refnode != 0, modes, f)) {
                status = 1;
                goto end;
            }
            if (rename_output(tmp, out) == Waited::interrupted) {
                std::printf("interrupted\n");
                goto end;
            }
        }
    }
end:
    std::fflush(stdout);
    return status;
}

int main(int argc, char **argv)
{
    if (kvstdio_guard() != 0)
        return 1;
    try {
        return run_peer(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, MSG "out of memory\n");
        return 1;
    }
}
