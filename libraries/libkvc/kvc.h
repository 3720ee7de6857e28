/*
** kvc.h: the coupling client library, the external program's side of the
** Korvo coupling protocol over TCP.
**
** The solver listens; the external program connects (kvc_inet_init), lays
** out a nodal or modal record (kvc_nodal_init, kvc_modal_init), negotiates
** what will be exchanged (ES_NEGOTIATION plus an 8-byte request, answered by
** ES_OK or ES_ABORT), and then, every iteration of every time step, receives
** one command byte and the kinematics blocks and sends one command byte and
** the load blocks.  Blocks are raw native-layout numbers whose sizes both
** sides compute from the negotiated configuration: no framing, no length
** prefix, no byte-order conversion.
**
** Error model: every operation returns 0 on success and -1 on failure, and
** every failure prints exactly one line on standard error (the negotiation's
** "got ABORT from peer" and "unexpected cmd" lines go to standard output).
** No failure closes the socket or frees a buffer: the caller ends the run and
** calls the destroy operation.  Progress traces go to standard output, and
** only while the record's verbose is set, except the connection lines that
** kvc_inet_init and the socket helpers always print.  A caller may take
** all of these lines itself instead, per thread, with kvc_set_sink; the
** last failure's line is also kept, per thread, for kvc_last_error.
**
** The caller owns the record and must zero-fill it before set-up; the
** library owns the buffer that set-up allocates in it, until destroy.  One
** record is one connection, used by one thread.  Every block is moved whole:
** transfers are repeated until the block is complete, and only an error or
** the peer closing before the end is a failure.
*/
#ifndef KVC_KVC_H
#define KVC_KVC_H

#include <stdint.h>

/*
** The socket handle of a record.  On Windows it is the platform's own
** SOCKET, and this header brings in the Windows Sockets headers as every
** Windows socket program has them.  Elsewhere it is a 64-bit unsigned
** handle of the same size and layout, holding a POSIX descriptor, and this
** header includes nothing but <stdint.h>: it declares no name outside the
** kit's prefixes (kvc_, KVC_, korvo_, KORVO_, ES_), so that a code with a
** SOCKET, a Sleep or a send of its own includes it unharmed, also inside
** extern "C".
*/
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
typedef SOCKET kvc_socket_t;
#else
typedef uint64_t kvc_socket_t;
struct sockaddr; /* the platform's socket address */
#endif
/* No socket; a POSIX descriptor -1 converts to it by plain assignment. */
#define KVC_INVALID_SOCKET (~(kvc_socket_t)0)

/* The library's entry points stay visible from a shared object that links
** it, while everything else in it is hidden (see docs/embedding.md). */
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Connection state bits of kvc_t.sock_flags. */
typedef enum {
    KVC_SF_VALID = 1 /* the connection is established */
} sock_flags_t;

/*
** Bits of kvc_t.sock_flags that the library keeps for itself: what
** kvc_inet_init set up in the record, so that kvc_destroy undoes exactly
** that, whatever state a failed or partial set-up left behind.  They live in
** sock_flags so that the record keeps its layout; test KVC_SF_VALID with &,
** and leave these bits alone.  A socket the caller put into sock itself (a
** solver's accepted connection, say) carries no KVC_SF_OWN_SOCKET and stays
** the caller's to close.
*/
#define KVC_SF_WSA_STARTED 0x100U /* kvc_inet_init started the socket layer */
#define KVC_SF_OWN_SOCKET 0x200U  /* sock is a socket the library made */

/* The one-byte commands of the protocol. */
typedef enum {
    ES_UNKNOWN = -1,
    ES_REGULAR_DATA = 2,                    /* data follow; the step goes on */
    ES_GOTO_NEXT_STEP = 4,                  /* the step is converged; no data */
    ES_ABORT = 5,                           /* refused, or the run ends */
    ES_REGULAR_DATA_AND_GOTO_NEXT_STEP = 6, /* data follow; step converged */
    ES_NEGOTIATION = 7,                     /* the 8-byte request follows */
    ES_OK = 8,                              /* negotiation accepted */
    ES_LAST = 9                             /* end marker */
} ESCmd;

