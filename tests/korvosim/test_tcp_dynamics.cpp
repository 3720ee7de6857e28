/*
** test_tcp_dynamics.cpp: korvosim's dynamics against closed-form solutions,
** with the loop closed through the protocol: a test peer on loopback reads
** the kinematics and answers loads (constant ones, or a spring of its own,
** iterated to convergence or answered once per step), and what comes back
** is compared with the formulas: periods, energy, decay, static
** deflection, angular acceleration, the prescribed heave and pitch.
*/
#include "sim_support.h"

#include <functional>

using korvosim::Dynamics;
using korvosim::MotionKind;
using korvosim::TcpConfig;
using simtest::Client;
using simtest::M3;
using simtest::max_diff;
using simtest::Sim;
using simtest::V3;

namespace {

const double pi = 3.14159265358979323846;

/* The kinematics of the reference node in one message. */
struct Kin {
    V3 x, xp, xpp, omega, omegap;
    M3 r;
};

/* What the peer answers for the kinematics k (step s, iteration i): force
** and moment. */
using RefLoads = std::function<void(const Kin &k, unsigned s, unsigned i, V3 *f, V3 *m)>;

/* How the peer ends a step. */
struct Iterate {
    unsigned max_iters;        /* 1: one answer per step (loose coupling) */
    double tol;                /* converged when no load changes more */
    bool data_and_next = true; /* the last loads go with the step's end */
};

/* A reference node alone (a nodal coupling of 0 nodes, orientation
** matrix, accelerations), one rigid body; returns the kinematics of the
** last message of every step, and in *all the iterations each step took. */
std::vector<Kin> run_rigid(TcpConfig cfg, const RefLoads &loads, Iterate it, std::vector<unsigned> *iters = nullptr)
{
    cfg.count = 0;
    cfg.refnode = true;
    cfg.accels = true;
    cfg.rot = KVC_ROT_MAT;
    cfg.timeout = 20;
    cfg.max_iters = it.max_iters + 1;
    cfg.dyn.kind = Dynamics::rigid;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    EXPECT_EQ(kvc_nodal_init(&c.r, 1, 0, 0, KVC_ROT_MAT | KVC_REF_NODE_ROT_MAT, 1), 0);
    c.r.kvc.data_and_next = it.data_and_next;
    EXPECT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    const kvc_rigid_t &r = c.r.kvcr;
    double *d = c.r.kvcr.r_ptr.double_r_ptr;
    std::vector<Kin> out;
    for (unsigned s = 0; s < cfg.steps; ++s) {
        V3 before{NAN, NAN, NAN}, mbefore{NAN, NAN, NAN};
        for (unsigned i = 0;; ++i) {
            if (kvc_nodal_get_motion(&c.r) != 0) {
                ADD_FAILURE() << "no kinematics at step " << s;
                return out;
            }
            Kin k;
            std::memcpy(k.x.data(), d + r.r_k_x, sizeof k.x);
            std::memcpy(k.r.data(), d + r.r_k_r, sizeof k.r);
            std::memcpy(k.xp.data(), d + r.r_k_xp, sizeof k.xp);
            std::memcpy(k.omega.data(), d + r.r_k_omega, sizeof k.omega);
            std::memcpy(k.xpp.data(), d + r.r_k_xpp, sizeof k.xpp);
            std::memcpy(k.omegap.data(), d + r.r_k_omegap, sizeof k.omegap);
            V3 f{0, 0, 0}, m{0, 0, 0};
            loads(k, s, i, &f, &m);
            std::memcpy(d + r.r_d_f, f.data(), sizeof f);
            std::memcpy(d + r.r_d_m, m.data(), sizeof m);
            const bool last = i + 1 == it.max_iters || (i > 0 && max_diff(f.data(), before.data(), 3) <= it.tol &&
                                                        max_diff(m.data(), mbefore.data(), 3) <= it.tol);
            before = f;
            mbefore = m;
            EXPECT_EQ(kvc_nodal_put_forces(&c.r, last), 0);
            if (last) {
                out.push_back(k);
                if (iters)
                    iters->push_back(i + 1);
                break;
            }
        }
    }
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    return out;
}

/* A modal coupling of the given modes; the peer answers p(q, qp) for each
** message; returns q and qp of the last message of every step. */
struct ModalKin {
    std::vector<double> q, qp;
};
using ModalLoads = std::function<void(const double *q, const double *qp, unsigned s, double *p)>;

std::vector<ModalKin> run_modal(TcpConfig cfg, const ModalLoads &loads, Iterate it)
{
    cfg.modal = true;
    cfg.timeout = 20;
    cfg.max_iters = it.max_iters + 1;
    cfg.dyn.kind = Dynamics::linear;
    const unsigned n = cfg.count;
    Sim sim(cfg);
    Client<kvc_modal_t> c;
    EXPECT_EQ(kvc_modal_init(&c.r, 0, n), 0);
    c.r.kvc.data_and_next = 1;
    EXPECT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_modal_negotiate_request(&c.r), 0);
    std::vector<ModalKin> out;
    std::vector<double> before(n, NAN);
    for (unsigned s = 0; s < cfg.steps; ++s)
        for (unsigned i = 0;; ++i) {
            if (kvc_modal_get_motion(&c.r) != 0) {
                ADD_FAILURE() << "no kinematics at step " << s;
                return out;
            }
            loads(c.r.m, c.r.m + n, s, c.r.m + 2 * n);
            const bool last = i + 1 == it.max_iters ||
                              (i > 0 && max_diff(c.r.m + 2 * n, before.data(), static_cast<int>(n)) <= it.tol);
            before.assign(c.r.m + 2 * n, c.r.m + 3 * n);
            EXPECT_EQ(kvc_modal_put_forces(&c.r, last), 0);
            if (last) {
                out.push_back({std::vector<double>(c.r.m, c.r.m + n), std::vector<double>(c.r.m + n, c.r.m + 2 * n)});
                break;
            }
        }
    EXPECT_EQ(kvc_modal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    return out;
}

/* The mean period of the signal u (sampled every dt from t = dt) about
** its level u0, from its first and last upward crossings (interpolated). */
double period(const std::vector<double> &u, double u0, double dt, int *crossings)
{
    double first = -1, last = -1;
    int n = 0;
    for (size_t k = 1; k < u.size(); ++k)
        if (u[k - 1] < u0 && u[k] >= u0) {
            const double t = dt * (static_cast<double>(k) + (u0 - u[k - 1]) / (u[k] - u[k - 1]));
            if (first < 0)
                first = t;
            last = t;
            ++n;
        }
    *crossings = n;
    return n > 1 ? (last - first) / (n - 1) : 0;
}

/* The rotation angle of r from r0 about the body axis a (a turn about that
** axis alone). */
double angle_about(const M3 &r0, const M3 &r, int a)
{
    const M3 rel = simtest::mat_mul(simtest::transpose(r0), r);
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    return std::atan2(rel[c + 3 * b], rel[b + 3 * b]);
}

const double r0e[3] = {0.3, -0.2, 0.1}; /* korvosim's default initial orientation */

/* ---- Free oscillation of one rigid-body coordinate ---- */

struct FreeCase {
    const char *name;
    bool rotation; /* a turn about a body axis, else a translation along a global one */
    int axis;      /* which */
    double mass;   /* mass, or the moment of inertia about the axis */
    double k;      /* spring */
    double load;   /* constant force or moment from the peer, from step 0 on */
};

class RigidFree : public testing::TestWithParam<FreeCase> {};

/* 100 periods at 100 steps per period: the period within 0.1 %, the energy
** (kinetic, spring and the work of the constant load) constant within 1e-6
** of the oscillation's own. */
TEST_P(RigidFree, OscillatesWithThePeriodOfMassAndSpringAndKeepsItsEnergy)
{
    const FreeCase &k = GetParam();
    const double w = std::sqrt(k.k / k.mass), T = 2 * pi / w, dt = T / 100;
    TcpConfig cfg;
    cfg.steps = 10050;
    cfg.dt = dt;
    cfg.dyn.inertia = {1.5, 2.0, 2.5};
    const int slot = (k.rotation ? 3 : 0) + k.axis;
    if (k.rotation) {
        /* The moment is a dead load (fixed in space), which for a body
        ** free to tilt is not conservative: the other axes get springs of
        ** their own, or the slightest tilt would grow (as it physically
        ** does, whatever the step). */
        cfg.dyn.inertia[static_cast<size_t>(k.axis)] = k.mass;
        for (int j = 3; j < 6; ++j)
            cfg.dyn.stiffness[j] = 2 * k.k;
    } else {
        cfg.dyn.mass = k.mass;
    }
    cfg.dyn.stiffness[slot] = k.k;
    const M3 r0 = simtest::euler123(r0e);
    /* the body axis in global components: the column of R0 */
    const V3 gaxis = {r0[3 * k.axis], r0[3 * k.axis + 1], r0[3 * k.axis + 2]};
    std::vector<Kin> h = run_rigid(cfg,
                                   [&](const Kin &, unsigned, unsigned, V3 *f, V3 *m) {
                                       if (k.rotation)
                                           *m = {k.load * gaxis[0], k.load * gaxis[1], k.load * gaxis[2]};
                                       else
                                           (*f)[static_cast<size_t>(k.axis)] = k.load;
                                   },
                                   {1, 0});
    ASSERT_EQ(h.size(), cfg.steps);
    const korvosim::Vec3 x0 = korvosim::pose_x0(cfg.dyn.pose);
    std::vector<double> u, v;
    for (const Kin &s : h) {
        if (k.rotation) {
            u.push_back(angle_about(r0, s.r, k.axis));
            v.push_back(s.omega[0] * gaxis[0] + s.omega[1] * gaxis[1] + s.omega[2] * gaxis[2]);
        } else {
            u.push_back(s.x[static_cast<size_t>(k.axis)]);
            v.push_back(s.xp[static_cast<size_t>(k.axis)]);
        }
    }
    /* the coordinate at rest, before step 0, and its equilibrium under the load */
    const double start = k.rotation ? 0.0 : korvosim::pose_x0(cfg.dyn.pose)[static_cast<size_t>(k.axis)];
    const double level = start + k.load / k.k;
    int n = 0;
    const double measured = period(u, level, dt, &n);
    EXPECT_GE(n, 100);
    EXPECT_NEAR(measured / T, 1.0, 1e-3) << "period " << measured << " against " << T;
    /* the energy from step 1 on (step 0 saw the load come) */
    const double amp = k.load / k.k, scale = 0.5 * k.k * amp * amp;
    auto energy = [&](size_t s) {
        const double q = u[s] - start;
        return 0.5 * k.mass * v[s] * v[s] + 0.5 * k.k * q * q - k.load * q;
    };
    double drift = 0;
    for (size_t s = 2; s < u.size(); ++s)
        drift = std::fmax(drift, std::fabs(energy(s) - energy(1)));
    EXPECT_LT(drift / scale, 1e-6);
    /* and nothing else moved */
    for (const Kin &s : {h[h.size() / 3], h.back()})
        for (int j = 0; j < 3; ++j)
            if (k.rotation || j != k.axis) {
                EXPECT_NEAR(s.x[static_cast<size_t>(j)], x0[static_cast<size_t>(j)], 1e-12);
            }
}

INSTANTIATE_TEST_SUITE_P(Cases, RigidFree,
                         testing::Values(FreeCase{"heave", false, 2, 2.0, 50.0, -3.0},
                                         FreeCase{"surge", false, 0, 0.5, 800.0, 10.0},
                                         FreeCase{"roll", true, 0, 0.8, 20.0, 0.4},
                                         FreeCase{"yaw", true, 2, 3.0, 12.0, -0.6}),
                         [](const testing::TestParamInfo<FreeCase> &i) { return std::string(i.param.name); });

/* ---- Damped decay and static deflection ---- */

struct DampedCase {
    const char *name;
    double mass, k, zeta; /* the oscillator */
    double load;          /* constant force from the peer */
};

class RigidDamped : public testing::TestWithParam<DampedCase> {};

/* The swings about the equilibrium shrink as exp(-zeta w t), and the body
** comes to rest at the static deflection F/K. */
TEST_P(RigidDamped, DecaysAsExpOfMinusZetaOmegaTAndSettlesAtFOverK)
{
    const DampedCase &k = GetParam();
    const double w = std::sqrt(k.k / k.mass), T = 2 * pi / w, dt = T / 100;
    TcpConfig cfg;
    cfg.dt = dt;
    cfg.steps = static_cast<unsigned>(100 * (30.0 / (2 * pi * k.zeta) + 3)); /* until e^-30 */
    cfg.dyn.mass = k.mass;
    cfg.dyn.stiffness[1] = k.k;
    cfg.dyn.damper[1] = 2 * k.zeta * std::sqrt(k.k * k.mass);
    std::vector<Kin> h = run_rigid(cfg, [&](const Kin &, unsigned, unsigned, V3 *f, V3 *) { (*f)[1] = k.load; },
                                   {1, 0});
    ASSERT_EQ(h.size(), cfg.steps);
    const double start = korvosim::pose_x0(cfg.dyn.pose)[1], level = start + k.load / k.k;
    /* the peaks of |u - level| between crossings, and when they come */
    std::vector<double> peak, when;
    double best = 0, at = 0;
    for (size_t s = 1; s < h.size(); ++s) {
        const double a = h[s - 1].x[1] - level, b = h[s].x[1] - level;
        if (std::fabs(b) > best) {
            best = std::fabs(b);
            at = dt * static_cast<double>(s + 1);
        }
        if ((a < 0) != (b < 0)) {
            if (best > 0)
                peak.push_back(best), when.push_back(at);
            best = 0;
        }
    }
    ASSERT_GT(peak.size(), 6u);
    /* over the first swings that are well above rounding */
    size_t last = 1;
    while (last + 1 < peak.size() && peak[last + 1] > 1e-6 * peak[0])
        ++last;
    const double rate = std::log(peak[0] / peak[last]) / (when[last] - when[0]);
    EXPECT_NEAR(rate / (k.zeta * w), 1.0, 5e-3) << "decay rate " << rate << " over " << last << " swings";
    EXPECT_NEAR(h.back().x[1], level, 1e-9 * std::fabs(k.load / k.k));
    EXPECT_NEAR(h.back().xp[1], 0.0, 1e-9 * std::fabs(k.load / k.k) * w);
}

INSTANTIATE_TEST_SUITE_P(Cases, RigidDamped,
                         testing::Values(DampedCase{"light", 1.0, 100.0, 0.02, 5.0},
                                         DampedCase{"moderate", 4.0, 30.0, 0.1, -2.0},
                                         DampedCase{"heavy", 0.3, 500.0, 0.4, 40.0}),
                         [](const testing::TestParamInfo<DampedCase> &i) { return std::string(i.param.name); });

/* ---- A constant moment ---- */

class ConstantMoment : public testing::TestWithParam<int> {};

/* About a principal axis of an unequal body: the angular acceleration is
** M / I about that axis from the first step on (the load at t = 0 is
** zero, so the rate lags half a step), and the matrix stays orthonormal. */
TEST_P(ConstantMoment, AboutAPrincipalAxisGivesTheAngularAccelerationMOverI)
{
    const int a = GetParam();
    TcpConfig cfg;
    cfg.steps = 400;
    cfg.dt = 0.01;
    cfg.dyn.inertia = {1.5, 2.0, 3.0};
    const double moment = 0.7, alpha = moment / cfg.dyn.inertia[static_cast<size_t>(a)];
    const M3 r0 = simtest::euler123(r0e);
    const V3 n = {r0[3 * a], r0[3 * a + 1], r0[3 * a + 2]};
    std::vector<Kin> h = run_rigid(cfg,
                                   [&](const Kin &, unsigned, unsigned, V3 *, V3 *m) {
                                       *m = {moment * n[0], moment * n[1], moment * n[2]};
                                   },
                                   {5, 1e-15});
    ASSERT_EQ(h.size(), cfg.steps);
    for (size_t s = 0; s < h.size(); ++s) {
        const double t = cfg.dt * static_cast<double>(s + 1);
        const V3 wp = {alpha * n[0], alpha * n[1], alpha * n[2]};
        const V3 w = {alpha * (t - cfg.dt / 2) * n[0], alpha * (t - cfg.dt / 2) * n[1],
                      alpha * (t - cfg.dt / 2) * n[2]};
        EXPECT_LT(max_diff(h[s].omegap.data(), wp.data(), 3), 1e-12 * alpha) << "step " << s;
        EXPECT_LT(max_diff(h[s].omega.data(), w.data(), 3), 1e-11 * alpha * t) << "step " << s;
        /* the turn so far: alpha (t^2/2 - t dt/2 + dt^2/4), by the trapezoidal rule */
        const double phi = alpha * (t * t / 2 - t * cfg.dt / 2 + cfg.dt * cfg.dt / 4);
        EXPECT_NEAR(std::remainder(angle_about(r0, h[s].r, a) - phi, 2 * pi), 0.0, 1e-10 * (1 + phi));
        const M3 p = simtest::mat_mul(simtest::transpose(h[s].r), h[s].r);
        const M3 id{1, 0, 0, 0, 1, 0, 0, 0, 1};
        EXPECT_LT(max_diff(p.data(), id.data(), 9), 1e-14);
    }
}

INSTANTIATE_TEST_SUITE_P(Axes, ConstantMoment, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int> &i) { return std::string(1, "xyz"[i.param]) + "_axis"; });

