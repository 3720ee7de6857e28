/*
** korvosim_tcp_exchange.cpp: the negotiation and the time steps of the TCP
** server (see korvosim_tcp.h for the protocol it plays).
**
** The kinematics of step s (every iteration) are those of the step's end,
** t = (s + 1) dt, solved by the Plant from the committed state at s dt:
** the first iteration under the newest loads the peer sent (those of the
** step before, or zero), every later one under the loads of the answer
** before it.  The step's end commits the last solution: ES_GOTO_NEXT_STEP
** the one just sent, ES_REGULAR_DATA_AND_GOTO_NEXT_STEP the one solved
** once more with the loads that came with it.  The record is flushed after
** every message of the peer.
*/
#include "korvosim_tcp.h"
#include "korvosim_tcp_int.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace korvosim {

namespace {

/* Copies a 3-vector or a 3x3 matrix into the block at d. */
void put3(double *d, const Vec3 &v)
{
    std::memcpy(d, v.data(), sizeof(double) * 3);
}
// The nine doubles go out in the storage order of Mat3, with no transposition here.
void put9(double *d, const Mat3 &m)
{
    std::memcpy(d, m.data(), sizeof(double) * 9);
}

/* Writes the orientation of f in the form code (KVC_ROT_*) at d. */
void put_rot(double *d, unsigned code, const Frame &f)
{
    // The caller must leave room for the form: 3 doubles for theta and euler123, 9 for the matrix.
    // Any other code writes nothing, so the block keeps what it held.
    switch (code) {
    case KVC_ROT_THETA:
        put3(d, theta_from_rot(f.r));
        break;
    case KVC_ROT_MAT:
        put9(d, f.r);
        break;
    case KVC_ROT_EULER_123:
        put3(d, euler123_from_rot(f.r));
        break;
    default:
        break;
    }
}

// These names complete "k_node_" in the record, so that a node's orientation is named like the
// reference node's, for example k_node_euler123 beside k_ref_euler123.
const char *rot_item(unsigned code)
{
    switch (code) {
    case KVC_ROT_THETA:
        return "theta";
    case KVC_ROT_MAT:
        return "r";
    case KVC_ROT_EULER_123:
        return "euler123";
    default:
        return "none";
    }
}

} // namespace