/* The connection record; first member of every coupling record. */
typedef struct kvc_t {
    kvc_socket_t sock;   /* connected socket; KVC_INVALID_SOCKET after destroy */
    uint32_t sock_flags; /* sock_flags_t bits, and the library's KVC_SF_WSA_STARTED, KVC_SF_OWN_SOCKET */
    int32_t recv_flags;  /* flags for every receive call */
    int32_t send_flags;  /* flags for every send call */
    uint8_t cmd;         /* last command received or about to be sent */
    char data_and_next;  /* last loads of a step go with ES_REGULAR_DATA_AND_GOTO_NEXT_STEP */
    int32_t verbose;     /* print progress traces on standard output */
    int32_t timeout;     /* seconds to retry a refused connect; <0 forever, 0 once */
} kvc_t;

/* The flag word of a coupling; sent as is in the negotiation request. */
typedef enum {
    KVC_MODAL = 0x1U,                     /* modal coupling */
    KVC_NODAL = 0x2U,                     /* nodal coupling */
    KVC_MODAL_NODAL_MASK = 0x3U,          /* mask of the two kinds */
    KVC_REF_NODE = 0x4U,                  /* a reference node is exchanged */
    KVC_ACCELS = 0x8U,                    /* accelerations are exchanged */
    KVC_LABELS = 0x10U,                   /* labels are exchanged */
    KVC_ROT_NONE = 0x0U,                  /* nodes carry no orientation */
    KVC_ROT_THETA = 0x100U,               /* rotation vector, 3 values */
    KVC_ROT_MAT = 0x200U,                 /* orientation matrix, 9 values */
    KVC_ROT_EULER_123 = 0x400U,           /* Euler angles 1-2-3, 3 values */
    KVC_ROT_MASK = 0x700U,                /* mask of the node orientation code */
    KVC_REF_NODE_ROT_THETA = 0x1000U,     /* reference node: rotation vector */
    KVC_REF_NODE_ROT_MAT = 0x2000U,       /* reference node: orientation matrix */
    KVC_REF_NODE_ROT_EULER_123 = 0x4000U, /* reference node: Euler angles 1-2-3 */
    KVC_REF_NODE_ROT_MASK = 0x7000U,      /* mask of the reference-node code (node code << 4) */
    KVC_LAST = 0x7001U                    /* end marker */
} KVCType;

/* Bytes of the reference node's buffer: the largest layout uses all 256
** (200 of kinematics, 56 of dynamics). */
#define KVC_RIGID_BUF_SIZE 256

/*
** The reference-node block: the coupling's flag word and the reference
** node's kinematics block followed, at byte k_size, by its dynamics block.
** Indices count from the start of the buffer, labels in 32-bit words and
** everything else in doubles; -1 marks an absent element.
*/
typedef struct kvc_rigid_t {
    uint32_t flags; /* KVCType bits of the whole coupling */
    union {
        char char_r_ptr[KVC_RIGID_BUF_SIZE];             /* byte view */
        uint32_t uint32_t_r_ptr[KVC_RIGID_BUF_SIZE / 4]; /* label view */
        double double_r_ptr[242];                        /* value view; its 242 doubles fix the record's size */
    } r_ptr;                                             /* kinematics block, then dynamics block at byte k_size */
    uint32_t k_size;                                     /* bytes of the kinematics block; 0 without reference node */
    int32_t r_k_label;                                   /* kinematics label (word index) */
    int32_t r_k_x;                                       /* position, 3 */
    int32_t r_k_theta;                                   /* rotation vector, 3 */
    int32_t r_k_r;                                       /* orientation matrix, 9, column by column */
    int32_t r_k_euler_123;                               /* Euler angles 1-2-3, 3 */
    int32_t r_k_xp;                                      /* velocity, 3 */
    int32_t r_k_omega;                                   /* angular velocity, 3 */
    int32_t r_k_xpp;                                     /* acceleration, 3 */
    int32_t r_k_omegap;                                  /* angular acceleration, 3 */
    uint32_t d_size;                                     /* bytes of the dynamics block; 0 without reference node */
    int32_t r_d_label;                                   /* dynamics label (word index) */
    int32_t r_d_f;                                       /* force, 3 */
    int32_t r_d_m;                                       /* moment, 3 */
} kvc_rigid_t;

