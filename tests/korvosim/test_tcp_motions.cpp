/*
** test_tcp_motions.cpp: the prescribed motions (rotate, heave, pitch from
** a chosen initial pose) against their formulas, and what the integrated
** rigid bodies send: states that obey the integration rule they claim,
** every node a body of its own, and orientations that stay orthonormal
** over 10^5 steps.
*/
#include "korvosim_dyn.h"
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

/* One frame as a client received it. */
struct Seen {
    V3 x, xp, omega, xpp, omegap;
    M3 r;
};

/* Frames of one message: [0] the reference node, [1 + i] node i. */
using Message = std::vector<Seen>;

/* A nodal run with the reference node, accelerations and matrices; the
** peer answers loads(step, iteration, frame, &f, &m) for every frame, n
** iterations per step, data_and_next as given; returns every message. */
using Answer = std::function<void(unsigned s, unsigned i, unsigned frame, V3 *f, V3 *m)>;

std::vector<Message> run(TcpConfig cfg, unsigned iters, bool data_and_next, const Answer &loads)
{
    cfg.refnode = true;
    cfg.accels = true;
    cfg.rot = KVC_ROT_MAT;
    cfg.timeout = 20;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    EXPECT_EQ(kvc_nodal_init(&c.r, 1, cfg.count, 0, KVC_ROT_MAT, 1), 0);
    c.r.kvc.data_and_next = data_and_next;
    EXPECT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    const kvc_rigid_t &r = c.r.kvcr;
    double *d = c.r.kvcr.r_ptr.double_r_ptr;
    std::vector<Message> out;
    for (unsigned s = 0; s < cfg.steps; ++s)
        for (unsigned i = 0; i < iters; ++i) {
            if (kvc_nodal_get_motion(&c.r) != 0) {
                ADD_FAILURE() << "no kinematics at step " << s;
                return out;
            }
            Message msg(1 + cfg.count);
            Seen &ref = msg[0];
            std::memcpy(ref.x.data(), d + r.r_k_x, sizeof ref.x);
            std::memcpy(ref.r.data(), d + r.r_k_r, sizeof ref.r);
            std::memcpy(ref.xp.data(), d + r.r_k_xp, sizeof ref.xp);
            std::memcpy(ref.omega.data(), d + r.r_k_omega, sizeof ref.omega);
            std::memcpy(ref.xpp.data(), d + r.r_k_xpp, sizeof ref.xpp);
            std::memcpy(ref.omegap.data(), d + r.r_k_omegap, sizeof ref.omegap);
            V3 f{0, 0, 0}, m{0, 0, 0};
            loads(s, i, 0, &f, &m);
            std::memcpy(d + r.r_d_f, f.data(), sizeof f);
            std::memcpy(d + r.r_d_m, m.data(), sizeof m);
            for (unsigned n = 0; n < cfg.count; ++n) {
                Seen &k = msg[1 + n];
                std::memcpy(k.x.data(), c.r.n_k_x + 3 * n, sizeof k.x);
                std::memcpy(k.r.data(), c.r.n_k_r + 9 * n, sizeof k.r);
                std::memcpy(k.xp.data(), c.r.n_k_xp + 3 * n, sizeof k.xp);
                std::memcpy(k.omega.data(), c.r.n_k_omega + 3 * n, sizeof k.omega);
                std::memcpy(k.xpp.data(), c.r.n_k_xpp + 3 * n, sizeof k.xpp);
                std::memcpy(k.omegap.data(), c.r.n_k_omegap + 3 * n, sizeof k.omegap);
                V3 nf{0, 0, 0}, nm{0, 0, 0};
                loads(s, i, 1 + n, &nf, &nm);
                std::memcpy(c.r.n_d_f + 3 * n, nf.data(), sizeof nf);
                std::memcpy(c.r.n_d_m + 3 * n, nm.data(), sizeof nm);
            }
            out.push_back(msg);
            EXPECT_EQ(kvc_nodal_put_forces(&c.r, i + 1 == iters), 0);
        }
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    return out;
}

V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V3 mulv(const M3 &m, const V3 &v)
{
    V3 r{};
    for (int i = 0; i < 3; ++i)
        r[i] = m[i] * v[0] + m[i + 3] * v[1] + m[i + 6] * v[2];
    return r;
}

