/*
** netpeer_common_nodal.cpp: the command line, the input file and the
** configured loads of the two nodal peers.
**
** netpeer_nodes and its object-interface variant take the same options
** with the same checks, messages and order constraints; they differ only
** in whether options are traced and in where the orientation and the
** connection settings go, which the caller says in a NodalVariant.  The
** options are read strictly in command-line order, so the constraints
** between them (-N before -p, -n before -p, -i against -f and -p) are
** constraints on their positions.  Both variants print "netpeer_nodes: ".
*/
#include "netpeer_common.h"

#include <cstdlib>
#include <unistd.h>

#include "kvc.h"

namespace netpeer_common {
namespace {

/* The usage text and status 1; does not return. */
[[noreturn]] void nusage() { usage_exit(nodal_usage_text); }

/* Allocates the zero-filled nodal load array for the current node count and
** -n; a failed allocation ends the process (status 1, no usage text). */
void alloc_loads(const NodalSettings &s)
{
    size_t count = static_cast<size_t>(s.nodes) * static_cast<size_t>(load_stride(s.nomoments));
    s.p0 = static_cast<double *>(std::calloc(count, sizeof(double)));
    if (s.p0 == nullptr) {
        std::fprintf(stderr, "netpeer_nodes: malloc for nodal force values failed\n");
        std::exit(1);
    }
}

/* -f: six comma-separated values into fx. */
void option_f(const NodalSettings &s, const char *arg)
{
    if (s.inpfile)
        refuse(nodal_usage_text, "netpeer_nodes: -i already provided\n");
    if (s.f0 != nullptr)
        refuse(nodal_usage_text, "netpeer_nodes: -f already provided\n");
    const char *p = arg;
    for (int i = 0; i < 6; i++) {
        char *end;
        double v = std::strtod(p, &end);
        if (end == p)
            refuse(nodal_usage_text, "netpeer_nodes: unable to parse %c%c\n", "fm"[i / 3], "xyz"[i % 3]);
        s.fx[i] = v;
        p = end;
        if (i < 5) {
            if (*p != ',')
                refuse(nodal_usage_text, "netpeer_nodes: unable to parse %c%c\n", "fm"[i / 3], "xyz"[i % 3]);
            p++;
        } else if (*p != '\0') {
            refuse(nodal_usage_text, "netpeer_nodes: extra cruft past %c%c\n", "fm"[i / 3], "xyz"[i % 3]);
        }
    }
    s.f0 = s.fx;
}

/* -p: nodes x 6 (x 3 with -n) comma-separated values into a new p0. */
void option_p(const NodalSettings &s, const char *arg)
{
    if (s.p0 != nullptr)
        refuse(nodal_usage_text, "netpeer_nodes: -p already provided\n");
    if (s.nodes <= 0)
        refuse(nodal_usage_text, "netpeer_nodes: -p requires -N\n");
    const int k = load_stride(s.nomoments);
    const size_t total = static_cast<size_t>(s.nodes) * static_cast<size_t>(k);
    alloc_loads(s);
    const char *p = arg;
    for (size_t i = 0; i < total; i++) {
        const char fm = s.nomoments ? 'f' : "fm"[(i / 3) % 2];
        const int node = static_cast<int>(i / static_cast<size_t>(k));
        const char xyz = "xyz"[i % 3];
        char *end;
        double v = std::strtod(p, &end);
        if (end == p)
            refuse(nodal_usage_text, "netpeer_nodes: unable to parse %c%d%c\n", fm, node, xyz);
        s.p0[i] = v;
        p = end;
        if (i + 1 < total) {
            if (*p != ',')
                refuse(nodal_usage_text, "netpeer_nodes: unable to parse %c%d%c\n", fm, node, xyz);
            p++;
        } else if (*p != '\0') {
            refuse(nodal_usage_text, "netpeer_nodes: extra cruft past %c%d%c\n", fm, node, xyz);
        }
    }
}

/* -i: the input file of loads. */
void option_i(const NodalSettings &s, const char *arg)
{
    if (s.f0 != nullptr)
        refuse(nodal_usage_text, "netpeer_nodes: -i error -f already provided\n");
    if (s.p0 != nullptr)
        refuse(nodal_usage_text, "netpeer_nodes: -i error -p already provided\n");
    if (s.inputfile != nullptr)
        refuse(nodal_usage_text, "netpeer_nodes: -i already provided\n");
    if (arg[0] == '\0')
        refuse(nodal_usage_text, "netpeer_nodes: -i empty argument\n");
    s.inputfile = std::fopen(arg, "r");
    if (s.inputfile == nullptr)
        refuse(nodal_usage_text, "netpeer_nodes: -i unable to open input file %s\n", arg);
    if (s.nodes <= 0)
        refuse(nodal_usage_text, "netpeer_nodes: -i requires -N\n");
    s.f0 = s.fx;
    alloc_loads(s);
    s.inpfile = 1;
}

/* -o: the output file of kinematics, truncated. */
void option_o(const NodalSettings &s, const char *arg)
{
    if (arg[0] == '\0')
        refuse(nodal_usage_text, "netpeer_nodes: -o empty argument\n");
    std::FILE *f = std::fopen(arg, "w");
    if (f == nullptr)
        refuse(nodal_usage_text, "unable to open output file %s\n", arg);
    if (s.outputfile != nullptr)
        std::fclose(s.outputfile);
    s.outputfile = f;
    s.outfile = 1;
}

/* Handles one option returned by getopt (its trace line first). */
void handle_option(const NodalSettings &s, const NodalVariant &v, int opt, char *arg)
{
    if (v.trace && opt != 'H' && opt != '?')
        std::printf("netpeer_nodes: reading %c option\n", opt);
    switch (opt) {
    case 'a':
        s.accelerations = 1;
        break;
    case 'c':
        if (has_prefix_nocase(arg, "random:")) {
            s.iters_random = 1;
            s.iters = read_int(arg + 7);
        } else {
            s.iters = read_int(arg);
            std::printf("iterations: %d\n", s.iters);
        }
        if (s.iters <= 0)
            refuse(nodal_usage_text, "netpeer_nodes: invalid iterations %s\n", arg);
        break;
    case 'f':
        option_f(s, arg);
        break;
    case 'H':
        parse_inet_url(arg, "netpeer_nodes", v.trace, nodal_usage_text, &s.host, &s.port);
        break;
    case 'i':
        option_i(s, arg);
        break;
    case 'l':
        s.labels = 1;
        break;
    case 'n':
        if (s.p0 != nullptr)
            refuse(nodal_usage_text, "-n must occur before -p\n");
        s.nomoments = 1;
        break;
    case 'N': {
        if (s.p0 != nullptr)
            refuse(nodal_usage_text, "netpeer_nodes: -N cannot follow -p\n");
        int n = read_int(arg);
        if (n <= 0)
            refuse(nodal_usage_text, "netpeer_nodes: invalid node number %s\n", arg);
        s.nodes = n;
        break;
    }
    case 'o':
        option_o(s, arg);
        break;
    case 'p':
        option_p(s, arg);
        break;
    case 'r':
        s.refnode = 1;
        break;
    case 'R':
        if (equal_nocase(arg, "mat"))
            v.set_rot(KVC_ROT_MAT);
        else if (equal_nocase(arg, "theta"))
            v.set_rot(KVC_ROT_THETA);
        else if (equal_nocase(arg, "euler123"))
            v.set_rot(KVC_ROT_EULER_123);
        else
            refuse(nodal_usage_text, "netpeer_nodes: unknown orientation format \"%s\"\n", arg);
        break;
    case 's': {
        int sec = read_int(arg);
        if (sec < 0)
            refuse(nodal_usage_text, "netpeer_nodes: invalid iters %s\n", arg);
        s.sleeptime = sec;
        break;
    }
    case 't':
        v.set_timeout(equal_nocase(arg, "forever") ? -1 : read_int(arg));
        break;
    case 'v':
        v.set_verbose();
        if (v.trace)
            std::printf("netpeer_nodes: Verbose output option selected\n ");
        break;
    case 'x':
        v.set_data_and_next();
        break;
    default: /* unknown option or missing argument */
        nusage();
    }
}

} // namespace

void parse_nodal_options(int argc, char *argv[], const NodalSettings &s, const NodalVariant &v)
{
    int opt;
    while ((opt = getopt(argc, argv, "ac:f:H:i:lnN:o:p:rR:s:t:vx")) != -1) {
        if (v.trace)
            std::printf("opt is %d\n", opt);
        handle_option(s, v, opt, optarg);
        std::fflush(stdout);
    }
}

void read_step_block(const NodalSettings &s, unsigned step)
{
    unsigned n_read;
    if (std::fscanf(s.inputfile, "Step %u\n", &n_read) != 1) {
        std::fprintf(stderr, "Step: %u. Error while reading step number from input file\n", step);
        std::exit(1);
    }
    if (n_read != step) {
        std::fprintf(stderr, "Error wrong step number from input file, is %u and shoul be %u\n", n_read, step);
        std::exit(1);
    }
    double *fx = s.fx;
    if (s.refnode) {
        if (std::fscanf(s.inputfile, "REF %lg %lg %lg %lg %lg %lg\n", &fx[0], &fx[1], &fx[2], &fx[3], &fx[4],
                        &fx[5]) != 6) {
            std::fprintf(stderr, "Step: %u. Error while reading Reference Node forces from input file\n", step);
            std::exit(1);
        }
    }
    const int k = load_stride(s.nomoments);
    for (int n = 0; n < s.nodes; n++) {
        double *p = s.p0 + static_cast<size_t>(k) * n;
        if (s.nomoments) {
            if (std::fscanf(s.inputfile, "%lg %lg %lg\n", &p[0], &p[1], &p[2]) != 3) {
                std::fprintf(stderr, "Step: %u. Error while reading Forces for Node %u from input file\n", step,
                             static_cast<unsigned>(n));
                std::exit(1);
            }
        } else if (std::fscanf(s.inputfile, "%lg %lg %lg %lg %lg %lg\n", &p[0], &p[1], &p[2], &p[3], &p[4],
                               &p[5]) != 6) {
            std::fprintf(stderr, "Step: %u. Error while reading Force & Moments for Node %u from input file\n",
                         step, static_cast<unsigned>(n));
            std::exit(1);
        }
    }
}

void next_loads_from_file(const NodalSettings &s, unsigned step, int iteration)
{
    if (s.inpfile && iteration == 0 && !std::feof(s.inputfile))
        read_step_block(s, step);
}

void configured_loads(const NodalSettings &s, float *RF, float *RM, float *NF, float *NM)
{
    if (s.refnode) {
        for (int c = 0; c < 3; c++) {
            RF[c] = s.f0 != nullptr ? static_cast<float>(s.fx[c]) : static_cast<float>(c + 1);
            RM[c] = s.f0 != nullptr ? static_cast<float>(s.fx[3 + c]) : static_cast<float>(c + 4);
        }
    }
    if (s.nodes > 0) {
        if (s.p0 != nullptr) {
            /* p0 holds 3 values per node with -n: read it with its own
            ** stride, and then there are no moments to hand out. */
            const size_t st = static_cast<size_t>(load_stride(s.nomoments));
            for (int k = 0; k < s.nodes; k++) {
                for (int c = 0; c < 3; c++) {
                    NF[3 * k + c] = static_cast<float>(s.p0[st * k + c]);
                    if (!s.nomoments)
                        NM[3 * k + c] = static_cast<float>(s.p0[st * k + 3 + c]);
                }
            }
        } else {
            for (int j = 0; j < 3 * s.nodes; j++)
                NF[j] = NM[j] = static_cast<float>(j + 1);
        }
    }
}

} // namespace netpeer_common
