/*
** test_blocks.cpp: the per-iteration exchange on the wire.
**
** A raw loopback peer plays the solver.  The checks are on bytes: the exact
** stream of one negotiated iteration, blocks that arrive one byte at a time
** or in large pieces, the peer closing in the middle of a block, a step end
** that must not touch the buffers, and which bytes each choice of last and
** data_and_next puts on the wire.
*/
#include "exchange_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace {

using xtest::Captured;
using xtest::doubles;
using xtest::hex;
using xtest::Record;
using xtest::Solver;
using xtest::value;
using xtest::Wire;

/* Fills n doubles at p with value(b, 0..n-1). */
void fill(double *p, int b, size_t n)
{
    for (size_t e = 0; e < n; ++e)
        p[e] = value(b, e);
}

/* Expects n doubles at p to be value(b, 0..n-1). */
void expect_values(const double *p, int b, size_t n, const char *what)
{
    // ASSERT stops at the first wrong element, so a shifted block of millions of doubles gives one
    // report, not millions. It leaves this helper alone: the calling test carries on after a
    // failure here.
    ASSERT_NE(p, nullptr) << what;
    for (size_t e = 0; e < n; ++e)
        ASSERT_EQ(p[e], value(b, e)) << what << " element " << e;
}

TEST(ExchangeWire, OneNodalIterationByteForByte)
{
    /* Reference node and one node, labels, rotation vector: one node with
    ** labels is the odd count whose label array is padded to two words. */
    Wire say;
    // The whole stream is sent up front, without waiting for the record's replies. The bytes
    // therefore have to stand in the order in which the calls below read them: the answer to the
    // negotiation, one iteration, a step end, then the abort.
    say.u8(ES_OK);
    say.u8(ES_REGULAR_DATA);
    say.u32(0xabcd0001).u32(0x5a5a5a5a).add(doubles(1, 12)); /* reference node: label, pad, x theta xp omega */
    say.u32(0xabcd0002).u32(0x5a5a5a5a).add(doubles(2, 12)); /* the node: label, pad, x, theta, xp, omega */
    say.u8(ES_GOTO_NEXT_STEP);
    say.u8(ES_ABORT);
    std::string heard;
    // The declaration order matters when an ASSERT returns early: rec goes first and closes the
    // connection, then the solver's destructor joins its thread, and heard, which that thread
    // writes, goes last.
    Solver solver(Solver::say_then_collect(say.bytes, &heard));

    Record<kvc_nodal_t> rec;
    kvc_nodal_t &n = rec.r;
    ASSERT_EQ(kvc_nodal_init(&n, 1, 1, 1, KVC_ROT_THETA, 0), 0);
    // 104 bytes is a 4-byte label, 4 bytes of padding and 12 doubles (8 + 96). The single node has
    // the same size because its one label is padded to two words.
    ASSERT_EQ(n.kvcr.k_size, 104u);
    ASSERT_EQ(n.k_size, 104u);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    n.kvc.data_and_next = 1;
    ASSERT_EQ(kvc_nodal_negotiate_request(&n), 0);

    ASSERT_EQ(kvc_nodal_get_motion(&n), 0);
    EXPECT_EQ(n.kvc.cmd, ES_REGULAR_DATA);
    const kvc_rigid_t &r = n.kvcr;
    // The offsets count in units of the view they index: r_k_label counts 32-bit words, r_k_x and
    // the others count doubles. Mixing an offset with another view reads the wrong bytes.
    EXPECT_EQ(r.r_ptr.uint32_t_r_ptr[r.r_k_label], 0xabcd0001u);
    expect_values(&r.r_ptr.double_r_ptr[r.r_k_x], 1, 3, "ref x");
    // The 12 doubles are x at 0 to 2, theta at 3 to 5, xp at 6 to 8 and omega at 9 to 11. Probing
    // 3, 6 and 11 thus pins the start of theta, the start of xp and the very last element.
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_theta], value(1, 3));
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_xp], value(1, 6));
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_omega + 2], value(1, 11));
    EXPECT_EQ(n.n_k_labels[0], 0xabcd0002u);
    expect_values(n.n_k_x, 2, 3, "x");
    EXPECT_EQ(n.n_k_theta[0], value(2, 3));
    EXPECT_EQ(n.n_k_xp[0], value(2, 6));
    EXPECT_EQ(n.n_k_omega[2], value(2, 11));

    kvc_rigid_t &w = n.kvcr;
    w.r_ptr.uint32_t_r_ptr[w.r_d_label] = 0xfeed0001;
    fill(&w.r_ptr.double_r_ptr[w.r_d_f], 3, 3);
    fill(&w.r_ptr.double_r_ptr[w.r_d_m], 4, 3);
    n.n_d_labels[0] = 0xfeed0002;
    fill(n.n_d_f, 5, 3);
    fill(n.n_d_m, 6, 3);
    ASSERT_EQ(kvc_nodal_put_forces(&n, 1), 0); /* data_and_next: data go with the step end */

    ASSERT_EQ(kvc_nodal_get_motion(&n), 0);
    EXPECT_EQ(n.kvc.cmd, ES_GOTO_NEXT_STEP);
    // With the option off, a put with last set sends the bare step end. The loads still in the
    // buffers must not go out a second time.
    n.kvc.data_and_next = 0;
    ASSERT_EQ(kvc_nodal_put_forces(&n, 1), 0);

    Captured c = xtest::capture([&] { return kvc_nodal_get_motion(&n); });
    EXPECT_EQ(c.rc, -1);
    EXPECT_EQ(c.out, "got ABORT from peer\n");
    EXPECT_EQ(c.err, "");
    // The script reads until the peer closes, so the connection has to be closed before join() or
    // the join would wait. The destructor of rec calls destroy again at the end of the scope, so
    // destroy has to accept a record that is already destroyed. heard may be read once join() has
    // returned.
    kvc_nodal_destroy(&n);
    solver.join();

    Wire want;
    // The explicit length 9 keeps the embedded zero bytes, which would otherwise end the string
    // after the third byte. The last four bytes hold the node count 1, low byte first, so the
    // expected text fits a little-endian host.
    want.add(std::string("\x07\x16\x11\x00\x00\x01\x00\x00\x00", 9));
    want.u8(ES_REGULAR_DATA_AND_GOTO_NEXT_STEP);
    want.u32(0xfeed0001).zeros(4); /* pad of a zero-filled record */
    want.f64(value(3, 0)).f64(value(3, 1)).f64(value(3, 2)).f64(value(4, 0)).f64(value(4, 1)).f64(value(4, 2));
    want.u32(0xfeed0002).zeros(4); /* the node's label pad: never written, zero */
    want.f64(value(5, 0)).f64(value(5, 1)).f64(value(5, 2)).f64(value(6, 0)).f64(value(6, 1)).f64(value(6, 2));
    want.u8(ES_GOTO_NEXT_STEP);
    EXPECT_EQ(hex(heard), hex(want.bytes));
}