V3 plus(const V3 &a, const V3 &b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
V3 scaled(double k, const V3 &a)
{
    return {k * a[0], k * a[1], k * a[2]};
}

/* ---- Prescribed motions ---- */

struct MotionCase {
    const char *name;
    korvosim::Motion motion;
};

class Prescribed : public testing::TestWithParam<MotionCase> {};

/* From the pose --x0 0.5,-1,2 --r0 euler123:0.2,0.4,-0.3, every frame of
** every message is the formula's, to rounding. */
TEST_P(Prescribed, FramesFollowTheirFormulaFromTheGivenPose)
{
    const korvosim::Motion &mo = GetParam().motion;
    TcpConfig cfg;
    cfg.count = 3;
    cfg.steps = 40;
    cfg.dt = 0.037;
    cfg.dyn.motion = mo;
    cfg.dyn.pose.x_given = true;
    cfg.dyn.pose.x = {0.5, -1.0, 2.0};
    cfg.dyn.pose.r_given = true;
    cfg.dyn.pose.r = korvosim::rot_from_euler123({0.2, 0.4, -0.3});
    const double e0[3] = {0.2, 0.4, -0.3};
    const M3 r0 = simtest::euler123(e0);
    const V3 x0 = {0.5, -1.0, 2.0};
    std::vector<Message> h = run(cfg, 1, true, [](unsigned, unsigned, unsigned, V3 *, V3 *) {});
    ASSERT_EQ(h.size(), cfg.steps);
    const double om = 2 * pi * mo.freq;
    for (unsigned s = 0; s < cfg.steps; ++s) {
        const double t = cfg.dt * (s + 1);
        /* the body's orientation, the reference node's motion, and the
        ** body's angular velocity and acceleration */
        M3 rt;
        V3 w{0, 0, 0}, wp{0, 0, 0}, centre{0, 0, 0}, xref, vref{0, 0, 0}, aref{0, 0, 0};
        if (mo.kind == MotionKind::rotate) {
            w = {mo.omega[0], mo.omega[1], mo.omega[2]};
            rt = simtest::mat_mul(simtest::expm_skew(scaled(t, w)), r0);
            xref = mulv(simtest::expm_skew(scaled(t, w)), x0);
        } else if (mo.kind == MotionKind::heave) {
            const V3 a = {mo.amp[0], mo.amp[1], mo.amp[2]};
            rt = r0;
            xref = plus(x0, scaled(std::sin(om * t), a));
            vref = scaled(om * std::cos(om * t), a);
            aref = scaled(-om * om * std::sin(om * t), a);
        } else {
            const double len = std::sqrt(mo.amp[0] * mo.amp[0] + mo.amp[1] * mo.amp[1] + mo.amp[2] * mo.amp[2]);
            const V3 n = {mo.amp[0] / len, mo.amp[1] / len, mo.amp[2] / len};
            const double phi = mo.angle * std::sin(om * t);
            rt = simtest::mat_mul(simtest::expm_skew(scaled(phi, n)), r0);
            w = scaled(mo.angle * om * std::cos(om * t), n);
            wp = scaled(-mo.angle * om * om * std::sin(om * t), n);
            centre = x0;
            xref = x0;
        }
        for (unsigned f = 0; f <= cfg.count; ++f) {
            const Seen &k = h[s][f];
            const double i = f == 0 ? 0.0 : f - 1.0;
            const V3 b = f == 0 ? V3{0, 0, 0} : V3{0.5 * (i + 1), 0.1 * i, 0.05 * i - 0.2};
            const double q[3] = {0.05 * i, 0.1, -0.05 * i};
            const M3 rel = f == 0 ? M3{1, 0, 0, 0, 1, 0, 0, 0, 1} : simtest::euler123(q);
            const V3 x = plus(xref, mulv(rt, b));
            /* rigid-body velocity and acceleration about the centre of the turn */
            const V3 rr = plus(x, scaled(-1, centre));
            const V3 v = plus(vref, cross(w, mo.kind == MotionKind::heave ? V3{0, 0, 0} : rr));
            const V3 a = plus(aref, plus(cross(wp, rr), cross(w, cross(w, rr))));
            const M3 r = simtest::mat_mul(rt, rel);
            EXPECT_LT(max_diff(k.x.data(), x.data(), 3), 1e-12) << "step " << s << " frame " << f;
            EXPECT_LT(max_diff(k.r.data(), r.data(), 9), 1e-12) << "step " << s << " frame " << f;
            EXPECT_LT(max_diff(k.xp.data(), v.data(), 3), 1e-12) << "step " << s << " frame " << f;
            EXPECT_LT(max_diff(k.xpp.data(), a.data(), 3), 1e-11) << "step " << s << " frame " << f;
            EXPECT_LT(max_diff(k.omega.data(), w.data(), 3), 1e-13) << "step " << s << " frame " << f;
            EXPECT_LT(max_diff(k.omegap.data(), wp.data(), 3), 1e-12) << "step " << s << " frame " << f;
        }
    }
}

korvosim::Motion motion(MotionKind kind, V3 v, double angle, double freq)
{
    korvosim::Motion m;
    m.kind = kind;
    if (kind == MotionKind::rotate)
        m.omega = {v[0], v[1], v[2]};
    else
        m.amp = {v[0], v[1], v[2]};
    m.angle = angle;
    m.freq = freq;
    return m;
}

INSTANTIATE_TEST_SUITE_P(Motions, Prescribed,
                         testing::Values(MotionCase{"rotate", motion(MotionKind::rotate, {0.4, -0.2, 0.9}, 0, 0)},
                                         MotionCase{"heave", motion(MotionKind::heave, {0.1, -0.05, 0.3}, 0, 1.7)},
                                         MotionCase{"pitch", motion(MotionKind::pitch, {0.0, 2.0, 0.0}, 0.15, 0.8)},
                                         MotionCase{"pitch_skew",
                                                    motion(MotionKind::pitch, {1.0, -1.0, 0.5}, 0.6, 2.5)}),
                         [](const testing::TestParamInfo<MotionCase> &i) { return std::string(i.param.name); });

/* ---- Integrated rigid bodies ---- */

/* The loads of the run below: a force and a turning moment on the
** reference node and a force on node 0; node 1 gets nothing. */
void tumbling_loads(unsigned s, unsigned, unsigned frame, V3 *f, V3 *m)
{
    const double t = 0.02 * s;
    if (frame == 0) {
        *f = {std::sin(t), 0.5, -0.2 * t};
        *m = {0.8 * std::cos(1.3 * t), 0.3, -0.5 * std::sin(0.7 * t)};
    } else if (frame == 1) {
        *f = {0.0, 0.0, 2.0};
    }
}

/* Each step answered twice, the second time with ES_GOTO_NEXT_STEP: the
** states of the second iterations are the committed ones.  They obey the
** trapezoidal rule of the Newmark scheme (x, x', x'') and its Lie-group
** form for the orientation, R(n+1) = R(n) exp(dt W(n) + dt^2/4 (W'(n) +
** W'(n+1))) with W = R^T w, to rounding. */
/* An axis is a direction: one too small to square (or too large) turns the
** body about the same axis as its unit vector. */
TEST(PrescribedPitch, TurnsAboutTheDirectionOfAnAxisOfAnySize)
{
    korvosim::Motion unit;
    unit.kind = MotionKind::pitch;
    unit.amp = {0.6, 0.0, -0.8};
    unit.angle = 0.3;
    unit.freq = 1.5;
    const korvosim::RigidMotion want(unit, korvosim::Pose());
    for (double size : {1e-300, 1e-160, 1e200}) {
        korvosim::Motion m = unit;
        m.amp = {0.6 * size, 0.0, -0.8 * size};
        const korvosim::RigidMotion got(m, korvosim::Pose());
        for (double t : {0.05, 0.2, 0.4}) {
            const korvosim::Frame a = got.node(1, t), b = want.node(1, t);
            EXPECT_LT(max_diff(a.r.data(), b.r.data(), 9), 1e-15) << size;
            EXPECT_LT(max_diff(a.x.data(), b.x.data(), 3), 1e-15) << size;
            EXPECT_LT(max_diff(a.omega.data(), b.omega.data(), 3), 1e-15) << size;
        }
    }
}

TEST(RigidBodies, SendStatesThatObeyTheirIntegrationRule)
{
    TcpConfig cfg;
    cfg.count = 2;
    cfg.steps = 300;
    cfg.dt = 0.02;
    cfg.dyn.kind = Dynamics::rigid;
    cfg.dyn.mass = 2.0;
    cfg.dyn.inertia = {0.7, 1.0, 1.6};
    const double k[6] = {3, 4, 5, 0.5, 0, 2};
    const double c[6] = {0.1, 0, 0.3, 0.05, 0.02, 0};
    for (int j = 0; j < 6; ++j) {
        cfg.dyn.stiffness[j] = k[j];
        cfg.dyn.damper[j] = c[j];
    }
    cfg.dyn.gravity = {0, 0, -1};
    std::vector<Message> all = run(cfg, 2, false, tumbling_loads);
    ASSERT_EQ(all.size(), 2 * cfg.steps);
    const double dt = cfg.dt;
    for (unsigned f = 0; f < 3; ++f)
        for (unsigned s = 1; s + 1 < cfg.steps; ++s) {
            const Seen &a = all[2 * s + 1][f], &b = all[2 * s + 3][f];
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(b.x[j] - a.x[j], dt / 2 * (a.xp[j] + b.xp[j]) + 0.0, 1e-13) << "frame " << f;
                EXPECT_NEAR(b.xp[j] - a.xp[j], dt / 2 * (a.xpp[j] + b.xpp[j]), 1e-13) << "frame " << f;
            }
            const V3 wa = mulv(simtest::transpose(a.r), a.omega), wb = mulv(simtest::transpose(b.r), b.omega);
            const V3 pa = mulv(simtest::transpose(a.r), a.omegap), pb = mulv(simtest::transpose(b.r), b.omegap);
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(wb[j] - wa[j], dt / 2 * (pa[j] + pb[j]), 1e-13) << "frame " << f;
            const V3 dpsi = plus(scaled(dt, wa), scaled(dt * dt / 4, plus(pa, pb)));
            const M3 step = simtest::mat_mul(simtest::transpose(a.r), b.r);
            const M3 want = simtest::expm_skew(dpsi);
            EXPECT_LT(max_diff(step.data(), want.data(), 9), 1e-13) << "frame " << f << " step " << s;
        }
    /* node 1 got no load: it does not turn and moves only along z, where
    ** gravity pulls it against its spring */
    const Seen &n1 = all.back()[2];
    EXPECT_EQ(n1.omega[0], 0.0);
    EXPECT_EQ(n1.omega[1], 0.0);
    EXPECT_EQ(n1.omega[2], 0.0);
    const Seen &n1start = all[1][2];
    EXPECT_EQ(n1.x[0], n1start.x[0]);
    EXPECT_EQ(n1.x[1], n1start.x[1]);
    /* node 0 was pushed up by its own load, node 1 not */
    const Seen &n0 = all.back()[1];
    EXPECT_GT(n0.x[2] - all[1][1].x[2], n1.x[2] - n1start.x[2] + 0.1);
}