// Peeks at the request, looks for orientation mismatches, then either refuses the request by hand
// or lets the library answer it. Both ways leave the answer in kvc_->cmd, which decides the
// result: none means that the exchange may start, anything else ends the run.
TcpEnd TcpServer::negotiate()
{
    const uint32_t own = cfg_.modal ? modal_.kvcr.flags : nodal_.kvcr.flags;
    const uint32_t own_count = cfg_.count;

    /* Look at the request first: the library does not compare orientations. */
    char req[9];
    // The bytes stay in the socket after this look, because the transfers further down read the
    // same request again from its first byte.
    int seen = tcp_peek(kvc_->sock, req, sizeof req);
    if (seen < 0) {
        if (tcp_timed_out(WSAGetLastError())) {
            tcp_say("the peer sent no negotiation request within %g s", cfg_.timeout);
            return TcpEnd::timeout;
        }
        tcp_say("receiving the negotiation request failed (error %d)", WSAGetLastError());
        return TcpEnd::peer_closed;
    }
    uint32_t flags = 0, count = 0;
    // Byte 0 is the command, bytes 1 to 4 are the flags and bytes 5 to 8 the count. Unless all
    // nine came under the right command, flags and count stay 0 and no mismatch is looked for.
    const bool whole = seen == static_cast<int>(sizeof req) && static_cast<uint8_t>(req[0]) == ES_NEGOTIATION;
    if (whole) {
        // The words start at odd offsets in req, so they are copied out rather than read through a
        // uint32_t pointer. They are taken in the byte order of this machine.
        std::memcpy(&flags, req + 1, 4);
        std::memcpy(&count, req + 5, 4);
    }

    /* Mismatches the library would not see. */
    std::string why;
    // Orientations are compared when both sides are modal or both nodal; a modal request to a
    // nodal server is left to the library's own check.
    if (whole && (flags & KVC_MODAL_NODAL_MASK) == (own & KVC_MODAL_NODAL_MASK)) {
        // Node orientation has no meaning for a modal run, whereas the reference node can be part
        // of either kind. Its orientation is compared when both sides have one. If both differ,
        // the text becomes "node orientation and reference-node orientation".
        if (!cfg_.modal && (flags & KVC_ROT_MASK) != (own & KVC_ROT_MASK))
            why = "node orientation";
        if ((own & KVC_REF_NODE) && (flags & KVC_REF_NODE) &&
            (flags & KVC_REF_NODE_ROT_MASK) != (own & KVC_REF_NODE_ROT_MASK))
            why += why.empty() ? "reference-node orientation" : " and reference-node orientation";
    }

    int rc;
    if (whole && (cfg_.refuse || !why.empty())) {
        /* Take the request with the library's transfers and refuse it. */
        uint32_t r[2];
        // The order is that of the wire: the command byte, then the two words. Taking them empties
        // the request from the socket before the refusal goes out; if either transfer falls short,
        // rc is -1 and no answer is sent.
        rc = kvc_get_cmd(kvc_) == 0 && kvc_recv_all(kvc_, r, sizeof r) == static_cast<long long>(sizeof r) ? 0 : -1;
        if (rc == 0) {
            kvc_->cmd = ES_ABORT;
            kvc_put_cmd(kvc_);
        }
    } else {
        rc = cfg_.modal ? kvc_modal_negotiate_response(&modal_) : kvc_nodal_negotiate_response(&nodal_);
    }
    // A request that was not whole ends here even if the library call returned 0. The count of
    // bytes seen by the peek picks the message: 0 means closed, 1 to 8 cut short, 9 another
    // command.
    if (rc != 0 || !whole) {
        if (seen == 0) {
            tcp_say("the peer closed the connection without a negotiation request");
            return TcpEnd::peer_closed;
        }
        if (seen < static_cast<int>(sizeof req)) {
            tcp_say("the negotiation request was cut short (%d of its 9 bytes came)", seen);
            return TcpEnd::bad_negotiation;
        }
        tcp_say("the peer opened with command %u (%s) instead of a negotiation request",
                static_cast<unsigned>(static_cast<uint8_t>(req[0])), kvc_cmd2str(static_cast<uint8_t>(req[0])));
        return TcpEnd::bad_negotiation;
    }
    // Accepted and refused requests are both recorded, with the answer that was given, so this
    // stands before the branch on kvc_->cmd.
    record_.negotiation(flags, count, kvc_cmd2str(kvc_->cmd));
    if (kvc_->cmd == ES_OK) {
        if (record_ok())
            return TcpEnd::none;
        /* The peer waits for its first command: tell it the run is over. */
        kvc_->cmd = ES_ABORT;
        kvc_put_cmd(kvc_);
        return TcpEnd::failed;
    }
    if (cfg_.refuse) {
        tcp_say("negotiation refused as asked (--refuse)");
    } else {
        // why is empty when the library itself refused; the two layouts in the message then have
        // to show the difference, and the last part is left out.
        tcp_say("negotiation refused: the peer asks for %s; korvosim offers %s%s%s", tcp_describe(flags, count).c_str(),
                tcp_describe(own, own_count).c_str(), why.empty() ? "" : "; they differ in the ", why.c_str());
    }
    return TcpEnd::refused;
}

// Sends a block whole, or in pieces of cfg_.piece bytes with a pause before each. With size 100
// and piece 30 the sends are 30, 30, 30 and 10 bytes; piece 0 sends everything in one call. With
// cut, the target is size / 2, rounded down, so 25 bytes stop after 12.
TcpEnd TcpServer::send_block(const void *buf, unsigned long size, const char *what, bool cut)
{
    const char *p = static_cast<const char *>(buf);
    unsigned long left = cut ? size / 2 : size;
    while (left > 0) {
        unsigned long n = cfg_.piece > 0 && cfg_.piece < left ? cfg_.piece : left;
        if (cfg_.piece > 0)
            Sleep(cfg_.pause_ms);
        long long sent = kvc_send_all(kvc_, p, n);
        if (sent != static_cast<long long>(n)) {
            tcp_say("sending the %s failed: the peer has closed the connection", what);
            return TcpEnd::peer_closed;
        }
        p += n;
        left -= n;
    }
    // The socket is not closed here: the result cut travels up through send_kinematics and
    // exchange, which stop at once.
    if (cut) {
        tcp_say("closed the connection after %lu of the %lu bytes of the %s, as asked (--close-mid-block)", size / 2,
                size, what);
        return TcpEnd::cut;
    }
    return TcpEnd::none;
}

