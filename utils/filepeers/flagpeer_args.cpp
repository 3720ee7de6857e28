/*
** flagpeer_args.cpp: option parsing of the flag-file peers.
**
** Numbers must be whole decimal numbers: a count or a sleep time that only
** starts with digits ("0.5", "3x") is refused with the option's message
** rather than read as its leading part, since a peer that polls without
** pause or iterates a different number of times than asked gives no sign
** of it.  The node count of -X is the exception: text after the count other
** than a colon is ignored, as users of the option expect.
*/
#include "flagpeer_args.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "flagpeer_edge.h"
#include "kvexit.h"

#define MSG FLAGPEER_NAME ": "

/* Prints the usage text on standard error and ends the process with
** status 1. */
[[noreturn]] static void usage()
{
    std::fputs("usage: " FLAGPEER_NAME " [options]\n"
               "\t-c [random:]<c>\t\tnumber of iterations\n"
               "\t-m [flag|data]=<file>\tmodal file names (set both)\n"
               "\t-M <modes>\t\tmodes number\n"
               "\t-n\t\t\tuse \"rename\" when writing flag files\n"
               "\t-o {rm|mr}\tprocess rigid,modal (rm) or modal,rigid (mr)\n"
               "\t-r [flag|data]=<file>\trigid-body file names (set both)\n"
               "\t-s <sleeptime>\t\tsleep time between tries\n"
               "\t-v\t\t\tverbose\n"
#ifdef FLAGPEER_NODES
               "\t-w f[x,fy,fz[,fx2,fy2,fz2,...]]\n"
               "\t-x [flag|data]=<file>\tnodal file names (set both)\n"
               "\t-X <nodes>[:<label>[,<label>]]\t\tnodes number (labels)\n"
#endif
               ,
               stderr);
    kv_exit(1);
}

#if defined(__GNUC__)
#define FLAGPEER_PRINTF __attribute__((format(printf, 1, 2)))
#else
#define FLAGPEER_PRINTF
#endif

/* Prints a refusal (printf format and arguments) and the usage text. */
[[noreturn]] static void refuse(const char *fmt, ...) FLAGPEER_PRINTF;
static void refuse(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    usage();
}

/* Parses all of s as a decimal int.  Returns false for anything else. */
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

/* "flag=<name>" or "data=<name>" (prefixes in any case) into *flag or
** *data; false for any other prefix. */
static bool file_name(const char *arg, const char **flag, const char **data)
{
    if (strncasecmp(arg, "flag=", 5) == 0)
        *flag = arg + 5;
    else if (strncasecmp(arg, "data=", 5) == 0)
        *data = arg + 5;
    else
        return false;
    return true;
}

#ifdef FLAGPEER_NODES
/* -X <nodes>[:<label>,...]: the count, and the labels when a colon follows
** it.  Without labels, those of an earlier -X stay in force while they
** cover the new count (-X 3:7,8,9 -X 2 keeps 7 8); a larger count than
** they cover drops them for the built-in 1 ... n. */
static void parse_nodes(const char *arg, flagpeer_opts *o)
{
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(arg, &end, 10);
    /* Three load components per node must still be countable. */
    if (end == arg || n <= 0 || errno == ERANGE || n > INT_MAX / 3)
        refuse(MSG "invalid node number %s\n", arg);
    o->nodes = static_cast<int>(n);
    if (*end != ':') {
        if (o->ul && n > o->nlabels) {
            delete[] o->ul;
            o->ul = nullptr;
            o->nlabels = 0;
        }
        return;
    }
    /* The new labels are made before the old ones go, so that the options
    ** never hold a freed array, not even when the allocation fails. */
    int *ul = new_labels(n);
    delete[] o->ul;
    o->ul = ul;
    o->nlabels = static_cast<int>(n);
    const char *p = end + 1;
    for (long k = 0; k < n; ++k) {
        char *e = nullptr;
        errno = 0;
        long v = *p ? std::strtol(p, &e, 10) : 0;
        if (!*p || e == p || errno == ERANGE || v < INT_MIN || v > INT_MAX || (*e != ',' && *e != '\0')) {
            refuse(MSG "invalid ID #%ld\n", k);
        }
        o->ul[k] = static_cast<int>(v);
        p = *e == ',' ? e + 1 : e;
    }
}

/* Reads one real at *p; false when nothing readable is there. */
static bool read_real(const char **p, double *v)
{
    char *e = nullptr;
    *v = std::strtod(*p, &e);
    if (e == *p)
        return false;
    *p = e;
    return true;
}

