/*
** korvosim_tcp.h: the solver's side of the TCP coupling protocol, as a
** library that a test can run in-process and that the korvosim program
** wraps.
**
** A TcpServer binds to the configured address at open() (so that the port
** is known at once, also when the system picks it), then run() listens,
** accepts one peer, answers its negotiation against the configured layout
** with the client library's server-role operations, and runs the time
** steps: in each, ES_REGULAR_DATA with the kinematics goes out and the loads
** come back, iteration after iteration, until the peer reports convergence
** (ES_GOTO_NEXT_STEP, or ES_REGULAR_DATA_AND_GOTO_NEXT_STEP with its last
** loads).  After the last step ES_ABORT goes out and the connection closes.
** The kinematics are those of a Plant (korvosim_dyn.h): each answer with
** loads solves the step again from its committed start, the step's end
** commits it, so a peer that iterates reaches the implicit solution.
** Everything the peer sent is written to a Record (korvosim_record.h).
**
** The orientation codes are not part of the library's comparison, so the
** server looks at the request before the library takes it and refuses
** (ES_ABORT) a peer whose node or reference-node orientation differs from
** its own: the kinematics block sizes and meanings depend on them.
**
** Connections that do not negotiate (anything else that knocks at the
** port) are dropped and korvosim keeps listening: the run belongs to the
** first peer whose negotiation request is sound.
**
** One TcpServer serves one peer; run() may be called once, from any
** one thread.  Messages go to standard error with the prefix "korvosim: ".
*/
#ifndef KORVOSIM_TCP_H
#define KORVOSIM_TCP_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kvc.h"
#include "korvosim_dyn.h"
#include "korvosim_record.h"

namespace korvosim {

/* What the server offers and how it misbehaves on request. */
struct TcpConfig {
    std::string host = "127.0.0.1";    /* address to listen on */
    uint16_t port = 0;                 /* port; 0 lets the system pick one */
    bool modal = false;                /* modal coupling instead of nodal */
    unsigned count = 1;                /* nodes (nodal) or modes (modal) */
    bool refnode = false;              /* a reference node is exchanged */
    bool labels = false;               /* labels are exchanged (nodal only) */
    bool accels = false;               /* accelerations are exchanged (nodal only) */
    unsigned rot = KVC_ROT_MAT;        /* node orientation code, KVC_ROT_* (nodal only) */
    unsigned ref_rot = 0;              /* reference-node code KVC_REF_NODE_ROT_*; 0: the
                                       nodes' code shifted by 4, or the matrix */
    unsigned steps = 3;                /* time steps to run */
    unsigned max_iters = 100;          /* iterations after which a step that never
                                       converges ends the run */
    double dt = 0.05;                  /* time step, seconds */
    DynConfig dyn;                     /* the dynamics: motion, bodies, modes */
    uint32_t ref_label = 500;          /* label of the reference node */
    uint32_t label_base = 1000;        /* node i has label label_base + i */
    std::vector<uint32_t> node_labels; /* or these, one per node (a layout's); empty: the above */
    bool record_sent = false;          /* also record the kinematics that go out */
    bool progress = false;             /* a status line per step on standard error */
    double timeout = 60;               /* seconds to wait for the peer to connect
                                       and for each of its messages; 0 = forever */
    /* Faults, for testing peers. */
    unsigned piece = 0;           /* >0: send every block in pieces of this many bytes */
    unsigned pause_ms = 10;       /* pause before each piece after the first */
    bool close_mid_block = false; /* close halfway through a kinematics block */
    int bad_command = -1;         /* 0..255: send this invalid command byte */
    unsigned fault_step = 0;      /* step of close_mid_block / bad_command */
    unsigned fault_iter = 0;      /* iteration of close_mid_block / bad_command */
    bool refuse = false;          /* answer every negotiation with ES_ABORT */
    double listen_delay = 0;      /* seconds between bind and listen */
    double stranger_limit = 30;   /* seconds a connection may stay without a whole
                                       negotiation request before it is dropped */
};

/* How a run ended; the record's "end" line names the same. */
enum class TcpEnd {
    none,             /* not run yet */
    done,             /* all steps, then ES_ABORT: "end done" */
    refused,          /* negotiation answered with ES_ABORT: "end refused" */
    bad_negotiation,  /* no proper negotiation request: "end bad-negotiation" */
    peer_closed,      /* the peer closed or a transfer failed: "end peer-closed" */
    bad_command,      /* the peer sent a command it must not: "end bad-command <byte>" */
    no_convergence,   /* max_iters reached, ES_ABORT sent: "end no-convergence" */
    timeout,          /* the peer did not connect or went silent: "end timeout" */
    cut,              /* closed mid-block on request: "end cut" */
    sent_bad_command, /* the invalid command went out on request: "end sent-bad-command" */
    failed,           /* a local failure, of a socket or of writing the record: "end failed" */
    non_finite,       /* a solved state was not finite, ES_ABORT sent: "end non-finite" */
    newton_failed     /* a rotation's Newton iteration did not converge, ES_ABORT sent:
                       "end newton-failed" */
};

/* The text after "end " for a run's end (without the command byte). */
const char *tcp_end_name(TcpEnd e);

/* Checks a configuration; returns an empty string or the reason it is
** refused (one line, without the program prefix). */
std::string tcp_check_config(const TcpConfig &c);

class TcpServer {
public:
    /* record: where to write what the peer sends (not owned; may be null). */
    TcpServer(const TcpConfig &config, std::FILE *record);
    ~TcpServer();
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    /* Checks the configuration, binds the socket and, without a listen
    ** delay, listens.  Returns true, with port() known; false with the
    ** reason in *error. */
    bool open(std::string *error);
    uint16_t port() const { return port_; }