// Tells three outcomes apart by the count received: the full size is success, a negative count is
// a timeout or an error, and anything between means that the peer closed early. If 10 of 24 bytes
// came, the result is peer_closed and *got is 10.
TcpEnd TcpServer::receive_block(void *buf, unsigned long size, const char *what, unsigned step, unsigned iter,
                                long long *got)
{
    long long n = kvc_recv_all(kvc_, buf, size);
    // Stored before the outcome is judged, since receive_loads needs the count precisely when the
    // block failed.
    if (got)
        *got = n;
    if (n == static_cast<long long>(size))
        return TcpEnd::none;
    if (n < 0 && tcp_timed_out(WSAGetLastError())) {
        tcp_say("step %u iteration %u: the peer sent no %s within %g s", step, iter, what, cfg_.timeout);
        return TcpEnd::timeout;
    }
    if (n < 0) {
        tcp_say("step %u iteration %u: receiving the %s failed (error %d)", step, iter, what, WSAGetLastError());
        return TcpEnd::peer_closed;
    }
    tcp_say("step %u iteration %u: the peer closed the connection after %lld of the %lu bytes of the %s", step, iter, n,
            size, what);
    return TcpEnd::peer_closed;
}

// Accepts the three commands that a peer may send during the exchange; any other byte, ES_ABORT
// included, ends the run as bad_command and is kept in end_byte_.
TcpEnd TcpServer::receive_cmd(unsigned step, unsigned iter, uint8_t *cmd)
{
    uint8_t b = 0;
    TcpEnd e = receive_block(&b, 1, "command", step, iter);
    if (e != TcpEnd::none)
        return e;
    *cmd = b;
    // receive_loads reads the command back from here to name it in its message about a cut block.
    kvc_->cmd = b;
    if (b == ES_REGULAR_DATA || b == ES_GOTO_NEXT_STEP || b == ES_REGULAR_DATA_AND_GOTO_NEXT_STEP)
        return TcpEnd::none;
    end_byte_ = b;
    tcp_say("step %u iteration %u: the peer sent command %u (%s), which it must not send during the exchange", step,
            iter, static_cast<unsigned>(b), kvc_cmd2str(b));
    return TcpEnd::bad_command;
}

