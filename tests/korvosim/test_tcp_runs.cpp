/*
** test_tcp_runs.cpp: whole runs against the in-process TCP server, with
** the client side driven by the kvc_* calls: the layouts it serves, the
** record of exactly what the peer sent, the negotiation's refusals, how a
** peer that breaks the protocol ends the run, and the strangers that
** connect before the peer.
*/
#include "sim_support.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using korvosim::TcpConfig;
using korvosim::TcpEnd;
using simtest::Client;
using simtest::item;
using simtest::Sim;

namespace {

/* A distinctive load value for step s, iteration it, element e, component c. */
double load(unsigned s, unsigned it, unsigned e, unsigned c)
{
    return 1000.0 * s + 100.0 * it + 10.0 * e + c + 0.25;
}

struct NodalCase {
    const char *name;               /* what the case covers */
    unsigned nodes;                 /* node count */
    bool refnode, labels, accels;   /* layout */
    unsigned rot;                   /* node orientation code */
    unsigned ref_rot;               /* reference-node code, 0 = the default */
    bool data_and_next;             /* last loads go with the step's end */
    uint32_t ref_label, label_base; /* labels the server hands out */
};

// Empty on purpose: it ties the parameter type to the suite name that TEST_P and the instantiation
// below share.
class NodalRun : public testing::TestWithParam<NodalCase> {};

TEST_P(NodalRun, RecordListsExactlyWhatThePeerSentAndRunEndsWithAbort)
{
    const NodalCase &k = GetParam();
    TcpConfig cfg;
    cfg.count = k.nodes;
    cfg.refnode = k.refnode;
    cfg.labels = k.labels;
    cfg.accels = k.accels;
    cfg.rot = k.rot;
    cfg.ref_rot = k.ref_rot;
    cfg.steps = 3;
    cfg.timeout = 10;
    cfg.ref_label = k.ref_label;
    cfg.label_base = k.label_base;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    unsigned client_rot = k.rot | (k.ref_rot ? k.ref_rot : (k.rot == KVC_ROT_NONE ? KVC_REF_NODE_ROT_MAT : 0));
    ASSERT_EQ(kvc_nodal_init(&c.r, k.refnode, k.nodes, k.labels, client_rot, k.accels), 0);
    c.r.kvc.data_and_next = k.data_and_next;
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);

