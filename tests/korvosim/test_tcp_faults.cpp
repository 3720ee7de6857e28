/*
** test_tcp_faults.cpp: every fault the server can be asked for has the
** effect on a client that it promises: pieces that a correct client
** reassembles, a close in the middle of a block, an invalid command byte, a
** refused negotiation and a late start of listening.
*/
#include "sim_support.h"

using korvosim::TcpConfig;
using korvosim::TcpEnd;
using simtest::Client;
using simtest::Sim;

namespace {

// The configuration shared by the piece tests: reference node, labels and accelerations are all
// on, so each message carries a reference-node block and then a node block.
TcpConfig nodal_config()
{
    TcpConfig cfg;
    cfg.count = 3;
    cfg.refnode = true;
    cfg.labels = true;
    cfg.accels = true;
    cfg.steps = 2;
    cfg.timeout = 10;
    return cfg;
}

/* Runs a whole nodal coupling; returns every kinematics block the client
** received, byte for byte, and the record. */
struct Heard {
    std::string blocks; /* reference-node and node kinematics, in order */
    std::string record; /* the server's record */
    int status = -1;    /* the server's exit status */
};

// Plays a correct client to the end: two iterations per step, the second answered as converged, so
// 2 steps give 4 messages. One more receive must then fail with ES_ABORT. If a message is missing,
// the result comes back early with status still -1 and an empty record.
Heard whole_run(const TcpConfig &cfg)
{
    Heard h;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    EXPECT_EQ(kvc_nodal_init(&c.r, cfg.refnode, cfg.count, cfg.labels, cfg.rot, cfg.accels), 0);
    EXPECT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    for (unsigned s = 0; s < cfg.steps; ++s)
        for (int it = 0; it < 2; ++it) {
            if (kvc_nodal_get_motion(&c.r) != 0) {
                ADD_FAILURE() << "step " << s << " iteration " << it;
                return h;
            }
            // Copied before the next receive, which reuses the client's buffers. The
            // reference-node block goes first, as it does on the wire.
            h.blocks.append(c.r.kvcr.r_ptr.char_r_ptr, c.r.kvcr.k_size);
            h.blocks.append(c.r.n_ptr, c.r.k_size);
            // Step, iteration and component all enter the value, so a load that is lost or swapped
            // alters the record. Step 1, iteration 1, component 2 gives 1 + 0.5 + 2 = 3.5.
            for (unsigned i = 0; i < 3 * cfg.count; ++i)
                c.r.n_d_f[i] = s + 0.5 * it + i;
            EXPECT_EQ(kvc_nodal_put_forces(&c.r, it == 1), 0);
        }
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    c.destroy();
    h.status = sim.join();
    h.record = sim.record();
    return h;
}

// The unsplit run is the reference for both others: one in 7-byte pieces without a pause, one in
// 64-byte pieces 2 ms apart. Seven is no multiple of a double's 8 bytes, so pieces end inside
// values. Equal records also mean that the piece settings leave no trace there.
TEST(Pieces, ClientReassemblesTheSameBlocksAndTheRunIsUnchanged)
{
    Heard plain = whole_run(nodal_config());
    TcpConfig cfg = nodal_config();
    cfg.piece = 7;
    cfg.pause_ms = 0;
    Heard pieces = whole_run(cfg);
    cfg.piece = 64;
    cfg.pause_ms = 2;
    Heard paused = whole_run(cfg);
    // Without this, runs that all failed at their first message would compare equal as empty
    // strings.
    ASSERT_FALSE(plain.blocks.empty());
    EXPECT_EQ(pieces.blocks, plain.blocks);
    EXPECT_EQ(paused.blocks, plain.blocks);
    EXPECT_EQ(pieces.record, plain.record);
    EXPECT_EQ(paused.record, plain.record);
    EXPECT_EQ(pieces.status, 0);
    EXPECT_EQ(paused.status, 0);
}

TEST(Pieces, BlocksReachTheClientInPiecesOfTheChosenSize)
{
    TcpConfig cfg = nodal_config();
    cfg.piece = 7;
    // The pause keeps pieces apart on the receiving side. TCP preserves no message boundaries, so
    // pieces sent back to back could be returned by a single recv.
    cfg.pause_ms = 50;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, cfg.refnode, cfg.count, cfg.labels, cfg.rot, cfg.accels), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    /* read with plain receive calls: each returns what has arrived */
    char buf[512];
    // The buffer has room for 512 bytes, so a result of 1 shows that nothing else had arrived yet,
    // not that the read was limited.
    ASSERT_EQ(recv(static_cast<int>(c.r.kvc.sock), buf, sizeof buf, 0), 1); /* the command alone */
    EXPECT_EQ(buf[0], ES_REGULAR_DATA);
    ssize_t n = recv(static_cast<int>(c.r.kvc.sock), buf, sizeof buf, 0);
    EXPECT_EQ(n, 7); /* one piece of the reference-node block */
}

