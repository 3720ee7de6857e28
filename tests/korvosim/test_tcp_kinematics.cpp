/*
** test_tcp_kinematics.cpp: the kinematics the server sends, as a client
** receives them, are physically consistent: orthonormal matrices, the
** three orientation forms describing one rotation, velocities and
** accelerations that are the rates of the positions and velocities, a rigid
** body, and modal coordinates that answer the generalised forces.
*/
#include "sim_support.h"

#include <map>

using korvosim::TcpConfig;
using simtest::Client;
using simtest::M3;
using simtest::max_diff;
using simtest::Sim;

namespace {

const double dt = 1e-3; /* small, so that central differences are sharp */
const unsigned steps = 5;
const unsigned nodes = 3;

/* What a client received for one frame in one step. */
struct Seen {
    double x[3], rot[9], xp[3], omega[3], xpp[3], omegap[3]; /* rot: 3 or 9 values */
};

/* The frames a nodal run sent, per step: [0] the reference node, [1 + i] node i. */
using History = std::vector<std::vector<Seen>>;

/* Runs a nodal coupling with reference node and accelerations, the nodes and
** the reference node both in the form rot, one iteration per step. */
History run_nodal(unsigned rot)
{
    TcpConfig cfg;
    cfg.count = nodes;
    cfg.refnode = true;
    cfg.accels = true;
    cfg.rot = rot;
    cfg.steps = steps;
    cfg.dt = dt;
    cfg.timeout = 10;
    Sim sim(cfg);
    Client<kvc_nodal_t> c;
    EXPECT_EQ(kvc_nodal_init(&c.r, 1, nodes, 0, rot, 1), 0);
    c.r.kvc.data_and_next = 1;
    EXPECT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    const int nr = rot == KVC_ROT_MAT ? 9 : 3;
    History h;
    const kvc_rigid_t &r = c.r.kvcr;
    for (unsigned s = 0; s < steps; ++s) {
        if (kvc_nodal_get_motion(&c.r) != 0) {
            ADD_FAILURE() << "no kinematics at step " << s;
            return h;
        }
        std::vector<Seen> frames(1 + nodes);
        const double *d = r.r_ptr.double_r_ptr;
        const int ro = rot == KVC_ROT_THETA ? r.r_k_theta : rot == KVC_ROT_MAT ? r.r_k_r : r.r_k_euler_123;
        std::memcpy(frames[0].x, d + r.r_k_x, sizeof(double) * 3);
        std::memcpy(frames[0].rot, d + ro, sizeof(double) * nr);
        std::memcpy(frames[0].xp, d + r.r_k_xp, sizeof(double) * 3);
        std::memcpy(frames[0].omega, d + r.r_k_omega, sizeof(double) * 3);
        std::memcpy(frames[0].xpp, d + r.r_k_xpp, sizeof(double) * 3);
        std::memcpy(frames[0].omegap, d + r.r_k_omegap, sizeof(double) * 3);
        const double *nrot = c.r.n_k_theta ? c.r.n_k_theta : c.r.n_k_r ? c.r.n_k_r : c.r.n_k_euler_123;
        for (unsigned i = 0; i < nodes; ++i) {
            Seen &f = frames[1 + i];
            std::memcpy(f.x, c.r.n_k_x + 3 * i, sizeof f.x);
            std::memcpy(f.rot, nrot + nr * i, sizeof(double) * nr);
            std::memcpy(f.xp, c.r.n_k_xp + 3 * i, sizeof f.xp);
            std::memcpy(f.omega, c.r.n_k_omega + 3 * i, sizeof f.omega);
            std::memcpy(f.xpp, c.r.n_k_xpp + 3 * i, sizeof f.xpp);
            std::memcpy(f.omegap, c.r.n_k_omegap + 3 * i, sizeof f.omegap);
        }
        h.push_back(frames);
        EXPECT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    }
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    return h;
}

/* The matrix of a received orientation. */
M3 matrix(unsigned rot, const double *v)
{
    if (rot == KVC_ROT_MAT) {
        M3 m;
        std::memcpy(m.data(), v, sizeof(double) * 9);
        return m;
    }
    if (rot == KVC_ROT_THETA)
        return simtest::expm_skew({v[0], v[1], v[2]});
    return simtest::euler123(v);
}

class NodalKinematics : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (unsigned rot : {KVC_ROT_MAT, KVC_ROT_THETA, KVC_ROT_EULER_123})
            runs_[rot] = run_nodal(rot);
    }
    static std::map<unsigned, History> runs_; /* per orientation form */
};

std::map<unsigned, History> NodalKinematics::runs_;

TEST_F(NodalKinematics, MatricesAreOrthonormalRotations)
{
    const History &h = runs_[KVC_ROT_MAT];
    ASSERT_EQ(h.size(), steps);
    for (const auto &frames : h)
        for (const Seen &f : frames) {
            M3 m = matrix(KVC_ROT_MAT, f.rot);
            M3 p = simtest::mat_mul(simtest::transpose(m), m);
            const M3 id{1, 0, 0, 0, 1, 0, 0, 0, 1};
            EXPECT_LT(max_diff(p.data(), id.data(), 9), 1e-13);
            double det = m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
                         m[6] * (m[1] * m[5] - m[4] * m[2]);
            EXPECT_NEAR(det, 1.0, 1e-13);
        }
}

