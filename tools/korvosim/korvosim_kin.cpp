/*
** korvosim_kin.cpp: rotations, the rigid body in steady rotation and the
** modal oscillators of the stand-in solver (see the header for the models).
** The orientation forms are converted by the client library's kvc_rot_*,
** so that the solver side and every binding agree to the last bit on what
** a form means.  Unit quaternions carry the orientation of the integrated
** rigid bodies (korvosim_dyn.h), which stay orthonormal because a
** quaternion is normalised at no cost and its matrix is orthonormal to
** rounding.
*/
#include "korvosim_kin.h"

#include "kvc.h"

#include <cmath>

namespace korvosim {

namespace {

const double pi = 3.14159265358979323846;

/* Element (i, j) of m. */
inline double &at(Mat3 &m, int i, int j)
{
    // Indices count from 0 and the storage runs down the columns, so at(m, 1, 0) is m[1] and at(m,
    // 0, 1) is m[3].
    return m[static_cast<size_t>(i + 3 * j)];
}
inline double at(const Mat3 &m, int i, int j)
{
    return m[static_cast<size_t>(i + 3 * j)];
}

const Vec3 body_d = {1.0, 0.5, 0.25};

const double two_pi = 2.0 * pi;

} // namespace

// Node 2, for example, sits at (1.5, 0.2, -0.1). RigidMotion::node() falls back on this formula
// for an index the pose gives no position for.
Vec3 node_offset(unsigned i)
{
    const double k = static_cast<double>(i);
    return {0.5 * (k + 1.0), 0.1 * k, 0.05 * k - 0.2};
}

Mat3 node_relative(unsigned i)
{
    const double k = static_cast<double>(i);
    return rot_from_euler123({0.05 * k, 0.1, -0.05 * k});
}

Mat3 pose_r0(const Pose &pose)
{
    return pose.r_given ? pose.r : rot_from_euler123({0.3, -0.2, 0.1});
}

Vec3 pose_x0(const Pose &pose)
{
    // The default position is built from the default orientation, not from pose's own, so giving
    // only R0 turns the body about an x0 that stays where it was.
    return pose.x_given ? pose.x : mul(pose_r0(Pose()), body_d);
}

Mat3 transposed(const Mat3 &m)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            at(r, i, j) = at(m, j, i);
    return r;
}

Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 add(const Vec3 &a, const Vec3 &b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec3 mul(const Mat3 &m, const Vec3 &v)
{
    Vec3 r{};
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(i)] = at(m, i, 0) * v[0] + at(m, i, 1) * v[1] + at(m, i, 2) * v[2];
    return r;
}

Mat3 mul(const Mat3 &a, const Mat3 &b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            at(r, i, j) = at(a, i, 0) * at(b, 0, j) + at(a, i, 1) * at(b, 1, j) + at(a, i, 2) * at(b, 2, j);
    return r;
}

Mat3 rot_from_theta(const Vec3 &theta)
{
    Mat3 r;
    kvc_rot_theta_to_mat(theta.data(), r.data());
    return r;
}