// The unnamed namespace keeps this type separate from the CutCase in test_tcp_endings.cpp, which
// has other fields.
struct CutCase {
    const char *name;    /* where the cut falls */
    bool modal;          /* modal coupling */
    bool refnode;        /* with reference node (the first block) */
    unsigned step, iter; /* the fault's place */
    const char *message; /* the client's report of the short block */
};

class CloseMidBlock : public testing::TestWithParam<CutCase> {};

// The client answers every message until a receive fails, marking odd ones as converged so that
// the step advances. A fault at step 1, iteration 1 must therefore show at message 2 * 1 + 1 = 3.
TEST_P(CloseMidBlock, ClientReportsTheShortBlockAtThatIteration)
{
    const CutCase &k = GetParam();
    TcpConfig cfg;
    cfg.modal = k.modal;
    cfg.count = 2;
    cfg.refnode = k.refnode;
    cfg.steps = 3;
    cfg.timeout = 10;
    cfg.close_mid_block = true;
    cfg.fault_step = k.step;
    cfg.fault_iter = k.iter;
    Sim sim(cfg);
    // Stays -1 until a receive fails. If the fault never came, the run would end after 3 steps of
    // two messages and the receive of message 6 would fail, which matches no case below.
    int failed_at = -1;
    std::string err;
    if (k.modal) {
        Client<kvc_modal_t> c;
        ASSERT_EQ(kvc_modal_init(&c.r, k.refnode, 2), 0);
        ASSERT_EQ(c.connect(sim.port()), 0);
        ASSERT_EQ(kvc_modal_negotiate_request(&c.r), 0);
        for (int n = 0; n < 10 && failed_at < 0; ++n) {
            // Captured afresh for each receive, so err ends up holding only the output of the one
            // that failed.
            testing::internal::CaptureStderr();
            int rc = kvc_modal_get_motion(&c.r);
            err = testing::internal::GetCapturedStderr();
            if (rc != 0)
                failed_at = n;
            else
                kvc_modal_put_forces(&c.r, n % 2 == 1);
        }
    } else {
        Client<kvc_nodal_t> c;
        ASSERT_EQ(kvc_nodal_init(&c.r, k.refnode, 2, 0, KVC_ROT_MAT, 0), 0);
        ASSERT_EQ(c.connect(sim.port()), 0);
        ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
        for (int n = 0; n < 10 && failed_at < 0; ++n) {
            testing::internal::CaptureStderr();
            int rc = kvc_nodal_get_motion(&c.r);
            err = testing::internal::GetCapturedStderr();
            if (rc != 0)
                failed_at = n;
            else
                kvc_nodal_put_forces(&c.r, n % 2 == 1);
        }
    }
    /* two iterations per step: message n is step n/2, iteration n%2 */
    EXPECT_EQ(failed_at, static_cast<int>(2 * k.step + k.iter));
    EXPECT_NE(err.find(k.message), std::string::npos) << err;
    // A cut that was asked for counts as success for the server, hence status 0 and an end of its
    // own.
    EXPECT_EQ(sim.join(), 0);
    EXPECT_EQ(sim.end(), TcpEnd::cut);
    std::string rec = sim.record();
    EXPECT_EQ(rec.substr(rec.size() - 8), "end cut\n");
}