/*
** A nodal coupling.  n_ptr holds one allocation: the kinematics block
** (k_size bytes) followed by the dynamics block (d_size bytes); every n_k_*
** and n_d_* pointer points into it, null when the array is absent.  Node i
** has its values at 3i..3i+2 of each 3-value array, 9i..9i+8 of n_k_r.
*/
typedef struct kvc_nodal_t {
    kvc_t kvc;             /* connection record */
    kvc_rigid_t kvcr;      /* flag word and reference node */
    uint32_t nodes;        /* number of nodes */
    uint32_t k_size;       /* bytes of the nodes' kinematics block */
    char *n_ptr;           /* the one allocation, owned */
    uint32_t *n_k_labels;  /* kinematics labels, one per node */
    double *n_k_x;         /* positions */
    double *n_k_theta;     /* rotation vectors (KVC_ROT_THETA) */
    double *n_k_r;         /* orientation matrices (KVC_ROT_MAT) */
    double *n_k_euler_123; /* Euler angles 1-2-3 (KVC_ROT_EULER_123) */
    double *n_k_xp;        /* velocities */
    double *n_k_omega;     /* angular velocities (with an orientation) */
    double *n_k_xpp;       /* accelerations (KVC_ACCELS) */
    double *n_k_omegap;    /* angular accelerations (KVC_ACCELS, orientation) */
    uint32_t d_size;       /* bytes of the nodes' dynamics block */
    uint32_t *n_d_labels;  /* dynamics labels, one per node */
    double *n_d_f;         /* forces */
    double *n_d_m;         /* moments (with an orientation) */
} kvc_nodal_t;

/*
** A modal coupling.  m holds 3*modes doubles: the coordinates q, then the
** rates qP, then the generalised forces p; mode k has q at k, qP at M+k and
** p at 2M+k.
*/
typedef struct kvc_modal_t {
    kvc_t kvc;        /* connection record */
    kvc_rigid_t kvcr; /* flag word and reference node */
    uint32_t modes;   /* number of modes M */
    double *m;        /* q, qP, p; owned */
} kvc_modal_t;

/* ---- Connection and commands ------------------------------------------ */

/*
** Starts the socket layer and connects kvc->sock to host:port, retrying a
** refused connection every 100 ms for kvc->timeout seconds (T > 0: 10*T+1
** attempts; 0: one attempt; negative: without limit); any other connect
** error ends the call at once.  Always prints "Initialising Winsock..." and
** "Winsock initialised" (and the socket helpers' trace lines) on standard
** output.  Returns 0 with KVC_SF_VALID set, or -1 after one message.  A
** socket made but not connected stays in kvc->sock, and the start-up stays
** counted, until kvc_destroy: the caller destroys the record either way.
** Both are marked in sock_flags (KVC_SF_WSA_STARTED, KVC_SF_OWN_SOCKET);
** the other bits are kept.  Standard output is flushed before the first
** attempt, so that the lines above show while the call waits.
*/
int kvc_inet_init(kvc_t *kvc, const char *host, unsigned short port);

/*
** The connect-with-retry step of kvc_inet_init on the socket already made in
** kvc->sock, towards addr (addrlen bytes).  Returns 0 with KVC_SF_VALID set;
** -1 after "unable to create socket" when kvc->sock is KVC_INVALID_SOCKET, or
** after "unable to connect to peer (code: text)".
*/
int kvc_init(kvc_t *kvc, const struct sockaddr *addr, int addrlen);

/* 0 when kvc->cmd is a valid command code, else -1 with a message. */
int kvc_check_cmd(kvc_t *kvc);