TEST_F(NodalKinematics, ThetaEulerAndMatrixFormsDescribeTheSameRotation)
{
    const History &hm = runs_[KVC_ROT_MAT];
    for (unsigned rot : {KVC_ROT_THETA, KVC_ROT_EULER_123}) {
        const History &h = runs_[rot];
        ASSERT_EQ(h.size(), hm.size());
        for (size_t s = 0; s < h.size(); ++s)
            for (size_t f = 0; f < h[s].size(); ++f) {
                M3 a = matrix(rot, h[s][f].rot);
                M3 b = matrix(KVC_ROT_MAT, hm[s][f].rot);
                EXPECT_LT(max_diff(a.data(), b.data(), 9), 1e-12)
                    << "form 0x" << std::hex << rot << std::dec << " step " << s << " frame " << f;
                /* the rest of the motion does not depend on the form */
                EXPECT_EQ(max_diff(h[s][f].x, hm[s][f].x, 3), 0.0);
                EXPECT_EQ(max_diff(h[s][f].xp, hm[s][f].xp, 3), 0.0);
            }
    }
}

TEST_F(NodalKinematics, VelocitiesAndAccelerationsAreTheRatesOfTheMotion)
{
    const History &h = runs_[KVC_ROT_MAT];
    ASSERT_EQ(h.size(), steps);
    for (size_t s = 1; s + 1 < h.size(); ++s)
        for (size_t f = 0; f < h[s].size(); ++f) {
            const Seen &a = h[s - 1][f], &b = h[s][f], &c = h[s + 1][f];
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR((c.x[j] - a.x[j]) / (2 * dt), b.xp[j], 1e-5) << "frame " << f;
                EXPECT_NEAR((c.xp[j] - a.xp[j]) / (2 * dt), b.xpp[j], 1e-5) << "frame " << f;
                EXPECT_NEAR((c.omega[j] - a.omega[j]) / (2 * dt), b.omegap[j], 1e-9) << "frame " << f;
            }
            /* dR/dt = [omega]x R */
            M3 ra = matrix(KVC_ROT_MAT, a.rot), rb = matrix(KVC_ROT_MAT, b.rot), rc = matrix(KVC_ROT_MAT, c.rot);
            M3 w{0, b.omega[2], -b.omega[1], -b.omega[2], 0, b.omega[0], b.omega[1], -b.omega[0], 0};
            M3 wr = simtest::mat_mul(w, rb);
            for (int e = 0; e < 9; ++e)
                EXPECT_NEAR((rc[e] - ra[e]) / (2 * dt), wr[e], 1e-5) << "frame " << f << " element " << e;
        }
}

TEST_F(NodalKinematics, NodesMoveAsOneRigidBodyWithTheReferenceNode)
{
    const History &h = runs_[KVC_ROT_MAT];
    ASSERT_EQ(h.size(), steps);
    const M3 r0 = matrix(KVC_ROT_MAT, h[0][0].rot);
    for (size_t s = 0; s < h.size(); ++s) {
        const Seen &ref = h[s][0];
        const M3 rr = matrix(KVC_ROT_MAT, ref.rot);
        for (size_t f = 1; f < h[s].size(); ++f) {
            const Seen &n = h[s][f];
            /* the node's offset in the body frame stays the same */
            double d[3] = {n.x[0] - ref.x[0], n.x[1] - ref.x[1], n.x[2] - ref.x[2]};
            double d0[3] = {h[0][f].x[0] - h[0][0].x[0], h[0][f].x[1] - h[0][0].x[1], h[0][f].x[2] - h[0][0].x[2]};
            const M3 rt = simtest::transpose(rr), rt0 = simtest::transpose(r0);
            for (int i = 0; i < 3; ++i) {
                double body = rt[i] * d[0] + rt[i + 3] * d[1] + rt[i + 6] * d[2];
                double body0 = rt0[i] * d0[0] + rt0[i + 3] * d0[1] + rt0[i + 6] * d0[2];
                EXPECT_NEAR(body, body0, 1e-12);
            }
            /* so does its orientation relative to the body frame */
            M3 rel = simtest::mat_mul(rt, matrix(KVC_ROT_MAT, n.rot));
            M3 rel0 = simtest::mat_mul(rt0, matrix(KVC_ROT_MAT, h[0][f].rot));
            EXPECT_LT(max_diff(rel.data(), rel0.data(), 9), 1e-12);
            /* and every frame turns with the body */
            EXPECT_EQ(max_diff(n.omega, ref.omega, 3), 0.0);
            /* velocity of a rigid body: v_n = v_ref + omega x (x_n - x_ref) */
            const double *w = ref.omega;
            double v[3] = {ref.xp[0] + w[1] * d[2] - w[2] * d[1], ref.xp[1] + w[2] * d[0] - w[0] * d[2],
                           ref.xp[2] + w[0] * d[1] - w[1] * d[0]};
            EXPECT_LT(max_diff(v, n.xp, 3), 1e-12);
        }
    }
    /* and the motion is not trivial */
    EXPECT_GT(max_diff(h[0][1].x, h[steps - 1][1].x, 3), 1e-3);
}

