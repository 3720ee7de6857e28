/*
** netpeer_nodes_obj_init.cpp: configuration, command line and set-up of
** the object-variant nodal peer.
**
** The options, their order constraints, checks and messages are those of
** netpeer_nodes, but nothing is traced while they are read (only -c still
** prints its iteration count).  The set-up differs in order: the coupling
** object is laid out first, so an impossible layout is refused before any
** connection exists, and only then are the host, the connection and the
** negotiation dealt with.  -t, -v and -x are handed to the object after its
** Initialize, which would otherwise wipe them: a user who asks the peer to
** wait for the solver gets the wait.
*/
#include "netpeer_nodes_obj.h"
#include "netpeer_nodes_obj_int.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace netpeer_nodes_obj {

volatile std::sig_atomic_t keep_going = 1;
int sleeptime = 1;
int iters = 1;
int iters_random = 0;
unsigned steps = 0;
int nomoments = 0;
int refnode = 0;
int nodes = 0;
int labels = 0;
int accelerations = 0;
KVCBase::Rot rot = KVCBase::MAT;
KVCBase::Rot refnoderot = KVCBase::NONE;
char *host = nullptr;
uint16_t port = 65535;
int timeout = 0;
int verbose = 0;
int data_and_next = 0;
KVCNodal *kvc = nullptr;
double fx[6];
double *f0 = nullptr;
double *p0 = nullptr;
int inpfile = 0;
int outfile = 0;
std::FILE *inputfile = nullptr;
std::FILE *outputfile = nullptr;

void sleep_seconds(int seconds)
{
#ifdef _WIN32
    for (int s = 0; s < seconds; s++)
        Sleep(1000);
#else
    ::sleep(static_cast<unsigned>(seconds));
#endif
}

