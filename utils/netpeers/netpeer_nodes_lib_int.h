/*
** netpeer_nodes_lib_int.h: the state the files of the nodal peer module
** share.
**
** One coupling per process, so the configuration and the coupling record
** are module-level variables, set by test_init and used by test_run and the
** by-reference entry points.  Nothing outside netpeer_nodes_lib_*.cpp
** includes this header.
*/
#ifndef NETPEER_NODES_LIB_INT_H
#define NETPEER_NODES_LIB_INT_H

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "netpeer_common.h"
#include "kvc.h"

namespace netpeer_nodes {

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
extern unsigned rot;                          /* orientation word handed to kvc_nodal_init */
extern char *host;                            /* host name, inside the -H argument */
extern uint16_t port;                         /* TCP port; 65535 until -H gives one */
extern kvc_nodal_t kvcx;                      /* the one coupling record */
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

} // namespace netpeer_nodes

#endif