// The number in brackets at the end is what arrived, half the block. A reference-node block has 3
// + 9 + 3 + 3 = 18 doubles, 144 bytes, cut at 72; two nodes make 288, cut at 144; two modes have q
// and qP, 4 doubles or 32 bytes, cut at 16.
INSTANTIATE_TEST_SUITE_P(
    Places, CloseMidBlock,
    testing::Values(CutCase{"reference_node_block", false, true, 0, 0, "recv(144) reference node failed (72)"},
                    CutCase{"node_block", false, false, 1, 1, "recv(288) x, theta, xP, omega failed (144)"},
                    CutCase{"modal_block", true, false, 2, 0, "recv(32) q, qP failed (16)"},
                    CutCase{"modal_reference_node_block", true, true, 1, 0, "recv(144) reference node failed (72)"}),
    [](const testing::TestParamInfo<CutCase> &i) { return std::string(i.param.name); });

// The parameter is the command byte that the server sends in place of a valid one.
class BadCommand : public testing::TestWithParam<int> {};

TEST_P(BadCommand, ClientRejectsTheByteAndTheServerEndsWhenItCloses)
{
    TcpConfig cfg;
    cfg.count = 1;
    cfg.steps = 2;
    cfg.timeout = 10;
    cfg.bad_command = GetParam();
    cfg.fault_step = 1;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0); /* step 0 is a normal one */
    // Answering as converged after one iteration moves the run to step 1, where the fault is set.
    ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // The byte must be kept as an unsigned value: 255 would not match if it were sign-extended to
    // -1.
    EXPECT_EQ(c.r.kvc.cmd, GetParam());
    EXPECT_NE(err.find("unknown cmd (" + std::to_string(GetParam()) + ") from peer"), std::string::npos) << err;
    // The client closes before the join, because the server's end is expected to follow from that
    // close.
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    EXPECT_EQ(sim.end(), TcpEnd::sent_bad_command);
    std::string rec = sim.record();
    EXPECT_EQ(rec.substr(rec.size() - 21), "end sent-bad-command\n");
}

INSTANTIATE_TEST_SUITE_P(Bytes, BadCommand, testing::Values(0, 3, 9, 255),
                         [](const testing::TestParamInfo<int> &i) { return "byte_" + std::to_string(i.param); });

// Client and server agree on one node and no reference node, so only the refuse setting can cause
// the ABORT.
TEST(Refuse, ClientThatWouldMatchIsRefused)
{
    TcpConfig cfg;
    cfg.count = 1;
    cfg.refuse = true;
    cfg.timeout = 10;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    // The client reports this on standard output, unlike the receive errors in the tests above,
    // which are captured from standard error.
    testing::internal::CaptureStdout();
    EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    EXPECT_NE(out.find("got ABORT from peer"), std::string::npos);
    c.destroy();
    EXPECT_EQ(sim.join(), 0); /* refused as asked */
    // The whole record is compared, so a step line after a refusal would fail the test.
    EXPECT_EQ(sim.record(), "negotiation flags 0x202 count 1 answer ABORT\ndt 0.05\nend refused\n");
}

// The first attempt has to fall within the half second before the server listens; the second
// client then runs a complete one-step coupling.
TEST(ListenDelay, ConnectionsAreRefusedUntilTheDelayEndsThenAccepted)
{
    TcpConfig cfg;
    cfg.count = 1;
    cfg.steps = 1;
    cfg.timeout = 10;
    cfg.listen_delay = 0.5;
    Sim sim(cfg);
    {
        Client<kvc_nodal_t> early;
        testing::internal::CaptureStderr();
        // A second argument of 0 makes this a single attempt; with retries it could outlast the
        // delay and connect.
        EXPECT_EQ(early.connect(sim.port(), 0), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("unable to connect to peer (10061"), std::string::npos) << err;
    }
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port(), 5), 0); /* retries until it listens */
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
    ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    // The only step was answered as converged, so no further kinematics follow.
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    EXPECT_EQ(sim.end(), TcpEnd::done);
}

} // namespace
