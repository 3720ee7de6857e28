/*
** netpeer_nodes_obj_int.h: the state the files of the object-variant
** nodal peer share.
**
** One coupling per process: the configuration and the one KVCNodal object
** are module-level, set by test_init and used by test_run and the
** by-reference entry points.  Only netpeer_nodes_obj_*.cpp include this.
*/
#ifndef NETPEER_NODES_OBJ_INT_H
#define NETPEER_NODES_OBJ_INT_H

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "netpeer_common.h"
#include "kvcxx.h"

namespace netpeer_nodes_obj {

extern volatile std::sig_atomic_t keep_going; /* the step loop runs while > 0 */
extern int sleeptime;                         /* seconds to sleep per iteration; 0: none */
extern int iters;                             /* iterations per step, or bound of the random count */
extern int iters_random;                      /* draw each step's iteration count */
extern unsigned steps;                        /* current time step, from 0 */
extern int nomoments;                         /* nodes carry forces only */
extern int refnode;                           /* a reference node is exchanged */
extern int nodes;                             /* number of nodes */
extern int labels;                            /* labels are exchanged */
extern int accelerations;                     /* accelerations are part of the kinematics */
extern KVCBase::Rot rot;                      /* the nodes' orientation form */
extern KVCBase::Rot refnoderot;               /* the reference node's form; NONE: no reference node */
extern char *host;                            /* host name, inside the -H argument */
extern uint16_t port;                         /* TCP port; 65535 until -H gives one */
extern int timeout;                           /* -t: connect retry seconds, -1 forever */
extern int verbose;                           /* -v */
extern int data_and_next;                     /* -x */
extern KVCNodal *kvc;                         /* the one coupling object */
extern double fx[6];                          /* reference-node force (3), moment (3) */
extern double *f0;                            /* fx once reference-node loads are supplied */
extern double *p0;                            /* nodal loads, nodes x 6 (x 3 with -n); owned */
extern int inpfile;                           /* an input file supplies the loads */
extern int outfile;                           /* kinematics go to the output file */
extern std::FILE *inputfile;                  /* the -i file */
extern std::FILE *outputfile;                 /* the -o file */

/* The state above that the shared options reader fills. */
extern const netpeer_common::NodalSettings settings;

/* Doubles of p0 per node: 6, or 3 with -n. */
inline int load_stride()
{
    return netpeer_common::load_stride(nomoments);
}

} // namespace netpeer_nodes_obj

#endif