/*
** Waits (blocking, without time-out) for one command byte into kvc->cmd,
** after flushing standard output, so that all a program printed so far
** shows while it waits for the solver.  Returns 0 when it is valid; -1
** after a message when the receive fails, the peer closed (cmd keeps the
** previous command) or the byte is no command (the byte stays in cmd).
*/
int kvc_get_cmd(kvc_t *kvc);

/* Sends kvc->cmd; 0, or -1 after a message (an invalid code is not sent). */
int kvc_put_cmd(kvc_t *kvc);

/* The name of a command code for traces ("UNKNOWN" for invalid codes). */
const char *kvc_cmd2str(uint8_t cmd);

/*
** Turns on TCP keep-alive on a connected record, so that a wait for a solver
** whose host vanished (power loss, a cut link: no FIN, no RST) ends with the
** usual receive failure, code 10060 "Connection timed out", instead of
** lasting forever; a solver that is merely slow may take as long as it
** likes, since its host answers the probes, also when it reads the loads
** queued for it long after they were sent.  After idle seconds without
** traffic a probe goes out every interval seconds, and count unanswered
** ones end the connection.  A value of 0 or less takes the default: 20 s,
** 4 s and 10 probes, about one minute in all; nothing else (no environment
** variable) changes them.  Loads sent and not acknowledged get no probes:
** the system's retransmission limit bounds them (Linux: net.ipv4.tcp_retries2,
** about 15 minutes by default).  On Windows the count is the system's own
** (10) unless TCP_KEEPCNT is known.
** Returns 0; -1 after "socket is not valid" before a connection, or after
** "keep-alive setting <option> failed (code: text)" when the system refuses
** a value (Linux takes idle and interval up to 32767 s, count up to 127).
** The connection itself is unchanged by a failure and may still be used.
*/
int kvc_keepalive(kvc_t *kvc, int idle, int interval, int count);

/* Undoes what kvc_inet_init set up in the record: closes kvc->sock if the
** library made it (KVC_SF_OWN_SOCKET) and balances the socket layer's
** start-up if it made one (KVC_SF_WSA_STARTED), then clears both bits and
** sets sock to KVC_INVALID_SOCKET; KVC_SF_VALID stays.  A handle it did not
** open is never closed, so a zero-filled record (handle 0) leaves standard
** input alone.  Safe to call again; always 0. */
int kvc_destroy(kvc_t *kvc);

/*
** Moves exactly size bytes from or to the socket with the record's receive
** or send flags, repeating the transfer calls until the block is complete
** (an interrupted call is simply repeated).  Returns size when it is; -1
** when the socket layer failed (its code stays where the system keeps it:
** WSAGetLastError() on Windows, errno elsewhere); otherwise, the peer
** having closed first, the count that did move.  The
** result is 64-bit so that blocks of up to 4 GiB compare right where long
** has 32 bits.  The caller guarantees buf holds size bytes.
*/
long long kvc_recv_all(kvc_t *kvc, void *buf, unsigned long size);
long long kvc_send_all(kvc_t *kvc, const void *buf, unsigned long size);

/* ---- Where the library's lines go -------------------------------------- */

/* The stream a line of the library is meant for. */
enum {
    KVC_STDOUT = 1, /* standard output: traces, connection lines */
    KVC_STDERR = 2  /* standard error: failure messages */
};

/* Takes one line: stream is KVC_STDOUT or KVC_STDERR, text the whole line
** as it would have been printed (line end included, where it has one). */
typedef void (*kvc_sink_fn)(void *ctx, int stream, const char *text);

/*
** Sends every line that the library writes from the calling thread to
** fn(ctx, stream, text) instead of printing it; a null fn restores printing
** (the default).  Other threads are not affected.  A failed call's last
** line is its failure message, which kvc_last_error also keeps.  fn must
** not call the library (kvc_last_error excepted), and must return.
*/
void kvc_set_sink(kvc_sink_fn fn, void *ctx);

/* ---- The last failure ---------------------------------------------------- */