// Without labels the reference node is 18 doubles: x at 0, the matrix at 3 to 11, xp at 12 and
// omega at 15 to 17. The 4 doubles after it are q and qP for two modes.
TEST(ExchangeWire, OneModalIterationByteForByte)
{
    Wire say;
    say.u8(ES_OK).u8(ES_REGULAR_DATA).add(doubles(1, 18)).add(doubles(2, 4)).u8(ES_ABORT);
    std::string heard;
    Solver solver(Solver::say_then_collect(say.bytes, &heard));

    Record<kvc_modal_t> rec;
    kvc_modal_t &m = rec.r;
    ASSERT_EQ(kvc_modal_init(&m, 1, 2), 0);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    ASSERT_EQ(kvc_modal_negotiate_request(&m), 0);
    ASSERT_EQ(kvc_modal_get_motion(&m), 0);
    const kvc_rigid_t &r = m.kvcr;
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_x], value(1, 0));
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_r + 8], value(1, 11));
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_xp], value(1, 12));
    EXPECT_EQ(r.r_ptr.double_r_ptr[r.r_k_omega + 2], value(1, 17));
    expect_values(m.m, 2, 4, "q, qP");

    kvc_rigid_t &w = m.kvcr;
    fill(&w.r_ptr.double_r_ptr[w.r_d_f], 3, 6); /* f then m */
    // The modal buffer holds q, qP and then the loads, one double per mode in each part. With two
    // modes the loads start at index 2 * 2 = 4.
    m.m[4] = 10.5;
    m.m[5] = -20.25;
    ASSERT_EQ(kvc_modal_put_forces(&m, 0), 0);
    EXPECT_EQ(kvc_modal_get_motion(&m), -1);
    kvc_modal_destroy(&m);
    solver.join();

    Wire want;
    // The request ends in the mode count, 2 here. The loads that follow are 6 doubles for the
    // reference node and 2 for the modes; q and qP are not sent back.
    want.add(std::string("\x07\x05\x20\x00\x00\x02\x00\x00\x00", 9)).u8(ES_REGULAR_DATA);
    want.add(doubles(3, 6)).f64(10.5).f64(-20.25);
    EXPECT_EQ(hex(heard), hex(want.bytes));
}