// Writes the plant's latest solution into the library's buffers, then sends the command byte, the
// reference-node block and the node or mode block, in that order. The command byte is sent whole
// even when cut is set; the cut falls in the first block after it.
TcpEnd TcpServer::send_kinematics(unsigned step, bool cut)
{
    (void)step;
    kvc_rigid_t &r = cfg_.modal ? modal_.kvcr : nodal_.kvcr;
    if (cfg_.refnode) {
        const Frame f = plant_.reference();
        // r_ptr gives several typed views of one buffer, and the offsets count elements of their
        // view: r_k_label counts 32-bit words, r_k_x counts doubles. A negative offset marks an
        // optional item that the layout does not carry, so it must be tested before use.
        double *d = r.r_ptr.double_r_ptr;
        if (r.r_k_label >= 0)
            r.r_ptr.uint32_t_r_ptr[r.r_k_label] = cfg_.ref_label;
        put3(d + r.r_k_x, f.x);
        if (r.r_k_theta >= 0)
            put_rot(d + r.r_k_theta, KVC_ROT_THETA, f);
        if (r.r_k_r >= 0)
            put_rot(d + r.r_k_r, KVC_ROT_MAT, f);
        if (r.r_k_euler_123 >= 0)
            put_rot(d + r.r_k_euler_123, KVC_ROT_EULER_123, f);
        put3(d + r.r_k_xp, f.xp);
        put3(d + r.r_k_omega, f.omega);
        if (r.r_k_xpp >= 0)
            put3(d + r.r_k_xpp, f.xpp);
        if (r.r_k_omegap >= 0)
            put3(d + r.r_k_omegap, f.omegap);
    }
    if (cfg_.modal) {
        // modal_.m holds three runs of modes doubles: q, qp and the generalised forces. With 2
        // modes, q is at 0 and 1, qp at 2 and 3, the forces at 4 and 5. The plant fills the first
        // two runs.
        const unsigned m = modal_.modes;
        if (m > 0)
            plant_.modes(modal_.m, modal_.m + m);
    } else {
        kvc_nodal_t &n = nodal_;
        // The pointer that is set gives the place and rot gives the form, so the two must agree: a
        // matrix code writes 9 doubles, where the other two slots have a stride of 3.
        const unsigned rot = n.kvcr.flags & KVC_ROT_MASK;
        for (unsigned i = 0; i < n.nodes; ++i) {
            const Frame f = plant_.node(i);
            // Optional node items have a null pointer when the layout leaves them out. A non-empty
            // node_labels must have an entry for each node; otherwise labels run on from
            // label_base, so base 10 gives node 2 the label 12.
            if (n.n_k_labels)
                n.n_k_labels[i] = cfg_.node_labels.empty() ? cfg_.label_base + i : cfg_.node_labels[i];
            put3(n.n_k_x + 3 * i, f.x);
            if (n.n_k_theta)
                put_rot(n.n_k_theta + 3 * i, rot, f);
            if (n.n_k_r)
                put_rot(n.n_k_r + 9 * i, rot, f);
            if (n.n_k_euler_123)
                put_rot(n.n_k_euler_123 + 3 * i, rot, f);
            put3(n.n_k_xp + 3 * i, f.xp);
            if (n.n_k_omega)
                put3(n.n_k_omega + 3 * i, f.omega);
            if (n.n_k_xpp)
                put3(n.n_k_xpp + 3 * i, f.xpp);
            if (n.n_k_omegap)
                put3(n.n_k_omegap + 3 * i, f.omegap);
        }
    }

    uint8_t cmd = ES_REGULAR_DATA;
    TcpEnd e = send_block(&cmd, 1, "command", false);
    if (e != TcpEnd::none)
        return e;
    if (cfg_.refnode) {
        e = send_block(r.r_ptr.char_r_ptr, r.k_size, "reference-node kinematics", cut);
        cut = false;
        if (e != TcpEnd::none)
            return e;
    }
    // A mode takes 16 bytes here, one double for q and one for qp, so 3 modes send 48 bytes.
    // Without modes or nodes no second block is sent, and e is still none.
    if (cfg_.modal && modal_.modes > 0)
        e = send_block(modal_.m, 16UL * modal_.modes, "modal kinematics", cut);
    else if (!cfg_.modal && nodal_.nodes > 0)
        e = send_block(nodal_.n_ptr, nodal_.k_size, "node kinematics", cut);
    return e;
}

// Receives the loads in place, behind the kinematics in the same buffers: the reference node's
// first, then those of the nodes or modes. buf, size, what and got describe the latest block
// tried, so that on failure cut_ can say, for example, "after 10 of the 24 bytes of the node
// loads".
TcpEnd TcpServer::receive_loads(unsigned step, unsigned iter)
{
    kvc_rigid_t &r = cfg_.modal ? modal_.kvcr : nodal_.kvcr;
    char *buf = nullptr;
    unsigned long size = 0;
    const char *what = nullptr;
    TcpEnd e = TcpEnd::none;
    long long got = 0;
    if (cfg_.refnode) {
        buf = r.r_ptr.char_r_ptr + r.k_size;
        size = r.d_size;
        what = "reference-node loads";
        e = receive_block(buf, size, what, step, iter, &got);
    }
    if (e == TcpEnd::none) {
        if (cfg_.modal && modal_.modes > 0) {
            // Skips the q and qp runs, so the forces do not overwrite the kinematics just sent.
            buf = reinterpret_cast<char *>(modal_.m + 2 * modal_.modes);
            size = 8UL * modal_.modes;
            what = "generalised forces";
        } else if (!cfg_.modal && nodal_.nodes > 0) {
            buf = nodal_.n_ptr + nodal_.k_size;
            size = nodal_.d_size;
            what = "node loads";
        } else {
            return TcpEnd::none;
        }
        e = receive_block(buf, size, what, step, iter, &got);
    }
    /* The command came, so this message is cut: the end line says where. */
    if (e != TcpEnd::none)
        cut_ = "in step " + std::to_string(step) + " iter " + std::to_string(iter) + " cmd " + kvc_cmd2str(kvc_->cmd) +
               (got < 0 ? " in the " : " after " + std::to_string(got) + " of the ") + std::to_string(size) +
               " bytes of the " + what;
    return e;
}