/*
** The text of the calling thread's last failure: the one line that the
** failed call printed (or gave the sink), without its line end; "" while no
** call of this thread has failed.  A successful call leaves it as it was,
** so it stays until the next failure of this thread: read it right after a
** call returned -1 (a later destroy or any other successful call does not
** lose it, and it says nothing about a call that succeeded).  Other threads'
** failures never change it.  Every operation of this header that reports a
** failure by a line sets it, whether the line goes to standard error or,
** as the negotiation's "got ABORT from peer", to standard output (also the
** server role's answer, whose failed send is reported while the call
** returns 0); the raw transfers kvc_recv_all and kvc_send_all, which print
** nothing, and the socket helpers (sock.h) leave it alone.  The text is the
** library's until the thread's next failure or its end; the caller copies
** what it keeps.
*/
const char *kvc_last_error(void);

/*
** The Windows Sockets code of the failure that kvc_last_error describes
** (10061 for a refused connection, 10054 for a connection reset, and so on,
** the same codes on every platform), or 0 when that failure had none: a
** refusal of the caller's arguments, the peer closing, the peer's answer,
** no failure yet.
*/
int kvc_last_error_code(void);

/* ---- Reference node ---------------------------------------------------- */

/*
** Lays out the reference-node block: clears every index to -1 and both
** sizes to 0, and without a reference node stops there (0).  *rotp gives the
** reference node's orientation (KVC_REF_NODE_ROT_MASK bits) and the nodes'
** (KVC_ROT_MASK); without a reference-node code the nodes' code, shifted left
** by 4, is stored alone into *rotp and used.  Returns 0, or -1 after
** "rotation must be defined for reference node" or "unknown rotation mode
** 0x%lx" on standard error.  The caller adds the KVC_REF_NODE_ROT_MASK bits
** of *rotp to the flag word afterwards.
*/
int kvc_rigid_init(kvc_rigid_t *kvcr, int refnode, int labels, unsigned *rotp, int accels);

/* ---- Nodal coupling ---------------------------------------------------- */

/*
** Lays out a zero-filled record (bits are added to its flag word) and makes
** the one zero-filled allocation of its node arrays; absent arrays stay null
** and no allocation is made for 0 nodes.  Returns 0, or -1 after one line on
** standard error: no node and no reference node, a bad node orientation in
** rot, a reference node without orientation, a node count whose blocks would
** not fit the 32-bit sizes, or a failed allocation.
*/
int kvc_nodal_init(kvc_nodal_t *kvc, int refnode, unsigned nodes, int labels, unsigned rot, int accels);
/*
** Client role of the negotiation on a connected, laid-out record: sends
** ES_NEGOTIATION and the 8-byte request (flag word, nodes) and expects
** ES_OK.  Returns 0 accepted; -1 on ES_ABORT ("got ABORT from peer"), any
** other answer ("unexpected cmd=%lu from peer"), an unconnected record or a
** failed transfer.
*/
int kvc_nodal_negotiate_request(kvc_nodal_t *kvc);
/*
** Server role: takes ES_NEGOTIATION and the request from the connected
** peer and answers ES_OK when its kind is nodal and it agrees with the own
** flag word on reference node, labels and accelerations and with the node
** count, ES_ABORT otherwise (the answer stays in cmd).  Returns 0 when a
** request was received and answered, -1 otherwise.
*/
int kvc_nodal_negotiate_response(kvc_nodal_t *kvc);
/*
** Receives a command and, unless it is ES_GOTO_NEXT_STEP (buffers left
** unchanged) or ES_ABORT, the reference-node and node kinematics blocks,
** each whole.  Returns 0 (cmd tells what came), or -1 on ES_ABORT or when a
** transfer fails or the peer closes; the stream is then out of step.
*/
int kvc_nodal_get_motion(kvc_nodal_t *kvc);
/*
** Sends ES_REGULAR_DATA (last 0), ES_GOTO_NEXT_STEP alone (last nonzero,
** data_and_next 0) or ES_REGULAR_DATA_AND_GOTO_NEXT_STEP (both nonzero),
** then, unless ES_GOTO_NEXT_STEP, the reference-node and node dynamics
** blocks whole.  Returns 0, or -1 after a message when a transfer fails.
*/
int kvc_nodal_put_forces(kvc_nodal_t *kvc, int last);
/* Frees the node buffer (pointers to null) and undoes the connection's
** set-up as kvc_destroy does; 0. */
int kvc_nodal_destroy(kvc_nodal_t *kvc);

