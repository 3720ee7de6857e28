/*
** test_rot.cpp: the conversions between the orientation forms.  Against
** closed forms (the turns about one axis, the product of the three Euler
** turns) and a long-double reference, and by round trips over a table of
** angles that takes in the hard places: 0 and the tiny angles where a
** quotient vanishes, the old series cut-offs, a half turn and its
** neighbourhood, gimbal lock and its neighbourhood.
*/
#include "kvc.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>

namespace {

const double pi = 3.14159265358979323846;
const double eps = DBL_EPSILON;

using Mat = std::array<double, 9>;
using Vec = std::array<double, 3>;

Mat from_theta(const Vec &t)
{
    Mat r;
    kvc_rot_theta_to_mat(t.data(), r.data());
    return r;
}
Vec to_theta(const Mat &r)
{
    Vec t;
    kvc_rot_mat_to_theta(r.data(), t.data());
    return t;
}
Mat from_euler(const Vec &e)
{
    Mat r;
    kvc_rot_euler123_to_mat(e.data(), r.data());
    return r;
}
Vec to_euler(const Mat &r)
{
    Vec e;
    kvc_rot_mat_to_euler123(r.data(), e.data());
    return e;
}

/* Element (i, j) of a matrix held column by column. */
double el(const Mat &r, int i, int j)
{
    return r[static_cast<size_t>(i + 3 * j)];
}

/* The product a b of two matrices held column by column. */
Mat mul(const Mat &a, const Mat &b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[static_cast<size_t>(i + 3 * j)] += el(a, i, k) * el(b, k, j);
    return r;
}

/* The turns about x, y and z, column by column. */
Mat about_x(double a)
{
    return {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
}
Mat about_y(double a)
{
    return {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)};
}
Mat about_z(double a)
{
    return {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
}

double max_diff(const Mat &a, const Mat &b)
{
    double d = 0;
    for (size_t k = 0; k < 9; ++k)
        d = std::fmax(d, std::fabs(a[k] - b[k]));
    return d;
}

double norm(const Vec &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

/* exp([t]x) in long double, by the Rodrigues formula with its quotients
** in the form that loses nothing. */
std::array<long double, 9> reference(const Vec &t)
{
    const long double x = t[0], y = t[1], z = t[2];
    const long double phi = sqrtl(x * x + y * y + z * z);
    long double a = 1, b = 0.5L;
    if (phi > 0) {
        a = sinl(phi) / phi;
        const long double h = sinl(phi / 2) / (phi / 2);
        b = h * h / 2;
    }
    return {1 - b * (y * y + z * z), a * z + b * x * y,       -a * y + b * x * z,
            -a * z + b * x * y,      1 - b * (x * x + z * z), a * x + b * y * z,
            a * y + b * x * z,       -a * x + b * y * z,      1 - b * (x * x + y * y)};
}

/* A rotation vector of the table: its angle and a fixed unit axis. */
struct Angle {
    const char *name;
    double phi;
};

std::ostream &operator<<(std::ostream &os, const Angle &a)
{
    return os << a.name;
}

const Angle angles[] = {
    {"Zero", 0.0},
    {"Subnormal", 1e-310},
    {"Tiny", 1e-200},
    {"E12", 1e-12},
    {"E8", 1e-8},
    {"OldCutOffBelow", 0.99e-6},
    {"OldCutOffAbove", 1.01e-6},
    {"OtherOldCutOffBelow", 0.99e-4},
    {"OtherOldCutOffAbove", 1.01e-4},
    {"SeriesEdgeBelow", 0.999e-3},
    {"SeriesEdgeAbove", 1.001e-3},
    {"Small", 0.01},
    {"Moderate", 0.3},
    {"One", 1.0},
    {"Large", 2.5},
    {"NearHalfTurnE6", pi - 1e-6},
    {"NearHalfTurnE9", pi - 1e-9},
    {"NearHalfTurnE12", pi - 1e-12},
};

/* A unit axis with no component small. */
const Vec axis = {2.0 / 7.0, -3.0 / 7.0, 6.0 / 7.0};

Vec along(double phi)
{
    return {phi * axis[0], phi * axis[1], phi * axis[2]};
}

class RotationVector : public testing::TestWithParam<Angle> {};

} // namespace

TEST_P(RotationVector, MatrixIsExactToRoundOffElementByElement)
{
    /* Each element to a few units of its own last place: near 0 the
    ** symmetric part b x y is far below the skew part, and a quotient
    ** (1 - cos)/phi^2 would leave it only absolute accuracy. */
    const Vec t = along(GetParam().phi);
    const Mat r = from_theta(t);
    const auto ref = reference(t);
    for (size_t k = 0; k < 9; ++k) {
        const double want = static_cast<double>(ref[k]);
        EXPECT_LE(std::fabs(r[k] - want), 4 * eps * std::fabs(want) + 1e-320) << "element " << k;
    }
}

TEST_P(RotationVector, RoundTripsThroughTheMatrix)
{
    const double phi = GetParam().phi;
    const Vec t = along(phi);
    const Vec back = to_theta(from_theta(t));
    /* Relative to the angle; near a half turn the matrix itself holds the
    ** angle only to about eps / (pi - phi) of its distance from pi. */
    const double tol = 8 * eps * phi + (phi > 3 ? 4 * eps : 0) + 1e-320;
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(back[k], t[k], tol) << "component " << k;
}

INSTANTIATE_TEST_SUITE_P(Angles, RotationVector, testing::ValuesIn(angles),
                         [](const testing::TestParamInfo<Angle> &i) { return std::string(i.param.name); });

TEST(RotationVectorForm, TurnsAboutOneAxisAreTheClosedForms)
{
    for (double a : {0.0, 1e-9, 0.7, -2.0, 3.0}) {
        EXPECT_LE(max_diff(from_theta({a, 0, 0}), about_x(a)), 2 * eps) << a;
        EXPECT_LE(max_diff(from_theta({0, a, 0}), about_y(a)), 2 * eps) << a;
        EXPECT_LE(max_diff(from_theta({0, 0, a}), about_z(a)), 2 * eps) << a;
    }
}

TEST(RotationVectorForm, AHalfTurnGivesAVectorOfLengthPiOnItsAxis)
{
    for (const Vec &n : {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}, axis}) {
        const Vec t = to_theta(from_theta({pi * n[0], pi * n[1], pi * n[2]}));
        EXPECT_NEAR(norm(t), pi, 4 * eps);
        /* Either of the two opposite vectors. */
        const double s = t[0] * n[0] + t[1] * n[1] + t[2] * n[2] > 0 ? 1.0 : -1.0;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(t[k], s * pi * n[k], 8 * eps);
    }
}

TEST(RotationVectorForm, ALongVectorComesBackAsItsShortestEquivalent)
{
    /* 2 pi - 0.5 about the axis is 0.5 about its opposite. */
    const Vec t = to_theta(from_theta(along(2 * pi - 0.5)));
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(t[k], -0.5 * axis[k], 8 * eps);
}

namespace {

/* Euler angles of the table. */
struct Euler {
    const char *name;
    Vec e;
};

std::ostream &operator<<(std::ostream &os, const Euler &e)
{
    return os << e.name;
}

const Euler eulers[] = {
    {"Zero", {0, 0, 0}},
    {"Tiny", {1e-12, -2e-12, 3e-12}},
    {"Default", {0.3, -0.2, 0.1}},
    {"Large", {2.9, 1.2, -3.0}},
    {"NegativeFirst", {-2.0, 0.4, 2.2}},
    {"NearGimbalE6", {0.3, pi / 2 - 1e-6, 0.2}},
    {"NearGimbalE9", {0.3, pi / 2 - 1e-9, 0.2}},
    {"NearGimbalNegativeE9", {0.3, -pi / 2 + 1e-9, 0.2}},
    {"NearGimbalE15", {0.3, pi / 2 - 1e-15, 0.2}},
    {"Gimbal", {0.3, pi / 2, 0.2}},
    {"GimbalNegative", {0.3, -pi / 2, 0.2}},
    {"HalfTurns", {pi, 0, pi}},
};

class EulerAngles : public testing::TestWithParam<Euler> {};

} // namespace

TEST_P(EulerAngles, MatrixIsTheProductOfTheThreeTurns)
{
    const Vec &e = GetParam().e;
    EXPECT_LE(max_diff(from_euler(e), mul(mul(about_x(e[0]), about_y(e[1])), about_z(e[2]))), 4 * eps);
}

TEST_P(EulerAngles, AnglesOfTheMatrixMapBackToIt)
{
    const Mat r = from_euler(GetParam().e);
    const Vec back = to_euler(r);
    EXPECT_LE(max_diff(from_euler(back), r), 4 * eps);
    EXPECT_LE(std::fabs(back[1]), pi / 2);
    EXPECT_LE(std::fabs(back[0]), pi);
    EXPECT_LE(std::fabs(back[2]), pi);
}

INSTANTIATE_TEST_SUITE_P(Angles, EulerAngles, testing::ValuesIn(eulers),
                         [](const testing::TestParamInfo<Euler> &i) { return std::string(i.param.name); });

TEST(EulerForm, AnglesInTheirRangesComeBackAsThey)
{
    /* Relative to each angle, also the tiny ones. */
    for (const Vec &e : {Vec{0.3, -0.2, 0.1}, Vec{2.9, 1.2, -3.0}, Vec{-2.0, 0.4, 2.2}, Vec{1e-12, -2e-12, 3e-12}}) {
        const Vec back = to_euler(from_euler(e));
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], e[k], 8 * eps * std::fabs(e[k])) << "angle " << k;
    }
}

