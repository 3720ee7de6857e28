/*
** korvosim_kin.cpp: rotations, the rigid body in steady rotation and the
** modal oscillators of the stand-in solver (see the header for the models).
** The rotation vector is extracted through a unit quaternion so that it
** stays accurate near 0 and near pi, where the trace formula loses digits.
*/
#include "korvosim_kin.h"

#include <cmath>

namespace korvosim {

namespace {

const double pi = 3.14159265358979323846;

/* Element (i, j) of m. */
inline double &at(Mat3 &m, int i, int j) { return m[static_cast<size_t>(i + 3 * j)]; }
inline double at(const Mat3 &m, int i, int j) { return m[static_cast<size_t>(i + 3 * j)]; }

const Vec3 body_d = {1.0, 0.5, 0.25};

Vec3 body_offset(unsigned i)
{
    const double k = static_cast<double>(i);
    return {0.5 * (k + 1.0), 0.1 * k, 0.05 * k - 0.2};
}

Mat3 node_relative(unsigned i)
{
    const double k = static_cast<double>(i);
    return rot_from_euler123({0.05 * k, 0.1, -0.05 * k});
}

} // namespace

Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 add(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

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
    const double phi = std::sqrt(theta[0] * theta[0] + theta[1] * theta[1] + theta[2] * theta[2]);
    /* sin(phi)/phi and (1 - cos(phi))/phi^2, by their series near 0 */
    double a, b;
    if (phi < 1e-6) {
        a = 1.0 - phi * phi / 6.0;
        b = 0.5 - phi * phi / 24.0;
    } else {
        a = std::sin(phi) / phi;
        b = (1.0 - std::cos(phi)) / (phi * phi);
    }
    const double x = theta[0], y = theta[1], z = theta[2];
    Mat3 r{};
    at(r, 0, 0) = 1.0 - b * (y * y + z * z);
    at(r, 1, 1) = 1.0 - b * (x * x + z * z);
    at(r, 2, 2) = 1.0 - b * (x * x + y * y);
    at(r, 0, 1) = -a * z + b * x * y;
    at(r, 1, 0) = a * z + b * x * y;
    at(r, 0, 2) = a * y + b * x * z;
    at(r, 2, 0) = -a * y + b * x * z;
    at(r, 1, 2) = -a * x + b * y * z;
    at(r, 2, 1) = a * x + b * y * z;
    return r;
}

Vec3 theta_from_rot(const Mat3 &r)
{
    /* Unit quaternion (w, v) by the largest of the four diagonal forms. */
    const double m00 = at(r, 0, 0), m11 = at(r, 1, 1), m22 = at(r, 2, 2);
    const double tr = m00 + m11 + m22;
    double w, v[3];
    if (tr >= m00 && tr >= m11 && tr >= m22) {
        double s = 2.0 * std::sqrt(1.0 + tr);
        w = 0.25 * s;
        v[0] = (at(r, 2, 1) - at(r, 1, 2)) / s;
        v[1] = (at(r, 0, 2) - at(r, 2, 0)) / s;
        v[2] = (at(r, 1, 0) - at(r, 0, 1)) / s;
    } else if (m00 >= m11 && m00 >= m22) {
        double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        w = (at(r, 2, 1) - at(r, 1, 2)) / s;
        v[0] = 0.25 * s;
        v[1] = (at(r, 0, 1) + at(r, 1, 0)) / s;
        v[2] = (at(r, 0, 2) + at(r, 2, 0)) / s;
    } else if (m11 >= m22) {
        double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        w = (at(r, 0, 2) - at(r, 2, 0)) / s;
        v[0] = (at(r, 0, 1) + at(r, 1, 0)) / s;
        v[1] = 0.25 * s;
        v[2] = (at(r, 1, 2) + at(r, 2, 1)) / s;
    } else {
        double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        w = (at(r, 1, 0) - at(r, 0, 1)) / s;
        v[0] = (at(r, 0, 2) + at(r, 2, 0)) / s;
        v[1] = (at(r, 1, 2) + at(r, 2, 1)) / s;
        v[2] = 0.25 * s;
    }
    if (w < 0) { /* the same rotation; keeps the angle in [0, pi] */
        w = -w;
        v[0] = -v[0];
        v[1] = -v[1];
        v[2] = -v[2];
    }
    const double sn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (sn < 1e-300)
        return {0.0, 0.0, 0.0};
    const double phi = 2.0 * std::atan2(sn, w);
    const double k = phi / sn;
    return {k * v[0], k * v[1], k * v[2]};
}

Mat3 rot_from_euler123(const Vec3 &e)
{
    const double c1 = std::cos(e[0]), s1 = std::sin(e[0]);
    const double c2 = std::cos(e[1]), s2 = std::sin(e[1]);
    const double c3 = std::cos(e[2]), s3 = std::sin(e[2]);
    Mat3 r{};
    at(r, 0, 0) = c2 * c3;
    at(r, 0, 1) = -c2 * s3;
    at(r, 0, 2) = s2;
    at(r, 1, 0) = c1 * s3 + s1 * s2 * c3;
    at(r, 1, 1) = c1 * c3 - s1 * s2 * s3;
    at(r, 1, 2) = -s1 * c2;
    at(r, 2, 0) = s1 * s3 - c1 * s2 * c3;
    at(r, 2, 1) = s1 * c3 + c1 * s2 * s3;
    at(r, 2, 2) = c1 * c2;
    return r;
}

Vec3 euler123_from_rot(const Mat3 &r)
{
    double s2 = at(r, 0, 2);
    if (s2 > 1.0)
        s2 = 1.0;
    if (s2 < -1.0)
        s2 = -1.0;
    const double a2 = std::asin(s2);
    if (std::fabs(s2) > 1.0 - 1e-12) {
        /* Gimbal lock: only a1 + a3 (or a1 - a3) is defined; put it in a1. */
        return {std::atan2(at(r, 2, 1), at(r, 1, 1)), a2, 0.0};
    }
    return {std::atan2(-at(r, 1, 2), at(r, 2, 2)), a2, std::atan2(-at(r, 0, 1), at(r, 0, 0))};
}

Frame RigidMotion::at(const Vec3 &body_point, const Mat3 &rel, double t) const
{
    const Mat3 rt = mul(rot_from_theta({omega_[0] * t, omega_[1] * t, omega_[2] * t}),
                        rot_from_euler123({0.3, -0.2, 0.1}));
    Frame f{};
    f.x = mul(rt, body_point);
    f.r = mul(rt, rel);
    f.xp = cross(omega_, f.x);
    f.omega = omega_;
    f.xpp = cross(omega_, f.xp);
    f.omegap = {0.0, 0.0, 0.0};
    return f;
}

Frame RigidMotion::reference(double t) const
{
    return at(body_d, rot_from_euler123({0.0, 0.0, 0.0}), t);
}

Frame RigidMotion::node(unsigned i, double t) const
{
    return at(add(body_d, body_offset(i)), node_relative(i), t);
}

ModalModel::ModalModel(unsigned modes, double zeta) : zeta_(zeta), q_(modes), qp_(modes, 0.0)
{
    for (unsigned k = 0; k < modes; ++k)
        q_[k] = 0.1 * (k + 1);
}

void ModalModel::predict(const double *p, double dt, double *q, double *qp) const
{
    for (size_t k = 0; k < q_.size(); ++k) {
        const double w = static_cast<double>(k + 1);
        const double wd = w * std::sqrt(1.0 - zeta_ * zeta_);
        const double qs = p[k] / (w * w); /* static deflection under p */
        const double a = q_[k] - qs;
        const double b = (qp_[k] + zeta_ * w * a) / wd;
        const double e = std::exp(-zeta_ * w * dt);
        const double c = std::cos(wd * dt), s = std::sin(wd * dt);
        q[k] = qs + e * (a * c + b * s);
        qp[k] = e * ((-zeta_ * w * a + wd * b) * c + (-zeta_ * w * b - wd * a) * s);
    }
}

void ModalModel::advance(const double *p, double dt)
{
    predict(p, dt, q_.data(), qp_.data());
}

} // namespace korvosim