// Copies the loads from the library's buffers into loads_, which solve hands to the plant. It may
// run only after receive_loads succeeded, or a half-received block would reach the solver. Node
// loads are matched by position; labels that the peer sent are not looked at here.
void TcpServer::take_loads()
{
    const kvc_rigid_t &r = cfg_.modal ? modal_.kvcr : nodal_.kvcr;
    if (cfg_.refnode) {
        std::memcpy(loads_.ref_f.data(), r.r_ptr.double_r_ptr + r.r_d_f, sizeof(double) * 3);
        std::memcpy(loads_.ref_m.data(), r.r_ptr.double_r_ptr + r.r_d_m, sizeof(double) * 3);
    }
    if (cfg_.modal) {
        loads_.p.assign(modal_.m + 2 * modal_.modes, modal_.m + 3 * modal_.modes);
    } else {
        // The product is formed in size_t, so that it cannot wrap in unsigned arithmetic for a
        // large node count.
        loads_.node_f.assign(nodal_.n_d_f, nodal_.n_d_f + 3 * static_cast<size_t>(nodal_.nodes));
        if (nodal_.n_d_m)
            loads_.node_m.assign(nodal_.n_d_m, nodal_.n_d_m + 3 * static_cast<size_t>(nodal_.nodes));
    }
}

// Solves for the end of the step under loads_ and, on a fault, sends ES_ABORT so that the peer
// does not wait for kinematics that will not come.
TcpEnd TcpServer::solve(unsigned step, unsigned iter)
{
    const SolveFault fault = plant_.solve(loads_);
    if (fault.ok())
        return TcpEnd::none;
    tcp_say("step %u iteration %u: %s; ending the run", step, iter, fault.text.c_str());
    uint8_t abort_cmd = ES_ABORT;
    // The result is ignored on purpose: if the peer has gone too, the run still ends with the
    // solver's fault as its reason.
    send_block(&abort_cmd, 1, "command", false);
    return fault.newton ? TcpEnd::newton_failed : TcpEnd::non_finite;
}

bool TcpServer::record_ok()
{
    if (record_.ok())
        return true;
    // The failure is told once, however often the state is asked for afterwards.
    if (!record_told_) {
        const int err = record_.error();
        tcp_say("writing the record failed (%s); ending the run", err ? std::strerror(err) : "error unknown");
        record_told_ = true;
    }
    return false;
}

// Shows one norm over all loads held, forces, moments and generalised forces together: the squares
// are summed here and the root is taken when printing, so components 3 and 4 show as 5. It is a
// sign of life, not a physical quantity. Vectors that the layout does not use are empty and add
// nothing.
void TcpServer::show_progress(unsigned step, unsigned iters, bool last)
{
    double load = 0;
    auto add = [&load](const double *v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            load += v[i] * v[i];
    };
    add(loads_.ref_f.data(), 3);
    add(loads_.ref_m.data(), 3);
    add(loads_.node_f.data(), loads_.node_f.size());
    add(loads_.node_m.data(), loads_.node_m.size());
    add(loads_.p.data(), loads_.p.size());
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Guards the division when the clock has not moved since the exchange began.
    const double rate = now > started_at_ ? static_cast<double>(messages_) / (now - started_at_) : 0.0;
    char line[200];
    std::snprintf(line, sizeof line,
                  "korvosim: step %u of %u, %u iteration%s, |load| %.6g, |displacement| %.6g, %.0f messages/s",
                  step + 1, cfg_.steps, iters, iters == 1 ? "" : "s", std::sqrt(load), plant_.displacement_norm(),
                  rate);
    tcp_status(line, tty_, last);
}

