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
** constraints on their positions.  Both variants print "netpeer_nodes: ";
** the MPI peer, which takes a subset of the options, passes its own name
** and usage text.
*/
#include "netpeer_common.h"

#include <cstdlib>
#include <unistd.h>

#include "kvc.h"
#include "kvexit.h"

namespace netpeer_common {
namespace {

/* The program name in messages and the usage text of the peer whose
** options are being read (set by parse_nodal_options). */
const char *prog_name = "netpeer_nodes";
const char *usage_in_use = nodal_usage_text;

/* The usage text and status 1; does not return. */
[[noreturn]] void nusage()
{
    usage_exit(usage_in_use);
}

/* Allocates the zero-filled nodal load array for the current node count and
** -n; a failed allocation ends the process (status 1, no usage text). */
void alloc_loads(const NodalSettings &s)
{
    size_t count = static_cast<size_t>(s.nodes) * static_cast<size_t>(load_stride(s.nomoments));
    s.p0 = static_cast<double *>(std::calloc(count, sizeof(double)));
    if (s.p0 == nullptr) {
        std::fprintf(stderr, "%s: malloc for nodal force values failed\n", prog_name);
        kv_exit(1);
    }
}

/* -f: six comma-separated values into fx. */
void option_f(const NodalSettings &s, const char *arg)
{
    if (s.inpfile)
        refuse(usage_in_use, "%s: -i already provided\n", prog_name);
    if (s.f0 != nullptr)
        refuse(usage_in_use, "%s: -f already provided\n", prog_name);
    const char *p = arg;
    for (int i = 0; i < 6; i++) {
        char *end;
        double v = std::strtod(p, &end);
        if (end == p)
            refuse(usage_in_use, "%s: unable to parse %c%c\n", prog_name, "fm"[i / 3], "xyz"[i % 3]);
        s.fx[i] = v;
        p = end;
        if (i < 5) {
            if (*p != ',')
                refuse(usage_in_use, "%s: unable to parse %c%c\n", prog_name, "fm"[i / 3], "xyz"[i % 3]);
            p++;
        } else if (*p != '\0') {
            refuse(usage_in_use, "%s: extra cruft past %c%c\n", prog_name, "fm"[i / 3], "xyz"[i % 3]);
        }
    }
    s.f0 = s.fx;
}

/* -p: nodes x 6 (x 3 with -n) comma-separated values into a new p0. */
void option_p(const NodalSettings &s, const char *arg)
{
    if (s.p0 != nullptr)
        refuse(usage_in_use, "%s: -p already provided\n", prog_name);
    if (s.nodes <= 0)
        refuse(usage_in_use, "%s: -p requires -N\n", prog_name);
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
            refuse(usage_in_use, "%s: unable to parse %c%d%c\n", prog_name, fm, node, xyz);
        s.p0[i] = v;
        p = end;
        if (i + 1 < total) {
            if (*p != ',')
                refuse(usage_in_use, "%s: unable to parse %c%d%c\n", prog_name, fm, node, xyz);
            p++;
        } else if (*p != '\0') {
            refuse(usage_in_use, "%s: extra cruft past %c%d%c\n", prog_name, fm, node, xyz);
        }
    }
}

/* -i: the input file of loads. */
void option_i(const NodalSettings &s, const NodalVariant &v, const char *arg)
{
    if (s.f0 != nullptr)
        refuse(usage_in_use, "%s: -i error -f already provided\n", prog_name);
    if (s.p0 != nullptr)
        refuse(usage_in_use, "%s: -i error -p already provided\n", prog_name);
    if (s.inputfile != nullptr)
        refuse(usage_in_use, "%s: -i already provided\n", prog_name);
    if (arg[0] == '\0')
        refuse(usage_in_use, "%s: -i empty argument\n", prog_name);
    s.inputfile = v.open_file(arg, "r");
    if (s.inputfile == nullptr)
        refuse(usage_in_use, "%s: -i unable to open input file %s\n", prog_name, arg);
    if (s.nodes <= 0)
        refuse(usage_in_use, "%s: -i requires -N\n", prog_name);
    s.f0 = s.fx;
    alloc_loads(s);
    s.inpfile = 1;
}

/* -o: the output file of kinematics, truncated. */
void option_o(const NodalSettings &s, const NodalVariant &v, const char *arg)
{
    if (arg[0] == '\0')
        refuse(usage_in_use, "%s: -o empty argument\n", prog_name);
    std::FILE *f = v.open_file(arg, "w");
    if (f == nullptr)
        refuse(usage_in_use, "unable to open output file %s\n", arg);
    if (s.outputfile != nullptr)
        std::fclose(s.outputfile);
    s.outputfile = f;
    s.outfile = 1;
}

/* Handles one option returned by getopt (its trace line first). */
void handle_option(const NodalSettings &s, const NodalVariant &v, int opt, char *arg)
{
    if (v.trace && opt != 'H' && opt != '?')
        std::printf("%s: reading %c option\n", prog_name, opt);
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
            refuse(usage_in_use, "%s: invalid iterations %s\n", prog_name, arg);
        break;
    case 'f':
        option_f(s, arg);
        break;
    case 'H':
        parse_inet_url(arg, prog_name, v.trace, usage_in_use, &s.host, &s.port);
        break;
    case 'i':
        option_i(s, v, arg);
        break;
    case 'l':
        s.labels = 1;
        break;
    case 'n':
        if (s.p0 != nullptr)
            refuse(usage_in_use, "-n must occur before -p\n");
        s.nomoments = 1;
        break;
    case 'N': {
        if (s.p0 != nullptr)
            refuse(usage_in_use, "%s: -N cannot follow -p\n", prog_name);
        int n = read_int(arg);
        if (n <= 0)
            refuse(usage_in_use, "%s: invalid node number %s\n", prog_name, arg);
        s.nodes = n;
        break;
    }
    case 'o':
        option_o(s, v, arg);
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
            refuse(usage_in_use, "%s: unknown orientation format \"%s\"\n", prog_name, arg);
        break;
    case 's': {
        int sec = read_int(arg);
        if (sec < 0)
            refuse(usage_in_use, "%s: invalid iters %s\n", prog_name, arg);
        s.sleeptime = sec;
        break;
    }
    case 't':
        v.set_timeout(equal_nocase(arg, "forever") ? -1 : read_int(arg));
        break;
    case 'v':
        v.set_verbose();
        if (v.trace)
            std::printf("%s: Verbose output option selected\n ", prog_name);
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
    prog_name = v.prog;
    usage_in_use = v.usage_text;
    int opt;
    while ((opt = getopt(argc, argv, v.optstring)) != -1) {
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
        if (std::fscanf(s.inputfile, "REF %lg %lg %lg %lg %lg %lg\n", &fx[0], &fx[1], &fx[2], &fx[3], &fx[4], &fx[5]) !=
            6) {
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
        } else if (std::fscanf(s.inputfile, "%lg %lg %lg %lg %lg %lg\n", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) !=
                   6) {
            std::fprintf(stderr, "Step: %u. Error while reading Force & Moments for Node %u from input file\n", step,
                         static_cast<unsigned>(n));
            std::exit(1);
        }
    }
}

void next_loads_from_file(const NodalSettings &s, unsigned step, int iteration)
{
    if (s.inpfile && iteration == 0 && !std::feof(s.inputfile))
        read_step_block(s, step);
}

void fill_nodal_loads(const NodalSettings &s, kvc_nodal_t *rec, const uint32_t *global, bool ref_loads)
{
    if (s.refnode) {
        double *f = &rec->kvcr.r_ptr.double_r_ptr[rec->kvcr.r_d_f];
        double *m = &rec->kvcr.r_ptr.double_r_ptr[rec->kvcr.r_d_m];
        for (int c = 0; c < 3; c++) {
            f[c] = !ref_loads ? -0.0 : s.f0 != nullptr ? s.fx[c] : c + 1;
            m[c] = !ref_loads ? -0.0 : s.f0 != nullptr ? s.fx[3 + c] : c + 4;
        }
    }
    const uint32_t nodes = rec->nodes;
    if (nodes == 0)
        return;
    if (rec->n_d_labels != nullptr) {
        for (uint32_t k = 0; k < nodes; k++)
            rec->n_d_labels[k] = rec->n_k_labels[k];
    }
    const size_t st = static_cast<size_t>(load_stride(s.nomoments));
    for (uint32_t k = 0; k < nodes; k++) {
        const size_t g = global != nullptr ? global[k] : k;
        for (int c = 0; c < 3; c++) {
            const double builtin = static_cast<double>(3 * g + c + 1);
            rec->n_d_f[3 * k + c] = s.p0 != nullptr ? s.p0[st * g + c] : builtin;
            if (!s.nomoments)
                rec->n_d_m[3 * k + c] = s.p0 != nullptr ? s.p0[st * g + 3 + c] : builtin;
        }
    }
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