/* ---- The loop closed through the protocol ---- */

/* The test's own Newmark step of one coordinate: (x, v, a) over dt under
** the load f at the step's end, for m x'' + k (x - x0) = f + m g. */
struct Coord {
    double x, v, a;
};
Coord newmark(const Coord &o, double f, double m, double k, double x0, double g, double dt)
{
    const double xp = o.x + dt * o.v + dt * dt / 4 * o.a, vp = o.v + dt / 2 * o.a;
    const double a = (f + m * g - k * (xp - x0)) / (m + k * dt * dt / 4);
    return {xp + dt * dt / 4 * a, vp + dt / 2 * a, a};
}

struct SpringCase {
    const char *name;
    double mass, k, k2; /* korvosim's body and spring, the peer's spring */
};

class PeerSpring : public testing::TestWithParam<SpringCase> {};

/* A peer answering F = -K2 (x - x0) and iterating until its loads no
** longer change: the coupled body oscillates with 2 pi sqrt(M / (K + K2)),
** within 0.1 % over 100 periods at 100 steps per period. */
TEST_P(PeerSpring, IteratedToConvergenceOscillatesWithTheCombinedStiffness)
{
    const SpringCase &k = GetParam();
    const double w = std::sqrt((k.k + k.k2) / k.mass), T = 2 * pi / w, dt = T / 100;
    TcpConfig cfg;
    cfg.dt = dt;
    cfg.steps = 10050;
    cfg.dyn.mass = k.mass;
    cfg.dyn.stiffness[2] = k.k;
    cfg.dyn.gravity = {0, 0, -9.81};
    const korvosim::Vec3 x0 = korvosim::pose_x0(cfg.dyn.pose);
    std::vector<unsigned> iters;
    std::vector<Kin> h = run_rigid(
        cfg, [&](const Kin &s, unsigned, unsigned, V3 *f, V3 *) { (*f)[2] = -k.k2 * (s.x[2] - x0[2]); }, {50, 1e-12},
        &iters);
    ASSERT_EQ(h.size(), cfg.steps);
    std::vector<double> u;
    for (const Kin &s : h)
        u.push_back(s.x[2]);
    int n = 0;
    const double level = x0[2] - 9.81 * k.mass / (k.k + k.k2);
    EXPECT_NEAR(period(u, level, dt, &n) / T, 1.0, 1e-3);
    EXPECT_GE(n, 100);
    /* it took iterations, and they converged well before the cap */
    unsigned most = 0, total = 0;
    for (unsigned i : iters) {
        most = std::max(most, i);
        total += i;
    }
    EXPECT_GT(total, 2 * cfg.steps);
    EXPECT_LT(most, 20u);
}

