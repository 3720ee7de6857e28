/*
** test_tcp_endings.cpp: runs that must end before their last step, against
** the in-process TCP server: a solved state that is not finite, a rotation
** whose Newton iteration does not converge, a record that cannot be
** written, and a peer whose message is cut, which the record leaves out.
*/
#include "sim_support.h"

#include <cerrno>

using korvosim::Dynamics;
using korvosim::TcpConfig;
using korvosim::TcpEnd;
using simtest::Client;
using simtest::Sim;

namespace {

/* The loads a peer answers in step s for a body (force, moment), or one
** generalised force per mode. */
struct PeerLoads {
    double f[3] = {0, 0, 0};
    double m[3] = {0, 0, 0};
    unsigned until = 1000; /* the loads stop after this step */
};

/* What a run that went wrong left behind. */
struct Ended {
    int status = -1;           /* the server's exit status */
    TcpEnd end = TcpEnd::none; /* how it ended */
    unsigned steps = 0;        /* steps the peer got kinematics for */
    bool aborted = false;      /* the peer was told ES_ABORT */
    std::string err;           /* the server's standard error */
    std::string record;        /* its record */
};

/* A nodal coupling of one body (the reference node alone, or one node),
** one answer per step with the loads, until the server stops sending. */
Ended run_nodal(TcpConfig cfg, const PeerLoads &l, std::FILE *record = nullptr)
{
    cfg.timeout = 10;
    if (cfg.steps == 3)
        cfg.steps = 100;
    Ended e;
    testing::internal::CaptureStderr();
    {
        Sim sim(cfg, record);
        Client<kvc_nodal_t> c;
        EXPECT_EQ(kvc_nodal_init(&c.r, cfg.refnode, cfg.count, 0, cfg.rot, 0), 0);
        c.r.kvc.data_and_next = 1;
        EXPECT_EQ(c.connect(sim.port()), 0);
        EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
        kvc_rigid_t &r = c.r.kvcr;
        while (kvc_nodal_get_motion(&c.r) == 0) {
            const bool on = e.steps <= l.until;
            for (int j = 0; j < 3; ++j) {
                if (cfg.refnode) {
                    r.r_ptr.double_r_ptr[r.r_d_f + j] = on ? l.f[j] : 0.0;
                    r.r_ptr.double_r_ptr[r.r_d_m + j] = on ? l.m[j] : 0.0;
                }
                if (cfg.count > 0) {
                    c.r.n_d_f[j] = on ? l.f[j] : 0.0;
                    if (c.r.n_d_m)
                        c.r.n_d_m[j] = on ? l.m[j] : 0.0;
                }
            }
            ++e.steps;
            if (kvc_nodal_put_forces(&c.r, 1) != 0)
                break;
        }
        e.aborted = c.r.kvc.cmd == ES_ABORT;
        c.destroy();
        e.status = sim.join();
        e.end = sim.end();
        if (!record)
            e.record = sim.record();
    }
    e.err = testing::internal::GetCapturedStderr();
    return e;
}

/* ---- States that are not finite, rotations that do not converge ---- */

struct UnsoundCase {
    const char *name; /* what goes wrong */
    TcpConfig cfg;    /* the run */
    PeerLoads loads;  /* what the peer answers */
    TcpEnd end;       /* how the run ends */
    unsigned step;    /* the step that fails */
    unsigned sent;    /* the kinematics that went out before */
    const char *told; /* the message after "step <s> iteration 0: " */
};

TcpConfig body(bool refnode, void (*f)(korvosim::DynConfig &), double dt = 0.05)
{
    TcpConfig c;
    c.count = refnode ? 0 : 1;
    c.refnode = refnode;
    c.dt = dt;
    c.dyn.kind = Dynamics::rigid;
    f(c.dyn);
    return c;
}

PeerLoads loads(double f0, double m0, double m1, double m2, unsigned until = 1000)
{
    PeerLoads l;
    l.f[0] = f0;
    l.m[0] = m0;
    l.m[1] = m1;
    l.m[2] = m2;
    l.until = until;
    return l;
}

class Unsound : public testing::TestWithParam<UnsoundCase> {};

TEST_P(Unsound, StateEndsTheRunWithAbortAMessageNamingTheBodyAndStatusOne)
{
    const UnsoundCase &k = GetParam();
    Ended e = run_nodal(k.cfg, k.loads);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.end, k.end);
    EXPECT_TRUE(e.aborted);
    /* The kinematics of the failed step never went out. */
    EXPECT_EQ(e.steps, k.sent) << e.err;
    const std::string told = "korvosim: step " + std::to_string(k.step) + " iteration 0: " + k.told;
    EXPECT_EQ(e.err.substr(0, told.size()), told) << e.err;
    EXPECT_EQ(e.err.substr(e.err.size() - 17), "; ending the run\n") << e.err;
    const std::string last = std::string("end ") + korvosim::tcp_end_name(k.end) + "\n";
    EXPECT_EQ(e.record.substr(e.record.size() - last.size()), last) << e.record;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Unsound,
    testing::Values(
        UnsoundCase{"tiny_inertias_under_a_moment",
                    body(false,
                         [](korvosim::DynConfig &d) {
                             d.inertia = {1e-100, 1e-100, 1e-100};
                         }),
                    loads(0, 1, 0, 0), TcpEnd::non_finite, 1, 1,
                    "the rotation of node 0 is not finite: likely the moments of inertia (--inertia "
                    "1e-100,1e-100,1e-100) are too small for its moment (|M| = 1) or its spin"},
        UnsoundCase{"one_tiny_inertia",
                    body(true,
                         [](korvosim::DynConfig &d) {
                             d.inertia = {1, 1, 1e-300};
                         }),
                    loads(0, 0, 0, 1), TcpEnd::non_finite, 0, 1,
                    "the rotation of the reference node is not finite: likely the moments of inertia (--inertia "
                    "1,1,1e-300)"},
        UnsoundCase{"tiny_mass_under_a_force", body(false, [](korvosim::DynConfig &d) { d.mass = 1e-300; }),
                    loads(1e9, 0, 0, 0), TcpEnd::non_finite, 0, 1,
                    "the position of node 0 is not finite: likely the mass (--mass 1e-300) is too small for its "
                    "force (|F| = 1e+09)"},
        UnsoundCase{"moment_that_is_not_a_number", body(true, [](korvosim::DynConfig &) {}), loads(0, NAN, 0, 0),
                    TcpEnd::non_finite, 0, 1,
                    "the state of the reference node is not finite: the peer sent it a moment that is not finite"},
        UnsoundCase{"free_spin_too_fast_for_the_step",
                    body(
                        true,
                        [](korvosim::DynConfig &d) {
                            d.inertia = {1, 2, 3};
                        },
                        0.5),
                    loads(0, 0.5, 2, 3, 9), TcpEnd::newton_failed, 17, 17,
                    "the rotation of the reference node did not converge in 50 Newton iterations (|w| dt = 4.88 rad "
                    "at the step's start): the step is too long for its spin and its moment; shorten --dt (now "
                    "0.5 s)"}),
    [](const testing::TestParamInfo<UnsoundCase> &i) { return std::string(i.param.name); });

