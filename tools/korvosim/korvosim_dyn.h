/*
** korvosim_dyn.h: the stand-in solver's dynamics, the motion that answers
** the loads a peer sends, so that an external code can be run in a two-way
** coupling.
**
** Three kinds (--dynamics):
**   prescribed  the motions of korvosim_kin.h; the modes are its exact
**               damped oscillators of k + 1 rad/s;
**   rigid       the reference node, and in a nodal coupling every node, is
**               a rigid body tied to its initial pose by linear springs and
**               dampers and driven by the force and moment the peer sends
**               for it (the modes of a modal coupling stay prescribed);
**   linear      every mode is q'' + 2 z w q' + w^2 q = p / mu, integrated,
**               each with its own w, z and mu and from its own start; the
**               reference node moves as under rigid.
**
** A rigid body (mass m, principal moments I, body frame):
**     m x'' + C x' + K (x - x0)          = F + m g       (global axes, or
**                                                       those of R0: local)
**     I W' + W x (I W) + Cr W + Kr psi   = R^T M         (body axes)
** with R the orientation, W the angular velocity in the body frame,
** psi = log(R0^T R) the rotation from the initial orientation as a
** rotation vector, F and M the force and the moment about the node in
** global components.  Translation and modes are integrated with the
** average-acceleration Newmark rule (trapezoidal: unconditionally stable,
** energy-conserving for the undamped linear case); the rotation with its
** Lie-group form, R(t+dt) = R(t) exp([dpsi]x), dpsi = dt W + dt^2/4
** (W'(t) + W'(t+dt)), solved by Newton's method for W'(t+dt), with R held
** as a unit quaternion so that it stays orthonormal to rounding however
** many steps are taken.  Velocities and accelerations sent are those of the
** same rule: x' and x'', w = R W and w' = R W'.
**
** Time: the committed state is that of t = s dt after s steps; solve()
** computes the state at t = (s + 1) dt from it under the loads at that
** time, as often as asked (each call starts again from the committed
** state); commit() makes the last solution the committed state.  The loads
** at t = 0 are taken as zero (no peer has sent any yet), so the initial
** accelerations are those of gravity alone.
**
** A solve can fail: a state that is not finite (a load that is not, or one
** too large for a tiny mass or inertia) or a rotation whose Newton
** iteration does not converge (a step too long for the body's spin).  What
** goes out must be a solution, so solve() says which body failed and the
** likely cause, and the run ends there.
*/
#ifndef KORVOSIM_DYN_H
#define KORVOSIM_DYN_H

#include <string>
#include <vector>

#include "korvosim_kin.h"

namespace korvosim {

enum class Dynamics { prescribed, rigid, linear };

/* The dynamics options, with their defaults. */
struct DynConfig {
    Dynamics kind = Dynamics::prescribed;     /* --dynamics */
    Motion motion;                            /* --motion (and --omega): prescribed motion */
    Pose pose;                                /* --x0, --r0: initial pose of the reference node */
    std::vector<double> damping{0.05};        /* --damping: damping ratios in [0, 1), one for every mode
                                          or one per mode */
    double mass = 1.0;                        /* --mass: of every rigid body, > 0 */
    Vec3 inertia = {1.0, 1.0, 1.0};           /* --inertia: principal moments, body frame, > 0 */
    double stiffness[6] = {0, 0, 0, 0, 0, 0}; /* --stiffness: KX KY KZ (global), KRX KRY KRZ (body) */
    double damper[6] = {0, 0, 0, 0, 0, 0};    /* --damper: CX CY CZ, CRX CRY CRZ, likewise */
    Vec3 gravity = {0.0, 0.0, 0.0};           /* --gravity: acceleration of gravity */
    std::vector<double> mode_freq;            /* --mode-freq, Hz: empty (k + 1 rad/s), one, or one per mode */
    std::vector<double> mode_mass{1.0};       /* --mode-mass: generalised masses mu > 0, one or one per mode */
    std::vector<double> mode_q0;              /* --mode-q0: initial coordinates, empty (0.1 (k + 1)), one
                                      or one per mode */
    std::vector<double> mode_qp0;             /* --mode-qp0: initial rates, empty (0), one or one per mode */
};

/* Checks the dynamics options against the layout (modal coupling, count
** of nodes or modes, reference node); an empty string or the reason, which
** names the option. */
std::string dyn_check(const DynConfig &d, bool modal, unsigned count, bool refnode);

/* The parameters every rigid body shares. */
struct BodyParams {
    double mass = 1.0;                /* m */
    Vec3 inertia{1.0, 1.0, 1.0};      /* I, principal moments */
    double k[6] = {0, 0, 0, 0, 0, 0}; /* springs: translation (global), rotation (body) */
    double c[6] = {0, 0, 0, 0, 0, 0}; /* dampers, likewise */
    Vec3 gravity{0.0, 0.0, 0.0};      /* g */
    bool local = false;               /* the translational springs and dampers act along the
                                   axes of the rest frame R0, not the global ones */
};

/* How a solve of a rigid body went. */
enum class BodyFault {
    none,        /* a finite solution */
    translation, /* the position, velocity or acceleration is not finite */
    rotation,    /* the orientation or its rates are not finite */
    newton       /* the rotation's Newton iteration did not converge */
};

/* One rigid body tied to its initial pose (see the top). */
class RigidBody {
public:
    /* At rest at the pose (x0, r0); turns only when rotates (a node without
    ** orientation has no rotation to integrate). */
    RigidBody(const BodyParams &p, const Vec3 &x0, const Mat3 &r0, bool rotates);
    /* The state dt after the committed one under the force f and the moment
    ** m (global; m about the body's origin) at that time; BodyFault::none,
    ** or what failed (the solution is then not to be used). */
    BodyFault solve(const Vec3 &f, const Vec3 &m, double dt);
    /* The most Newton iterations a rotation update may take. */
    static const int newton_limit = 50;
    /* The last solution becomes the committed state. */
    void commit() { now_ = trial_; }
    /* The last solution (the committed state before any solve). */
    Frame frame() const;
    /* Its distance from the initial position. */
    double displacement() const;
    /* The Newton iterations the last rotation update took. */
    int newton_iterations() const { return newton_; }
    /* |W| dt, the turn of one step, at the step's start. */
    double spin_per_step(double dt) const;

private:
    struct State {
        Vec3 x, v, a; /* position, velocity, acceleration (global) */
        Quat q;       /* orientation from the rest orientation (R = R0 R(q)),
                                   unit quaternion: at rest exactly 1 */
        Vec3 w, wp;   /* angular velocity and acceleration, body frame */
    };
    /* The translation of trial_ from now_ under the force f, with
    ** p_.local. */
    void translate_local(const Vec3 &f, double dt);
    /* The rotation part of trial_ from now_ for the body angular
    ** acceleration wp1; the residual of the moment equation. */
    Vec3 rotate(const Vec3 &wp1, const Vec3 &m, double dt);

