/*
** netpeer_common_entry.h: the C entry points of a nodal peer module.
**
** The plain nodal peer module (netpeer_nodes_lib.h) and its object-interface
** variant (netpeer_nodes_obj.h) offer the same entry points, so that one
** main and one Fortran driver run over either; a program links exactly one
** of the two modules.  Where the two differ, the module's own header says
** so.
**
** Every entry point has C linkage and the by-reference ones take all of
** their arguments by address, with 32-bit integers and single-precision
** reals, so that a Fortran program can call them directly (the names carry
** the trailing underscore that Fortran compilers add).
*/
#ifndef NETPEER_COMMON_ENTRY_H
#define NETPEER_COMMON_ENTRY_H

#include <stdint.h>

#if defined(__cplusplus)
#define NETPEER_NORETURN [[noreturn]]
#elif defined(__GNUC__)
#define NETPEER_NORETURN __attribute__((noreturn))
#else
#define NETPEER_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
** Parses the command line (strictly in command-line order), connects to
** the solver, lays out and negotiates the coupling and installs the
** interrupt handlers.  Returns only on success; every refusal or failure
** ends the process with status 1.  Call it once per process, before any
** other entry point; argv's strings must be writable (-H cuts its argument
** at the colon).
*/
void test_init(int argc, char *argv[]);

/*
** Runs the exchange loop until the solver ends the run, a transfer fails,
** or an interrupt arrived during a step; then releases the coupling and the
** nodal load array.  Returns in all three cases.  An error in the input file
** ends the process with status 1 instead.  Requires a successful test_init.
*/
void test_run(void);

/* Writes the usage text on standard error and ends the process (status 1). */
NETPEER_NORETURN void usage(void);

/*
** The SIGINT/SIGTERM handler: asks the step loop to stop at the end of the
** current step and restores the signal's default action, so that a second
** signal ends the process at once.
*/
void sh(int signum);

/*
** Reports the coupling's shape: *ROT = 0 (matrix), 1 (rotation vector) or
** 2 (Euler 1-2-3); *REFNODE, non-zero with a reference node, else 0; *NODES,
** the node count; *ITERS, the iterations per step; *VERB, the verbose
** switch.  Sets *RC_P = 1 (and leaves the others but *ROT unwritten) when
** the nodes carry no orientation or the coupling has labels or
** accelerations, shapes the by-reference calls do not serve; *RC_P is not
** written on success, so the caller presets it to 0.
*/
void tdata_(int32_t *REFNODE, int32_t *NODES, int32_t *ROT, int32_t *ITERS, int32_t *VERB, int32_t *RC_P);

/*
** Fills the caller's loads from the command line's -f and -p values, or the
** built-in ones: RF, RM (3 each) when a reference node is used; NF, NM (3
** per node) when there are nodes.  The input file plays no part here.
*/
void tforce_(float *RF, float *RM, float *NF, float *NM);

/*
** Copies RF, RM (reference node) and NF, NM (3 per node; NM only when the
** nodes carry moments) into the coupling and sends them, flagging the end of
** the time step when *CONVERGED_P is non-zero.  *RC_P = 0 on success, 1 when
** the send failed.
*/
void tsend_(float *RF, float *RM, float *NF, float *NM, int32_t *CONVERGED_P, int32_t *RC_P);

/*
** Receives one set of kinematics and copies it out: RX, RXP, ROMEGA (3
** each) and RR (9 matrix values column by column, or 3 angles) for the
** reference node; NX, NXP, NOMEGA (3 per node) and NR (9 per node, or 3 per
** node packed) for the nodes.  *RC_P = 0 on success, 1 when the solver
** ended the run or the receive failed.  The caller's arrays must hold the
** sizes above.
*/
void trecv_(float *RX, float *RR, float *RXP, float *ROMEGA, float *NX, float *NR, float *NXP, float *NOMEGA,
            int32_t *RC_P);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NETPEER_COMMON_ENTRY_H */
