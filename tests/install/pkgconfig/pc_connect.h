/*
** pc_connect.h: the set-up the C consumers share: a nodal coupling without
** reference node or labels with the solver on 127.0.0.1, every load
** transfer that ends a step carrying its loads (data_and_next); and the
** exchange loop of those that answer every motion alike.
*/
#ifndef PC_CONNECT_H
#define PC_CONNECT_H

#include <stdlib.h>
#include <string.h>

#include <korvo/kvc.h>

/* Lays out rec for nodes nodes with the orientation code rot, connects to
** port (text) and negotiates.  0, or -1 after the library's message with
** rec destroyed. */
static int pc_connect(kvc_nodal_t *rec, const char *port, unsigned nodes, unsigned rot)
{
    memset(rec, 0, sizeof *rec);
    rec->kvc.sock = KVC_INVALID_SOCKET;
    rec->kvc.timeout = 10;
    rec->kvc.data_and_next = 1;
    if (kvc_nodal_init(rec, 0, nodes, 0, rot, 0) == 0 &&
        kvc_inet_init(&rec->kvc, "127.0.0.1", (unsigned short)atoi(port)) == 0 && kvc_nodal_negotiate_request(rec) == 0)
        return 0;
    kvc_nodal_destroy(rec);
    return -1;
}

/* Exchanges until the solver ends the run: the forces are f_scale times the
** positions, the moments (with an orientation) the angular velocities, and
** every load transfer ends the step; each (when given) runs once per
** iteration.  Destroys rec.  Returns the number of iterations when the
** solver ended the run with ES_ABORT after at least one, else -1. */
static inline int pc_run(kvc_nodal_t *rec, unsigned nodes, double f_scale, void (*each)(void))
{
    int iterations = 0;
    unsigned i;
    while (kvc_nodal_get_motion(rec) == 0) {
        for (i = 0; i < 3 * nodes; ++i) {
            rec->n_d_f[i] = f_scale * rec->n_k_x[i];
            if (rec->n_d_m != NULL)
                rec->n_d_m[i] = rec->n_k_omega[i];
        }
        if (each != NULL)
            each();
        if (kvc_nodal_put_forces(rec, 1) != 0)
            break;
        ++iterations;
    }
    const int ended = rec->kvc.cmd == ES_ABORT;
    kvc_nodal_destroy(rec);
    return ended && iterations > 0 ? iterations : -1;
}

#endif