TEST(Unsound, ModeUnderAForceTooLargeForItsMassEndsTheRun)
{
    TcpConfig cfg;
    cfg.modal = true;
    cfg.count = 2;
    cfg.timeout = 10;
    cfg.dyn.kind = Dynamics::linear;
    cfg.dyn.mode_mass = {1e-300};
    testing::internal::CaptureStderr();
    Sim sim(cfg);
    Client<kvc_modal_t> c;
    ASSERT_EQ(kvc_modal_init(&c.r, 0, 2), 0);
    c.r.kvc.data_and_next = 1;
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_modal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_modal_get_motion(&c.r), 0);
    c.r.m[4] = 0;
    c.r.m[5] = 1e10;
    ASSERT_EQ(kvc_modal_put_forces(&c.r, 1), 0);
    EXPECT_EQ(kvc_modal_get_motion(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    c.destroy();
    const int status = sim.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sim.end(), TcpEnd::non_finite);
    EXPECT_EQ(err, "korvosim: step 0 iteration 0: mode 1 is not finite: likely its generalised force (p = 1e+10) is "
                   "too large for its modal mass (--mode-mass 1e-300); ending the run\n");
}

/* ---- A record that cannot be written ---- */

/* A stream that takes the first limit bytes, then fails every write with
** ENOSPC, as a full disk does. */
std::FILE *filling_stream(size_t limit, std::string *kept)
{
    struct State {
        size_t left;
        std::string *kept;
    };
    cookie_io_functions_t io{};
    io.write = [](void *c, const char *buf, size_t n) -> ssize_t {
        State *s = static_cast<State *>(c);
        if (n > s->left) {
            errno = ENOSPC;
            return -1;
        }
        s->left -= n;
        s->kept->append(buf, n);
        return static_cast<ssize_t>(n);
    };
    io.close = [](void *c) -> int {
        delete static_cast<State *>(c);
        return 0;
    };
    std::FILE *f = fopencookie(new State{limit, kept}, "w", io);
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

struct FullCase {
    const char *name; /* where the record fills up */
    size_t room;      /* bytes the record takes before its writes fail */
    unsigned steps;   /* steps the peer gets before it is told ES_ABORT */
};

class FullRecord : public testing::TestWithParam<FullCase> {};

TEST_P(FullRecord, EndsTheRunWithAbortAMessageAndStatusOne)
{
    const FullCase &k = GetParam();
    TcpConfig cfg = body(false, [](korvosim::DynConfig &) {});
    cfg.steps = 5;
    std::string kept;
    Ended e = run_nodal(cfg, loads(1, 0, 0, 0), filling_stream(k.room, &kept));
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.end, TcpEnd::failed);
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.steps, k.steps);
    EXPECT_EQ(e.err, "korvosim: writing the record failed (No space left on device); ending the run\n");
}