    char line[128];
    std::snprintf(line, sizeof line, "negotiation flags 0x%x count %u answer OK\n", c.r.kvcr.flags, k.nodes);
    std::string expected = std::string(line) + "dt 0.05\n";
    kvc_rigid_t &r = c.r.kvcr;
    for (unsigned s = 0; s < cfg.steps; ++s) {
        for (unsigned it = 0; it < 2; ++it) {
            ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0) << "step " << s << " iteration " << it;
            ASSERT_EQ(c.r.kvc.cmd, ES_REGULAR_DATA);
            if (k.labels && k.refnode) {
                EXPECT_EQ(r.r_ptr.uint32_t_r_ptr[r.r_k_label], k.ref_label);
            }
            for (unsigned i = 0; k.labels && i < k.nodes; ++i) {
                EXPECT_EQ(c.r.n_k_labels[i], k.label_base + i);
            }

            const bool last = it == 1;
            const char *cmd = !last             ? "REGULAR_DATA"
                              : k.data_and_next ? "REGULAR_DATA_AND_GOTO_NEXT_STEP"
                                                : "GOTO_NEXT_STEP";
            expected += "step " + std::to_string(s) + " iter " + std::to_string(it) + " cmd " + cmd + "\n";
            const bool data = !last || k.data_and_next;
            if (k.refnode) {
                double *d = r.r_ptr.double_r_ptr;
                for (unsigned j = 0; j < 3; ++j) {
                    d[r.r_d_f + j] = -load(s, it, 99, j);
                    d[r.r_d_m + j] = -load(s, it, 98, j);
                }
                if (k.labels)
                    r.r_ptr.uint32_t_r_ptr[r.r_d_label] = 77 + s;
                if (data) {
                    if (k.labels)
                        expected += "ref_label 0 " + std::to_string(77 + s) + "\n";
                    expected += item("ref_f", 0, d + r.r_d_f, 3) + item("ref_m", 0, d + r.r_d_m, 3);
                }
            }
            for (unsigned i = 0; i < k.nodes; ++i) {
                if (k.labels)
                    c.r.n_d_labels[i] = c.r.n_k_labels[i];
                for (unsigned j = 0; j < 3; ++j) {
                    c.r.n_d_f[3 * i + j] = load(s, it, i, j);
                    if (c.r.n_d_m)
                        c.r.n_d_m[3 * i + j] = -load(s, it, i, j + 3);
                }
                if (data) {
                    if (k.labels)
                        expected += "node_label " + std::to_string(i) + " " + std::to_string(k.label_base + i) + "\n";
                    expected += item("node_f", i, c.r.n_d_f + 3 * i, 3);
                    if (c.r.n_d_m)
                        expected += item("node_m", i, c.r.n_d_m + 3 * i, 3);
                }
            }
            ASSERT_EQ(kvc_nodal_put_forces(&c.r, last), 0);
        }
    }
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    EXPECT_EQ(sim.end(), TcpEnd::done);
    EXPECT_EQ(sim.record(), expected + "end done\n");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NodalRun,
    testing::Values(NodalCase{"matrix_plain", 2, false, false, false, KVC_ROT_MAT, 0, false, 500, 1000},
                    NodalCase{"theta_everything", 3, true, true, true, KVC_ROT_THETA, 0, true, 500, 1000},
                    NodalCase{"euler_refnode_labels", 1, true, true, false, KVC_ROT_EULER_123, 0, true, 500, 1000},
                    NodalCase{"no_orientation_accels", 2, false, true, true, KVC_ROT_NONE, 0, false, 500, 1000},
                    NodalCase{"no_orientation_refnode_matrix", 2, true, false, false, KVC_ROT_NONE, 0, true, 500, 1000},
                    NodalCase{"refnode_only", 0, true, true, true, KVC_ROT_MAT, 0, true, 500, 1000},
                    NodalCase{"refnode_own_form", 2, true, false, true, KVC_ROT_MAT, KVC_REF_NODE_ROT_EULER_123, false,
                              500, 1000},
                    NodalCase{"chosen_labels", 3, true, true, false, KVC_ROT_THETA, 0, false, 9, 70}),
    [](const testing::TestParamInfo<NodalCase> &i) { return std::string(i.param.name); });

struct ModalCase {
    const char *name;   /* what the case covers */
    unsigned modes;     /* mode count */
    bool refnode;       /* reference node */
    bool data_and_next; /* last loads go with the step's end */
};

class ModalRun : public testing::TestWithParam<ModalCase> {};