    /* Waits listen_delay and listens (with a delay), accepts one peer and
    ** serves it.  Returns
    ** 0 when the run went as configured (faults included) and 1 otherwise,
    ** with a message on standard error.  Requires a successful open(). */
    int run();
    TcpEnd end() const { return end_; }

    /* Makes a run() that waits for a peer give up at once (end "timeout");
    ** callable from another thread, for tests that end early. */
    void cancel();

private:
    /* Waits (at most timeout, or until cancel()) for the peer: the first
    ** connection with a sound negotiation request, which it takes into the
    ** coupling record; others are dropped with a message.  False after a
    ** message. */
    bool accept_peer();
    /* Makes the accepted socket s the peer's connection. */
    void take_peer(SOCKET s);
    /* Answers the peer's request; TcpEnd::none when it was accepted, else
    ** how the run ends (a message has been written). */
    TcpEnd negotiate();
    /* Runs the time steps and the closing ES_ABORT; how the run ended. */
    TcpEnd exchange();
    /* Sends size bytes of buf, in pieces when asked; with cut only the first
    ** half, then TcpEnd::cut.  TcpEnd::none when all went out. */
    TcpEnd send_block(const void *buf, unsigned long size, const char *what, bool cut);
    /* Takes the peer's command into *cmd; TcpEnd::none for one it may send
    ** during the exchange, else how the run ends. */
    TcpEnd receive_cmd(unsigned step, unsigned iter, uint8_t *cmd);
    /* Takes exactly size bytes into buf; TcpEnd::none, or timeout or
    ** peer_closed after a message naming what was awaited.  *got (when
    ** given): the bytes that came, -1 on a failure. */
    TcpEnd receive_block(void *buf, unsigned long size, const char *what, unsigned step, unsigned iter,
                         long long *got = nullptr);
    /* Takes the reference-node and node or modal load blocks; a cut one
    ** is told in cut_. */
    TcpEnd receive_loads(unsigned step, unsigned iter);
    /* Solves the plant under loads_; TcpEnd::none, or (after a message and
    ** ES_ABORT) how the run ends. */
    TcpEnd solve(unsigned step, unsigned iter);
    /* Whether the record is still written; after a message, false. */
    bool record_ok();
    /* Fills and sends the command and the kinematics of step; cut closes
    ** halfway through the first block. */
    TcpEnd send_kinematics(unsigned step, bool cut);
    /* Copies the loads just received into loads_. */
    void take_loads();
    /* The status line of a finished step (--progress). */
    void show_progress(unsigned step, unsigned iters, bool last);
    /* Writes the loads just received, or the kinematics just sent, to the
    ** record. */
    void record_loads();
    void record_kinematics();
    /* Reads until the peer closes: TcpEnd::sent_bad_command, or timeout. */
    TcpEnd drain();
    /* Records the end, releases the connection; the exit status of e. */
    int finish(TcpEnd e);
    /* Frees the coupling record's buffers and closes the accepted socket,
    ** which is the server's own (the library closes only sockets it made). */
    void release_peer();

    TcpConfig cfg_;                   /* the configuration */
    Record record_;                   /* what the peer sent */
    SOCKET listen_ = INVALID_SOCKET;  /* bound listening socket */
    uint16_t port_ = 0;               /* its port */
    std::atomic<bool> cancel_{false}; /* cancel() was called */
    bool started_ = false;            /* the socket layer is started for this server */
    bool connected_ = false;          /* kvc_->sock holds the accepted peer */
    Plant plant_;                     /* what moves */
    Loads loads_;                     /* the newest loads (zero before the first) */
    kvc_nodal_t nodal_;               /* the nodal coupling record (server role) */
    kvc_modal_t modal_;               /* the modal coupling record (server role) */
    kvc_t *kvc_ = nullptr;            /* the connection record in use */
    TcpEnd end_ = TcpEnd::none;       /* how the run ended */
    int end_byte_ = -1;               /* the command byte of TcpEnd::bad_command */
    unsigned long messages_ = 0;      /* messages of the peer so far */
    double started_at_ = 0;           /* monotonic seconds at the first step */
    bool tty_ = false;                /* standard error is a terminal */
    std::string cut_;                 /* what of the peer's last message was cut, if it was */
    bool record_told_ = false;        /* the record's failure was reported */
};

/* The korvosim tcp command line: parses argv (argv[0] is the transport's
** name) into *config and *record_path (empty: standard output).  Returns
** 0 to go on, 2 when --help was given (the help is printed on standard
** output), 1 after a message on standard error. */
int tcp_parse(int argc, char **argv, TcpConfig *config, std::string *record_path);

/* The help text of korvosim tcp. */
const char *tcp_help();

} // namespace korvosim

#endif
