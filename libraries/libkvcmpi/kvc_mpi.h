/*
** kvc_mpi.h: the coupling client library for MPI-parallel codes.
**
** A parallel flow solver spreads the coupled structural nodes over its
** ranks: every rank owns the nodes of its part of the surface.  The solver
** still speaks to one connection, so this layer makes the whole
** communicator play one serial peer: the root rank holds the connection and
** the whole coupling (a kvc_nodal_t or kvc_modal_t laid out with the global
** count, negotiated exactly as a serial peer does), and every rank holds a
** local record laid out like the serial one for its own nodes (on one
** machine, and with whole slices, a view of the root's record in shared
** memory, so that no node data move between the ranks at all).  Each
** iteration the root receives the motion and hands every rank the command,
** the reference node and the kinematics of its own nodes; every rank writes
** the loads of its own nodes, and the root sends the whole coupling's loads
** in global order.  A node on a partition boundary may be held by several
** ranks: each gets its kinematics, and its loads are the sum of theirs.
** The reference node's force and moment, and a modal
** coupling's generalised forces, are the sums of the ranks' contributions
** (each rank gives the part of its own surface); the sums are formed at the
** root in rank order, so they do not depend on the MPI library's reduction
** order, and a rank that adds nothing gives -0.0, which leaves any sum
** unchanged to the bit.  The modal coordinates go to every rank.
**
** Results: every operation is collective over the record's communicator
** and returns the same result on every rank: 0 on success, KVC_MPI_END
** when the solver ended the run in order (ES_ABORT instead of the motion),
** -1 on failure, with failure telling why (kvc_mpi_failure), also the same
** on every rank.  A failure anywhere (a transfer fails, a rank's bad
** argument, ranks that are not in step) thus reaches every rank, and no
** rank is left waiting in a collective.  The rank where a failure happens
** prints one line on standard error ("kvc_mpi: ..."), or the client library
** prints its own at the root; ES_ABORT from the solver gives the library's
** "got ABORT from peer" on the root's standard output.
**
** The exchange calls alternate as in a serial peer: get_motion, then
** put_forces, then get_motion again.  A call out of that order (loads twice,
** loads before any motion, a second receive before the loads) is refused
** before anything is sent: -1 with KVC_MPI_FAIL_STATE on every rank, the
** run going on, so that the right call still works.  After the end of the
** run, orderly or by a failure, every exchange call returns -1 at once with
** KVC_MPI_FAIL_STATE; the caller releases the record with the destroy
** operation on every rank.  A rank that releases its record while the run
** goes on ends it on every rank: the others' next exchange call fails with
** KVC_MPI_FAIL_STEP.  A failing MPI call itself aborts the job (MPI's
** default error handler), which also ends every rank.
**
** A rank waiting for the root (while the solver computes, the other ranks
** wait in the broadcast of the motion) does not spin: it polls MPI for a
** few microseconds and then sleeps between polls, each pause a hundredth of
** the time waited so far (at least 10 us, at most 2 ms), so that a long
** wait costs a few per cent of a core at most and any wait ends at most
** 1 % late.  busy_wait set before set-up keeps MPI's own wait instead: the
** lowest latency, a full core per waiting rank.
**
** The root's connection gets TCP keep-alive (kvc_keepalive) right after it
** is made, with the network peers' settings unless mpi.keepalive says
** otherwise, so that a solver host that vanishes ends the run with a
** failed transfer instead of a wait without end.
**
** The caller owns the record and zero-fills it; connection settings go in
** whole.kvc (verbose, timeout, data_and_next) before set-up, as on a serial
** record, and the keep-alive settings in mpi.keepalive; only the root's are
** used.  MPI must be initialised, every rank of the communicator must make
** the same calls in the same order, and one record is used by one thread
** per rank.
*/
#ifndef KVC_MPI_H
#define KVC_MPI_H

#include <stdint.h>

#include <mpi.h>