    BodyParams p_;   /* parameters */
    Vec3 x0_;        /* rest position */
    Quat q0_;        /* rest orientation */
    bool rotates_;   /* the rotation is integrated */
    State now_;      /* committed state */
    State trial_;    /* last solution */
    int newton_ = 0; /* Newton iterations of the last solve */
};

/* The parameters and the start of the modes of --dynamics linear. */
struct ModeParams {
    std::vector<double> w;       /* circular frequencies, rad/s */
    std::vector<double> z;       /* damping ratios */
    std::vector<double> mu;      /* generalised masses */
    std::vector<double> q0, qp0; /* initial coordinates and rates */
};

/* The modes of d for a modal coupling of modes modes: each list of d that
** holds one value gives it to every mode; the defaults where d has none. */
ModeParams mode_params(const DynConfig &d, unsigned modes);

/* The modes of --dynamics linear (see the top). */
class ModalNewmark {
public:
    /* The oscillators of p, from their initial state. */
    explicit ModalNewmark(const ModeParams &p);
    void solve(const double *p, double dt);
    void commit();
    const std::vector<double> &q() const { return tq_; } /* last solution */
    const std::vector<double> &qp() const { return tqp_; }

private:
    ModeParams p_;                        /* the modes */
    std::vector<double> q_, qp_, qpp_;    /* committed state */
    std::vector<double> tq_, tqp_, tqpp_; /* last solution */
};

/* The loads of one message, as the peer sent them. */
struct Loads {
    Vec3 ref_f{0.0, 0.0, 0.0};  /* reference-node force */
    Vec3 ref_m{0.0, 0.0, 0.0};  /* reference-node moment */
    std::vector<double> node_f; /* node forces, 3 per node */
    std::vector<double> node_m; /* node moments, 3 per node (empty without orientation) */
    std::vector<double> p;      /* generalised forces, one per mode */
};

/* What failed in a solve of the plant: empty text when nothing did. */
struct SolveFault {
    std::string text;    /* the body, what failed and the likely cause, one line */
    bool newton = false; /* a Newton iteration did not converge (else: not finite) */
    bool ok() const { return text.empty(); }
};

/* Everything that moves in one run: the reference node, the nodes or the
** modes, under the chosen dynamics. */
class Plant {
public:
    /* modal: a modal coupling of count modes, else count nodes (with an
    ** orientation when node_rot); refnode: a reference node is exchanged. */
    Plant(const DynConfig &d, bool modal, unsigned count, bool refnode, bool node_rot, double dt);
    /* The state at the end of the current step under loads; the first
    ** body or mode whose solution failed, if any (the state is then not to
    ** be sent). */
    SolveFault solve(const Loads &loads);
    /* Ends the current step with the last solution. */
    void commit();
    /* The last solution. */
    Frame reference() const;
    Frame node(unsigned i) const;
    /* The modal coordinates and rates of the last solution into q, qp. */
    void modes(double *q, double *qp) const;
    /* The norm of the displacements of the last solution from the initial
    ** positions (and of the modal coordinates). */
    double displacement_norm() const;
    /* The time of the last solution. */
    double time() const { return static_cast<double>(steps_ + 1) * dt_; }
    Dynamics kind() const { return kind_; }

private:
    /* The line that tells how body (named) failed under the force f and
    ** the moment m. */
    std::string body_fault(const std::string &body, BodyFault fault, const RigidBody &b, const Vec3 &f,
                           const Vec3 &m) const;

    Dynamics kind_;                          /* the dynamics */
    bool modal_;                             /* a modal coupling */
    unsigned count_;                         /* nodes or modes */
    bool refnode_;                           /* a reference node */
    double dt_;                              /* time step */
    unsigned long steps_ = 0;                /* committed steps */
    RigidMotion motion_;                     /* the prescribed motion */
    ModalModel exact_;                       /* prescribed modes */
    std::vector<double> exact_p_;            /* the forces of the last solve of exact_ */
    std::vector<double> exact_q_, exact_qp_; /* its last solution */
    ModalNewmark newmark_;                   /* linear modes */
    std::vector<RigidBody> bodies_;          /* rigid: [0] the reference node (with refnode), then the nodes */
    BodyParams params_;                      /* the rigid bodies' parameters, for the messages */
    std::vector<double> mode_mass_;          /* the modal masses (linear), likewise */
    Vec3 ref_x0_;                            /* initial positions, for the displacement norm */
    std::vector<Vec3> node_x0_;
};

} // namespace korvosim

#endif