Quat quat_from_rot(const Mat3 &r)
{
    /* By the largest of the four diagonal forms, which keeps the division
    ** away from 0. */
    const double m00 = at(r, 0, 0), m11 = at(r, 1, 1), m22 = at(r, 2, 2);
    // With q = (w, x, y, z), 1 + tr is 4 w^2 and 1 + m00 - m11 - m22 is 4 x^2, so comparing tr and
    // the diagonal elements finds the largest component. The four squares add up to 1, hence the
    // largest is at least 1/4 and s, four times that component, is at least 2. A half turn about z
    // has the diagonal (-1, -1, 1): the last branch takes it, with s = 4 and z = 1.
    const double tr = m00 + m11 + m22;
    Quat q;
    if (tr >= m00 && tr >= m11 && tr >= m22) {
        double s = 2.0 * std::sqrt(1.0 + tr);
        q = {0.25 * s, (at(r, 2, 1) - at(r, 1, 2)) / s, (at(r, 0, 2) - at(r, 2, 0)) / s,
             (at(r, 1, 0) - at(r, 0, 1)) / s};
    } else if (m00 >= m11 && m00 >= m22) {
        double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {(at(r, 2, 1) - at(r, 1, 2)) / s, 0.25 * s, (at(r, 0, 1) + at(r, 1, 0)) / s,
             (at(r, 0, 2) + at(r, 2, 0)) / s};
    } else if (m11 >= m22) {
        double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(at(r, 0, 2) - at(r, 2, 0)) / s, (at(r, 0, 1) + at(r, 1, 0)) / s, 0.25 * s,
             (at(r, 1, 2) + at(r, 2, 1)) / s};
    } else {
        double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(at(r, 1, 0) - at(r, 0, 1)) / s, (at(r, 0, 2) + at(r, 2, 0)) / s, (at(r, 1, 2) + at(r, 2, 1)) / s,
             0.25 * s};
    }
    if (q[0] < 0) /* the same rotation; keeps the angle in [0, pi] */
        q = {-q[0], -q[1], -q[2], -q[3]};
    return q;
}

Vec3 theta_from_quat(const Quat &q)
{
    double w = q[0], v[3] = {q[1], q[2], q[3]};
    if (w < 0) {
        w = -w;
        v[0] = -v[0];
        v[1] = -v[1];
        v[2] = -v[2];
    }
    const double sn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Without a turn there is no axis to scale, and the division by sn below would give NaN.
    if (sn < 1e-300)
        return {0.0, 0.0, 0.0};
    // With w made non-negative above, atan2 stays within [0, pi/2] and phi within [0, pi]; w = 0
    // gives exactly the half turn. Only the ratio of sn to w counts, so a small error in the norm
    // of q does not change the angle.
    const double phi = 2.0 * std::atan2(sn, w);
    const double k = phi / sn;
    return {k * v[0], k * v[1], k * v[2]};
}

Vec3 theta_from_rot(const Mat3 &r)
{
    Vec3 theta;
    kvc_rot_mat_to_theta(r.data(), theta.data());
    return theta;
}

Quat quat_from_theta(const Vec3 &theta)
{
    // The series leaves out phi^4 / 3840, which is below 3e-28 at the switch to the sine, so the
    // two forms meet to rounding and a zero phi is not divided by.
    const double phi = std::sqrt(theta[0] * theta[0] + theta[1] * theta[1] + theta[2] * theta[2]);
    /* sin(phi/2)/phi, by its series near 0 */
    const double k = phi < 1e-6 ? 0.5 - phi * phi / 48.0 : std::sin(0.5 * phi) / phi;
    return {std::cos(0.5 * phi), k * theta[0], k * theta[1], k * theta[2]};
}