/* ---- Modal coupling ---------------------------------------------------- */

/*
** Lays out a zero-filled modal record: flag word KVC_MODAL, plus
** KVC_REF_NODE and KVC_REF_NODE_ROT_MAT with a reference node (blocks of 144
** and 48 bytes), and one zero-filled allocation of 24*modes bytes (none for
** 0 modes).  Returns 0, or -1 after one line on standard error: no mode and
** no reference node, a mode count whose 24*modes bytes would not fit 32 bits,
** or "modal data malloc failed".
*/
int kvc_modal_init(kvc_modal_t *kvc, int refnode, unsigned modes);
/* Client role of the negotiation, as kvc_nodal_negotiate_request with the
** mode count; 0 accepted, else -1. */
int kvc_modal_negotiate_request(kvc_modal_t *kvc);
/* Server role: ES_OK when the request is modal and agrees on the reference
** node and the mode count, else ES_ABORT (left in cmd); 0 when a request was
** received and answered, else -1. */
int kvc_modal_negotiate_response(kvc_modal_t *kvc);
/* Receives a command and, unless ES_GOTO_NEXT_STEP or ES_ABORT, the
** reference-node block and q, qP (16*modes bytes), each whole; 0, or -1 on
** ES_ABORT or a failed or short transfer. */
int kvc_modal_get_motion(kvc_modal_t *kvc);
/* Sends the command chosen as in kvc_nodal_put_forces and, unless
** ES_GOTO_NEXT_STEP, the reference-node dynamics and p (8*modes bytes);
** 0, or -1 after a message. */
int kvc_modal_put_forces(kvc_modal_t *kvc, int last);
/* Frees the modal buffer (m to null) and undoes the connection's set-up as
** kvc_destroy does; 0. */
int kvc_modal_destroy(kvc_modal_t *kvc);

/* ---- Orientation forms ------------------------------------------------- */

/*
** The conversions between the orientation forms of the flag word; pure,
** for any thread, without a record.  Matrices are 9 doubles column by
** column, as on the wire: element (i, j), from 0, at i + 3 j.
**   - rotation vector theta: R = exp([theta]x), the turn by |theta| about
**     theta / |theta|;
**   - Euler angles 1-2-3 (a1, a2, a3): R = R1(a1) R2(a2) R3(a3), a turn
**     about x, then about the new y, then about the newest z.
** Each is exact to round-off over its whole range: near 0 (series instead
** of the vanishing quotients), near a half turn, and at gimbal lock.  The
** matrix given must be a rotation (orthonormal, determinant 1) to round-off;
** another matrix gives finite values that mean nothing.  Input and output
** may not overlap.
*/

/* The matrix exp([theta]x), for every theta (also |theta| > pi). */
void kvc_rot_theta_to_mat(const double theta[3], double R[9]);
/* The rotation vector of R, with |theta| in [0, pi]; at a half turn either
** of the two opposite vectors. */
void kvc_rot_mat_to_theta(const double R[9], double theta[3]);
/* The matrix R1(e[0]) R2(e[1]) R3(e[2]). */
void kvc_rot_euler123_to_mat(const double e[3], double R[9]);
/* The Euler angles 1-2-3 of R: a2 in [-pi/2, pi/2], a1 and a3 in
** [-pi, pi].  At gimbal lock (a2 = +-pi/2), where only a1 + a3 or a1 - a3 is
** defined, a3 is 0 and a1 carries it; near it the triple still maps back to
** R to round-off. */
void kvc_rot_mat_to_euler123(const double R[9], double e[3]);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

/* The kit's own sources are written in the Windows Sockets dialect; its
** build defines KVC_WINSOCK_DIALECT for them and they get that dialect here
** (wsa.h, which is not installed). */
#ifdef KVC_WINSOCK_DIALECT
#include "wsa.h"
#endif

#endif /* KVC_KVC_H */
