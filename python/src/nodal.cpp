/*
** nodal.cpp: korvo.Nodal, a nodal coupling with numpy views on its arrays.
**
** The constructor does the whole set-up in the library's order of
** refusals: the layout first (so a layout the library refuses is reported
** before any connection), then the connection, then the negotiation.  The
** views are made once, after that, and are the same objects for the whole
** run.
*/
#include "bindings.h"
#include "coupling.h"
#include "views.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace korvo_py {

namespace {

/* The node orientation code of an orientation name. */
unsigned rot_code(const std::string &name, bool none_allowed, const char *what)
{
    if (name == "mat")
        return KVC_ROT_MAT;
    if (name == "theta")
        return KVC_ROT_THETA;
    if (name == "euler123")
        return KVC_ROT_EULER_123;
    if (name == "none" && none_allowed)
        return KVC_ROT_NONE;
    throw py::value_error(std::string(what) + " must be \"mat\", \"theta\", \"euler123\"" +
                          (none_allowed ? " or \"none\"" : " or None") + ", not \"" + name + "\"");
}

/* The orientation word: the node code, and the reference node's (the node
** code shifted by 4) unless it is left to the library's fallback (None). */
unsigned rot_word(const std::string &rot, const py::object &ref_rot)
{
    unsigned word = rot_code(rot, true, "rot");
    if (!ref_rot.is_none())
        word |= rot_code(py::cast<std::string>(ref_rot), false, "ref_rot") << 4;
    return word;
}

using NodalBase = CouplingOf<kvc_nodal_t, kvc_nodal_get_motion, kvc_nodal_put_forces, kvc_nodal_destroy>;

class Nodal : public NodalBase {
public:
    Nodal(const std::string &host, long long port, long long nodes, bool refnode, bool labels, bool accels,
          const std::string &rot, const py::object &ref_rot, double timeout, bool verbose, bool data_and_next,
          const py::object &keepalive)
        : NodalBase(verbose, data_and_next, keepalive_from(keepalive))
    {
        const unsigned code = rot_word(rot, ref_rot);
        check_count("nodes", nodes);
        check_port(port);
        must([&] { return kvc_nodal_init(rec(), refnode, static_cast<unsigned>(nodes), labels, code, accels); });
        connect(host, static_cast<int>(port), timeout);
        negotiate([&] { return kvc_nodal_negotiate_request(rec()); }, describe_request(flags(), rec()->nodes));
        make_views();
    }

    unsigned nodes() const { return rec()->nodes; }
    std::string repr() const
    {
        const unsigned fl = flags();
        std::string s = "<korvo.Nodal " + repr_state() + " nodes=" + std::to_string(nodes());
        s += std::string(" rot=") + rot_name(fl & KVC_ROT_MASK);
        if (fl & KVC_REF_NODE)
            s += std::string(" refnode(") + rot_name((fl & KVC_REF_NODE_ROT_MASK) >> 4) + ")";
        if (fl & KVC_LABELS)
            s += " labels";
        if (fl & KVC_ACCELS)
            s += " accels";
        return s + ">";
    }

    py::object x, theta, r, euler_123, xp, omega, xpp, omegap, k_labels;  /* kinematics, read-only */
    py::object f, m, d_labels;                                            /* loads, writable */

private:
    void make_views()
    {
        kvc_nodal_t *record = rec();
        base_ = owner_capsule(held_);
        const size_t n = record->nodes;
        const unsigned fl = record->kvcr.flags;
        const unsigned code = fl & KVC_ROT_MASK;
        const bool oriented = code != KVC_ROT_NONE;
        const bool acc = (fl & KVC_ACCELS) != 0;
        auto vec = [&](double *p, bool present, Access a) {
            return present ? rows(base_, p, n, 3, a) : py::object(py::none());
        };
        x = vec(record->n_k_x, true, Access::read);
        theta = vec(record->n_k_theta, code == KVC_ROT_THETA, Access::read);
        r = code == KVC_ROT_MAT ? matrices(base_, record->n_k_r, n, Access::read) : py::object(py::none());
        euler_123 = vec(record->n_k_euler_123, code == KVC_ROT_EULER_123, Access::read);
        xp = vec(record->n_k_xp, true, Access::read);
        omega = vec(record->n_k_omega, oriented, Access::read);
        xpp = vec(record->n_k_xpp, acc, Access::read);
        omegap = vec(record->n_k_omegap, acc && oriented, Access::read);
        f = vec(record->n_d_f, true, Access::write);
        m = vec(record->n_d_m, oriented, Access::write);
        const bool lab = (fl & KVC_LABELS) != 0;
        k_labels = lab ? labels(base_, record->n_k_labels, n, Access::read) : py::object(py::none());
        d_labels = lab ? labels(base_, record->n_d_labels, n, Access::write) : py::object(py::none());
        ref = (fl & KVC_REF_NODE) ? py::cast(RefNode(&record->kvcr, base_)) : py::object(py::none());
    }
};

} // namespace

