/*
** pc_plugin.c: an adapter of the kind a flow solver loads at run time, a
** shared object that links the installed static client library.  Its one
** entry point is pc_plugin_couple; what else its dynamic table holds is
** what the test inspects (the kit's internals never; the kit's API only
** unless the plug-in is linked with -Wl,--exclude-libs,ALL).
*/
#include <korvo/kvc.h>
#include "pc_connect.h"

enum { NODES = 2 };

/* Couples with the solver on port (text): forces are the positions
** negated, moments the angular velocities, with the end of each step.
** Returns the number of iterations when the solver ended the run, else -1. */
__attribute__((visibility("default"))) int pc_plugin_couple(const char *port)
{
    kvc_nodal_t rec;
    if (pc_connect(&rec, port, NODES, KVC_ROT_MAT) != 0)
        return -1;
    return pc_run(&rec, NODES, -1.0, NULL);
}