#include "kvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why the last operation failed; the same on every rank. */
typedef enum {
    KVC_MPI_OK = 0,             /* no failure */
    KVC_MPI_FAIL_ARGUMENT = 1,  /* a rank's bad argument, or ranks that disagree on the layout */
    KVC_MPI_FAIL_CONNECT = 2,   /* kvc_inet_init failed at the root */
    KVC_MPI_FAIL_LAYOUT = 3,    /* laying out the whole or a local record failed */
    KVC_MPI_FAIL_NEGOTIATE = 4, /* the solver refused the coupling, or the negotiation failed */
    KVC_MPI_FAIL_EXCHANGE = 5,  /* a transfer with the solver failed (a cut link, a closed connection) */
    KVC_MPI_FAIL_STEP = 6,      /* ranks made different exchange calls, or gave different last */
    KVC_MPI_FAIL_STATE = 7      /* a call out of order, not set up, or the run has already ended */
} kvc_mpi_failure;

/* get_motion's result when the solver ended the run in order (ES_ABORT):
** not a failure, the same on every rank. */
#define KVC_MPI_END 1

/* TCP keep-alive on the root's connection; zero-filled: on, with the
** network peers' settings (kvc_keepalive's defaults, about a minute). */
typedef struct kvc_mpi_keepalive_t {
    int off;      /* nonzero: no keep-alive at all */
    int idle;     /* seconds of silence before the first probe; 0 or less: the default */
    int interval; /* seconds between probes; 0 or less: the default */
    int count;    /* unanswered probes that end the connection; 0 or less: the default */
} kvc_mpi_keepalive_t;

/* What a partitioned record of either kind holds besides its couplings. */
typedef struct kvc_mpi_t {
    MPI_Comm comm;                 /* private duplicate of the caller's communicator */
    int rank;                      /* this rank in comm */
    int size;                      /* ranks in comm */
    int root;                      /* the rank that holds the connection */
    int running;                   /* set up and not ended: exchanges may follow */
    int expect;                    /* while running: the exchange call due next (1 get_motion, 2 put_forces) */
    int failure;                   /* kvc_mpi_failure of the last failed operation */
    char data_and_next;            /* the root's whole.kvc.data_and_next, known to every rank */
    struct kvc_mpi_map *map;       /* the layer's own bookkeeping; null when released */
    kvc_mpi_keepalive_t keepalive; /* set before set-up; kept by it; the root's count */
    int busy_wait;                 /* set before set-up, each rank for itself: wait polling without pause */
    int number_from_one;           /* set before set-up: messages name nodes and global indices counting
                                ** from 1, as "global numbers" (for a caller that counts so, Fortran) */
} kvc_mpi_t;

/*
** A partitioned nodal coupling.  Read the kinematics and write the loads
** through local, exactly as through a serial record: local.n_k_x[3j..3j+2]
** is the position of this rank's node j, whose global index is
** global_index[j], and so on for every array of the layout; the reference
** node is in local.kvcr at the serial indices, and local.kvc.cmd holds the
** command of the last exchange.  whole is the root's.
*/
typedef struct kvc_mpi_nodal_t {
    kvc_mpi_t mpi;          /* communicator and state */
    kvc_nodal_t whole;      /* root: the whole coupling in global order, and the connection */
    kvc_nodal_t local;      /* every rank: its own nodes, and the reference node */
    uint32_t global_nodes;  /* nodes of the whole coupling */
    uint32_t *global_index; /* owned: global index of each local node */
} kvc_mpi_nodal_t;

/*
** A partitioned modal coupling.  Every rank reads q and qP of all modes in
** local.m (mode k at k and M+k) and writes its share of each generalised
** force at 2M+k; the reference node is in local.kvcr as in a serial record.
*/
typedef struct kvc_mpi_modal_t {
    kvc_mpi_t mpi;     /* communicator and state */
    kvc_modal_t whole; /* root: the whole coupling, and the connection */
    kvc_modal_t local; /* every rank: all coordinates, its share of the loads */
} kvc_mpi_modal_t;

/* ---- Nodal coupling ---------------------------------------------------- */