void check_count(const char *what, long long n)
{
    if (n < 0 || n > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        throw py::value_error(std::string(what) + " must be from 0 to 4294967295, not " + std::to_string(n));
}

void check_port(long long port)
{
    if (port < 1 || port > 65535)
        throw py::value_error("port must be from 1 to 65535, not " + std::to_string(port));
}

void bind_nodal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<Nodal> cls(mod, "Nodal", R"doc(A nodal coupling with the solver.

Nodal(host, port, nodes, *, refnode=False, labels=False, accels=False,
      rot="mat", ref_rot=None, timeout=-1.0, verbose=False, data_and_next=True,
      keepalive=True)

Lays out the exchange of `nodes` nodes (with a reference node, labels,
accelerations and the node orientation rot: "mat", "theta", "euler123" or
"none"; the reference node's is ref_rot, by default the nodes' one),
connects to the solver at host:port (port 1 to 65535; a refused connection
is retried every 0.1 s for timeout seconds, a float: negative without
limit, 0 a single attempt) and negotiates the layout.  keepalive=True turns
on TCP keep-alive with the kit's settings, so that a vanished solver host
ends a wait with CouplingError instead of never; (idle, interval, count)
sets the probes in seconds, False leaves them off.  With
data_and_next=False, put_forces(last=True) ends a step without its loads.
Raises ValueError for a bad argument before anything is sent, and
CouplingError with the library's message when the set-up fails.  A context
manager; close() releases the connection.

Every iteration: get_motion(), then write the loads into f, m (and
d_labels), then put_forces(); the calls alternate, and one out of order
raises CallOrderError.  The arrays are numpy views on the library's own
buffers, made once and the same objects for the whole run: write into
them (c.f[:] = ...), never rebind them.  Kinematics views are read-only
and overwritten by every get_motion(); arrays the layout does not have
are None.  Values are in the solver model's units: lengths, times and
forces as the model has them (m, s and N in SI), angles in radians.)doc");
    cls.attr("__module__") = "korvo";
    cls.def(py::init<const std::string &, long long, long long, bool, bool, bool, const std::string &,
                     const py::object &, double, bool, bool, const py::object &>(),
            "host"_a, "port"_a, "nodes"_a, py::kw_only(), "refnode"_a = false, "labels"_a = false,
            "accels"_a = false, "rot"_a = "mat", "ref_rot"_a = py::none(), "timeout"_a = -1.0, "verbose"_a = false,
            "data_and_next"_a = true, "keepalive"_a = true)
        .def_property_readonly("nodes", &Nodal::nodes, "The number of nodes, an int.")
        .def_readonly("x", &Nodal::x, "Node positions, (nodes, 3) float64, length; read-only.")
        .def_readonly("theta", &Nodal::theta,
                      "Node rotation vectors, (nodes, 3) float64, rad; read-only.  None unless rot=\"theta\".")
        .def_readonly("r", &Nodal::r,
                      "Node orientation matrices, (nodes, 3, 3) float64 indexed [node, row, column],\n"
                      "dimensionless; read-only.  None unless rot=\"mat\".")
        .def_readonly("euler_123", &Nodal::euler_123,
                      "Node Euler angles 1-2-3, (nodes, 3) float64, rad; read-only.  None unless\n"
                      "rot=\"euler123\".")
        .def_readonly("xp", &Nodal::xp, "Node velocities, (nodes, 3) float64, length/time; read-only.")
        .def_readonly("omega", &Nodal::omega,
                      "Node angular velocities, (nodes, 3) float64, rad/time; read-only.  None with rot=\"none\".")
        .def_readonly("xpp", &Nodal::xpp,
                      "Node accelerations, (nodes, 3) float64, length/time^2; read-only.  None unless accels.")
        .def_readonly("omegap", &Nodal::omegap,
                      "Node angular accelerations, (nodes, 3) float64, rad/time^2; read-only.  None unless\n"
                      "accels and an orientation.")
        .def_readonly("k_labels", &Nodal::k_labels,
                      "The labels the solver sent, (nodes,) uint32; read-only.  None unless labels.")
        .def_readonly("f", &Nodal::f, "Node forces to send, (nodes, 3) float64, force; writable.")
        .def_readonly("m", &Nodal::m,
                      "Node moments to send, (nodes, 3) float64, force x length; writable.  None with\n"
                      "rot=\"none\".")
        .def_readonly("d_labels", &Nodal::d_labels,
                      "The labels sent with the loads, (nodes,) uint32; writable.  None unless labels.");
    bind_coupling(cls);
}

} // namespace korvo_py
