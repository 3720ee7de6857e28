/*
** netpeer_modes_opts.cpp: the modal network peer's command line (see
** netpeer_modes_opts.h).  The options are read strictly in command-line
** order, so -M before -p is a constraint on their positions.
*/
#include "netpeer_modes_opts.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "kvexit.h"
#include "netpeer_common.h"

namespace netpeer_modes {

using namespace netpeer_common;

namespace {

const char usage_text[] =
    "usage: dorudodevi [options]\n"
    "\t-c [random:]<c>\tnumber of iterations\n"
    "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
    "\t-H <url>\tURL (local://path | inet://host:port) note local sockets not supported on Windows\n"
    "\t-M <modes>\tmodes number\n"
    "\t-p {p1,...,pM}\tmodal forces (need -M first)\n"
    "\t-r\t\tuse reference node data\n"
    "\t-s <sleeptime>\tsleep time between tries\n"
    "\t-v\t\tverbose\n"
    "\t-x\t\tdata_and_next\n";

/* Writes the usage text on standard error and ends the process (1). */
[[noreturn]] void modal_usage()
{
    usage_exit(usage_text);
}

/*
** Reads n comma-separated numbers of arg into v.  name is the letter used
** in the messages ("f" or "p"); every error is a refusal.
*/
void parse_list(const char *arg, double *v, unsigned n, char name)
{
    // Each pass expects p at the start of a number and leaves it just past the following comma.
    // For n = 3, "1,2,3" passes, "1,2" is refused past index 1, "1,2," fails to parse index 2, and
    // "1,2,3,4" has extra cruft past index 2.
    const char *p = arg;
    for (unsigned i = 0; i < n; i++) {
        char *end;
        v[i] = std::strtod(p, &end);
        // strtod leaves end at p when it converts nothing, which catches an empty argument or a
        // doubled comma. Blanks before a number are skipped by strtod, but one before a comma is
        // refused below.
        if (end == p)
            refuse(usage_text, "netpeer_modes: unable to parse %c[%u]\n", name, i);
        p = end;
        if (i + 1 < n) {
            if (*p != ',')
                refuse(usage_text, "netpeer_modes: unable to parse past %c[%u]\n", name, i);
            p++;
        } else if (*p != '\0') {
            refuse(usage_text, "netpeer_modes: extra cruft past %c[%u]\n", name, i);
        }
    }
}

} // namespace

void parse_modal_options(int argc, char *argv[], ModalOptions *o)
{
    int opt;
    // getopt keeps its position in the global optind, which is not reset here, so a caller reading
    // a second command line in the same process must reset it first.
    while ((opt = getopt(argc, argv, "c:f:H:M:p:rs:vx")) != -1) {
        switch (opt) {
        case 'c':
            if (has_prefix_nocase(optarg, "random:")) {
                o->iters_random = 1;
                // The 7 skips the length of "random:", so "random:5" gives a bound of 5.
                o->iters = read_int(optarg + 7);
            } else {
                o->iters = read_int(optarg);
                std::printf("iterations: %d\n", o->iters);
            }
            if (o->iters <= 0)
                refuse(usage_text, "netpeer_modes: invalid iterations %s\n", optarg);
            break;
        case 'f':
            if (o->f0 != nullptr)
                refuse(usage_text, "netpeer_modes: -f already provided\n");
            parse_list(optarg, o->fx, 6, 'f');
            // f0 points into *o itself, so a copy of the structure would still refer to the
            // original's fx.
            o->f0 = o->fx;
            break;
        case 'H':
            parse_inet_url(optarg, "netpeer_modes", false, usage_text, &o->host, &o->port);
            break;
        case 'M': {
            // p0 holds exactly as many values as modes had at -p. With -M 2 -p 1,2 -M 5, main
            // would read five values from an array of two.
            if (o->p0 != nullptr)
                refuse(usage_text, "netpeer_modes: -M cannot follow -p\n");
            int m = read_int(optarg);
            // Tested while still signed, since -1 would turn into a huge unsigned count. Refusing
            // 0 also lets modes == 0 mean that no -M was read, which -p relies on.
            if (m <= 0)
                refuse(usage_text, "netpeer_modes: invalid mode number %s\n", optarg);
            o->modes = static_cast<unsigned>(m);
            break;
        }
        case 'p':
            if (o->p0 != nullptr)
                refuse(usage_text, "netpeer_modes: -p already provided\n");
            if (o->modes == 0)
                refuse(usage_text, "netpeer_modes: -p requires -M\n");
            // Stored in *o before parsing, so the block stays reachable if a refusal unwinds out
            // of parse_list.
            o->p0 = static_cast<double *>(std::calloc(o->modes, sizeof(double)));
            if (o->p0 == nullptr) {
                std::fprintf(stderr, "netpeer_modes: malloc for modal force values failed\n");
                kv_exit(1);
            }
            parse_list(optarg, o->p0, o->modes, 'p');
            break;
        case 'r':
            o->refnode = 1;
            break;
        case 's': {
            int s = read_int(optarg);
            if (s < 0)
                refuse(usage_text, "netpeer_modes: invalid iters %s\n", optarg);
            o->sleeptime = s;
            break;
        }
        case 'v':
            o->verbose = 1;
            break;
        case 'x':
            o->data_and_next = 1;
            break;
        default: /* unknown option or missing argument */
            modal_usage();
        }
    }

    // Checked only after the loop, so -H may stand anywhere among the options.
    if (o->host == nullptr)
        modal_usage();
}

} // namespace netpeer_modes
