/*
** korvosim_tcp.cpp: the TCP server of the stand-in solver: binding,
** its messages and how a run ends (see korvosim_tcp.h; the peer is taken in
** korvosim_tcp_accept.cpp, the run in korvosim_tcp_exchange.cpp).
**
** The coupling record is laid out with the client library's own set-up, so
** the blocks that go out have exactly the layout a peer computes from the
** same flag word; the server fills the kinematics in place and moves the
** blocks with the library's whole-block transfers.  Every failure is told in
** one line on standard error and ends the run with its reason in the record.
*/
#include "korvosim_tcp.h"
#include "korvosim_tcp_int.h"

#include <cstdarg>
#include <cerrno>
#include <cstring>
#include <string>

namespace korvosim {

namespace {

/* The option word of a node orientation code. */
const char *rot_name(unsigned code)
{
    // Node codes sit in the low bits of a flag word, and tcp_describe() shifts a reference-node
    // code down by 4 before it calls, so one table names both. A code a peer made up gives
    // "invalid" instead of failing.
    switch (code) {
    case KVC_ROT_NONE:
        return "none";
    case KVC_ROT_THETA:
        return "theta";
    case KVC_ROT_MAT:
        return "mat";
    case KVC_ROT_EULER_123:
        return "euler123";
    default:
        return "invalid";
    }
}

/* Sleeps ms milliseconds in short slices; false as soon as *cancel is set. */
bool nap(unsigned long ms, const std::atomic<bool> &cancel)
{
    // Each slice is at most 20 ms, so a cancel is noticed about that soon: 50 ms is slept as 20,
    // 20 and 10. With ms 0 the loop is skipped and only the flag decides the result.
    while (ms > 0) {
        if (cancel)
            return false;
        unsigned long d = ms < 20 ? ms : 20;
        Sleep(d);
        ms -= d;
    }
    return !cancel;
}

} // namespace

namespace {
/* An in-place status line is on standard error, without its line end. */
std::atomic<bool> status_open{false};
} // namespace

void tcp_status(const char *text, bool in_place, bool last)
{
    // The carriage return goes back over the previous status, and the erase sequence after the
    // text clears what a longer one left behind.
    if (in_place)
        std::fprintf(stderr, "\r%s\033[K%s", text, last ? "\n" : "");
    else
        std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    // Stays true only while a status line lacks its line end; tcp_status_close() relies on this to
    // write exactly the missing one.
    status_open = in_place && !last;
}

void tcp_status_close()
{
    // Testing and clearing in one atomic step keeps two threads from both ending the same line.
    if (status_open.exchange(false)) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

void tcp_say(const char *fmt, ...)
{
    // Ends a pending status line first, or the message would be glued to its text.
    tcp_status_close();
    std::fputs("korvosim: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string tcp_describe(uint32_t flags, uint32_t count)
{
    std::string s;
    // The flag word may come from a peer, so a kind that is neither nodal nor modal is still
    // described, with its count told as nodes.
    const uint32_t kind = flags & KVC_MODAL_NODAL_MASK;
    const bool modal = kind == KVC_MODAL;
    s = kind == KVC_NODAL ? "nodal" : modal ? "modal" : "unknown kind";
    s += ", " + std::to_string(count) + (modal ? " modes" : " nodes");
    if (flags & KVC_REF_NODE)
        s += std::string(", reference node (orientation ") + rot_name((flags & KVC_REF_NODE_ROT_MASK) >> 4) + ")";
    else
        s += ", no reference node";
    if (!modal) {
        s += flags & KVC_LABELS ? ", labels" : ", no labels";
        s += flags & KVC_ACCELS ? ", accelerations" : ", no accelerations";
        s += std::string(", node orientation ") + rot_name(flags & KVC_ROT_MASK);
    }
    return s;
}

int tcp_peek(SOCKET s, char *buf, int n)
{
#ifdef _WIN32
    // Here a peek returns as soon as some bytes are there, so it is repeated until n are queued.
    // Peeked bytes stay in the queue, so each try sees them from the start again; a close (0) or
    // an error (negative) ends the wait.
    for (;;) {
        int got = recv(s, buf, n, MSG_PEEK);
        if (got <= 0 || got >= n)
            return got;
        Sleep(2);
    }
#else
    // MSG_WAITALL makes the system itself wait for n bytes, and a call interrupted by a signal
    // before any came is repeated. The count can still be below n, for instance when the stream
    // ends early, so the caller has to compare it with n.
    for (;;) {
        int got = static_cast<int>(recv(static_cast<int>(s), buf, static_cast<size_t>(n), MSG_PEEK | MSG_WAITALL));
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
#endif
}

const char *tcp_end_name(TcpEnd e)
{
    switch (e) {
    case TcpEnd::none:
        return "none";
    case TcpEnd::done:
        return "done";
    case TcpEnd::refused:
        return "refused";
    case TcpEnd::bad_negotiation:
        return "bad-negotiation";
    case TcpEnd::peer_closed:
        return "peer-closed";
    case TcpEnd::bad_command:
        return "bad-command";
    case TcpEnd::no_convergence:
        return "no-convergence";
    case TcpEnd::timeout:
        return "timeout";
    case TcpEnd::cut:
        return "cut";
    case TcpEnd::sent_bad_command:
        return "sent-bad-command";
    case TcpEnd::failed:
        return "failed";
    case TcpEnd::non_finite:
        return "non-finite";
    case TcpEnd::newton_failed:
        return "newton-failed";
    }
    return "none";
}

// The checks run in order and the first that fails gives the reason. Some rely on earlier ones, as
// the cast of the bad command relies on its range check.
std::string tcp_check_config(const TcpConfig &c)
{
    if (c.modal) {
        if (c.labels || c.accels)
            return "a modal coupling has no labels and no accelerations";
        if (c.ref_rot != 0 && c.ref_rot != KVC_REF_NODE_ROT_MAT)
            return "the reference node of a modal coupling has the matrix orientation";
    } else {
        switch (c.rot) {
        case KVC_ROT_NONE:
        case KVC_ROT_THETA:
        case KVC_ROT_MAT:
        case KVC_ROT_EULER_123:
            break;
        default:
            return "invalid node orientation code";
        }
        // 0 means no explicit choice. For a nodal coupling with a reference node the constructor
        // has already replaced it by a real code when open() checks.
        switch (c.ref_rot) {
        case 0:
        case KVC_REF_NODE_ROT_THETA:
        case KVC_REF_NODE_ROT_MAT:
        case KVC_REF_NODE_ROT_EULER_123:
            break;
        default:
            return "invalid reference-node orientation code";
        }
    }
    if (!c.refnode && c.count == 0)
        return c.modal ? "need at least 1 mode or the reference node" : "need at least 1 node or the reference node";
    if (c.count > 1000000)
        return "at most 1000000 nodes or modes";
    if (c.steps == 0)
        return "need at least 1 step";
    if (c.max_iters == 0)
        return "the iteration cap must be at least 1";
    // Written as a negated comparison so that NaN is refused too: it compares false with
    // everything, and a plain dt <= 0 would let it pass. The other real-valued limits below use
    // the same form.
    if (!(c.dt > 0) || c.dt > 1e6)
        return "the time step (--dt) must be positive, at most 1e6 seconds";
    std::string dyn = dyn_check(c.dyn, c.modal, c.count, c.refnode);
    if (!dyn.empty())
        return dyn;
    /* The socket layer takes a time-out below its millisecond for none
    ** at all, that is for ever. */
    if (!(c.timeout == 0 || (c.timeout >= 0.001 && c.timeout <= 1e6)))
        return "the time-out (--timeout) must be 0, for ever, or 0.001 to 1e6 seconds";
    // An empty layout is allowed. Otherwise positions and frames must both match the node count,
    // as they are paired by index.
    const Pose &pose = c.dyn.pose;
    if (pose.nodes_x.size() != pose.nodes_r.size() ||
        (!pose.nodes_x.empty() && (c.modal || pose.nodes_x.size() != c.count)))
        return "the layout of the nodes must have one position and one frame per node";
    if (!c.node_labels.empty() && (c.modal || c.node_labels.size() != c.count))
        return "the labels of the nodes must be one per node";
    // The last label is label_base + count - 1. Subtracting from the largest 32-bit value avoids a
    // sum that could wrap: 3 nodes allow a base up to 4294967293, which gives labels ending in
    // 4294967295. The test for count > 0 keeps count - 1 from wrapping.
    if (c.labels && !c.modal && c.node_labels.empty() && c.count > 0 && c.label_base > 0xFFFFFFFFu - (c.count - 1))
        return "the labels of " + std::to_string(c.count) + " nodes from --label-base " + std::to_string(c.label_base) +
               " run past 4294967295";
    if (!(c.listen_delay >= 0) || c.listen_delay > 1e6)
        return "the listen delay must be 0 or positive";
    if (!(c.stranger_limit > 0) || c.stranger_limit > 1e6)
        return "the bound on a connection's silence must be positive";
    if (c.pause_ms > 60000)
        return "the pause must be at most 60000 ms";
    if (c.bad_command > 255)
        return "a command byte lies in 0..255";
    // Byte 0 stands for the invalid commands: another byte passes only when kvc_cmd2str() gives
    // the same result for it as for 0. A negative value means that no bad command is asked for.
    if (c.bad_command >= 0 && kvc_cmd2str(static_cast<uint8_t>(c.bad_command)) != kvc_cmd2str(0))
        return "the bad command " + std::to_string(c.bad_command) + " is a valid command";
    // Steps count from 0, so with 3 steps the last fault step is 2. The limits matter only when a
    // fault is asked for, since it would otherwise never be reached.
    if ((c.bad_command >= 0 || c.close_mid_block) && c.fault_step >= c.steps)
        return "the fault step lies beyond the last step";
    if ((c.bad_command >= 0 || c.close_mid_block) && c.fault_iter >= c.max_iters)
        return "the fault iteration lies beyond the iteration cap";
    // Both faults share fault_step and fault_iter, so they would fall on the same message.
    if (c.bad_command >= 0 && c.close_mid_block)
        return "choose one of the bad command and the mid-block close";
    return "";
}

TcpServer::TcpServer(const TcpConfig &config, std::FILE *record)
    : cfg_(config), record_(record), plant_(config.dyn, config.modal, config.count, config.refnode,
                                            !config.modal && config.rot != KVC_ROT_NONE, config.dt)
{
    // Must come before any record line: the record holds the value back until the negotiation
    // line, or writes it ahead of whichever other line comes first.
    record_.time_step(config.dt);
    std::memset(&nodal_, 0, sizeof nodal_);
    std::memset(&modal_, 0, sizeof modal_);
    // Points into this object's own nodal_ or modal_, so code that needs only the connection can
    // ignore the kind of coupling. A copied server would point into the original, one reason why
    // copying is deleted.
    kvc_ = cfg_.modal ? &modal_.kvc : &nodal_.kvc;
    /* The library's own fallback for the reference node, extended to nodes
    ** without orientation, where it would have none. */
    if (!cfg_.modal && cfg_.refnode && cfg_.ref_rot == 0)
        cfg_.ref_rot = cfg_.rot == KVC_ROT_NONE ? static_cast<unsigned>(KVC_REF_NODE_ROT_MAT) : cfg_.rot << 4;
}

TcpServer::~TcpServer()
{
    // Both sockets must be closed before WSACleanup() shuts the socket layer down.
    if (listen_ != INVALID_SOCKET)
        closesocket(listen_);
    release_peer();
    if (started_)
        WSACleanup();
}

void TcpServer::release_peer()
{
    // finish() releases the peer and the destructor tries again; this test makes the second call
    // do nothing, so the socket is not closed twice.
    if (!connected_)
        return;
    // Saved first, so that closing does not depend on what the destroy call leaves in the coupling
    // record.
    SOCKET s = kvc_->sock;
    if (cfg_.modal)
        kvc_modal_destroy(&modal_);
    else
        kvc_nodal_destroy(&nodal_);
    closesocket(s);
    connected_ = false;
}

void TcpServer::cancel()
{
    // Only sets the flag; the waiting code has to look at it. Nothing here resets it, so a cancel
    // that comes before the wait counts as well.
    cancel_ = true;
}

bool TcpServer::open(std::string *error)
{
    std::string why = tcp_check_config(cfg_);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    WSADATA wsa;
    if (WSAStartup(0x0202, &wsa) != 0) {
        *error = "the socket layer cannot be started";
        return false;
    }
    // Set right after the start succeeds, so that the destructor balances it with WSACleanup()
    // whichever later step fails.
    started_ = true;

    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Asking for IPv4 only is what makes the copy of the result into a sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *ai = nullptr;
    int rc = getaddrinfo(cfg_.host.c_str(), nullptr, &hints, &ai);
    if (rc != 0 || ai == nullptr) {
        *error = "cannot resolve the host '" + cfg_.host + "'";
        return false;
    }
    struct sockaddr_in addr;
    std::memcpy(&addr, ai->ai_addr, sizeof addr);
    freeaddrinfo(ai);
    // The lookup was given no service, so the port is filled in here, in network byte order.
    addr.sin_port = htons(cfg_.port);

    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ == INVALID_SOCKET) {
        *error = "cannot create a socket";
        return false;
    }
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one);
    if (bind(listen_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        int err = WSAGetLastError();
        *error = "cannot bind to " + cfg_.host + ":" + std::to_string(cfg_.port) + " (" +
                 std::strerror(err == WSAEADDRINUSE ? EADDRINUSE : errno) + ")";
        return false;
    }
    // With port 0 the system picks the port at bind, so the real number is known only by reading
    // the address back.
    socklen_t len = sizeof addr;
    if (getsockname(listen_, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        *error = "cannot read back the bound port";
        return false;
    }
    port_ = ntohs(addr.sin_port);
    /* Without a delay, listen at once: a peer started as soon as the port
    ** is known must not find it refusing. */
    if (cfg_.listen_delay <= 0 && listen(listen_, listen_backlog) != 0) {
        *error = "cannot listen on " + cfg_.host + ":" + std::to_string(port_);
        return false;
    }
    return true;
}

int TcpServer::finish(TcpEnd e)
{
    // Any value but none also makes a later run() refuse to start.
    end_ = e;
    tcp_status_close();
    std::string reason = tcp_end_name(e);
    if (e == TcpEnd::bad_command)
        reason += " " + std::to_string(end_byte_);
    if (!cut_.empty())
        reason += " " + cut_;
    // Writes and flushes the end line before record_ok() is asked below, so a failure of this last
    // write still changes the exit status.
    record_.end(reason.c_str());
    release_peer();
    // Faults asked for count as success. A refusal does only when cfg_.refuse asked for it; one
    // caused by a mismatch gives status 1.
    const bool as_asked = e == TcpEnd::done || e == TcpEnd::cut || e == TcpEnd::sent_bad_command ||
                          (e == TcpEnd::refused && cfg_.refuse);
    /* A run whose record is lost did not go as configured, however it
    ** ended. */
    const bool recorded = record_ok();
    return as_asked && recorded ? 0 : 1;
}

int TcpServer::run()
{
    if (listen_ == INVALID_SOCKET || end_ != TcpEnd::none) {
        tcp_say("the server is not open");
        return 1;
    }
    if (cfg_.listen_delay > 0) {
        // Until listen() the port is bound but takes no connections. The largest delay, 1e6
        // seconds, is 1e9 ms and still fits a 32-bit unsigned long.
        if (!nap(static_cast<unsigned long>(cfg_.listen_delay * 1000.0), cancel_))
            return finish(TcpEnd::timeout);
        if (listen(listen_, listen_backlog) != 0) {
            tcp_say("cannot listen (error %d)", WSAGetLastError());
            return finish(TcpEnd::failed);
        }
    }
    // accept_peer() returns no reason, so it is inferred: a cancel or a configured time-out ends
    // as timeout, and only an endless wait that was not cancelled ends as failed.
    if (!accept_peer())
        return finish(cancel_ || cfg_.timeout > 0 ? TcpEnd::timeout : TcpEnd::failed);

    int rc;
    if (cfg_.modal) {
        rc = kvc_modal_init(&modal_, cfg_.refnode, cfg_.count);
        loads_.p.assign(cfg_.count, 0.0);
    } else {
        // Three components per node, zero until the peer sends loads: 4 nodes take 12 values.
        // Widening count first does the product in size_t. node_m stays empty when the nodes have
        // no orientation.
        loads_.node_f.assign(3 * static_cast<size_t>(cfg_.count), 0.0);
        if (cfg_.rot != KVC_ROT_NONE)
            loads_.node_m.assign(3 * static_cast<size_t>(cfg_.count), 0.0);
        // The reference-node code lies 4 bits above the node code, so both fit into one argument
        // without overlapping.
        rc = kvc_nodal_init(&nodal_, cfg_.refnode, cfg_.count, cfg_.labels, cfg_.rot | cfg_.ref_rot, cfg_.accels);
    }
    if (rc != 0) {
        tcp_say("cannot lay out the coupling");
        return finish(TcpEnd::failed);
    }
    TcpEnd e = negotiate();
    // Here none means that the peer was accepted; any other value is already how the run ends and
    // skips the exchange.
    if (e == TcpEnd::none)
        e = exchange();
    return finish(e);
}

} // namespace korvosim