namespace {

const char usage_text[] =
    "usage: dorudodevi [options]\n"
    "\t-a\t\tuse accelerations\n"
    "\t-c [random:]<c>\tnumber of iterations\n"
    "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
    "\t-H <url>\tURL (local://path | inet://host:port)\n"
    "\t-l\t\tlabels\n"
    "\t-i <filename>\tinput file\n"
    "\t-n\t\tonly forces, no moments\n"
    "\t-N <nodes>\tnodes number\n"
    "\t-o <filename>\t output file\n"
    "\t-p {f0x,f0y,f0z,m0x,m0y,m0z,...}\tnodal forces (need -N first)\n"
    "\t-r\t\tuse reference node data\n"
    "\t-R {mat|theta|euler123}\torientation format\n"
    "\t-s <sleeptime>\tsleep time between tries\n"
    "\t-t <timeout>\thow long to wait for connection\n"
    "\t-v\t\tverbose\n"
    "\t-x\t\tdata_and_next\n";

/* A leading decimal integer of s, 0 when s does not begin with one; values
** beyond int are held at its limits rather than wrapping around. */
int read_int(const char *s)
{
    char *end;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

/* True when s begins with prefix, letters compared without regard to case. */
bool has_prefix_nocase(const char *s, const char *prefix)
{
    for (; *prefix; s++, prefix++) {
        if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

/* True when a equals b without regard to case. */
bool equal_nocase(const char *a, const char *b)
{
    return std::strlen(a) == std::strlen(b) && has_prefix_nocase(a, b);
}

/* Prints a refusal message on standard error, then the usage text; does
** not return. */
#if defined(__GNUC__)
[[noreturn]] void refuse(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#endif
[[noreturn]] void refuse(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    usage();
    std::exit(1); /* not reached: usage() ends the process */
}

/* Allocates the zero-filled nodal load array for the current node count and
** -n; a failed allocation ends the process (status 1, no usage text). */
void alloc_loads()
{
    size_t count = static_cast<size_t>(nodes) * static_cast<size_t>(load_stride());
    p0 = static_cast<double *>(std::calloc(count, sizeof(double)));
    if (p0 == nullptr) {
        std::fprintf(stderr, "netpeer_nodes: malloc for nodal force values failed\n");
        std::exit(1);
    }
}

/* -f: six comma-separated values into fx. */
void option_f(const char *arg)
{
    if (inpfile)
        refuse("netpeer_nodes: -i already provided\n");
    if (f0 != nullptr)
        refuse("netpeer_nodes: -f already provided\n");
    const char *p = arg;
    for (int i = 0; i < 6; i++) {
        char *end;
        double v = std::strtod(p, &end);
        if (end == p)
            refuse("netpeer_nodes: unable to parse %c%c\n", "fm"[i / 3], "xyz"[i % 3]);
        fx[i] = v;
        p = end;
        if (i < 5) {
            if (*p != ',')
                refuse("netpeer_nodes: unable to parse %c%c\n", "fm"[i / 3], "xyz"[i % 3]);
            p++;
        } else if (*p != '\0') {
            refuse("netpeer_nodes: extra cruft past %c%c\n", "fm"[i / 3], "xyz"[i % 3]);
        }
    }
    f0 = fx;
}

/* -p: nodes x 6 (x 3 with -n) comma-separated values into a new p0. */
void option_p(const char *arg)
{
    if (p0 != nullptr)
        refuse("netpeer_nodes: -p already provided\n");
    if (nodes <= 0)
        refuse("netpeer_nodes: -p requires -N\n");
    const int k = load_stride();
    const size_t total = static_cast<size_t>(nodes) * static_cast<size_t>(k);
    alloc_loads();
    const char *p = arg;
    for (size_t i = 0; i < total; i++) {
        const char fm = nomoments ? 'f' : "fm"[(i / 3) % 2];
        const int node = static_cast<int>(i / static_cast<size_t>(k));
        const char xyz = "xyz"[i % 3];
        char *end;
        double v = std::strtod(p, &end);
        if (end == p)
            refuse("netpeer_nodes: unable to parse %c%d%c\n", fm, node, xyz);
        p0[i] = v;
        p = end;
        if (i + 1 < total) {
            if (*p != ',')
                refuse("netpeer_nodes: unable to parse %c%d%c\n", fm, node, xyz);
            p++;
        } else if (*p != '\0') {
            refuse("netpeer_nodes: extra cruft past %c%d%c\n", fm, node, xyz);
        }
    }
}

/* -i: the input file of loads. */
void option_i(const char *arg)
{
    if (f0 != nullptr)
        refuse("netpeer_nodes: -i error -f already provided\n");
    if (p0 != nullptr)
        refuse("netpeer_nodes: -i error -p already provided\n");
    if (inputfile != nullptr)
        refuse("netpeer_nodes: -i already provided\n");
    if (arg[0] == '\0')
        refuse("netpeer_nodes: -i empty argument\n");
    inputfile = std::fopen(arg, "r");
    if (inputfile == nullptr)
        refuse("netpeer_nodes: -i unable to open input file %s\n", arg);
    if (nodes <= 0)
        refuse("netpeer_nodes: -i requires -N\n");
    f0 = fx;
    alloc_loads();
    inpfile = 1;
}

/* -o: the output file of kinematics, truncated. */
void option_o(const char *arg)
{
    if (arg[0] == '\0')
        refuse("netpeer_nodes: -o empty argument\n");
    std::FILE *f = std::fopen(arg, "w");
    if (f == nullptr)
        refuse("unable to open output file %s\n", arg);
    if (outputfile != nullptr)
        std::fclose(outputfile);
    outputfile = f;
    outfile = 1;
}

/* -H inet://host:port; cuts the argument at the colon. */
void option_H(char *arg)
{
    if (has_prefix_nocase(arg, "inet://")) {
        char *h = arg + 7;
        char *colon = std::strchr(h, ':');
        if (colon == nullptr)
            usage();
        *colon = '\0';
        char *ptr = colon + 1;
        char *end;
        errno = 0;
        long l = std::strtol(ptr, &end, 10);
        /* A port beyond 16 bits is refused: keeping its low bits would
        ** connect to some other port. */
        if (end == ptr || *end != '\0' || l <= 0 || l > 65535)
            usage();
        host = h;
        port = static_cast<uint16_t>(l);
    } else if (has_prefix_nocase(arg, "local://")) {
        refuse("netpeer_nodes: local sockets are not supported in Windows\n");
    } else {
        usage();
    }
}

/* Handles one option returned by getopt. */
void handle_option(int opt, char *arg)
{
    switch (opt) {
    case 'a':
        accelerations = 1;
        break;
    case 'c':
        if (has_prefix_nocase(arg, "random:")) {
            iters_random = 1;
            iters = read_int(arg + 7);
        } else {
            iters = read_int(arg);
            std::printf("iterations: %d\n", iters);
        }
        if (iters <= 0)
            refuse("netpeer_nodes: invalid iterations %s\n", arg);
        break;
    case 'f':
        option_f(arg);
        break;
    case 'H':
        option_H(arg);
        break;
    case 'i':
        option_i(arg);
        break;
    case 'l':
        labels = 1;
        break;
    case 'n':
        if (p0 != nullptr)
            refuse("-n must occur before -p\n");
        nomoments = 1;
        break;
    case 'N': {
        if (p0 != nullptr)
            refuse("netpeer_nodes: -N cannot follow -p\n");
        int n = read_int(arg);
        if (n <= 0)
            refuse("netpeer_nodes: invalid node number %s\n", arg);
        nodes = n;
        break;
    }
    case 'o':
        option_o(arg);
        break;
    case 'p':
        option_p(arg);
        break;
    case 'r':
        refnode = 1;
        break;
    case 'R':
        if (equal_nocase(arg, "mat"))
            rot = KVCBase::MAT;
        else if (equal_nocase(arg, "theta"))
            rot = KVCBase::THETA;
        else if (equal_nocase(arg, "euler123"))
            rot = KVCBase::EULER_123;
        else
            refuse("netpeer_nodes: unknown orientation format \"%s\"\n", arg);
        break;
    case 's': {
        int s = read_int(arg);
        if (s < 0)
            refuse("netpeer_nodes: invalid iters %s\n", arg);
        sleeptime = s;
        break;
    }
    case 't':
        timeout = equal_nocase(arg, "forever") ? -1 : read_int(arg);
        break;
    case 'v':
        verbose = 1;
        break;
    case 'x':
        data_and_next = 1;
        break;
    default: /* unknown option or missing argument */
        usage();
    }
}

} // namespace
} // namespace netpeer_nodes_obj

using namespace netpeer_nodes_obj;

void usage(void)
{
    std::fputs(usage_text, stderr);
    std::exit(1);
}

void sh(int signum)
{
    keep_going = 0;
    std::signal(signum, SIG_DFL);
}

void test_init(int argc, char *argv[])
{
    int opt;
    while ((opt = getopt(argc, argv, "ac:f:H:i:lnN:o:p:rR:s:t:vx")) != -1) {
        handle_option(opt, optarg);
        std::fflush(stdout);
    }

    if (refnode && refnoderot == KVCBase::NONE)
        refnoderot = rot;
    if (nomoments)
        rot = KVCBase::NONE;

    /* Failures from here on end the process without deleting the object:
    ** the process end releases it. */
    kvc = new KVCNodal();
    if (kvc->Initialize(refnoderot, static_cast<unsigned>(nodes), labels != 0, rot, accelerations != 0) != 0) {
        std::fprintf(stderr, "netpeer_nodes: KVCNodal::Initialize() failed\n");
        usage();
    }
    kvc->SetTimeout(timeout);
    kvc->SetVerbose(verbose != 0);
    kvc->SetDataAndNext(data_and_next != 0);
    if (host == nullptr)
        usage();
    if (kvc->Init(host, port) != 0)
        std::exit(1);
    if (kvc->Negotiate() != 0)
        std::exit(1);

    std::signal(SIGTERM, sh);
    std::signal(SIGINT, sh);
    std::fflush(stdout);
}