TEST_P(ModalRun, RecordListsExactlyWhatThePeerSentAndRunEndsWithAbort)
{
    const ModalCase &k = GetParam();
    TcpConfig cfg;
    cfg.modal = true;
    cfg.count = k.modes;
    cfg.refnode = k.refnode;
    cfg.steps = 2;
    cfg.timeout = 10;
    Sim sim(cfg);
    Client<kvc_modal_t> c;
    ASSERT_EQ(kvc_modal_init(&c.r, k.refnode, k.modes), 0);
    c.r.kvc.data_and_next = k.data_and_next;
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_modal_negotiate_request(&c.r), 0);

    char line[128];
    std::snprintf(line, sizeof line, "negotiation flags 0x%x count %u answer OK\n", c.r.kvcr.flags, k.modes);
    std::string expected = std::string(line) + "dt 0.05\n";
    kvc_rigid_t &r = c.r.kvcr;
    const unsigned m = k.modes;
    for (unsigned s = 0; s < cfg.steps; ++s) {
        for (unsigned it = 0; it < 3; ++it) {
            ASSERT_EQ(kvc_modal_get_motion(&c.r), 0);
            ASSERT_EQ(c.r.kvc.cmd, ES_REGULAR_DATA);
            const bool last = it == 2;
            const char *cmd = !last             ? "REGULAR_DATA"
                              : k.data_and_next ? "REGULAR_DATA_AND_GOTO_NEXT_STEP"
                                                : "GOTO_NEXT_STEP";
            expected += "step " + std::to_string(s) + " iter " + std::to_string(it) + " cmd " + cmd + "\n";
            const bool data = !last || k.data_and_next;
            if (k.refnode) {
                double *d = r.r_ptr.double_r_ptr;
                for (unsigned j = 0; j < 3; ++j) {
                    d[r.r_d_f + j] = load(s, it, 50, j);
                    d[r.r_d_m + j] = load(s, it, 60, j);
                }
                if (data)
                    expected += item("ref_f", 0, d + r.r_d_f, 3) + item("ref_m", 0, d + r.r_d_m, 3);
            }
            for (unsigned q = 0; q < m; ++q) {
                c.r.m[2 * m + q] = load(s, it, q, 0) * 1e-3;
                if (data)
                    expected += item("mode_p", q, c.r.m + 2 * m + q, 1);
            }
            ASSERT_EQ(kvc_modal_put_forces(&c.r, last), 0);
        }
    }
    EXPECT_EQ(kvc_modal_get_motion(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    EXPECT_EQ(sim.record(), expected + "end done\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModalRun,
                         testing::Values(ModalCase{"modes_only", 3, false, false},
                                         ModalCase{"modes_and_refnode", 2, true, true},
                                         ModalCase{"refnode_only", 0, true, false}),
                         [](const testing::TestParamInfo<ModalCase> &i) { return std::string(i.param.name); });

/* A layout for both sides of a negotiation. */
struct Layout {
    bool modal;                   /* modal coupling */
    unsigned count;               /* nodes or modes */
    bool refnode, labels, accels; /* nodal extras */
    unsigned rot;                 /* node code | reference-node code, as kvc_nodal_init takes it */
};

struct MismatchCase {
    const char *name;      /* what differs */
    Layout server, client; /* the two sides */
};

class Negotiation : public testing::TestWithParam<MismatchCase> {};

// Both orientation codes are spelled out so that a row can change one and leave the other as it
// is.
const Layout nodal_base{false, 2, true, true, true, KVC_ROT_MAT | KVC_REF_NODE_ROT_MAT};
const Layout modal_base{true, 3, true, false, false, 0};

TEST_P(Negotiation, AnyDifferenceInTheLayoutIsAnsweredWithAbort)
{
    const MismatchCase &k = GetParam();
    TcpConfig cfg;
    cfg.modal = k.server.modal;
    cfg.count = k.server.count;
    cfg.refnode = k.server.refnode;
    cfg.labels = k.server.labels;
    cfg.accels = k.server.accels;
    cfg.rot = k.server.rot & KVC_ROT_MASK;
    cfg.ref_rot = k.server.rot & KVC_REF_NODE_ROT_MASK;
    cfg.timeout = 10;
    Sim sim(cfg);
    std::string flags_line;
    char line[128];
    int rc;
    uint8_t answer;
    if (k.client.modal) {
        Client<kvc_modal_t> c;
        ASSERT_EQ(kvc_modal_init(&c.r, k.client.refnode, k.client.count), 0);
        ASSERT_EQ(c.connect(sim.port()), 0);
        rc = kvc_modal_negotiate_request(&c.r);
        answer = c.r.kvc.cmd;
        std::snprintf(line, sizeof line, "negotiation flags 0x%x count %u answer ABORT\n", c.r.kvcr.flags,
                      k.client.count);
    } else {
        Client<kvc_nodal_t> c;
        ASSERT_EQ(kvc_nodal_init(&c.r, k.client.refnode, k.client.count, k.client.labels, k.client.rot,
                                 k.client.accels),
                  0);
        ASSERT_EQ(c.connect(sim.port()), 0);
        rc = kvc_nodal_negotiate_request(&c.r);
        answer = c.r.kvc.cmd;
        std::snprintf(line, sizeof line, "negotiation flags 0x%x count %u answer ABORT\n", c.r.kvcr.flags,
                      k.client.count);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer, ES_ABORT);
    EXPECT_EQ(sim.join(), 1);
    EXPECT_EQ(sim.end(), TcpEnd::refused);
    EXPECT_EQ(sim.record(), std::string(line) + "dt 0.05\nend refused\n");
}

// The layout is taken by value, so f edits a copy and the shared base stays intact for the next
// row. The plain function pointer accepts lambdas without captures only.
Layout with(Layout l, void (*f)(Layout &))
{
    f(l);
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Differences, Negotiation,
    testing::Values(MismatchCase{"node_count", nodal_base, with(nodal_base, [](Layout &l) { l.count = 3; })},
                    MismatchCase{"reference_node", nodal_base, with(nodal_base, [](Layout &l) { l.refnode = false; })},
                    MismatchCase{"labels", nodal_base, with(nodal_base, [](Layout &l) { l.labels = false; })},
                    MismatchCase{"accelerations", nodal_base, with(nodal_base, [](Layout &l) { l.accels = false; })},
                    MismatchCase{"node_orientation", nodal_base,
                                 with(nodal_base, [](Layout &l) { l.rot = KVC_ROT_THETA | KVC_REF_NODE_ROT_MAT; })},
                    MismatchCase{"reference_orientation", nodal_base,
                                 with(nodal_base, [](Layout &l) { l.rot = KVC_ROT_MAT | KVC_REF_NODE_ROT_EULER_123; })},
                    MismatchCase{"modal_peer_for_nodes", nodal_base, Layout{true, 2, true, false, false, 0}},
                    MismatchCase{"mode_count", modal_base, with(modal_base, [](Layout &l) { l.count = 2; })},
                    MismatchCase{"modal_reference_node", modal_base,
                                 with(modal_base, [](Layout &l) { l.refnode = false; })},
                    MismatchCase{"nodal_peer_for_modes", modal_base,
                                 Layout{false, 3, true, false, false, KVC_ROT_MAT | KVC_REF_NODE_ROT_MAT}}),
    [](const testing::TestParamInfo<MismatchCase> &i) { return std::string(i.param.name); });

/* A one-node matrix coupling, negotiated and past its first kinematics. */
struct Started {
    Sim sim;               /* the server */
    Client<kvc_nodal_t> c; /* the peer */
    // Uses EXPECT because the fatal ASSERT macros return from the function and cannot stand in a
    // constructor. A failed step is reported, but the test body still runs. Just cfg.rot is passed
    // on, so a configuration with its own ref_rot would need more here.
    explicit Started(TcpConfig cfg) : sim(cfg)
    {
        EXPECT_EQ(kvc_nodal_init(&c.r, cfg.refnode, cfg.count, cfg.labels, cfg.rot, cfg.accels), 0);
        EXPECT_EQ(c.connect(sim.port()), 0);
        EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
        EXPECT_EQ(kvc_nodal_get_motion(&c.r), 0);
    }
    static TcpConfig config()
    {
        TcpConfig cfg;
        cfg.count = 1;
        cfg.timeout = 10;
        return cfg;
    }
};

struct BrokenPeerCase {
    const char *name;       /* what the peer does wrong */
    std::string bytes;      /* what it sends after its first kinematics, then it closes */
    TcpEnd end;             /* how the run ends */
    const char *last_lines; /* the end of the record */
};

class BrokenPeer : public testing::TestWithParam<BrokenPeerCase> {};

TEST_P(BrokenPeer, RunEndsWithStatusOneAndTheReasonInTheRecord)
{
    const BrokenPeerCase &k = GetParam();
    Started run(Started::config());
    // An empty string means that the peer sends nothing and just closes.
    if (!k.bytes.empty()) {
        ASSERT_EQ(kvc_send_all(&run.c.r.kvc, k.bytes.data(), k.bytes.size()), static_cast<long long>(k.bytes.size()));
    }
    run.c.destroy();
    EXPECT_EQ(run.sim.join(), 1);
    EXPECT_EQ(run.sim.end(), k.end);
    std::string rec = run.sim.record();
    // Guards the subtraction below: with a record shorter than the expected tail the unsigned
    // difference would wrap and substr would throw. The tail alone is compared, as the negotiation
    // line starts with flags the row does not know.
    ASSERT_GE(rec.size(), std::strlen(k.last_lines));
    EXPECT_EQ(rec.substr(rec.size() - std::strlen(k.last_lines)), k.last_lines) << rec;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenPeer,
    testing::Values(
        BrokenPeerCase{"invalid_command", std::string(1, '\x03'), TcpEnd::bad_command,
                       "answer OK\ndt 0.05\nend bad-command 3\n"},
        BrokenPeerCase{"abort_from_peer", std::string(1, '\x05'), TcpEnd::bad_command,
                       "answer OK\ndt 0.05\nend bad-command 5\n"},
        BrokenPeerCase{"negotiation_again", std::string(1, '\x07'), TcpEnd::bad_command,
                       "answer OK\ndt 0.05\nend bad-command 7\n"},
        BrokenPeerCase{"half_the_loads", std::string("\x02", 1) + std::string(20, 'x'), TcpEnd::peer_closed,
                       "answer OK\ndt 0.05\nend peer-closed in step 0 iter 0 cmd REGULAR_DATA after 20 of the 48 "
                       "bytes of the node loads\n"},
        BrokenPeerCase{"closes_instead_of_loads", "", TcpEnd::peer_closed, "answer OK\ndt 0.05\nend peer-closed\n"}),
    [](const testing::TestParamInfo<BrokenPeerCase> &i) { return std::string(i.param.name); });

TEST(IterationCap, StepThatNeverConvergesEndsTheRunWithAbort)
{
    TcpConfig cfg = Started::config();
    cfg.max_iters = 3;
    Started run(cfg);
    // Started has already fetched the motion of iteration 0, so the loop begins with loads. Three
    // puts reach the cap of 3; the third is answered by the abort, which is read after the loop.
    for (int it = 0; it < 3; ++it) {
        ASSERT_EQ(kvc_nodal_put_forces(&run.c.r, 0), 0);
        if (it < 2) {
            ASSERT_EQ(kvc_nodal_get_motion(&run.c.r), 0);
        }
    }
    EXPECT_EQ(kvc_nodal_get_motion(&run.c.r), -1);
    EXPECT_EQ(run.c.r.kvc.cmd, ES_ABORT);
    run.c.destroy();
    EXPECT_EQ(run.sim.join(), 1);
    EXPECT_EQ(run.sim.end(), TcpEnd::no_convergence);
    std::string rec = run.sim.record();
    EXPECT_NE(rec.find("step 0 iter 2 cmd REGULAR_DATA\n"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("step 0 iter 3"), std::string::npos) << rec;
    // 19 is the length of the expected last line: 4 for "end ", 14 for the reason and 1 for the
    // newline. It has to follow any change of that text.
    EXPECT_EQ(rec.substr(rec.size() - 19), "end no-convergence\n");
}

TEST(SilentPeer, RunEndsAfterTheTimeout)
{
    TcpConfig cfg = Started::config();
    cfg.timeout = 0.2;
    Started run(cfg);
    // The client stays connected while the server is joined. Destroying it first, as the other
    // tests do, would let the server see a close instead of silence. The short timeout set above
    // bounds the wait.
    EXPECT_EQ(run.sim.join(), 1);
    EXPECT_EQ(run.sim.end(), TcpEnd::timeout);
    EXPECT_EQ(run.sim.record().find("end timeout\n") != std::string::npos, true);
}

/* A connection of something that is not a peer: connects to the port,
** sends bytes and closes, or stays. */
struct Stranger {
    int fd = -1; /* its socket */
    Stranger(uint16_t port, const std::string &bytes)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(send(static_cast<SOCKET>(fd), bytes.data(), static_cast<int>(bytes.size()), 0),
                      static_cast<int>(bytes.size()));
        }
    }
    ~Stranger() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct StrangerCase {
    const char *name;  /* what connects before the peer */
    std::string bytes; /* what it sends */
    bool closes;       /* then it closes; else it stays until the run is over */
    double limit;      /* the bound on its silence, seconds */
    const char *told;  /* why korvosim drops it, on standard error */
};

class Strangers : public testing::TestWithParam<StrangerCase> {};

TEST_P(Strangers, AreDroppedWithAMessageAndThePeerThatNegotiatesOwnsTheRun)
{
    const StrangerCase &k = GetParam();
    TcpConfig cfg = Started::config();
    cfg.steps = 1;
    cfg.stranger_limit = k.limit;
    testing::internal::CaptureStderr();
    Sim sim(cfg);
    Stranger stranger(sim.port(), k.bytes);
    if (k.closes)
        stranger.close();
    /* Time for korvosim to look at it (it does every 20 ms) and, where the
    ** bound is short, for the bound to pass. */
    Sleep(static_cast<unsigned long>(k.limit < 1 ? 1000 * k.limit + 300 : 300));
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
    ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    c.destroy();
    const int status = sim.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(sim.end(), TcpEnd::done);
    EXPECT_EQ(sim.record(), "negotiation flags 0x202 count 1 answer OK\ndt 0.05\nstep 0 iter 0 cmd GOTO_NEXT_STEP\n"
                            "end done\n");
    const std::string told = std::string(": ") + k.told + "; waiting for the peer\n";
    EXPECT_NE(err.find("korvosim: dropped the connection from 127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find(told), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Connections, Strangers,
    testing::Values(
        StrangerCase{"closes_at_once", "", true, 10, "it closed without a negotiation request"},
        StrangerCase{"data_instead_of_request", std::string("\x02", 1) + std::string(8, '\0'), true, 10,
                     "it sent what is not a negotiation request (its first byte is 2, not ES_NEGOTIATION (7))"},
        StrangerCase{"http_request_that_stays", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", false, 10,
                     "it sent what is not a negotiation request (its first byte is 71 'G', not ES_NEGOTIATION (7))"},
        StrangerCase{"short_request_then_close", std::string("\x07\x02\x02", 3), true, 10,
                     "it closed after 3 of the 9 bytes of a request"},
        StrangerCase{"short_request_then_silence", std::string("\x07\x02\x02", 3), false, 0.2,
                     "it sent only 3 of the 9 bytes of a request in 0.2 s"},
        StrangerCase{"silent_past_the_bound", "", false, 0.2, "it sent nothing in 0.2 s"},
        StrangerCase{"silent_while_the_peer_negotiates", "", false, 10, "the run has its peer"}),
    [](const testing::TestParamInfo<StrangerCase> &i) { return std::string(i.param.name); });

TEST(Strangers, MoreSilentOnesThanKorvosimWatchesCostTheOldestItsPlaceAndNotThePeerItsRun)
{
    TcpConfig cfg = Started::config();
    cfg.steps = 1;
    testing::internal::CaptureStderr();
    Sim sim(cfg);
    std::vector<std::unique_ptr<Stranger>> crowd;
    for (int i = 0; i < 40; ++i)
        crowd.push_back(std::make_unique<Stranger>(sim.port(), ""));
    Sleep(300);
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
    ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    const int status = sim.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(sim.end(), TcpEnd::done);
    size_t full = 0, had_peer = 0;
    for (size_t at = 0; (at = err.find("too many connections without a request", at)) != std::string::npos; ++at)
        ++full;
    for (size_t at = 0; (at = err.find("the run has its peer", at)) != std::string::npos; ++at)
        ++had_peer;
    /* korvosim watches 32 at once: the peer's connection, the 41st, is
    ** watched with the newest 31 strangers. */
    EXPECT_EQ(full, 9u) << err;
    EXPECT_EQ(had_peer, 31u) << err;
}

/* A peer's sound request that korvosim refuses still ends the run: that is
** the peer, not a stranger (the refusals themselves: Negotiation above). */
TEST(Strangers, AStrangerBeforeARefusedPeerLeavesTheRefusalAsItWas)
{
    TcpConfig cfg = Started::config();
    testing::internal::CaptureStderr();
    Sim sim(cfg);
    Stranger stranger(sim.port(), "");
    stranger.close();
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 2, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    c.destroy();
    const int status = sim.join();
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sim.end(), TcpEnd::refused);
    EXPECT_EQ(sim.record(), "negotiation flags 0x202 count 2 answer ABORT\ndt 0.05\nend refused\n");
}

} // namespace

namespace {

TEST(RecordSent, KinematicsItemsAreExactlyWhatTheClientReceived)
{
    TcpConfig cfg;
    cfg.count = 2;
    cfg.refnode = true;
    cfg.labels = true;
    cfg.accels = true;
    cfg.rot = KVC_ROT_EULER_123;
    cfg.ref_rot = KVC_REF_NODE_ROT_THETA;
    cfg.steps = 2;
    cfg.timeout = 10;
    cfg.record_sent = true;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 1, 2, 1, KVC_ROT_EULER_123 | KVC_REF_NODE_ROT_THETA, 1), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    std::string expected;
    const kvc_rigid_t &r = c.r.kvcr;
    const double *d = r.r_ptr.double_r_ptr;
    for (unsigned s = 0; s < cfg.steps; ++s) {
        ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
        expected += "step " + std::to_string(s) + " iter 0 cmd GOTO_NEXT_STEP\n";
        expected += "k_ref_label 0 500\n" + item("k_ref_x", 0, d + r.r_k_x, 3) +
                    item("k_ref_theta", 0, d + r.r_k_theta, 3) + item("k_ref_xp", 0, d + r.r_k_xp, 3) +
                    item("k_ref_omega", 0, d + r.r_k_omega, 3) + item("k_ref_xpp", 0, d + r.r_k_xpp, 3) +
                    item("k_ref_omegap", 0, d + r.r_k_omegap, 3);
        for (unsigned i = 0; i < 2; ++i)
            expected += "k_node_label " + std::to_string(i) + " " + std::to_string(1000 + i) + "\n" +
                        item("k_node_x", i, c.r.n_k_x + 3 * i, 3) +
                        item("k_node_euler123", i, c.r.n_k_euler_123 + 3 * i, 3) +
                        item("k_node_xp", i, c.r.n_k_xp + 3 * i, 3) +
                        item("k_node_omega", i, c.r.n_k_omega + 3 * i, 3) +
                        item("k_node_xpp", i, c.r.n_k_xpp + 3 * i, 3) +
                        item("k_node_omegap", i, c.r.n_k_omegap + 3 * i, 3);
        ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    }
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    std::string rec = sim.record();
    const size_t first = rec.find('\n') + 1; /* after the negotiation line */
    EXPECT_EQ(rec.substr(first), "dt 0.05\n" + expected + "end done\n");
}

} // namespace
