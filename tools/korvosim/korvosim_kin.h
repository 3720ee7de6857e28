/*
** korvosim_kin.h: the stand-in solver's kinematics.
**
** The solver side has to send motion that a peer can check, so it is made
** from two small physical models whose every quantity is exact rather than
** integrated numerically:
**
**   - A rigid body in a prescribed motion.  Its frame (the reference node)
**     starts at the pose (x0, R0), by default R0 = E123(0.3, -0.2, 0.1) and
**     x0 = E123(0.3, -0.2, 0.1) d with d = (1.0, 0.5, 0.25); node i (from 0) sits at the body
**     offset b_i with its own fixed relative orientation Q_i:
**         x_i(t) = x_ref(t) + R(t) b_i, b_i = (0.5 (i+1), 0.1 i, 0.05 i - 0.2)
**         R_i(t) = R(t) Q_i,            Q_i = E123(0.05 i, 0.1, -0.05 i)
**     or, where the nodes' initial positions p_i and frames F_i are given
**     (a layout), b_i = R0^T (p_i - x0) and Q_i = R0^T F_i, so that they
**     start there.  The motions:
**       rotate: the constant angular velocity w (global frame) about the
**         origin, R(t) = exp([w t]x) R0 and x_ref(t) = R(t) R0^T x0;
**         every point p has velocity w x p and acceleration w x (w x p);
**       heave: a translation x_ref(t) = x0 + A sin(2 pi f t), R(t) = R0;
**       pitch: a turn by phi(t) = a sin(2 pi f t) about the unit axis n
**         through x0, R(t) = exp([phi n]x) R0 and x_ref(t) = x0; a point p
**         has velocity w x r and acceleration wp x r + w x (w x r), with
**         r = p - x0, w = phi' n and wp = phi'' n.
**
**   - One damped oscillator per mode k (from 0), of unit mass:
**         q'' + 2 z W_k q' + W_k^2 q = p_k,     W_k = k + 1 rad/s
**     with damping ratio z (below 1, one for all or one per mode) and starting from q = 0.1 (k+1),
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

/* The orientation forms, by the client library's converters (kvc.h,
** kvc_rot_*), which are exact to round-off for every argument. */
/* exp([theta]x). */
Mat3 rot_from_theta(const Vec3 &theta);
/* The rotation vector of the rotation matrix r (|result| <= pi); r must be
** orthonormal with determinant 1. */
Vec3 theta_from_rot(const Mat3 &r);
/* R1(e[0]) R2(e[1]) R3(e[2]). */
Mat3 rot_from_euler123(const Vec3 &e);
/* The Euler angles 1-2-3 of r (at a2 = +-pi/2 the split between a1 and a3
** is not unique: a3 is then 0). */
Vec3 euler123_from_rot(const Mat3 &r);

/* A unit quaternion (w, x, y, z): the rotation by 2 acos(w) about (x, y, z). */
using Quat = std::array<double, 4>;

/* The unit quaternion of the rotation matrix r (w >= 0); r must be
** orthonormal with determinant 1. */
Quat quat_from_rot(const Mat3 &r);
/* The matrix of the unit quaternion q (orthonormal to rounding whatever
** the rounding of q's own norm, since q is normalised first). */
Mat3 rot_from_quat(const Quat &q);
/* a b: the rotation b, then a (matrices: R(a) R(b)). */
Quat quat_mul(const Quat &a, const Quat &b);
/* The quaternion of exp([theta]x) (exact for every theta). */
Quat quat_from_theta(const Vec3 &theta);
/* The rotation vector of the unit quaternion q (|result| <= pi). */
Vec3 theta_from_quat(const Quat &q);
/* q / |q|. */
Quat quat_normalised(const Quat &q);
/* The transpose of m. */
Mat3 transposed(const Mat3 &m);

/* The kinematics of one frame at one instant. */
struct Frame {
    Vec3 x;      /* position */
    Mat3 r;      /* orientation matrix */
    Vec3 xp;     /* velocity */
    Vec3 omega;  /* angular velocity (global frame) */
    Vec3 xpp;    /* acceleration */
    Vec3 omegap; /* angular acceleration (global frame) */
};

/* The prescribed motions described at the top. */
enum class MotionKind { rotate, heave, pitch };

/* One prescribed motion and its parameters. */
struct Motion {
    MotionKind kind = MotionKind::rotate; /* which one */
    Vec3 omega = {0.2, -0.3, 1.0};        /* rotate: angular velocity, rad/s, global */
    Vec3 amp = {0.0, 0.0, 0.0};           /* heave: amplitude vector; pitch: the axis */
    double angle = 0.0;                   /* pitch: angular amplitude, rad */
    double freq = 0.0;                    /* heave, pitch: frequency, Hz */
};

/* The initial pose of the reference node. */
struct Pose {
    bool x_given = false;                 /* x0 was given (else the default) */
    Vec3 x = {0.0, 0.0, 0.0};             /* x0 when given */
    bool r_given = false;                 /* R0 was given (else E123(0.3, -0.2, 0.1)) */
    Mat3 r = {1, 0, 0, 0, 1, 0, 0, 0, 1}; /* R0 when given */
    /* The nodes' initial positions and frames (global), one per node;
    ** empty: the offsets b_i and orientations Q_i above. */
    std::vector<Vec3> nodes_x;
    std::vector<Mat3> nodes_r;
};

/* The body offset b_i and relative orientation Q_i of node i. */
Vec3 node_offset(unsigned i);
Mat3 node_relative(unsigned i);
/* The reference node's initial position and orientation under pose. */
Vec3 pose_x0(const Pose &pose);
Mat3 pose_r0(const Pose &pose);

/* The rigid body described at the top, in one prescribed motion. */
class RigidMotion {
public:
    RigidMotion(const Motion &motion, const Pose &pose);
    /* The body frame (the reference node) at time t. */
    Frame reference(double t) const;
    /* Node i at time t. */
    Frame node(unsigned i, double t) const;

private:
    /* The frame of the body point d (body frame, from the reference
    ** node's origin) with relative orientation rel, at time t. */
    Frame at(const Vec3 &offset, const Mat3 &rel, double t) const;
    Motion m_;                  /* the motion */
    Mat3 r0_;                   /* initial orientation */
    Vec3 x0_;                   /* initial position of the reference node */
    Vec3 d_;                    /* R0^T x0: the reference node in the body frame
                                   of the rotation about the origin */
    Vec3 axis_;                 /* pitch: unit axis */
    std::vector<Vec3> offsets_; /* the nodes' b_i from the pose's nodes (else empty) */
    std::vector<Mat3> rels_;    /* their Q_i, likewise */
};

/* The modal oscillators described at the top. */
class ModalModel {
public:
    /* modes oscillators with damping ratios zeta (0 <= zeta < 1), one for
    ** all or one per mode. */
    ModalModel(unsigned modes, const std::vector<double> &zeta);
    unsigned modes() const { return static_cast<unsigned>(q_.size()); }
    /* The state after dt seconds from the current one under the constant
    ** forces p (modes values), without changing the current one. */
    void predict(const double *p, double dt, double *q, double *qp) const;
    /* Moves the current state on by dt seconds under the forces p. */
    void advance(const double *p, double dt);
    const std::vector<double> &q() const { return q_; }   /* coordinates now */
    const std::vector<double> &qp() const { return qp_; } /* rates now */

private:
    std::vector<double> zeta_; /* damping ratio of each mode */
    std::vector<double> q_;    /* current coordinates */
    std::vector<double> qp_;   /* current rates */
};

} // namespace korvosim

#endif