// The order of the factors matters, as with matrices. The product is not normalised here, so
// rounding in its norm builds up over repeated products until quat_normalised() is applied.
Quat quat_mul(const Quat &a, const Quat &b)
{
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

Quat quat_normalised(const Quat &q)
{
    // q must not be zero, since the quotients would then be NaN.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

Mat3 rot_from_quat(const Quat &qin)
{
    const Quat q = quat_normalised(qin);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    Mat3 r{};
    at(r, 0, 0) = 1.0 - 2.0 * (y * y + z * z);
    at(r, 1, 1) = 1.0 - 2.0 * (x * x + z * z);
    at(r, 2, 2) = 1.0 - 2.0 * (x * x + y * y);
    // Each off-diagonal pair shares one product and differs in the sign of its w term. Exchanging
    // the signs would give the transpose, which is the opposite turn; quat_from_rot() recovers w
    // from these same differences.
    at(r, 0, 1) = 2.0 * (x * y - w * z);
    at(r, 1, 0) = 2.0 * (x * y + w * z);
    at(r, 0, 2) = 2.0 * (x * z + w * y);
    at(r, 2, 0) = 2.0 * (x * z - w * y);
    at(r, 1, 2) = 2.0 * (y * z - w * x);
    at(r, 2, 1) = 2.0 * (y * z + w * x);
    return r;
}

Mat3 rot_from_euler123(const Vec3 &e)
{
    Mat3 r;
    kvc_rot_euler123_to_mat(e.data(), r.data());
    return r;
}

Vec3 euler123_from_rot(const Mat3 &r)
{
    Vec3 e;
    kvc_rot_mat_to_euler123(r.data(), e.data());
    return e;
}

// d_ is computed from r0_ and x0_, so those two must stay declared before it in the class. For the
// default pose it is set to body_d itself rather than to R0^T (R0 body_d), which would differ from
// it by rounding. An R0 that was given but equals the default element by element counts as the
// default too.
RigidMotion::RigidMotion(const Motion &motion, const Pose &pose)
    : m_(motion), r0_(pose_r0(pose)), x0_(pose_x0(pose)),
      d_(pose.x_given || (pose.r_given && pose.r != pose_r0(Pose())) ? mul(transposed(r0_), x0_) : body_d), axis_{0.0,
                                                                                                                  0.0,
                                                                                                                  0.0}
{
    /* Scaled by its largest component first, so that an axis of any size
    ** that is not zero keeps its direction (its squares would underflow). */
    const Vec3 &a = motion.amp;
    const double big = std::fmax(std::fabs(a[0]), std::fmax(std::fabs(a[1]), std::fabs(a[2])));
    // A zero axis leaves axis_ at zero; at() then multiplies every angle and rate by 0 and the
    // body rests in its initial pose.
    if (motion.kind == MotionKind::pitch && big > 0) {
        const Vec3 b = {a[0] / big, a[1] / big, a[2] / big};
        const double n = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        axis_ = {b[0] / n, b[1] / n, b[2] / n};
    }
    // The transpose is the inverse only because R0 is orthonormal. The loop takes the number of
    // nodes from nodes_x and reads nodes_r at the same index, so the two must be equally long.
    const Mat3 back = transposed(r0_);
    for (size_t i = 0; i < pose.nodes_x.size(); ++i) {
        const Vec3 &p = pose.nodes_x[i];
        offsets_.push_back(mul(back, Vec3{p[0] - x0_[0], p[1] - x0_[1], p[2] - x0_[2]}));
        rels_.push_back(mul(back, pose.nodes_r[i]));
    }
}

// Each case differentiates its motion by hand, so position, velocity and acceleration belong to
// the same instant exactly; a change to one formula has to be carried into the others. Inside the
// class this name hides the element accessor at(m, i, j).
Frame RigidMotion::at(const Vec3 &offset, const Mat3 &rel, double t) const
{
    Frame f{};
    switch (m_.kind) {
    case MotionKind::rotate: {
        const Vec3 &w = m_.omega;
        // The turn multiplies R0 from the left because w is given in the global frame; from the
        // right it would turn about the body's own axes.
        const Mat3 rt = mul(rot_from_theta({w[0] * t, w[1] * t, w[2] * t}), r0_);
        f.x = mul(rt, add(d_, offset));
        f.r = mul(rt, rel);
        f.xp = cross(w, f.x);
        f.omega = w;
        // This needs f.xp from above. With w = (0, 0, 1) and x = (1, 0, 0) the velocity is (0, 1,
        // 0) and the acceleration (-1, 0, 0), towards the axis.
        f.xpp = cross(w, f.xp);
        f.omegap = {0.0, 0.0, 0.0};
        break;
    }
    case MotionKind::heave: {
        const double om = two_pi * m_.freq, s = std::sin(om * t), c = std::cos(om * t);
        const Vec3 &a = m_.amp;
        // The arm does not change as the body only translates, so every node has the same velocity
        // and acceleration. At t = 0 the body is at x0 and moves at its greatest speed, 2 pi f
        // times the amplitude.
        const Vec3 r = mul(r0_, offset);
        f.x = {x0_[0] + a[0] * s + r[0], x0_[1] + a[1] * s + r[1], x0_[2] + a[2] * s + r[2]};
        f.r = mul(r0_, rel);
        f.xp = {a[0] * om * c, a[1] * om * c, a[2] * om * c};
        f.omega = {0.0, 0.0, 0.0};
        f.xpp = {-a[0] * om * om * s, -a[1] * om * om * s, -a[2] * om * om * s};
        f.omegap = {0.0, 0.0, 0.0};
        break;
    }
    case MotionKind::pitch: {
        const double om = two_pi * m_.freq, s = std::sin(om * t), c = std::cos(om * t);
        // The angle and its first and second time derivatives, from which omega and omegap follow
        // along the fixed axis.
        const double phi = m_.angle * s, phip = m_.angle * om * c, phipp = -m_.angle * om * om * s;
        const Vec3 &n = axis_;
        const Mat3 rt = mul(rot_from_theta({phi * n[0], phi * n[1], phi * n[2]}), r0_);
        const Vec3 r = mul(rt, offset);
        f.x = add(x0_, r);
        f.r = mul(rt, rel);
        f.omega = {phip * n[0], phip * n[1], phip * n[2]};
        f.omegap = {phipp * n[0], phipp * n[1], phipp * n[2]};
        // The arm r is used here, not f.x, because the axis passes through x0 and not through the
        // origin.
        f.xp = cross(f.omega, r);
        f.xpp = add(cross(f.omegap, r), cross(f.omega, f.xp));
        break;
    }
    }
    return f;
}

Frame RigidMotion::reference(double t) const
{
    return at({0.0, 0.0, 0.0}, rot_from_euler123({0.0, 0.0, 0.0}), t);
}

Frame RigidMotion::node(unsigned i, double t) const
{
    // Node positions from the pose take precedence; an index past their end gets the formula's
    // node instead of failing.
    if (i < offsets_.size())
        return at(offsets_[i], rels_[i], t);
    return at(node_offset(i), node_relative(i), t);
}

ModalModel::ModalModel(unsigned modes, const std::vector<double> &zeta) : zeta_(modes), q_(modes), qp_(modes, 0.0)
{
    for (unsigned k = 0; k < modes; ++k) {
        q_[k] = 0.1 * (k + 1);
        // No ratio means no damping. A list as long as the number of modes is taken one by one;
        // otherwise its first value serves for all, so {0.02} damps each of three modes by 0.02.
        zeta_[k] = zeta.empty() ? 0.0 : zeta[zeta.size() == modes ? k : 0];
    }
}

void ModalModel::predict(const double *p, double dt, double *q, double *qp) const
{
    for (size_t k = 0; k < q_.size(); ++k) {
        const double w = static_cast<double>(k + 1), z = zeta_[k];
        // The damped frequency; z must be below 1, or the division by wd in b fails.
        const double wd = w * std::sqrt(1.0 - z * z);
        const double qs = p[k] / (w * w); /* static deflection under p */
        const double a = q_[k] - qs;
        // a and b fit the solution to the current state: at dt = 0 the formulas below give back
        // q_[k] and qp_[k]. Undamped and unloaded, mode 0 starting from 0.1 has a = 0.1 and b = 0,
        // and is at -0.1 after pi seconds.
        const double b = (qp_[k] + z * w * a) / wd;
        const double e = std::exp(-z * w * dt);
        const double c = std::cos(wd * dt), s = std::sin(wd * dt);
        // The old state of this mode is already held in a and b, so q and qp may be the model's
        // own arrays, as advance() passes them.
        q[k] = qs + e * (a * c + b * s);
        qp[k] = e * ((-z * w * a + wd * b) * c + (-z * w * b - wd * a) * s);
    }
}

void ModalModel::advance(const double *p, double dt)
{
    predict(p, dt, q_.data(), qp_.data());
}

} // namespace korvosim
