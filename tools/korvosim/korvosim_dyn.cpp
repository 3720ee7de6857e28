/*
** korvosim_dyn.cpp: the rigid bodies, the integrated modes and the plant
** that holds whatever moves in a run (see korvosim_dyn.h for the models).
**
** The Newmark rule of average acceleration for one coordinate u with
** m u'' + c u' + k u = f, from the state (u0, v0, a0) over dt:
**     u1 = u0 + dt v0 + dt^2/4 (a0 + a1),   v1 = v0 + dt/2 (a0 + a1)
** and the equation at the step's end fixes a1 in closed form.  The rotation
** needs Newton's method; its Jacobian leaves out how R^T M changes with
** the rotation within the step (a term of order dt^2 |M| / I), which only
** slows the convergence a little and changes nothing in the solution.
*/
#include "korvosim_dyn.h"

#include <cmath>
#include <cstdio>

namespace korvosim {

namespace {

double norm(const Vec3 &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool finite(const double *v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
bool finite(const Vec3 &v)
{
    return finite(v.data(), 3);
}

/* The solution of the 3x3 system j x = b (j column by column), by Cramer's
** rule; j is the Newton matrix, dominated by its diagonal. */
Vec3 solve3(const Mat3 &j, const Vec3 &b)
{
    // Mat3 is held column by column, element (r, c) at index r + 3c, so a[3] is the first row's
    // second column.
    auto det = [](const Mat3 &a) {
        return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
               a[6] * (a[1] * a[5] - a[4] * a[2]);
    };
    const double d = det(j);
    Vec3 x{};
    for (int c = 0; c < 3; ++c) {
        // A fresh copy for each unknown: only column c may hold b when its determinant is taken.
        Mat3 a = j;
        for (int r = 0; r < 3; ++r)
            a[static_cast<size_t>(r + 3 * c)] = b[static_cast<size_t>(r)];
        x[static_cast<size_t>(c)] = det(a) / d;
    }
    return x;
}

/* The value of mode k from a list of one value for all modes or one per
** mode, or fallback when the list is empty. */
double per_mode(const std::vector<double> &v, unsigned k, double fallback)
{
    // A single value sits at index 0 and serves each mode; a longer list is indexed by k without a
    // check, so its length must have passed fits() first.
    return v.empty() ? fallback : v[v.size() == 1 ? 0 : k];
}

/* Whether a list of one value for all modes or one per mode fits count
** modes (an empty list stands for the default). */
bool fits(const std::vector<double> &v, unsigned count)
{
    return v.size() <= 1 || v.size() == count;
}

BodyParams body_params(const DynConfig &d)
{
    BodyParams p;
    p.mass = d.mass;
    p.inertia = d.inertia;
    for (int i = 0; i < 6; ++i) {
        p.k[i] = d.stiffness[i];
        p.c[i] = d.damper[i];
    }
    p.gravity = d.gravity;
    return p;
}

} // namespace

std::string dyn_check(const DynConfig &d, bool modal, unsigned count, bool refnode)
{
    if (d.kind == Dynamics::linear && !modal)
        return "--dynamics linear is for a modal coupling (--modes)";
    /* The lists of one value for all modes or one per mode. */
    const struct {
        const char *name, *one;
        const std::vector<double> &v;
    } lists[] = {{"--mode-freq", "frequency", d.mode_freq},
                 {"--mode-mass", "mass", d.mode_mass},
                 {"--damping", "ratio", d.damping},
                 {"--mode-q0", "coordinate", d.mode_q0},
                 {"--mode-qp0", "rate", d.mode_qp0}};
    // The lengths matter only in a modal coupling; in a nodal one count is the number of nodes,
    // which says nothing about these lists.
    for (const auto &l : lists)
        if (modal && !fits(l.v, count))
            return std::string(l.name) + " takes one " + l.one + " or one per mode (" + std::to_string(count) + ")";
    // The tests here are written as the negation of what is accepted, because a NaN fails each
    // comparison and is thus rejected; z < 0 || z >= 1 would let it through.
    for (double z : d.damping)
        if (!(z >= 0 && z < 1))
            return "the damping ratio (--damping) must lie in [0, 1)";
    if (d.damping.empty())
        return "the damping ratio (--damping) must be given";
    if (!(d.mass > 0) || !std::isfinite(d.mass))
        return "the mass (--mass) must be positive";
    for (double i : d.inertia)
        if (!(i > 0) || !std::isfinite(i))
            return "the moments of inertia (--inertia) must be positive";
    /* Principal moments of a body of any shape: each is at most the sum of
    ** the other two (equal for a flat one), with room for the rounding of
    ** moments given in decimals. */
    const Vec3 &in = d.inertia;
    // Without the slack the flat body 0.1, 0.7, 0.8 would be refused, since 0.1 + 0.7 comes out
    // just below 0.8 in doubles. Moments of 1, 1, 3 still fail, as 3 exceeds 2 by far more than
    // 5e-9.
    const double slack = 1e-9 * (in[0] + in[1] + in[2]);
    for (size_t j = 0; j < 3; ++j)
        if (in[j] > in[(j + 1) % 3] + in[(j + 2) % 3] + slack)
            return "the moments of inertia (--inertia) break the triangle inequality: each is at most the sum of "
                   "the other two";
    for (int i = 0; i < 6; ++i) {
        if (!(d.stiffness[i] >= 0) || !std::isfinite(d.stiffness[i]))
            return "the stiffnesses (--stiffness) must be 0 or positive";
        if (!(d.damper[i] >= 0) || !std::isfinite(d.damper[i]))
            return "the dampers (--damper) must be 0 or positive";
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(d.gravity[i]))
            return "the gravity (--gravity) must be finite";
        if (!std::isfinite(d.pose.x[i]) || !std::isfinite(d.pose.r[i]) || !std::isfinite(d.pose.r[i + 3]) ||
            !std::isfinite(d.pose.r[i + 6]))
            return "the initial pose (--x0, --r0) must be finite";
        if (!(std::fabs(d.motion.omega[i]) < 1e6) || !(std::fabs(d.motion.amp[i]) < 1e6))
            return "the motion (--motion) must be finite";
    }
    if (!d.mode_freq.empty() && d.kind != Dynamics::linear)
        return "--mode-freq is for --dynamics linear";
    for (double f : d.mode_freq)
        if (!(f > 0) || !(f < 1e6))
            return "the mode frequencies (--mode-freq) must be positive";
    for (double mu : d.mode_mass)
        if (!(mu > 0) || !(mu <= 1e12))
            return "the modal mass (--mode-mass) must be positive";
    for (const std::vector<double> *v : {&d.mode_q0, &d.mode_qp0})
        for (double q : *v)
            if (!(std::fabs(q) <= 1e12))
                return "the initial state of the modes (--mode-q0, --mode-qp0) must be finite";
    const Motion &m = d.motion;
    // The frequency is checked for the kinds other than rotate, and the axis and angle for pitch
    // alone, so a value left over in a field the chosen kind ignores raises no error.
    if (m.kind != MotionKind::rotate) {
        if (!(m.freq > 0) || !(m.freq < 1e6))
            return "the frequency of the motion (--motion) must be positive";
        if (m.kind == MotionKind::pitch && m.amp[0] == 0 && m.amp[1] == 0 && m.amp[2] == 0)
            return "the axis of the pitch motion (--motion) must not be zero";
        if (m.kind == MotionKind::pitch && !(std::fabs(m.angle) < 1e6))
            return "the amplitude of the pitch motion (--motion) must be finite";
    }
    (void)refnode;
    return "";
}

ModeParams mode_params(const DynConfig &d, unsigned modes)
{
    ModeParams p;
    // What a mode gets from empty lists depends on its index in two places: mode 2 has w = 3 rad/s
    // and starts at q0 = 0.3, while z = 0.05, mu = 1 and a zero rate are the same for all. Lists
    // longer than one value must hold at least modes entries, which dyn_check() ensures.
    for (unsigned k = 0; k < modes; ++k) {
        /* --mode-freq in Hz, or k + 1 rad/s */
        p.w.push_back(d.mode_freq.empty() ? k + 1.0 : 2.0 * 3.14159265358979323846 * per_mode(d.mode_freq, k, 0));
        p.z.push_back(per_mode(d.damping, k, 0.05));
        p.mu.push_back(per_mode(d.mode_mass, k, 1.0));
        p.q0.push_back(per_mode(d.mode_q0, k, 0.1 * static_cast<double>(k + 1)));
        p.qp0.push_back(per_mode(d.mode_qp0, k, 0.0));
    }
    return p;
}

/* ---- RigidBody ---- */

RigidBody::RigidBody(const BodyParams &p, const Vec3 &x0, const Mat3 &r0, bool rotates)
    : p_(p), x0_(x0), q0_(quat_from_rot(r0)), rotates_(rotates)
{
    now_.x = x0;
    now_.v = {0.0, 0.0, 0.0};
    now_.a = p.gravity; /* at rest, no load yet: gravity alone */
    // q is the turn away from q0_, not the full orientation, so a body at rest starts from the
    // identity whatever r0 is, and its rotational springs start unstretched.
    now_.q = {1.0, 0.0, 0.0, 0.0};
    now_.w = {0.0, 0.0, 0.0};
    now_.wp = {0.0, 0.0, 0.0};
    // frame() reads trial_, so it needs a valid state before the first solve. A body that does not
    // rotate also keeps this orientation for good, because solve() then leaves the rotation part
    // of trial_ untouched.
    trial_ = now_;
}

void RigidBody::translate_local(const Vec3 &f, double dt)
{
    /* The same rule, in the components along the rest frame's axes, where
    ** the springs and dampers act each along its own axis. */
    const State &o = now_;
    State &t = trial_;
    // frame takes components along the rest axes to global ones and back does the reverse. Force,
    // weight and the old state go in through back, and the result leaves through frame, so the
    // stored state stays global.
    const Mat3 frame = rot_from_quat(q0_), back = transposed(frame);
    const double ms = p_.mass;
    const Vec3 load = mul(back, Vec3{f[0] + ms * p_.gravity[0], f[1] + ms * p_.gravity[1], f[2] + ms * p_.gravity[2]});
    const Vec3 u = mul(back, Vec3{o.x[0] - x0_[0], o.x[1] - x0_[1], o.x[2] - x0_[2]});
    const Vec3 v = mul(back, o.v), a = mul(back, o.a);
    Vec3 u1{}, v1{}, a1{};
    for (size_t j = 0; j < 3; ++j) {
        const double k = p_.k[j], c = p_.c[j];
        const double up = u[j] + dt * v[j] + 0.25 * dt * dt * a[j];
        const double vp = v[j] + 0.5 * dt * a[j];
        // up and vp hold all that is known before a1; putting u1 and v1 into the equation leaves
        // a1 alone over an effective mass. With ms = 1, k = 4, c = 0, dt = 1, load 10 and a start
        // at rest with a = 0, a1 = 10 / 2 = 5 and u1 = 1.25, and indeed 5 + 4 * 1.25 = 10.
        a1[j] = (load[j] - c * vp - k * up) / (ms + 0.5 * dt * c + 0.25 * dt * dt * k);
        u1[j] = up + 0.25 * dt * dt * a1[j];
        v1[j] = vp + 0.5 * dt * a1[j];
    }
    t.x = add(x0_, mul(frame, u1));
    t.v = mul(frame, v1);
    t.a = mul(frame, a1);
}

// One evaluation for a guessed acceleration wp1: it fills the rotation part of trial_ and returns
// by how much the moment equation is missed. It starts from now_ on each call, so repeated calls
// within the iteration do not add up.
Vec3 RigidBody::rotate(const Vec3 &wp1, const Vec3 &m, double dt)
{
    const State &o = now_;
    State &t = trial_;
    Vec3 dpsi{};
    for (size_t j = 0; j < 3; ++j) {
        t.wp[j] = wp1[j];
        t.w[j] = o.w[j] + 0.5 * dt * (o.wp[j] + wp1[j]);
        dpsi[j] = dt * o.w[j] + 0.25 * dt * dt * (o.wp[j] + wp1[j]);
    }
    // The step's turn is in body axes, so it multiplies on the right. Normalising removes the
    // rounding that would otherwise build up in the unit length over many steps.
    t.q = quat_normalised(quat_mul(o.q, quat_from_theta(dpsi)));
    // The moment arrives in global components and is turned into the axes of the new orientation,
    // not the old one; it therefore changes with wp1 from one evaluation to the next.
    const Vec3 mb = mul(transposed(rot_from_quat(quat_mul(q0_, t.q))), m);
    const Vec3 psi = theta_from_quat(t.q);
    const Vec3 &in = p_.inertia;
    const Vec3 iw = {in[0] * t.w[0], in[1] * t.w[1], in[2] * t.w[2]};
    // The gyroscopic term comes from writing the equation in turning axes; it vanishes when the
    // three moments are equal or the spin is along a principal axis.
    const Vec3 gyro = cross(t.w, iw);
    Vec3 r{};
    for (size_t j = 0; j < 3; ++j)
        r[j] = in[j] * wp1[j] + gyro[j] + p_.c[3 + j] * t.w[j] + p_.k[3 + j] * psi[j] - mb[j];
    return r;
}

BodyFault RigidBody::solve(const Vec3 &f, const Vec3 &m, double dt)
{
    const State &o = now_;
    State &t = trial_;
    // The equations separate by component only along the axes in which the springs and dampers
    // act, hence one branch in the rest frame's axes and one in the global axes.
    if (p_.local) {
        translate_local(f, dt);
    } else {
        for (size_t j = 0; j < 3; ++j) {
            const double k = p_.k[j], c = p_.c[j], ms = p_.mass;
            const double xp = o.x[j] + dt * o.v[j] + 0.25 * dt * dt * o.a[j];
            const double vp = o.v[j] + 0.5 * dt * o.a[j];
            // The weight is added here, so f must not contain it. A free body with g = -10 and dt
            // = 0.1, starting at rest with a = g, gets xp = -0.025 and a1 = -10, then moves by
            // -0.05 and has v = -1, exactly the free fall.
            const double a1 = (f[j] + ms * p_.gravity[j] - c * vp - k * (xp - x0_[j])) /
                              (ms + 0.5 * dt * c + 0.25 * dt * dt * k);
            t.a[j] = a1;
            t.x[j] = xp + 0.25 * dt * dt * a1;
            t.v[j] = vp + 0.5 * dt * a1;
        }
    }
    // Reset before the early returns, so that a solve without a rotation reports 0 iterations and
    // not the count of an earlier one.
    newton_ = 0;
    if (!finite(t.x) || !finite(t.v) || !finite(t.a))
        return BodyFault::translation;
    if (!rotates_)
        return BodyFault::none;
    const Vec3 &in = p_.inertia;
    const double imin = std::fmin(in[0], std::fmin(in[1], in[2]));
    // The committed acceleration is the first guess; it is close to the answer when the moment
    // changes little over a step.
    Vec3 wp = o.wp;
    for (;;) {
        const Vec3 r = rotate(wp, m, dt);
        // A residual that is not finite cannot be improved by a further correction, so the
        // iteration stops here before the matrix is built.
        if (!finite(r))
            return BodyFault::rotation;
        /* A step this long for the spin has no solution near the start,
        ** or one the iteration cannot find: the state must not go out. */
        if (newton_ == newton_limit)
            return BodyFault::newton;
        // Counted after the limit test, so up to 50 corrections are made and the 50th may still
        // converge; only the need for a 51st is a fault.
        ++newton_;
        /* d r / d wp1 = I + dt/2 (Cr + [W]x I - [I W]x) + dt^2/4 Kr */
        const Vec3 &w = t.w;
        const Vec3 iw = {in[0] * w[0], in[1] * w[1], in[2] * w[2]};
        Mat3 j{};
        auto el = [&j](int row, int col) -> double & { return j[static_cast<size_t>(row + 3 * col)]; };
        // The diagonal holds inertia, damper and spring with the same dt/2 and dt^2/4 weights as
        // the translation's effective mass. For small dt the inertia dominates, which keeps the
        // determinant in solve3() away from zero.
        for (int a = 0; a < 3; ++a)
            el(a, a) = in[static_cast<size_t>(a)] + 0.5 * dt * p_.c[3 + a] + 0.25 * dt * dt * p_.k[3 + a];
        /* [W]x diag(I) - [I W]x, times dt/2 */
        const double h = 0.5 * dt;
        // These six are the derivative of W x (I W). For I = (1, 2, 3) and w = (0, 0, 4), iw[2] is
        // 12: element (0, 1) gets h * (-8 + 12) = 4h and element (1, 0) gets h * (4 - 12) = -8h.
        // With equal moments each pair cancels.
        el(0, 1) += h * (-w[2] * in[1] + iw[2]);
        el(0, 2) += h * (w[1] * in[2] - iw[1]);
        el(1, 0) += h * (w[2] * in[0] - iw[2]);
        el(1, 2) += h * (-w[0] * in[2] + iw[0]);
        el(2, 0) += h * (-w[1] * in[0] + iw[1]);
        el(2, 1) += h * (w[0] * in[1] - iw[0]);
        const Vec3 d = solve3(j, r);
        for (size_t a = 0; a < 3; ++a)
            wp[a] -= d[a];
        /* converged when the change is at rounding level against the
        ** terms of the equation */
        const double scale = norm(wp) + (norm(m) + norm(iw) * norm(w)) / imin + norm(w) / dt;
        // The negated test also ends the loop when d is NaN; the finite check after the loop then
        // reports it. It likewise accepts a body at rest without moment, where both d and scale
        // are 0 and a plain "less than" would never hold.
        if (!(norm(d) > 1e-15 * scale)) {
            // trial_ still belongs to the acceleration before the last correction, so it is
            // evaluated once more; otherwise orientation, spin and acceleration would lag behind
            // wp.
            rotate(wp, m, dt);
            break;
        }
    }
    // The residual was checked before the last correction, not after it, so the final state needs
    // its own test.
    if (!finite(t.q.data(), 4) || !finite(t.w) || !finite(t.wp))
        return BodyFault::rotation;
    return BodyFault::none;
}

double RigidBody::spin_per_step(double dt) const
{
    // Uses the committed spin, not the trial one, which means nothing after an iteration that
    // failed.
    return norm(now_.w) * dt;
}

Frame RigidBody::frame() const
{
    const State &s = trial_;
    Frame f{};
    f.x = s.x;
    // The rest orientation times the turn away from it gives the full orientation, which also
    // carries the body-axis rates into global components below.
    f.r = rot_from_quat(quat_mul(q0_, s.q));
    f.xp = s.v;
    f.xpp = s.a;
    f.omega = mul(f.r, s.w);
    // Turning W' alone is enough: the derivative of R W has a further term R (W x W), which is
    // zero.
    f.omegap = mul(f.r, s.wp);
    return f;
}

double RigidBody::displacement() const
{
    return norm({trial_.x[0] - x0_[0], trial_.x[1] - x0_[1], trial_.x[2] - x0_[2]});
}

/* ---- ModalNewmark ---- */

ModalNewmark::ModalNewmark(const ModeParams &p) : p_(p), q_(p.q0), qp_(p.qp0), qpp_(p.w.size())
{
    for (size_t k = 0; k < p.w.size(); ++k) {
        const double w = p.w[k];
        // The acceleration that satisfies the unforced equation at the start; the first predictor
        // uses it. With w = 2, q = 0.1 and no rate it is -0.4.
        qpp_[k] = -2.0 * p.z[k] * w * qp_[k] - w * w * q_[k]; /* no force yet */
    }
    // q() and qp() read the trial lists, so these must hold the initial state until the first
    // solve.
    tq_ = q_;
    tqp_ = qp_;
    tqpp_ = qpp_;
}

void ModalNewmark::solve(const double *p, double dt)
{
    for (size_t k = 0; k < p_.w.size(); ++k) {
        const double w = p_.w[k], c = 2.0 * p_.z[k] * w, kk = w * w;
        const double qpred = q_[k] + dt * qp_[k] + 0.25 * dt * dt * qpp_[k];
        const double vpred = qp_[k] + 0.5 * dt * qpp_[k];
        // The equation is divided by mu, so only the force carries the mass; stiffness is w^2 and
        // the mass in the denominator is 1. p must hold one force for each mode.
        const double a1 = (p[k] / p_.mu[k] - c * vpred - kk * qpred) / (1.0 + 0.5 * dt * c + 0.25 * dt * dt * kk);
        tqpp_[k] = a1;
        tq_[k] = qpred + 0.25 * dt * dt * a1;
        tqp_[k] = vpred + 0.5 * dt * a1;
    }
}

void ModalNewmark::commit()
{
    q_ = tq_;
    qp_ = tqp_;
    qpp_ = tqpp_;
}

/* ---- Plant ---- */

Plant::Plant(const DynConfig &d, bool modal, unsigned count, bool refnode, bool node_rot, double dt)
    : kind_(d.kind), modal_(modal), count_(count), refnode_(refnode), dt_(dt), motion_(d.motion, d.pose),
      exact_(modal && d.kind != Dynamics::linear ? count : 0, d.damping),
      newmark_(mode_params(d, modal && d.kind == Dynamics::linear ? count : 0)), params_(body_params(d)),
      mode_mass_(mode_params(d, modal && d.kind == Dynamics::linear ? count : 0).mu)
{
    exact_p_.assign(exact_.modes(), 0.0);
    // Copied so that modes() can return the initial state before any solve. Of exact_ and
    // newmark_, the one the chosen dynamics does not use was built with no modes, and in a nodal
    // coupling both were.
    exact_q_ = exact_.q();
    exact_qp_ = exact_.qp();
    const Frame r0 = motion_.reference(0.0);
    ref_x0_ = r0.x;
    if (!modal)
        for (unsigned i = 0; i < count; ++i)
            node_x0_.push_back(motion_.node(i, 0.0).x);
    // Leaves bodies_ empty, which is how solve() and reference() know that the motion is
    // prescribed.
    if (kind_ == Dynamics::prescribed)
        return;
    BodyParams p = body_params(d);
    // The reference node goes in first, since solve(), reference() and node() expect it at index
    // 0. It is also built before p.local is set, so its springs stay along the global axes even
    // where those of the nodes do not.
    if (refnode)
        bodies_.emplace_back(p, r0.x, r0.r, true);
    /* Nodes placed where a structure has them carry their springs and
    ** dampers in their own frames. */
    p.local = !d.pose.nodes_x.empty();
    // Under linear dynamics no node bodies are made, so bodies_ then holds the reference node at
    // most.
    if (!modal && kind_ == Dynamics::rigid)
        for (unsigned i = 0; i < count; ++i) {
            const Frame f = motion_.node(i, 0.0);
            bodies_.emplace_back(p, f.x, f.r, node_rot);
        }
}

std::string Plant::body_fault(const std::string &body, BodyFault fault, const RigidBody &b, const Vec3 &f,
                              const Vec3 &m) const
{
    char text[400];
    const BodyParams &p = params_;
    // The order of the cases decides which cause is named: a load that is itself not finite must
    // be found before mass or inertia is blamed, as it spoils the state whatever their values are.
    if (fault == BodyFault::newton) {
        std::snprintf(text, sizeof text,
                      "the rotation of %s did not converge in %d Newton iterations (|w| dt = %.3g rad at the "
                      "step's start): the step is too long for its spin and its moment; shorten --dt (now %g s)",
                      body.c_str(), RigidBody::newton_limit, b.spin_per_step(dt_), dt_);
    } else if (!finite(f) || !finite(m)) {
        std::snprintf(text, sizeof text, "the state of %s is not finite: the peer sent it a %s that is not finite",
                      body.c_str(), finite(f) ? "moment" : "force");
    } else if (fault == BodyFault::translation) {
        std::snprintf(text, sizeof text,
                      "the position of %s is not finite: likely the mass (--mass %g) is too small for its force "
                      "(|F| = %g)",
                      body.c_str(), p.mass, norm(f));
    } else {
        std::snprintf(text, sizeof text,
                      "the rotation of %s is not finite: likely the moments of inertia (--inertia %g,%g,%g) are "
                      "too small for its moment (|M| = %g) or its spin",
                      body.c_str(), p.inertia[0], p.inertia[1], p.inertia[2], norm(m));
    }
    return text;
}

SolveFault Plant::solve(const Loads &l)
{
    SolveFault fault;
    // A fault does not stop the loop: the remaining bodies are still solved, but only the first
    // fault's text is kept, because later ones find fault.ok() false.
    if (!bodies_.empty()) {
        size_t b = 0;
        if (refnode_) {
            BodyFault e = bodies_[b++].solve(l.ref_f, l.ref_m, dt_);
            if (e != BodyFault::none && fault.ok()) {
                fault.text = body_fault("the reference node", e, bodies_[0], l.ref_f, l.ref_m);
                fault.newton = e == BodyFault::newton;
            }
        }
        // i counts nodes and b counts bodies; they differ by one with a reference node. Node 0 is
        // then bodies_[1], while its force still starts at node_f[0].
        for (unsigned i = 0; b < bodies_.size(); ++i, ++b) {
            const double *f = &l.node_f[3 * i];
            const Vec3 fv{f[0], f[1], f[2]};
            const Vec3 m = l.node_m.empty() ? Vec3{0.0, 0.0, 0.0}
                                            : Vec3{l.node_m[3 * i], l.node_m[3 * i + 1], l.node_m[3 * i + 2]};
            BodyFault e = bodies_[b].solve(fv, m, dt_);
            if (e != BodyFault::none && fault.ok()) {
                fault.text = body_fault("node " + std::to_string(i), e, bodies_[b], fv, m);
                fault.newton = e == BodyFault::newton;
            }
        }
    }
    const std::vector<double> *q = nullptr, *qp = nullptr;
    if (exact_.modes() > 0) {
        // Kept as a member because commit() advances the exact model with these same forces, after
        // the caller's loads may be gone.
        exact_p_.assign(l.p.begin(), l.p.end());
        exact_.predict(exact_p_.data(), dt_, exact_q_.data(), exact_qp_.data());
        q = &exact_q_;
        qp = &exact_qp_;
    }
    if (modal_ && kind_ == Dynamics::linear && count_ > 0) {
        newmark_.solve(l.p.data(), dt_);
        q = &newmark_.q();
        qp = &newmark_.qp();
    }
    // q is null in a run without modes, and a body's fault takes precedence, so the modes are
    // searched only when neither applies. Setting the text ends the loop at the first bad mode.
    for (size_t k = 0; q && fault.ok() && k < q->size(); ++k) {
        if (std::isfinite((*q)[k]) && std::isfinite((*qp)[k]))
            continue;
        char text[300];
        // The load is tested first for the same reason as in body_fault(): a force that is not
        // finite makes the mode so by itself.
        if (!std::isfinite(l.p[k]))
            std::snprintf(text, sizeof text,
                          "mode %zu is not finite: the peer sent it a generalised force that is "
                          "not finite",
                          k);
        else if (kind_ == Dynamics::linear)
            std::snprintf(text, sizeof text,
                          "mode %zu is not finite: likely its generalised force (p = %g) is too "
                          "large for its modal mass (--mode-mass %g)",
                          k, l.p[k], mode_mass_[k]);
        else
            std::snprintf(text, sizeof text,
                          "mode %zu is not finite: likely its generalised force (p = %g) is too "
                          "large",
                          k, l.p[k]);
        fault.text = text;
    }
    return fault;
}

void Plant::commit()
{
    for (RigidBody &b : bodies_)
        b.commit();
    // Called once for each accepted step, after a solve() of that step; repeating it would advance
    // the modes again with the forces of the last solve.
    if (exact_.modes() > 0)
        exact_.advance(exact_p_.data(), dt_);
    newmark_.commit();
    // Moves time() on to the end of the next step: after three commits with dt = 0.01 it gives
    // 0.04. Prescribed motion follows at once, while the bodies keep their last solution until the
    // next solve.
    ++steps_;
}

Frame Plant::reference() const
{
    // The body exists under rigid and linear dynamics; under prescribed dynamics the pose comes
    // from the motion at time().
    if (refnode_ && !bodies_.empty())
        return bodies_[0].frame();
    return motion_.reference(time());
}

Frame Plant::node(unsigned i) const
{
    // Only here do node bodies exist; the offset skips the reference node. i must be below the
    // number of nodes, as it is not checked.
    if (kind_ == Dynamics::rigid && !modal_)
        return bodies_[(refnode_ ? 1 : 0) + i].frame();
    return motion_.node(i, time());
}

void Plant::modes(double *q, double *qp) const
{
    // For a modal coupling only: in a nodal one count_ is the number of nodes, while the mode
    // lists are empty. q and qp must have room for count_ values each.
    const bool nm = kind_ == Dynamics::linear;
    for (unsigned k = 0; k < count_; ++k) {
        q[k] = nm ? newmark_.q()[k] : exact_q_[k];
        qp[k] = nm ? newmark_.qp()[k] : exact_qp_[k];
    }
}

double Plant::displacement_norm() const
{
    double s = 0;
    auto add2 = [&s](const Vec3 &a, const Vec3 &b) {
        for (size_t j = 0; j < 3; ++j)
            s += (a[j] - b[j]) * (a[j] - b[j]);
    };
    if (refnode_)
        add2(reference().x, ref_x0_);
    // Modes enter with their full coordinates, not their change from the start, so two modes
    // starting at 0.1 and 0.2 already give about 0.224. A reference node moved by 3 and a single
    // node moved by 4 give 5.
    if (modal_) {
        std::vector<double> q(count_), qp(count_);
        modes(q.data(), qp.data());
        for (double v : q)
            s += v * v;
    } else {
        for (unsigned i = 0; i < count_; ++i)
            add2(node(i).x, node_x0_[i]);
    }
    return std::sqrt(s);
}

} // namespace korvosim