/* Modal run: mode count 2, one iteration per step with constant forces p,
** or two iterations per step whose forces differ.  Returns q and qP as
** received, per message. */
struct ModalSeen {
    std::vector<double> q, qp; /* per mode */
};

std::vector<ModalSeen> run_modal(const std::vector<std::vector<double>> &forces, unsigned iters,
                                 const std::vector<double> &damping)
{
    TcpConfig cfg;
    cfg.modal = true;
    cfg.count = 2;
    cfg.steps = static_cast<unsigned>(forces.size() / iters);
    cfg.dt = dt;
    cfg.dyn.damping = damping;
    cfg.timeout = 10;
    Sim sim(cfg);
    Client<kvc_modal_t> c;
    EXPECT_EQ(kvc_modal_init(&c.r, 0, 2), 0);
    c.r.kvc.data_and_next = 1;
    EXPECT_EQ(c.connect(sim.port()), 0);
    EXPECT_EQ(kvc_modal_negotiate_request(&c.r), 0);
    std::vector<ModalSeen> seen;
    for (size_t n = 0; n < forces.size(); ++n) {
        if (kvc_modal_get_motion(&c.r) != 0) {
            ADD_FAILURE() << "no kinematics at message " << n;
            return seen;
        }
        seen.push_back({{c.r.m[0], c.r.m[1]}, {c.r.m[2], c.r.m[3]}});
        c.r.m[4] = forces[n][0];
        c.r.m[5] = forces[n][1];
        EXPECT_EQ(kvc_modal_put_forces(&c.r, (n + 1) % iters == 0), 0);
    }
    EXPECT_EQ(kvc_modal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
    return seen;
}

/* The states received lie on q'' + 2 z_k w q' + w^2 q = p_k, w = k + 1:
** each step is redone with the latest forces, so from the second step on
** they are the trajectory under p from t = 0. */
void expect_oscillators(const std::vector<ModalSeen> &s, const std::vector<double> &p, const std::vector<double> &z)
{
    for (size_t n = 2; n + 1 < s.size(); ++n)
        for (int k = 0; k < 2; ++k) {
            const double w = k + 1.0;
            const double qdot = (s[n + 1].q[k] - s[n - 1].q[k]) / (2 * dt);
            const double qddot = (s[n + 1].qp[k] - s[n - 1].qp[k]) / (2 * dt);
            EXPECT_NEAR(qdot, s[n].qp[k], 1e-5) << "mode " << k;
            EXPECT_NEAR(qddot, p[k] - 2 * z[k] * w * s[n].qp[k] - w * w * s[n].q[k], 1e-4) << "mode " << k;
        }
}

TEST(ModalKinematics, CoordinatesFollowDampedOscillatorsDrivenByTheForces)
{
    const double z = 0.1;
    const std::vector<double> p = {0.5, -2.0};
    const std::vector<std::vector<double>> forces(8, p);
    std::vector<ModalSeen> s = run_modal(forces, 1, {z});
    ASSERT_EQ(s.size(), forces.size());
    expect_oscillators(s, p, {z, z});
    /* the documented start: q = 0.1 (k+1) at rest, moving under no force
    ** during the first step */
    for (int k = 0; k < 2; ++k) {
        const double w = k + 1.0;
        EXPECT_NEAR(s[0].q[k], 0.1 * (k + 1) * (1 - 0.5 * w * w * dt * dt), 1e-9);
    }
}

TEST(ModalKinematics, EachModeHasTheDampingRatioGivenForIt)
{
    const std::vector<double> p = {0.5, -2.0}, z = {0.0, 0.6};
    std::vector<ModalSeen> s = run_modal(std::vector<std::vector<double>>(8, p), 1, z);
    ASSERT_EQ(s.size(), 8u);
    expect_oscillators(s, p, z);
}

TEST(ModalKinematics, NextIterationOfAStepAnswersTheForcesJustSent)
{
    /* two iterations per step: a large push on mode 0 in iteration 0 */
    std::vector<std::vector<double>> forces = {{1000.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
    std::vector<ModalSeen> s = run_modal(forces, 2, {0.05});
    ASSERT_EQ(s.size(), 4u);
    /* iteration 1 of step 0 is the step redone with the push: mode 0 gains
    ** speed (p dt to first order), mode 1 is untouched */
    EXPECT_NEAR(s[1].qp[0] - s[0].qp[0], 1000.0 * dt, 1000.0 * dt * 0.01);
    EXPECT_EQ(s[1].q[1], s[0].q[1]);
    EXPECT_EQ(s[1].qp[1], s[0].qp[1]);
    /* the step converged with zero forces: step 1 starts from the unpushed
    ** state, so it continues iteration 0, not iteration 1 */
    EXPECT_LT(std::fabs(s[2].qp[0] - s[0].qp[0]), 1.0 * dt);
}

} // namespace
