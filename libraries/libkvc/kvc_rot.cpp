/*
** kvc_rot.cpp: conversions between the orientation forms of the protocol.
**
** The forms are those the flag word names: the matrix R (column by column,
** as on the wire), the rotation vector theta with R = exp([theta]x), and the
** Euler angles 1-2-3 with R = R1(a1) R2(a2) R3(a3) (kvc.h).  Each conversion
** is written to be exact to round-off over the whole range, not only away
** from the hard places:
**
**   - near 0, sin(phi)/phi and (1 - cos(phi))/phi^2 are taken as
**     sinc(phi) and sinc(phi/2)^2/2, so that no difference of nearly equal
**     numbers loses digits, and sinc by its series where the division would;
**   - the matrix gives its rotation vector through a unit quaternion chosen
**     by its largest component, which stays accurate near 0 and near pi where
**     the trace and the skew part lose digits;
**   - the Euler angles are split off one at a time, each from a unit pair,
**     so that the triple maps back to the matrix to round-off even at or
**     near gimbal lock (a2 = +-pi/2), where a1 and a3 are not determined
**     each alone.
**
** The module keeps no state; any thread may call it.
*/
#include "kvc.h"

#include <cmath>

namespace {

/* Element (i, j) of a matrix held column by column. */
inline double el(const double *r, int i, int j)
{
    return r[i + 3 * j];
}
inline double &el(double *r, int i, int j)
{
    return r[i + 3 * j];
}

/* sin(x)/x: below the cut-off its series to x^4 is exact to round-off (the
** first term left out, x^6/5040, stays under 2e-22 there). */
double sinc(double x)
{
    if (std::fabs(x) < 1e-3) {
        const double x2 = x * x;
        return 1.0 - x2 / 6.0 * (1.0 - x2 / 20.0);
    }
    return std::sin(x) / x;
}

/* Below this |cos a2| a1 and a3 are no longer told apart: the pair is
** then given as a1 alone, and setting a3 to 0 moves the matrix by less
** than this. */
const double gimbal = 4e-16;

} // namespace

extern "C" void kvc_rot_theta_to_mat(const double theta[3], double R[9])
{
    const double x = theta[0], y = theta[1], z = theta[2];
    const double phi = std::sqrt(x * x + y * y + z * z);
    const double a = sinc(phi); /* sin(phi)/phi */
    const double h = sinc(0.5 * phi);
    const double b = 0.5 * h * h; /* (1 - cos(phi))/phi^2 */
    el(R, 0, 0) = 1.0 - b * (y * y + z * z);
    el(R, 1, 1) = 1.0 - b * (x * x + z * z);
    el(R, 2, 2) = 1.0 - b * (x * x + y * y);
    el(R, 0, 1) = -a * z + b * x * y;
    el(R, 1, 0) = a * z + b * x * y;
    el(R, 0, 2) = a * y + b * x * z;
    el(R, 2, 0) = -a * y + b * x * z;
    el(R, 1, 2) = -a * x + b * y * z;
    el(R, 2, 1) = a * x + b * y * z;
}