/* The same peer answering once per step: its load is the answer to the
** state korvosim predicted with the loads of the step before, and the step
** is committed under it; the run follows that staggered scheme exactly. */
TEST_P(PeerSpring, OneAnswerPerStepGivesTheLooselyCoupledRun)
{
    const SpringCase &k = GetParam();
    const double w = std::sqrt((k.k + k.k2) / k.mass), T = 2 * pi / w, dt = T / 100;
    TcpConfig cfg;
    cfg.dt = dt;
    cfg.steps = 2000;
    cfg.dyn.mass = k.mass;
    cfg.dyn.stiffness[2] = k.k;
    cfg.dyn.gravity = {0, 0, -9.81};
    const korvosim::Vec3 x0 = korvosim::pose_x0(cfg.dyn.pose);
    std::vector<Kin> h = run_rigid(
        cfg, [&](const Kin &s, unsigned, unsigned, V3 *f, V3 *) { (*f)[2] = -k.k2 * (s.x[2] - x0[2]); }, {1, 0});
    ASSERT_EQ(h.size(), cfg.steps);
    Coord now{x0[2], 0.0, -9.81};
    double f = 0;
    double gap = 0, strong_gap = 0;
    Coord strong = now;
    for (size_t s = 0; s < h.size(); ++s) {
        const Coord predicted = newmark(now, f, k.mass, k.k, x0[2], -9.81, dt);
        EXPECT_NEAR(h[s].x[2], predicted.x, 1e-12) << "step " << s;
        EXPECT_NEAR(h[s].xp[2], predicted.v, 1e-11) << "step " << s;
        f = -k.k2 * (predicted.x - x0[2]);
        now = newmark(now, f, k.mass, k.k, x0[2], -9.81, dt);
        /* the implicit run, for comparison: the peer's spring in the step */
        strong = newmark(strong, 0, k.mass, k.k + k.k2, x0[2] - 0.0, -9.81, dt);
        gap = std::fmax(gap, std::fabs(now.x - strong.x));
        strong_gap = std::fmax(strong_gap, std::fabs(strong.x - x0[2]));
    }
    /* loosely coupled is not the same run */
    EXPECT_GT(gap, 1e-6 * strong_gap);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerSpring,
                         testing::Values(SpringCase{"soft_peer", 2.0, 40.0, 10.0},
                                         SpringCase{"stiff_peer", 1.0, 20.0, 180.0},
                                         SpringCase{"peer_alone", 0.5, 0.0, 50.0}),
                         [](const testing::TestParamInfo<SpringCase> &i) { return std::string(i.param.name); });