/* Reference node, 3 nodes, labels, matrix, accelerations: the largest
** layout, with an odd count. */
void init_largest(kvc_nodal_t *n, unsigned nodes)
{
    // A failed ASSERT returns from this helper, not from the test that called it, so the caller
    // goes on with whatever state the record has.
    ASSERT_EQ(kvc_nodal_init(n, 1, nodes, 1, KVC_ROT_MAT, 1), 0);
}

/* The kinematics the solver sends for the largest layout: reference node
** (label, pad, 24 doubles), then labels (padded) and 24 doubles per node. */
std::string largest_motion(unsigned nodes)
{
    Wire w;
    w.u8(ES_REGULAR_DATA).u32(0x10001).u32(0).add(doubles(1, 24));
    // An odd count gets one more label as padding: 3 nodes give 4 words, the last being 0x20003.
    // With 3 nodes the block is 16 + 3 * 192 = 592 bytes; with 2 nodes it is 8 + 384 = 392.
    for (unsigned i = 0; i < nodes + (nodes & 1); ++i)
        w.u32(0x20000 + i);
    w.add(doubles(2, 24 * size_t(nodes)));
    return w.bytes;
}

void expect_largest_motion(const kvc_nodal_t &n)
{
    const kvc_rigid_t &r = n.kvcr;
    EXPECT_EQ(r.r_ptr.uint32_t_r_ptr[r.r_k_label], 0x10001u);
    // One run of 24 doubles from x covers the whole reference node, which also checks that its
    // parts lie next to each other without gaps.
    expect_values(&r.r_ptr.double_r_ptr[r.r_k_x], 1, 24, "reference node");
    for (unsigned i = 0; i < n.nodes; ++i)
        ASSERT_EQ(n.n_k_labels[i], 0x20000 + i);
    // Reading 24 doubles per node from n_k_x relies on the per-quantity arrays following one
    // another in a single buffer, x first. The label loop above stops at n.nodes, so the padding
    // word is not compared.
    expect_values(n.n_k_x, 2, 24 * size_t(n.nodes), "nodes");
    const size_t N = n.nodes;
    // This checks the pointer to the last array, where the run above checked the bytes. For 3
    // nodes, element 8 of n_k_omegap has to be double 71 of the block.
    EXPECT_EQ(n.n_k_omegap[3 * N - 1], value(2, 24 * N - 1));
}

