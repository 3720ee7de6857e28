/*
** korvosim_kin.h: the stand-in solver's kinematics.
**
** The solver side has to send motion that a peer can check, so it is made
** from two small physical models whose every quantity is exact rather than
** integrated numerically:
**
**   - A rigid body in steady rotation.  It turns with the constant angular
**     velocity w (global frame) about the fixed centre c = (0, 0, 0):
**         R(t) = exp([w t]x) R0,       R0 = E123(0.3, -0.2, 0.1)
**     Its frame (the reference node) has its origin at the body point d:
**         x_ref(t) = R(t) d,           d = (1.0, 0.5, 0.25)
**     and node i (from 0) sits at the body offset b_i with its own fixed
**     relative orientation Q_i:
**         x_i(t) = x_ref(t) + R(t) b_i, b_i = (0.5 (i+1), 0.1 i, 0.05 i - 0.2)
**         R_i(t) = R(t) Q_i,            Q_i = E123(0.05 i, 0.1, -0.05 i)
**     Every point p of the body has velocity w x p and acceleration
**     w x (w x p); every frame has angular velocity w and angular
**     acceleration 0.
**
**   - One damped oscillator per mode k (from 0), of unit mass:
**         q'' + 2 z W_k q' + W_k^2 q = p_k,     W_k = k + 1 rad/s
**     with damping ratio z (below 1) and starting from q = 0.1 (k+1),
**     q' = 0.  Over one time step the force p_k is held constant and the
**     step is solved exactly.
**
** Orientation forms (all describe the same matrix):
**   - matrix R, held column by column: element (i, j) at (i-1) + 3 (j-1);
**   - rotation vector theta, R = exp([theta]x), with |theta| <= pi;
**   - Euler angles 1-2-3 (a1, a2, a3), R = R1(a1) R2(a2) R3(a3): a turn
**     about x, then about the new y, then about the newest z (axes of the
**     moving frame), with a2 in [-pi/2, pi/2] and a1, a3 in (-pi, pi].
**
** Nothing here keeps global state; every function is pure.
*/
#ifndef KORVOSIM_KIN_H
#define KORVOSIM_KIN_H

#include <array>
#include <cstddef>
#include <vector>

namespace korvosim {

using Vec3 = std::array<double, 3>;
/* A 3x3 matrix in the wire's order: element (i, j), from 0, at i + 3 j. */
using Mat3 = std::array<double, 9>;

Vec3 cross(const Vec3 &a, const Vec3 &b);
Vec3 add(const Vec3 &a, const Vec3 &b);
/* m v */
Vec3 mul(const Mat3 &m, const Vec3 &v);
/* a b */
Mat3 mul(const Mat3 &a, const Mat3 &b);

/* exp([theta]x), by the Rodrigues formula (exact for every theta). */
Mat3 rot_from_theta(const Vec3 &theta);
/* The rotation vector of the rotation matrix r (|result| <= pi); r must be
** orthonormal with determinant 1. */
Vec3 theta_from_rot(const Mat3 &r);
/* R1(e[0]) R2(e[1]) R3(e[2]). */
Mat3 rot_from_euler123(const Vec3 &e);
/* The Euler angles 1-2-3 of r (at a2 = +-pi/2 the split between a1 and a3
** is not unique: a3 is then 0). */
Vec3 euler123_from_rot(const Mat3 &r);

/* The kinematics of one frame at one instant. */
struct Frame {
    Vec3 x;                     /* position */
    Mat3 r;                     /* orientation matrix */
    Vec3 xp;                    /* velocity */
    Vec3 omega;                 /* angular velocity (global frame) */
    Vec3 xpp;                   /* acceleration */
    Vec3 omegap;                /* angular acceleration (global frame) */
};

/* The rigid body described at the top. */
class RigidMotion {
public:
    explicit RigidMotion(const Vec3 &omega) : omega_(omega) {}
    /* The body frame (the reference node) at time t. */
    Frame reference(double t) const;
    /* Node i at time t. */
    Frame node(unsigned i, double t) const;

private:
    Frame at(const Vec3 &body_point, const Mat3 &rel, double t) const;
    Vec3 omega_;                /* constant angular velocity */
};

/* The modal oscillators described at the top. */
class ModalModel {
public:
    /* modes oscillators with damping ratio zeta (0 <= zeta < 1). */
    ModalModel(unsigned modes, double zeta);
    unsigned modes() const { return static_cast<unsigned>(q_.size()); }
    /* The state after dt seconds from the current one under the constant
    ** forces p (modes values), without changing the current one. */
    void predict(const double *p, double dt, double *q, double *qp) const;
    /* Moves the current state on by dt seconds under the forces p. */
    void advance(const double *p, double dt);
    const std::vector<double> &q() const { return q_; }   /* coordinates now */
    const std::vector<double> &qp() const { return qp_; } /* rates now */

private:
    double zeta_;               /* damping ratio */
    std::vector<double> q_;     /* current coordinates */
    std::vector<double> qp_;    /* current rates */
};

} // namespace korvosim

#endif
