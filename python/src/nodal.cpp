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
    Nodal(const std::string &host, int port, long long nodes, bool refnode, bool labels, bool accels,
          const std::string &rot, const py::object &ref_rot, int timeout, bool verbose, bool data_and_next)
        : NodalBase(verbose, data_and_next)
    {
        const unsigned code = rot_word(rot, ref_rot);
        check_count("nodes", nodes);
        check_port(port);
        must([&] { return kvc_nodal_init(rec(), refnode, static_cast<unsigned>(nodes), labels, code, accels); });
        connect(host, port, timeout);
        must([&] { return kvc_nodal_negotiate_request(rec()); });
        make_views();
    }

    unsigned nodes() const { return rec()->nodes; }
    std::string repr() const
    {
        const unsigned fl = flags();
        std::string s = "<korvo.Nodal nodes=" + std::to_string(nodes());
        s += std::string(" rot=") + rot_name(fl & KVC_ROT_MASK);
        if (fl & KVC_REF_NODE)
            s += " refnode";
        if (fl & KVC_LABELS)
            s += " labels";
        if (fl & KVC_ACCELS)
            s += " accels";
        return s + (closed() ? " closed>" : ">");
    }

    py::object x, theta, r, euler_123, xp, omega, xpp, omegap, k_labels;  /* kinematics, read-only */
    py::object f, m, d_labels;                                            /* loads, writable */

private:
    static const char *rot_name(unsigned code)
    {
        switch (code) {
        case KVC_ROT_MAT: return "mat";
        case KVC_ROT_THETA: return "theta";
        case KVC_ROT_EULER_123: return "euler123";
        default: return "none";
        }
    }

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

void check_port(int port)
{
    if (port < 0 || port > 65535)
        throw py::value_error("port must be from 1 to 65535, not " + std::to_string(port));
}

void bind_nodal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<Nodal> cls(mod, "Nodal", R"doc(A nodal coupling with the solver.

Nodal(host, port, nodes, *, refnode=False, labels=False, accels=False,
      rot="mat", ref_rot=None, timeout=-1, verbose=False, data_and_next=False)

Connects to the solver at host:port (retrying a refused connection every
0.1 s for timeout seconds: negative without limit, 0 once), lays out the
exchange of `nodes` nodes (with a reference node, labels, accelerations and
the node orientation rot: "mat", "theta", "euler123" or "none"; the
reference node's is ref_rot, by default the nodes' one) and negotiates it.  Raises CouplingError with the library's message when any of
this fails.  A context manager; close() releases the connection.

The arrays are numpy views on the library's own buffers, made once and the
same objects for the whole run: the kinematics x, theta, r, euler_123, xp,
omega, xpp, omegap and k_labels are read-only, the loads f, m and d_labels
writable.  Arrays the layout does not have are None.)doc");
    cls.def(py::init<const std::string &, int, long long, bool, bool, bool, const std::string &, const py::object &,
                     int, bool, bool>(),
            "host"_a, "port"_a, "nodes"_a, py::kw_only(), "refnode"_a = false, "labels"_a = false,
            "accels"_a = false, "rot"_a = "mat", "ref_rot"_a = py::none(), "timeout"_a = -1, "verbose"_a = false,
            "data_and_next"_a = false)
        .def_property_readonly("nodes", &Nodal::nodes)
        .def_readonly("x", &Nodal::x)
        .def_readonly("theta", &Nodal::theta)
        .def_readonly("r", &Nodal::r, "Orientation matrices, indexed [node, row, column].")
        .def_readonly("euler_123", &Nodal::euler_123)
        .def_readonly("xp", &Nodal::xp)
        .def_readonly("omega", &Nodal::omega)
        .def_readonly("xpp", &Nodal::xpp)
        .def_readonly("omegap", &Nodal::omegap)
        .def_readonly("k_labels", &Nodal::k_labels)
        .def_readonly("f", &Nodal::f)
        .def_readonly("m", &Nodal::m)
        .def_readonly("d_labels", &Nodal::d_labels);
    bind_coupling(cls);
}

} // namespace korvo_py