TEST(WholeBlocks, ArriveWholeWhenDeliveredOneByteAtATime)
{
    {
        SCOPED_TRACE("nodal");
        std::string heard;
        // There is no negotiation in this test, so the stream starts directly with the command
        // byte. The record takes its block sizes from init alone, and both sides have to agree on
        // 3 nodes.
        Solver solver(Solver::say_then_collect(largest_motion(3), &heard, 1));
        Record<kvc_nodal_t> rec;
        init_largest(&rec.r, 3);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        rec.r.kvc.verbose = 1;
        Captured c = xtest::capture([&] { return kvc_nodal_get_motion(&rec.r); });
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(c.out, "cmd from peer: 2 (REGULAR_DATA)\n");
        // The success trace covers the node block of 592 bytes. The 200 bytes of the reference
        // node are received before it and leave no trace of their own.
        EXPECT_EQ(c.err, "recv(592) x, theta, xP, omega succeeded, received (592) bytes\n");
        expect_largest_motion(rec.r);
    }
    {
        SCOPED_TRACE("modal");
        Wire say;
        say.u8(ES_REGULAR_DATA).add(doubles(1, 18)).add(doubles(2, 6));
        std::string heard;
        Solver solver(Solver::say_then_collect(say.bytes, &heard, 1));
        Record<kvc_modal_t> rec;
        ASSERT_EQ(kvc_modal_init(&rec.r, 1, 3), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        ASSERT_EQ(kvc_modal_get_motion(&rec.r), 0);
        // A modal record's reference node has no label here, so its kinematics start at double 0
        // of the buffer.
        expect_values(rec.r.kvcr.r_ptr.double_r_ptr, 1, 18, "reference node");
        expect_values(rec.r.m, 2, 6, "q, qP");
    }
}

TEST(WholeBlocks, LargeBlocksMoveWholeBothWays)
{
    /* 100 000 nodes: 19.6 MB in, 5.2 MB out, far beyond one socket buffer. */
    const unsigned N = 100000;
    std::string heard;
    Solver solver(Solver::say_then_collect(largest_motion(N), &heard));
    Record<kvc_nodal_t> rec;
    kvc_nodal_t &n = rec.r;
    init_largest(&n, N);
    // Per node the kinematics take 4 + 24 * 8 = 196 bytes and the loads 4 + 6 * 8 = 52. The count
    // is even, so no padding word is added.
    ASSERT_EQ(n.k_size, 19600000u);
    ASSERT_EQ(n.d_size, 5200000u);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&n), 0);
    expect_largest_motion(n);

    // The reference node's loads start right after its kinematics, at byte k_size. Filling d_size
    // bytes sets label, pad, force and moment at once: 8 + 48 = 56 bytes, which the expected
    // stream repeats.
    std::memset(n.kvcr.r_ptr.char_r_ptr + n.kvcr.k_size, 0x11, n.kvcr.d_size);
    for (unsigned i = 0; i < N; ++i)
        n.n_d_labels[i] = 0x30000 + i;
    fill(n.n_d_f, 3, 6 * size_t(N)); /* forces, then moments */
    ASSERT_EQ(kvc_nodal_put_forces(&n, 0), 0);
    kvc_nodal_destroy(&n);
    solver.join();

    Wire want;
    want.u8(ES_REGULAR_DATA).add(std::string(56, '\x11'));
    for (unsigned i = 0; i < N; ++i)
        want.u32(0x30000 + i);
    want.add(doubles(3, 6 * size_t(N)));
    // The size is checked first, and the contents are compared through a bool, so that a mismatch
    // does not print two strings of about 5 MB.
    ASSERT_EQ(heard.size(), want.bytes.size());
    EXPECT_TRUE(heard == want.bytes);
}

