/*
** pc_plugin.c: an adapter of the kind a flow solver loads at run time, a
** shared object that links the installed static client library.  Its one
** entry point is pc_plugin_couple; what else its dynamic table holds is
** what the test inspects (the kit's internals never; the kit's API only
** unless the plug-in is linked with -Wl,--exclude-libs,ALL).
*/
#include <stdio.h>

#include "kvc.h"
#include "pc_connect.h"

enum { NODES = 2 };

/* Couples with the solver on port (text): forces are the positions
** negated, moments the angular velocities, with the end of each step.
** Returns the number of iterations when the solver ended the run, else -1. */
__attribute__((visibility("default"))) int pc_plugin_couple(const char *port)
{
    kvc_nodal_t rec;
    int iterations = 0;
    unsigned i;
    if (pc_connect(&rec, port, NODES, KVC_ROT_MAT) != 0)
        return -1;
    while (kvc_nodal_get_motion(&rec) == 0) {
        for (i = 0; i < 3 * NODES; ++i) {
            rec.n_d_f[i] = -rec.n_k_x[i];
            rec.n_d_m[i] = rec.n_k_omega[i];
        }
        if (kvc_nodal_put_forces(&rec, 1) != 0)
            break;
        ++iterations;
    }
    const int ended = rec.kvc.cmd == ES_ABORT;
    kvc_nodal_destroy(&rec);
    return ended && iterations > 0 ? iterations : -1;
}