// Reads the library's buffers rather than loads_, so the record holds the values as they came,
// with any labels, which loads_ does not keep.
void TcpServer::record_loads()
{
    const kvc_rigid_t &r = cfg_.modal ? modal_.kvcr : nodal_.kvcr;
    if (cfg_.refnode) {
        if (r.r_d_label >= 0)
            record_.label("ref_label", 0, r.r_ptr.uint32_t_r_ptr[r.r_d_label]);
        record_.values("ref_f", 0, r.r_ptr.double_r_ptr + r.r_d_f, 3);
        record_.values("ref_m", 0, r.r_ptr.double_r_ptr + r.r_d_m, 3);
    }
    if (cfg_.modal) {
        for (unsigned k = 0; k < modal_.modes; ++k)
            record_.values("mode_p", k, modal_.m + 2 * modal_.modes + k, 1);
        return;
    }
    const kvc_nodal_t &n = nodal_;
    for (unsigned i = 0; i < n.nodes; ++i) {
        if (n.n_d_labels)
            record_.label("node_label", i, n.n_d_labels[i]);
        record_.values("node_f", i, n.n_d_f + 3 * i, 3);
        if (n.n_d_m)
            record_.values("node_m", i, n.n_d_m + 3 * i, 3);
    }
}

// Reads back the buffers that send_kinematics filled, so the record shows the values sent and not
// a new evaluation of the plant. It must run before the next send_kinematics overwrites them.
void TcpServer::record_kinematics()
{
    const kvc_rigid_t &r = cfg_.modal ? modal_.kvcr : nodal_.kvcr;
    const double *d = r.r_ptr.double_r_ptr;
    if (cfg_.refnode) {
        if (r.r_k_label >= 0)
            record_.label("k_ref_label", 0, r.r_ptr.uint32_t_r_ptr[r.r_k_label]);
        record_.values("k_ref_x", 0, d + r.r_k_x, 3);
        if (r.r_k_theta >= 0)
            record_.values("k_ref_theta", 0, d + r.r_k_theta, 3);
        if (r.r_k_r >= 0)
            record_.values("k_ref_r", 0, d + r.r_k_r, 9);
        if (r.r_k_euler_123 >= 0)
            record_.values("k_ref_euler123", 0, d + r.r_k_euler_123, 3);
        record_.values("k_ref_xp", 0, d + r.r_k_xp, 3);
        record_.values("k_ref_omega", 0, d + r.r_k_omega, 3);
        if (r.r_k_xpp >= 0)
            record_.values("k_ref_xpp", 0, d + r.r_k_xpp, 3);
        if (r.r_k_omegap >= 0)
            record_.values("k_ref_omegap", 0, d + r.r_k_omegap, 3);
    }
    if (cfg_.modal) {
        for (unsigned k = 0; k < modal_.modes; ++k) {
            record_.values("k_mode_q", k, modal_.m + k, 1);
            record_.values("k_mode_qp", k, modal_.m + modal_.modes + k, 1);
        }
        return;
    }
    const kvc_nodal_t &n = nodal_;
    const unsigned rot = n.kvcr.flags & KVC_ROT_MASK;
    const std::string rname = std::string("k_node_") + rot_item(rot);
    for (unsigned i = 0; i < n.nodes; ++i) {
        if (n.n_k_labels)
            record_.label("k_node_label", i, n.n_k_labels[i]);
        record_.values("k_node_x", i, n.n_k_x + 3 * i, 3);
        if (n.n_k_theta)
            record_.values(rname.c_str(), i, n.n_k_theta + 3 * i, 3);
        if (n.n_k_r)
            record_.values(rname.c_str(), i, n.n_k_r + 9 * i, 9);
        if (n.n_k_euler_123)
            record_.values(rname.c_str(), i, n.n_k_euler_123 + 3 * i, 3);
        record_.values("k_node_xp", i, n.n_k_xp + 3 * i, 3);
        if (n.n_k_omega)
            record_.values("k_node_omega", i, n.n_k_omega + 3 * i, 3);
        if (n.n_k_xpp)
            record_.values("k_node_xpp", i, n.n_k_xpp + 3 * i, 3);
        if (n.n_k_omegap)
            record_.values("k_node_omegap", i, n.n_k_omegap + 3 * i, 3);
    }
}

// Reads and throws away what the peer still sends after a bad command, until the receive ends. A
// timeout means that the peer held on to the connection; a close or another error counts as the
// expected end.
TcpEnd TcpServer::drain()
{
    for (;;) {
        char b;
        long long n = kvc_recv_all(kvc_, &b, 1);
        if (n == 1)
            continue;
        if (n < 0 && tcp_timed_out(WSAGetLastError())) {
            tcp_say("the peer kept the connection open for %g s after the bad command", cfg_.timeout);
            return TcpEnd::timeout;
        }
        return TcpEnd::sent_bad_command;
    }
}