extern "C" void kvc_rot_mat_to_theta(const double R[9], double theta[3])
{
    /* The unit quaternion (w, v) by the largest of its four components,
    ** which keeps the division away from 0: 4 w^2 = 1 + tr and 4 v_i^2 =
    ** 1 + 2 R_ii - tr sum to 4, so the largest is at least 1. */
    const double m00 = el(R, 0, 0), m11 = el(R, 1, 1), m22 = el(R, 2, 2);
    const double tr = m00 + m11 + m22;
    double w, v[3];
    if (tr >= m00 && tr >= m11 && tr >= m22) {
        const double s = 2.0 * std::sqrt(1.0 + tr);
        w = 0.25 * s;
        v[0] = (el(R, 2, 1) - el(R, 1, 2)) / s;
        v[1] = (el(R, 0, 2) - el(R, 2, 0)) / s;
        v[2] = (el(R, 1, 0) - el(R, 0, 1)) / s;
    } else if (m00 >= m11 && m00 >= m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        w = (el(R, 2, 1) - el(R, 1, 2)) / s;
        v[0] = 0.25 * s;
        v[1] = (el(R, 0, 1) + el(R, 1, 0)) / s;
        v[2] = (el(R, 0, 2) + el(R, 2, 0)) / s;
    } else if (m11 >= m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        w = (el(R, 0, 2) - el(R, 2, 0)) / s;
        v[0] = (el(R, 0, 1) + el(R, 1, 0)) / s;
        v[1] = 0.25 * s;
        v[2] = (el(R, 1, 2) + el(R, 2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        w = (el(R, 1, 0) - el(R, 0, 1)) / s;
        v[0] = (el(R, 0, 2) + el(R, 2, 0)) / s;
        v[1] = (el(R, 1, 2) + el(R, 2, 1)) / s;
        v[2] = 0.25 * s;
    }
    if (w < 0) { /* the same rotation; keeps the angle in [0, pi] */
        w = -w;
        v[0] = -v[0];
        v[1] = -v[1];
        v[2] = -v[2];
    }
    /* Where the squares underflow, hypot keeps the length of a tiny turn. */
    const double ss = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double sn = ss > 1e-280 ? std::sqrt(ss) : std::hypot(std::hypot(v[0], v[1]), v[2]);
    if (sn == 0.0) {
        theta[0] = theta[1] = theta[2] = 0.0;
        return;
    }
    /* phi / sin(phi/2), from the pair (sin(phi/2), cos(phi/2)) = (sn, w). */
    const double k = 2.0 * std::atan2(sn, w) / sn;
    theta[0] = k * v[0];
    theta[1] = k * v[1];
    theta[2] = k * v[2];
}

extern "C" void kvc_rot_euler123_to_mat(const double e[3], double R[9])
{
    const double c1 = std::cos(e[0]), s1 = std::sin(e[0]);
    const double c2 = std::cos(e[1]), s2 = std::sin(e[1]);
    const double c3 = std::cos(e[2]), s3 = std::sin(e[2]);
    el(R, 0, 0) = c2 * c3;
    el(R, 0, 1) = -c2 * s3;
    el(R, 0, 2) = s2;
    el(R, 1, 0) = c1 * s3 + s1 * s2 * c3;
    el(R, 1, 1) = c1 * c3 - s1 * s2 * s3;
    el(R, 1, 2) = -s1 * c2;
    el(R, 2, 0) = s1 * s3 - c1 * s2 * c3;
    el(R, 2, 1) = s1 * c3 + c1 * s2 * s3;
    el(R, 2, 2) = c1 * c2;
}

extern "C" void kvc_rot_mat_to_euler123(const double R[9], double e[3])
{
    /* The third column is (s2, -s1 c2, c1 c2): a1 from its last two
    ** elements while c2 tells them apart.  At gimbal lock only a1 + a3
    ** (a2 = pi/2) or a1 - a3 (a2 = -pi/2) is defined; it is found in the
    ** second column, (-c2 s3, c1 c3 - s1 s2 s3, s1 c3 + c1 s2 s3), with
    ** a3 = 0, and goes to a1. */
    const double c2 = std::hypot(el(R, 1, 2), el(R, 2, 2));
    double a1, a3;
    if (c2 < gimbal) {
        a1 = std::atan2(el(R, 2, 1), el(R, 1, 1));
        a3 = 0.0;
    } else {
        a1 = std::atan2(-el(R, 1, 2), el(R, 2, 2));
    }
    /* R1(a1)^T R = R2(a2) R3(a3): its second row is (s3, c3, 0), and its
    ** third column is (s2, 0, c2).  Both pairs are unit whatever a1 came
    ** out as, so a2 and a3 take up what a1 missed. */
    const double c1 = std::cos(a1), s1 = std::sin(a1);
    if (c2 >= gimbal)
        a3 = std::atan2(c1 * el(R, 1, 0) + s1 * el(R, 2, 0), c1 * el(R, 1, 1) + s1 * el(R, 2, 1));
    const double a2 = std::atan2(el(R, 0, 2), c1 * el(R, 2, 2) - s1 * el(R, 1, 2));
    e[0] = a1;
    e[1] = a2;
    e[2] = a3;
}