TEST(WholeBlocks, SignalsInterruptingLargeTransfersDoNotCutThemShort)
{
    /* A handler installed without SA_RESTART makes a blocking receive or
    ** send that a signal interrupts return early: with part of the block,
    ** or with EINTR before any byte moved.  Both must be taken up again. */
    struct sigaction sa;
    struct sigaction old;
    std::memset(&sa, 0, sizeof sa);
    // An empty handler is needed: the default action of SIGUSR1 ends the process, and an ignored
    // signal would not interrupt the blocking call.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    const unsigned N = 100000;
    std::string heard;
    Solver solver([&heard, N](int fd) {
        // The pieces of 64 KiB with pauses make the receive block again and again, which gives the
        // signals many chances to hit it. The solver reads nothing until it has sent everything
        // and slept, so the send can block on full buffers as well.
        xtest::send_chunked(fd, largest_motion(N), 1 << 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); /* let the loads back up */
        heard = korvo_test::read_to_end(fd);
    });
    Record<kvc_nodal_t> rec;
    kvc_nodal_t &n = rec.r;
    init_largest(&n, N);
    ASSERT_EQ(rec.connect(solver.port()), 0);

    // The signals are aimed at this thread, the one that runs the record's calls, so the solver
    // thread's own transfers are not the ones interrupted.
    const pthread_t me = pthread_self();
    std::atomic<bool> stop{false};
    std::thread pest([&] {
        while (!stop) {
            pthread_kill(me, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The results are kept and checked later on purpose. An ASSERT that returned while pest was
    // still running would destroy a joinable std::thread, and that terminates the program.
    const int got = kvc_nodal_get_motion(&n);
    fill(n.n_d_f, 3, 6 * size_t(N));
    const int put = kvc_nodal_put_forces(&n, 0);
    // The order is fixed: stop the sender, join it, then restore the old action. A signal arriving
    // after the restore would meet the default action and end the process.
    stop = true;
    pest.join();
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_EQ(got, 0);
    EXPECT_EQ(put, 0);
    expect_largest_motion(n);
    kvc_nodal_destroy(&n);
    solver.join();
    Wire want;
    // The test writes neither the reference node's loads nor the node labels, so the stream has 56
    // and 4 * N zero bytes there. This depends on init handing out a node buffer filled with
    // zeros.
    want.u8(ES_REGULAR_DATA).zeros(56).zeros(4 * N);
    want.add(doubles(3, 6 * size_t(N)));
    ASSERT_EQ(heard.size(), want.bytes.size());
    EXPECT_TRUE(heard == want.bytes);
}

TEST(WholeBlocks, PeerClosingMidBlockFailsWithTheCountThatArrived)
{
    struct Row {
        const char *what; /* the case */
        bool modal;       /* modal record (reference node, 4 modes) or nodal (largest, 2 nodes) */
        std::string say;  /* what the solver sends before closing */
        const char *err;  /* expected standard error */
    };
    // The count in each message belongs to the block that was cut, not to the stream: 200 + 50
    // bytes after the command give "(50)", since the reference node arrived whole. The modal sizes
    // are 18 * 8 = 144 and, for 4 modes, 2 * 4 * 8 = 64. Command byte 6 brings a reference node
    // just as 2 does.
    const Row rows[] = {
        {"nodal: nothing after the command", false, "\x02", "recv(200) reference node failed (0)\n"},
        {"nodal: half the reference node", false, "\x02" + std::string(100, 'r'),
         "recv(200) reference node failed (100)\n"},
        {"nodal: part of the nodes", false, "\x02" + std::string(200, 'r') + std::string(50, 'n'),
         "recv(392) x, theta, xP, omega failed (50)\n"},
        {"nodal: all but one byte", false, "\x02" + std::string(200, 'r') + std::string(391, 'n'),
         "recv(392) x, theta, xP, omega failed (391)\n"},
        {"modal: part of the reference node", true, "\x06" + std::string(10, 'r'),
         "recv(144) reference node failed (10)\n"},
        {"modal: q, qP short by one", true, "\x02" + std::string(144, 'r') + std::string(63, 'q'),
         "recv(64) q, qP failed (63)\n"},
        {"no command at all", true, "", "recv(cmd=0) failed, expected 1 bytes, received 0 bytes\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Solver solver(Solver::say_then_close(row.say));
        // This lives outside the branches because each record goes out of scope at the end of its
        // branch, while the checks below are shared.
        Captured c;
        if (row.modal) {
            Record<kvc_modal_t> rec;
            ASSERT_EQ(kvc_modal_init(&rec.r, 1, 4), 0);
            ASSERT_EQ(rec.connect(solver.port()), 0);
            c = xtest::capture([&] { return kvc_modal_get_motion(&rec.r); });
        } else {
            Record<kvc_nodal_t> rec;
            init_largest(&rec.r, 2);
            ASSERT_EQ(rec.connect(solver.port()), 0);
            c = xtest::capture([&] { return kvc_nodal_get_motion(&rec.r); });
        }
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err, row.err);
        EXPECT_EQ(c.out, "");
    }
}

TEST(StepEnd, GotoNextStepLeavesTheBuffersUnchanged)
{
    {
        SCOPED_TRACE("nodal");
        std::string heard;
        // The step end and the next iteration are sent together, so the second command is probably
        // waiting already when the first call returns. Reading beyond the one command byte would
        // break the second call.
        Solver solver(Solver::say_then_collect("\x04" + largest_motion(3), &heard));
        Record<kvc_nodal_t> rec;
        kvc_nodal_t &n = rec.r;
        init_largest(&n, 3);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        std::memset(n.kvcr.r_ptr.char_r_ptr, 0x77, sizeof n.kvcr.r_ptr.char_r_ptr);
        // n_ptr is one buffer with the kinematics first and the loads behind them, so the pattern
        // covers both parts.
        std::memset(n.n_ptr, 0x77, n.k_size + n.d_size);
        ASSERT_EQ(kvc_nodal_get_motion(&n), 0);
        EXPECT_EQ(n.kvc.cmd, ES_GOTO_NEXT_STEP);
        // 256 bytes is the whole reference node in the largest layout: 200 of kinematics and 56 of
        // loads.
        EXPECT_TRUE(std::string(n.kvcr.r_ptr.char_r_ptr, 256) == std::string(256, '\x77'));
        EXPECT_TRUE(std::string(n.n_ptr, n.k_size + n.d_size) == std::string(n.k_size + n.d_size, '\x77'));
        /* Nothing of the next iteration was consumed. */
        ASSERT_EQ(kvc_nodal_get_motion(&n), 0);
        EXPECT_EQ(n.kvc.cmd, ES_REGULAR_DATA);
        expect_largest_motion(n);
    }
    {
        SCOPED_TRACE("modal");
        Wire say;
        say.u8(ES_GOTO_NEXT_STEP).u8(ES_REGULAR_DATA).add(doubles(1, 18)).add(doubles(2, 4));
        std::string heard;
        Solver solver(Solver::say_then_collect(say.bytes, &heard));
        Record<kvc_modal_t> rec;
        kvc_modal_t &m = rec.r;
        ASSERT_EQ(kvc_modal_init(&m, 1, 2), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        std::memset(m.kvcr.r_ptr.char_r_ptr, 0x77, sizeof m.kvcr.r_ptr.char_r_ptr);
        // Two modes make 6 doubles: q, qP and the loads. Block number 9 differs from the blocks
        // the solver sends, so an overwritten element would show.
        fill(m.m, 9, 6);
        ASSERT_EQ(kvc_modal_get_motion(&m), 0);
        EXPECT_EQ(m.kvc.cmd, ES_GOTO_NEXT_STEP);
        EXPECT_TRUE(std::string(m.kvcr.r_ptr.char_r_ptr, 256) == std::string(256, '\x77'));
        expect_values(m.m, 9, 6, "modal buffer");
        ASSERT_EQ(kvc_modal_get_motion(&m), 0);
        expect_values(m.kvcr.r_ptr.double_r_ptr, 1, 18, "reference node");
        expect_values(m.m, 2, 4, "q, qP");
    }
}

TEST(LoadCommand, LastAndDataAndNextChooseWhatGoesOnTheWire)
{
    struct Row {
        int last;           /* argument of the put operation */
        char data_and_next; /* record option */
        uint8_t cmd;        /* expected command byte */
        bool loads;         /* loads follow the command */
    };
    // The option matters when last is set: with last 0 both settings send plain data. The row with
    // 7 shows that a nonzero last counts as set, not just 1.
    const Row rows[] = {
        {0, 0, ES_REGULAR_DATA, true},
        {0, 1, ES_REGULAR_DATA, true},
        {1, 0, ES_GOTO_NEXT_STEP, false},
        {1, 1, ES_REGULAR_DATA_AND_GOTO_NEXT_STEP, true},
        {7, 1, ES_REGULAR_DATA_AND_GOTO_NEXT_STEP, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "last " << row.last << " data_and_next " << int(row.data_and_next));
        {
            SCOPED_TRACE("nodal: reference node, 2 nodes, rotation vector");
            std::string heard;
            Solver solver(Solver::say_then_collect("", &heard));
            Record<kvc_nodal_t> rec;
            kvc_nodal_t &n = rec.r;
            ASSERT_EQ(kvc_nodal_init(&n, 1, 2, 0, KVC_ROT_THETA, 0), 0);
            ASSERT_EQ(rec.connect(solver.port()), 0);
            n.kvc.data_and_next = row.data_and_next;
            // Without labels there is no padding either: 6 doubles for the reference node and 2 *
            // 6 for the nodes, so 1 + 48 + 96 = 145 bytes go out when loads follow.
            fill(&n.kvcr.r_ptr.double_r_ptr[n.kvcr.r_d_f], 1, 6);
            fill(n.n_d_f, 2, 12);
            ASSERT_EQ(kvc_nodal_put_forces(&n, row.last), 0);
            EXPECT_EQ(n.kvc.cmd, row.cmd);
            kvc_nodal_destroy(&n);
            solver.join();
            Wire want;
            want.u8(row.cmd);
            if (row.loads)
                want.add(doubles(1, 6)).add(doubles(2, 12));
            EXPECT_EQ(hex(heard), hex(want.bytes));
        }
        {
            SCOPED_TRACE("modal: 4 modes");
            std::string heard;
            Solver solver(Solver::say_then_collect("", &heard));
            Record<kvc_modal_t> rec;
            kvc_modal_t &m = rec.r;
            ASSERT_EQ(kvc_modal_init(&m, 0, 4), 0);
            ASSERT_EQ(rec.connect(solver.port()), 0);
            m.kvc.data_and_next = row.data_and_next;
            fill(m.m, 8, 8); /* q, qP: must not be sent */
            // With 4 modes, q and qP take elements 0 to 7 and the loads 8 to 11. There is no
            // reference node, so the stream with loads is 1 + 32 bytes.
            fill(m.m + 8, 3, 4);
            ASSERT_EQ(kvc_modal_put_forces(&m, row.last), 0);
            EXPECT_EQ(m.kvc.cmd, row.cmd);
            kvc_modal_destroy(&m);
            solver.join();
            Wire want;
            want.u8(row.cmd);
            if (row.loads)
                want.add(doubles(3, 4));
            EXPECT_EQ(hex(heard), hex(want.bytes));
        }
    }
}

TEST(LoadCommand, VerboseTracesOfTheLoadTransfers)
{
    {
        SCOPED_TRACE("nodal");
        std::string heard;
        Solver solver(Solver::say_then_collect("", &heard));
        Record<kvc_nodal_t> rec;
        ASSERT_EQ(kvc_nodal_init(&rec.r, 1, 2, 0, KVC_ROT_THETA, 0), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        rec.r.kvc.verbose = 1;
        Captured c = xtest::capture([&] { return kvc_nodal_put_forces(&rec.r, 0); });
        EXPECT_EQ(c.rc, 0);
        // The 96 bytes are the loads of the nodes, 2 * 6 * 8. The 48 bytes of the reference node
        // are announced but not counted. These traces go to standard output, unlike the receive
        // trace, which goes to standard error.
        EXPECT_EQ(c.out, "cmd to peer: 2 (REGULAR_DATA)\nSending reference node dynamics data\n"
                         "Sending node dynamics data\nSent 96 bytes, dynamics size is 96\n");
        EXPECT_EQ(c.err, "");
    }
    {
        SCOPED_TRACE("modal: no traces but the command's");
        std::string heard;
        Solver solver(Solver::say_then_collect("", &heard));
        Record<kvc_modal_t> rec;
        ASSERT_EQ(kvc_modal_init(&rec.r, 1, 2), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        rec.r.kvc.verbose = 1;
        Captured c = xtest::capture([&] { return kvc_modal_put_forces(&rec.r, 0); });
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(c.out, "cmd to peer: 2 (REGULAR_DATA)\n");
        EXPECT_EQ(c.err, "");
    }
}

TEST(LoadCommand, SendToAClosedConnectionFails)
{
    Solver solver([](int) {});
    Record<kvc_nodal_t> rec;
    ASSERT_EQ(kvc_nodal_init(&rec.r, 0, 2, 0, KVC_ROT_NONE, 0), 0);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    ::shutdown(static_cast<int>(rec.r.kvc.sock), SHUT_WR);
    // Shutting down the record's own sending side makes the first send fail for certain. Waiting
    // for the peer's close would not do, since a first send after it can still succeed.
    Captured c = xtest::capture([&] { return kvc_nodal_put_forces(&rec.r, 0); });
    EXPECT_EQ(c.rc, -1);
    // Looking for the text at position 0 is a prefix test. The rest of the message is the system's
    // error text, which differs between platforms.
    EXPECT_EQ(c.err.rfind("send(cmd=2) failed (-1), error was ", 0), 0u) << c.err;
}

} // namespace