/*
** Sets up a partitioned nodal coupling over comm.  Every rank gives its
** node count and, optionally, global_index: the global index of each of its
** nodes (null on every rank: ranks in order, nodes in order; a rank without
** nodes may give null while others give theirs).  The indices of all ranks
** together must be 0 .. N-1, each at least once and none twice on one rank;
** a node on the boundary between partitions may be held by several ranks
** (a shared node): each holder receives its kinematics, and its loads are
** the sum of the holders' loads, formed at the root in rank order (its
** label the lowest holder's).  root, refnode, labels, rot and
** accels must be the same on every rank; host and port count at the root
** only.  The root then connects (kvc_inet_init), lays out the whole
** coupling with the global count N (kvc_nodal_init) and negotiates
** (kvc_nodal_negotiate_request), as a serial peer does; every rank lays out
** its local record.  Returns 0 on every rank, or -1 on every rank with
** mpi.failure telling which step failed.  Release the record with
** kvc_mpi_nodal_destroy either way.
*/
int kvc_mpi_nodal_init(kvc_mpi_nodal_t *m, MPI_Comm comm, int root, const char *host, unsigned short port, int refnode,
                       unsigned nodes, const uint32_t *global_index, int labels, unsigned rot, int accels);
/*
** The root receives the motion (kvc_nodal_get_motion); every rank gets the
** command in local.kvc.cmd and, unless it is ES_GOTO_NEXT_STEP (buffers
** left unchanged), the reference node and the kinematics of its own nodes
** in local.  Returns 0; KVC_MPI_END on every rank when the solver ended
** the run (ES_ABORT); -1 on every rank when a transfer failed (failure
** KVC_MPI_FAIL_EXCHANGE) or the call is out of order (KVC_MPI_FAIL_STATE:
** the last motion's loads are not sent yet, or the run is over).
*/
int kvc_mpi_nodal_get_motion(kvc_mpi_nodal_t *m);
/*
** Gathers every rank's loads from local (its nodes' labels, forces and
** moments, and its contribution to the reference node's force and moment;
** the reference node's dynamics label is the root's) into whole, and the
** root sends them (kvc_nodal_put_forces).  last must be the same on every
** rank.  With last set and data_and_next clear no loads go out, and none
** are gathered.  Returns 0, or -1 on every rank; KVC_MPI_FAIL_STATE when
** no motion came since the set-up or the last put_forces (nothing is
** sent, and the run goes on).
*/
int kvc_mpi_nodal_put_forces(kvc_mpi_nodal_t *m, int last);
/* Frees the local and whole buffers and the bookkeeping, closes the
** connection at the root and frees the communicator; on every rank, in any
** state after set-up was tried.  While the run goes on, the release takes
** part in the ranks' agreement like an exchange call: a rank that releases
** while the others go on (leaves the loop early) ends the run, and their
** call returns -1 with KVC_MPI_FAIL_STEP on every rank instead of waiting
** for it.  0. */
int kvc_mpi_nodal_destroy(kvc_mpi_nodal_t *m);

/* ---- Modal coupling ---------------------------------------------------- */

/*
** Sets up a partitioned modal coupling of modes modes (the same on every
** rank, like root and refnode): the root connects, lays out and negotiates
** as a serial peer does, every rank lays out a local record of all modes.
** Returns 0 on every rank, or -1 on every rank with mpi.failure set.
*/
int kvc_mpi_modal_init(kvc_mpi_modal_t *m, MPI_Comm comm, int root, const char *host, unsigned short port, int refnode,
                       unsigned modes);
/* The root receives the motion; every rank gets the command, the reference
** node and q, qP of every mode in local.  0, KVC_MPI_END or -1 on every
** rank, as kvc_mpi_nodal_get_motion. */
int kvc_mpi_modal_get_motion(kvc_mpi_modal_t *m);
/* Sums the ranks' generalised forces (local.m from 2M) and reference-node
** force and moment, in rank order, and the root sends them.  0, or -1 on
** every rank, as kvc_mpi_nodal_put_forces. */
int kvc_mpi_modal_put_forces(kvc_mpi_modal_t *m, int last);
/* As kvc_mpi_nodal_destroy, for a modal record.  0. */
int kvc_mpi_modal_destroy(kvc_mpi_modal_t *m);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KVC_MPI_H */