TEST(EulerForm, AtGimbalLockTheFirstAngleCarriesTheFreeTurn)
{
    /* a2 = pi/2: only a1 + a3 shows; a2 = -pi/2: only a1 - a3. */
    Vec e = to_euler(from_euler({0.3, pi / 2, 0.2}));
    EXPECT_NEAR(e[0], 0.5, 4 * eps);
    EXPECT_NEAR(e[1], pi / 2, 4 * eps);
    EXPECT_EQ(e[2], 0.0);
    e = to_euler(from_euler({0.3, -pi / 2, 0.2}));
    EXPECT_NEAR(e[0], 0.1, 4 * eps);
    EXPECT_NEAR(e[1], -pi / 2, 4 * eps);
    EXPECT_EQ(e[2], 0.0);
}

TEST(Forms, EulerAndRotationVectorAgreeOnTheSameTurn)
{
    /* A turn about y is the rotation vector (0, a, 0) and the angles (0, a, 0). */
    for (double a : {1e-9, 0.4, -1.5})
        EXPECT_LE(max_diff(from_theta({0, a, 0}), from_euler({0, a, 0})), 2 * eps) << a;
    /* Any turn: its rotation vector gives back its matrix. */
    const Mat r = from_euler({0.3, -0.2, 0.1});
    EXPECT_LE(max_diff(from_theta(to_theta(r)), r), 4 * eps);
}