INSTANTIATE_TEST_SUITE_P(Where, FullRecord,
                         testing::Values(FullCase{"at_the_negotiation", 0, 0}, FullCase{"in_the_run", 200, 2}),
                         [](const testing::TestParamInfo<FullCase> &i) { return std::string(i.param.name); });

/* ---- A message that is cut ---- */

struct CutCase {
    const char *name;     /* what of the message comes */
    bool refnode;         /* the layout has the reference node (its loads come first) */
    bool whole_first;     /* a whole message comes before the cut one */
    std::string bytes;    /* the cut message: what the peer sends, then it closes */
    bool stays;           /* it stays silent instead of closing */
    const char *end_line; /* the record's last line */
};

class CutMessage : public testing::TestWithParam<CutCase> {};

TEST_P(CutMessage, IsLeftOutOfTheRecordAndTheEndLineSaysWhatWasCut)
{
    const CutCase &k = GetParam();
    TcpConfig cfg;
    cfg.count = 1;
    cfg.refnode = k.refnode;
    cfg.record_sent = true;
    cfg.timeout = k.stays ? 0.3 : 10;
    testing::internal::CaptureStderr();
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, k.refnode, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
    if (k.whole_first) {
        ASSERT_EQ(kvc_nodal_put_forces(&c.r, 0), 0);
        ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
    }
    ASSERT_EQ(kvc_send_all(&c.r.kvc, k.bytes.data(), k.bytes.size()), static_cast<long long>(k.bytes.size()));
    if (!k.stays)
        c.destroy();
    EXPECT_EQ(sim.join(), 1);
    (void)testing::internal::GetCapturedStderr();
    const std::string rec = sim.record();
    size_t step_lines = 0;
    for (const simtest::Line &l : simtest::parse(rec))
        step_lines += !l.w.empty() && l.w[0] == "step";
    EXPECT_EQ(step_lines, k.whole_first ? 1u : 0u) << rec;
    /* The cut message's step line and kinematics would come between these. */
    const std::string tail = std::string(k.whole_first ? "node_m 0 0 0 0\n" : "dt 0.05\n") + k.end_line + "\n";
    ASSERT_GE(rec.size(), tail.size());
    EXPECT_EQ(rec.substr(rec.size() - tail.size()), tail) << rec;
}

const std::string data_cmd("\x02", 1);

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutMessage,
    testing::Values(
        CutCase{"in_the_node_loads", false, false, data_cmd + std::string(20, 'x'), false,
                "end peer-closed in step 0 iter 0 cmd REGULAR_DATA after 20 of the 48 bytes of the node loads"},
        CutCase{"in_the_reference_node_loads", true, false, data_cmd + std::string(10, 'x'), false,
                "end peer-closed in step 0 iter 0 cmd REGULAR_DATA after 10 of the 48 bytes of the reference-node "
                "loads"},
        CutCase{"before_the_node_loads", true, false, std::string("\x06", 1) + std::string(48, '\0'), false,
                "end peer-closed in step 0 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP after 0 of the 48 bytes of "
                "the node loads"},
        CutCase{"after_a_whole_message", false, true, data_cmd + std::string(47, 'x'), false,
                "end peer-closed in step 0 iter 1 cmd REGULAR_DATA after 47 of the 48 bytes of the node loads"},
        CutCase{"then_silence", false, false, data_cmd + std::string(8, 'x'), true,
                "end timeout in step 0 iter 0 cmd REGULAR_DATA in the 48 bytes of the node loads"}),
    [](const testing::TestParamInfo<CutCase> &i) { return std::string(i.param.name); });

} // namespace