/* ---- Modes ---- */

struct ModeCase {
    const char *name;
    std::vector<double> freq; /* --mode-freq, Hz (one value, or one per mode, all equal) */
    unsigned modes;
    double zeta, mu; /* damping ratio, modal mass */
    double p;        /* constant generalised force from the peer */
    double k2;       /* the peer's spring: p - k2 q */
    unsigned iters;  /* the peer's iterations per step at most */
};

class Modes : public testing::TestWithParam<ModeCase> {};

/* Every mode from q = 0.1 (k+1) at rest, 100 steps per period, as the
** closed form says: the period of w^2 + k2 / mu, the decay exp(-zeta w t)
** against the undamped energy, the static deflection p / (mu w^2). */
TEST_P(Modes, FollowTheOscillatorOfTheirFrequencyDampingAndMass)
{
    const ModeCase &k = GetParam();
    const double w0 = 2 * pi * k.freq[0];
    const double w = std::sqrt(w0 * w0 + k.k2 / k.mu), T = 2 * pi / w, dt = T / 100;
    const double zeta = k.zeta * w0 / w; /* the peer's spring stiffens, the damper stays */
    TcpConfig cfg;
    cfg.count = k.modes;
    cfg.dt = dt;
    cfg.steps = k.zeta > 0 ? static_cast<unsigned>(100 * (25.0 / (2 * pi * zeta) + 2)) : 10050;
    cfg.dyn.mode_freq = k.freq;
    cfg.dyn.damping = {k.zeta};
    cfg.dyn.mode_mass = {k.mu};
    std::vector<unsigned> iters;
    std::vector<ModalKin> h = run_modal(cfg,
                                        [&](const double *q, const double *, unsigned, double *p) {
                                            for (unsigned m = 0; m < k.modes; ++m)
                                                p[m] = k.p - k.k2 * q[m];
                                        },
                                        {k.iters, 1e-13});
    ASSERT_EQ(h.size(), cfg.steps);
    const double level = k.p / (k.mu * w * w);
    for (unsigned m = 0; m < k.modes; ++m) {
        std::vector<double> u;
        for (const ModalKin &s : h)
            u.push_back(s.q[m]);
        if (k.zeta == 0) {
            int n = 0;
            EXPECT_NEAR(period(u, level, dt, &n) / T, 1.0, 1e-3) << "mode " << m;
            EXPECT_GE(n, 100);
            /* mu/2 q'^2 + mu w^2/2 q^2 - p q, from step 1 on (step 0 saw the load come) */
            auto energy = [&](size_t s) {
                return 0.5 * k.mu * h[s].qp[m] * h[s].qp[m] + 0.5 * k.mu * w * w * u[s] * u[s] - k.p * u[s];
            };
            const double a = 0.1 * (m + 1) - level, scale = 0.5 * k.mu * w * w * a * a;
            double drift = 0;
            for (size_t s = 2; s < u.size(); ++s)
                drift = std::fmax(drift, std::fabs(energy(s) - energy(1)));
            EXPECT_LT(drift / scale, 1e-6) << "mode " << m;
        } else {
            /* the energy of the swings about the level falls as exp(-2 zeta w t) */
            auto swing = [&](size_t s) {
                const double d = u[s] - level;
                return 0.5 * h[s].qp[m] * h[s].qp[m] + 0.5 * w * w * d * d;
            };
            /* whole periods apart, so that the swing within a period drops out */
            const size_t a = 100, b = a + 100 * (h.size() / 200);
            const double rate = std::log(swing(a) / swing(b)) / (2 * dt * static_cast<double>(b - a));
            EXPECT_NEAR(rate / (zeta * w), 1.0, 5e-3) << "mode " << m;
            EXPECT_NEAR(u.back(), level, 1e-9 * (0.1 * (m + 1) + std::fabs(level))) << "mode " << m;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Modes,
                         testing::Values(ModeCase{"free", {1.5}, 2, 0.0, 2.0, 0.0, 0.0, 1},
                                         ModeCase{"free_each", {0.25, 0.25, 0.25}, 3, 0.0, 0.5, 0.0, 0.0, 1},
                                         ModeCase{"free_loaded", {3.0}, 1, 0.0, 1.0, 40.0, 0.0, 1},
                                         ModeCase{"damped", {1.0}, 2, 0.05, 1.0, 0.0, 0.0, 1},
                                         ModeCase{"damped_static", {2.0}, 1, 0.2, 3.0, 15.0, 0.0, 1},
                                         ModeCase{"peer_spring", {1.0}, 2, 0.0, 1.5, 0.0, 30.0, 50},
                                         ModeCase{"peer_spring_damped", {0.5}, 1, 0.1, 1.0, 2.0, 20.0, 50}),
                         [](const testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

/* Modes of a structural model: each its own frequency, generalised mass
** and damping ratio, starting from a given deflection and rate, swinging
** freely.  Each follows its closed form
**     q = exp(-z w t) (a cos(wd t) + b sin(wd t))
** to the Newmark rule's phase error at 400 steps per period of the fastest
** mode, 4 periods of it. */
TEST(ModesOfAModel, EachFollowsItsOwnOscillatorFromTheGivenStart)
{
    const std::vector<double> hz = {1.0, 2.5, 4.0}, mu = {2.0, 1.0, 0.5}, zeta = {0.0, 0.02, 0.1};
    const std::vector<double> q0 = {0.01, 0.0, -0.02}, qp0 = {0.0, 0.3, 0.1};
    TcpConfig cfg;
    cfg.count = 3;
    cfg.dt = 0.25 / 400;
    cfg.steps = 1600;
    cfg.dyn.mode_freq = hz;
    cfg.dyn.mode_mass = mu;
    cfg.dyn.damping = zeta;
    cfg.dyn.mode_q0 = q0;
    cfg.dyn.mode_qp0 = qp0;
    std::vector<ModalKin> h = run_modal(cfg,
                                        [](const double *, const double *, unsigned, double *p) {
                                            for (unsigned m = 0; m < 3; ++m)
                                                p[m] = 0;
                                        },
                                        {1, 0});
    ASSERT_EQ(h.size(), cfg.steps);
    for (unsigned m = 0; m < 3; ++m) {
        const double w = 2 * pi * hz[m], z = zeta[m], wd = w * std::sqrt(1 - z * z);
        const double a = q0[m], b = (qp0[m] + z * w * a) / wd;
        const double scale = std::fabs(a) + std::fabs(b);
        double worst = 0, worst_rate = 0;
        for (size_t s = 0; s < h.size(); ++s) {
            const double t = cfg.dt * static_cast<double>(s + 1), e = std::exp(-z * w * t);
            const double c = std::cos(wd * t), sn = std::sin(wd * t);
            const double q = e * (a * c + b * sn);
            const double qp = e * ((-z * w * a + wd * b) * c + (-z * w * b - wd * a) * sn);
            worst = std::fmax(worst, std::fabs(h[s].q[m] - q));
            worst_rate = std::fmax(worst_rate, std::fabs(h[s].qp[m] - qp));
        }
        EXPECT_LT(worst, 2e-3 * scale) << "mode " << m;
        EXPECT_LT(worst_rate, 2e-3 * scale * w) << "mode " << m;
    }
}

/* At rest at q = 0, one value for every mode: nothing moves until the peer
** pushes, and then each mode by its own mass. */
TEST(ModesOfAModel, StartAtRestAtZeroWhenAskedAndAnswerTheFirstLoadByTheirOwnMass)
{
    TcpConfig cfg;
    cfg.count = 2;
    cfg.dt = 0.001;
    cfg.steps = 3;
    cfg.dyn.mode_freq = {2.0};
    cfg.dyn.mode_mass = {1.0, 4.0};
    cfg.dyn.mode_q0 = {0.0};
    cfg.dyn.mode_qp0 = {0.0};
    std::vector<ModalKin> h = run_modal(
        cfg, [](const double *, const double *, unsigned s, double *p) { p[0] = p[1] = s == 0 ? 0.0 : 1.0; }, {1, 0});
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].q, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(h[0].qp, (std::vector<double>{0.0, 0.0}));
    /* the same force on masses 1 and 4: accelerations, hence rates, 4 to 1 */
    EXPECT_GT(h[2].qp[0], 0.0);
    EXPECT_NEAR(h[2].qp[0] / h[2].qp[1], 4.0, 1e-6);
}

} // namespace
