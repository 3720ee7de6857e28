/*
** netpeer_nodes_obj.h: the nodal network peer over the object interface.
**
** The same peer as netpeer_nodes, with the same command line, messages,
** step loop and files, but its coupling is one KVCNodal object and every
** exchange goes through the object's methods.  It offers the same entry
** points as the plain module, with C linkage and by-reference arguments
** (32-bit integers, single-precision reals), so that the same Fortran
** driver runs over either module.
*/
#ifndef NETPEER_NODES_OBJ_H
#define NETPEER_NODES_OBJ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
** Parses the command line (strictly in command-line order, without
** traces), lays out the coupling object, connects and negotiates, and
** installs the interrupt handlers.  Returns only on success; every refusal
** or failure ends the process with status 1.  Call it once, first; argv's
** strings must be writable (-H cuts its argument at the colon).
*/
void test_init(int argc, char *argv[]);

/*
** Runs the exchange loop until the solver ends the run, a transfer fails or
** an interrupt arrived during a step; then deletes the coupling object
** (which closes the coupling) and releases the nodal loads.  An error in the
** input file ends the process with status 1 instead.
*/
void test_run(void);

/* Writes the usage text on standard error and ends the process (status 1). */
void usage(void);

/* SIGINT/SIGTERM: stop at the end of the step; a second signal kills. */
void sh(int signum);

/*
** The coupling's shape: *ROT = 0 (matrix), 1 (rotation vector), 2 (Euler
** 1-2-3); *REFNODE = 1 with a reference node, else 0; *NODES; *ITERS; *VERB
** (1 when the object is verbose).  *RC_P = 1, the rest unwritten but *ROT,
** for nodes without orientation, labels or accelerations; *RC_P is not
** written on success, so the caller presets it to 0.
*/
void tdata_(int32_t *REFNODE, int32_t *NODES, int32_t *ROT, int32_t *ITERS, int32_t *VERB,
            int32_t *RC_P);

/* The configured loads (-f, -p, or built-in): RF, RM with a reference
** node; NF, NM (3 per node) with nodes. */
void tforce_(float *RF, float *RM, float *NF, float *NM);

/* Writes the loads into the object and sends them (end of step when
** *CONVERGED_P is non-zero); *RC_P = 0, or 1 when the send failed. */
void tsend_(float *RF, float *RM, float *NF, float *NM, int32_t *CONVERGED_P, int32_t *RC_P);

/*
** Receives one set of kinematics and copies it out (RR and NR: matrices
** column by column, or 3 angles per node packed).  *RC_P = 0, or 1 when
** the solver ended the run, the receive failed, or the nodes carry no
** orientation (then only what precedes the orientation is copied).
*/
void trecv_(float *RX, float *RR, float *RXP, float *ROMEGA, float *NX, float *NR, float *NXP,
            float *NOMEGA, int32_t *RC_P);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NETPEER_NODES_OBJ_H */