/* 10^5 steps of a tumbling body (unequal moments, a moment that keeps
** changing direction, no springs): the orientation matrix stays
** orthonormal to 1e-12, and the free spin afterwards keeps its angular
** momentum in space. */
TEST(RigidBodies, OrientationStaysOrthonormalOverAHundredThousandSteps)
{
    korvosim::BodyParams p;
    p.inertia = {0.7, 1.3, 2.1};
    korvosim::RigidBody body(p, {0, 0, 0}, korvosim::rot_from_euler123({0.3, -0.2, 0.1}), true);
    const double dt = 0.01;
    double worst = 0;
    korvosim::Frame f{};
    for (int s = 0; s < 100000; ++s) {
        const double t = dt * s;
        const korvosim::Vec3 m = s < 50000
                                     ? korvosim::Vec3{std::cos(0.9 * t), std::sin(1.7 * t), 0.3 * std::cos(0.2 * t)}
                                     : korvosim::Vec3{0, 0, 0};
        body.solve({0, 0, 0}, m, dt);
        body.commit();
        f = body.frame();
        M3 r;
        std::copy(f.r.begin(), f.r.end(), r.begin());
        const M3 p2 = simtest::mat_mul(simtest::transpose(r), r);
        const M3 id{1, 0, 0, 0, 1, 0, 0, 0, 1};
        worst = std::fmax(worst, max_diff(p2.data(), id.data(), 9));
        EXPECT_LT(body.newton_iterations(), 10) << "step " << s;
        if (s == 50000 || s == 99999) {
            /* L = R I W, in space */
            static V3 first;
            const V3 w = mulv(simtest::transpose(r), {f.omega[0], f.omega[1], f.omega[2]});
            const V3 l = mulv(r, {p.inertia[0] * w[0], p.inertia[1] * w[1], p.inertia[2] * w[2]});
            if (s == 50000)
                first = l;
            else
                EXPECT_LT(max_diff(l.data(), first.data(), 3),
                          1e-3 * std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]));
        }
    }
    EXPECT_LT(worst, 1e-12);
}

} // namespace