/* -w: one value for every component, three for every node, or three per
** node, into an array held component by component. */
static void parse_loads(const char *arg, flagpeer_opts *o)
{
    if (o->nodes == 0)
        refuse(MSG "-w needs the node number: give -X before -w\n");
    if (o->fg)
        refuse(MSG "-w already provided\n");
    long n = o->nodes;
    /* Held by the options at once, so that a refusal below leaves it with
    ** them to release. */
    double *fg = o->fg = new_reals(3 * n);
    const char *p = arg;
    double v[3];
    if (!read_real(&p, &v[0]) || (*p != ',' && *p != '\0'))
        refuse(MSG "unable to parse first value\n");
    if (*p == '\0') {
        for (long i = 0; i < 3 * n; ++i)
            fg[i] = v[0];
        return;
    }
    ++p;
    if (!read_real(&p, &v[1]) || *p != ',')
        refuse(MSG "unable to parse second value\n");
    ++p;
    if (!read_real(&p, &v[2]) || (*p != ',' && *p != '\0'))
        refuse(MSG "unable to parse third value\n");
    for (long k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            fg[c * n + k] = v[c];
    if (*p == '\0' || n == 1)
        return;
    for (long j = 3; j < 3 * n; ++j) {
        ++p; /* the comma after the previous value */
        double x;
        bool last = j == 3 * n - 1;
        if (!read_real(&p, &x) || (last ? *p != '\0' : *p != ',')) {
            refuse(MSG "unable to parse value #%ld\n", j);
        }
        fg[(j % 3) * n + j / 3] = x;
    }
}
#endif

void flagpeer_parse(int argc, char **argv, flagpeer_opts *o)
{
#ifdef FLAGPEER_NODES
    const char *optstring = "c:m:M:no:r:s:vw:x:X:";
#else
    const char *optstring = "c:m:M:no:r:s:v";
#endif
    int opt;
    while ((opt = getopt(argc, argv, optstring)) != -1) {
        switch (opt) {
        case 'c': {
            bool random = strncasecmp(optarg, "random:", 7) == 0;
            int n = 0;
            if (!whole_int(optarg + (random ? 7 : 0), &n) || n <= 0)
                refuse(MSG "invalid iters %s\n", optarg);
            o->iters = n;
            if (random)
                o->iters_random = 1;
            else
                std::fprintf(stderr, "iterations: %d\n", n);
            break;
        }
        case 'm':
            if (!file_name(optarg, &o->mflag, &o->mdata))
                refuse(MSG "unknown modal file \"%s\"\n", optarg);
            break;
        case 'M':
            if (!whole_int(optarg, &o->modes) || o->modes <= 0)
                refuse(MSG "invalid mode number %s\n", optarg);
            break;
        case 'n':
            std::fputs(MSG "'-n' meaningless\n", stderr);
            break;
        case 'o':
            if (std::strcmp(optarg, "rm") == 0)
                o->order = RM;
            else if (std::strcmp(optarg, "mr") == 0)
                o->order = MR;
            else
                refuse(MSG "invalid order \"%s\"\n", optarg);
            break;
        case 'r':
            if (!file_name(optarg, &o->rflag, &o->rdata))
                refuse(MSG "unknown rigid file \"%s\"\n", optarg);
            break;
        case 's':
            if (!whole_int(optarg, &sleeptime) || sleeptime < 0)
                refuse(MSG "invalid sleep time %s\n", optarg);
            kvt = kvsleep_init(sleeptime);
            break;
        case 'v':
            ++verbose;
            break;
#ifdef FLAGPEER_NODES
        case 'w':
            parse_loads(optarg, o);
            break;
        case 'x':
            if (!file_name(optarg, &o->nflag, &o->ndata))
                refuse(MSG "unknown nodal file \"%s\"\n", optarg);
            break;
        case 'X':
            /* The loads of -w are sized by the count in force. */
            if (o->fg)
                refuse(MSG "-X must come before -w\n");
            parse_nodes(optarg, o);
            break;
#endif
        default:
            usage();
        }
    }

    if (o->mdata && !o->mflag)
        refuse(MSG "need modal flag file along with modal data file \"%s\"\n", o->mdata);
    if (o->mflag && !o->mdata)
        refuse(MSG "need modal data file along with modal flag file \"%s\"\n", o->mflag);
#ifdef FLAGPEER_NODES
    if (o->ndata && !o->nflag)
        refuse(MSG "need nodal flag file along with nodal data file \"%s\"\n", o->ndata);
    if (o->nflag && !o->ndata)
        refuse(MSG "need nodal data file along with nodal flag file \"%s\"\n", o->nflag);
    if (o->mflag && o->nflag)
        refuse(MSG "nodal and modal incompatible\n");
#endif
    if (o->rdata && !o->rflag)
        refuse(MSG "need rigid flag file along with rigid data file \"%s\"\n", o->rdata);
    if (o->rflag && !o->rdata)
        refuse(MSG "need rigid data file along with rigid flag file \"%s\"\n", o->rflag);
#ifdef FLAGPEER_NODES
    if (!o->rflag && !o->mflag && !o->nflag)
        refuse(MSG "need at least rigid or modal or nodal files\n");
#else
    if (!o->rflag && !o->mflag)
        refuse(MSG "need at least rigid or modal files\n");
#endif
}