// Runs the steps, each a loop of send, receive, record and solve that the peer ends by its
// command. A result other than none from a helper is passed straight up as the reason for the end.
TcpEnd TcpServer::exchange()
{
#ifndef _WIN32
    tty_ = isatty(2) != 0;
#endif
    started_at_ = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    for (unsigned step = 0; step < cfg_.steps; ++step) {
        // Iteration 0 has no answer of this step to solve with, yet send_kinematics needs a
        // solution for the new step's end. Later iterations use the solve at the foot of the loop.
        TcpEnd e = solve(step, 0);
        if (e != TcpEnd::none)
            return e;
        for (unsigned iter = 0;; ++iter) {
            // Tested before sending: with max_iters 3, iterations 0, 1 and 2 are played, and the
            // run is aborted when iter reaches 3 without a step-ending command.
            if (iter == cfg_.max_iters) {
                tcp_say("step %u: the peer did not converge within %u iterations; ending the run", step,
                        cfg_.max_iters);
                uint8_t abort_cmd = ES_ABORT;
                send_block(&abort_cmd, 1, "command", false);
                return TcpEnd::no_convergence;
            }
            // Step and iteration both count from 0 here, and the deliberate faults below strike at
            // this one point of the run.
            const bool here = step == cfg_.fault_step && iter == cfg_.fault_iter;
            // A negative bad_command means that none was asked for, so 0 can be sent as a bad
            // command too.
            if (here && cfg_.bad_command >= 0) {
                uint8_t b = static_cast<uint8_t>(cfg_.bad_command);
                e = send_block(&b, 1, "command", false);
                if (e != TcpEnd::none)
                    return e;
                tcp_say("sent the invalid command %d at step %u iteration %u, as asked (--bad-command)",
                        cfg_.bad_command, step, iter);
                return drain();
            }
            e = send_kinematics(step, here && cfg_.close_mid_block);
            if (e != TcpEnd::none)
                return e;

            uint8_t cmd = 0;
            e = receive_cmd(step, iter, &cmd);
            if (e != TcpEnd::none)
                return e;
            // Counts once the command byte is accepted, before the loads arrive; show_progress
            // divides this count by the time since started_at_.
            ++messages_;
            record_.begin(step, iter, kvc_cmd2str(cmd));
            if (cfg_.record_sent)
                record_kinematics();
            // ES_GOTO_NEXT_STEP comes without loads, so waiting for them would block until the
            // timeout. loads_ then keeps the previous ones.
            if (cmd != ES_GOTO_NEXT_STEP) {
                e = receive_loads(step, iter);
                if (e != TcpEnd::none) {
                    /* Only what arrived whole goes into the record. */
                    record_.discard();
                    return e;
                }
                record_loads();
                take_loads();
            }
            // The flush comes before the solve, so that loads which make the solve fail are
            // already in the record.
            record_.flush();
            if (!record_ok()) {
                uint8_t abort_cmd = ES_ABORT;
                send_block(&abort_cmd, 1, "command", false);
                return TcpEnd::failed;
            }
            // The new solution serves either the next iteration's kinematics or, if this command
            // also ends the step, the commit below. Committing first would store the solution of
            // the older loads.
            if (cmd != ES_GOTO_NEXT_STEP) {
                e = solve(step, iter);
                if (e != TcpEnd::none)
                    return e;
            }
            if (cmd != ES_REGULAR_DATA) {
                plant_.commit();
                // iter counts from 0, so a step that ends in iteration 0 is shown as 1 iteration.
                if (cfg_.progress)
                    show_progress(step, iter + 1, step + 1 == cfg_.steps);
                break;
            }
        }
    }
    // ES_ABORT is also the normal end: after the last step it tells the peer that no more
    // kinematics follow. If it cannot be sent, the run ends as peer_closed instead of done.
    uint8_t abort_cmd = ES_ABORT;
    TcpEnd e = send_block(&abort_cmd, 1, "command", false);
    return e == TcpEnd::none ? TcpEnd::done : e;
}

} // namespace korvosim
