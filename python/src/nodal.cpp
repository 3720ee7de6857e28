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
#include "kvc_words.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace korvo_py {

namespace {

using NodalBase = CouplingOf<kvc_nodal_t, kvc_nodal_get_motion, kvc_nodal_put_forces, kvc_nodal_destroy>;

// The single-process coupling: one record serves as the layout, the buffers and the connection's
// state. The constructor either completes every step or throws, so Python never gets an object
// whose views are unset.
class Nodal : public NodalBase {
public:
    // The parameters have plain C++ types, so pybind11 rejects a wrong type before this body runs;
    // no other rank has to hear of it. keepalive is converted in the base's initialiser, so a bad
    // one is reported before a bad rot, nodes or port.
    Nodal(const std::string &host, long long port, long long nodes, bool refnode, bool labels, bool accels,
          const std::string &rot, const py::object &ref_rot, double timeout, bool verbose, bool data_and_next,
          const py::object &keepalive)
        : NodalBase(verbose, data_and_next, keepalive_from(keepalive))
    {
        // These three checks come before the library is called. nodes and port are long long so
        // that a negative or too large number arrives unchanged: -1 cast to unsigned would read as
        // 4294967295 nodes.
        const unsigned code = rot_word(rot, ref_rot);
        check_count("nodes", nodes);
        check_port(port);
        must([&] { return kvc_nodal_init(rec(), refnode, static_cast<unsigned>(nodes), labels, code, accels); });
        connect(host, static_cast<int>(port), timeout);
        // The request words can be passed as a plain value here, because kvc_nodal_init has
        // already filled the flags and node count that they are computed from.
        negotiate([&] { return kvc_nodal_negotiate_request(rec()); }, kvc_request_words(flags(), rec()->nodes));
        // Last, so that a failed connection or negotiation leaves no array behind that looks at
        // the record.
        make_views();
    }

    unsigned nodes() const { return rec()->nodes; }
    std::string repr() const
    {
        return "<korvo.Nodal " + repr_state() + " nodes=" + std::to_string(nodes()) + layout_words(flags()) + ">";
    }

    // Empty handles until make_views assigns them; the constructor calls it once, which is why
    // Python gets the same array objects on every access.
    py::object x, theta, r, euler_123, xp, omega, xpp, omegap, k_labels; /* kinematics, read-only */
    py::object f, m, d_labels;                                           /* loads, writable */

private:
    void make_views()
    {
        // Made before the views, which take it as their base: numpy holds a reference to an
        // array's base, so the capsule lasts as long as any array kept by the caller, even after
        // the coupling object is gone.
        base_ = owner_capsule(held_);
        const NodalViews v = nodal_views(rec(), base_);
        x = v.x, theta = v.theta, r = v.r, euler_123 = v.euler_123, xp = v.xp, omega = v.omega;
        xpp = v.xpp, omegap = v.omegap, k_labels = v.k_labels;
        f = v.f, m = v.m, d_labels = v.d_labels, ref = v.ref;
    }
};

} // namespace

void bind_nodal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<Nodal> cls(mod, "Nodal", R"doc(A nodal coupling with the solver.

Nodal(host, port, nodes, *, refnode=False, labels=False, accels=False,
      rot="mat", ref_rot=None, timeout=60.0, verbose=False, data_and_next=True,
      keepalive=True)

Lays out the exchange of `nodes` nodes (with a reference node, labels,
accelerations and the node orientation rot: "mat", "theta", "euler123" or
"none"; the reference node's is ref_rot, by default the nodes' one),
connects to the solver at host:port (port 1 to 65535; a refused connection
is retried every 0.1 s for timeout seconds, a float, by default 60:
negative without limit, 0 a single attempt) and negotiates the layout.  keepalive=True turns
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
    // Replaces the name of the extension module, which pybind11 sets by default, so that the class
    // shows as korvo.Nodal.
    cls.attr("__module__") = "korvo";
    // The type list and the names must both follow the constructor's order. refnode, labels and
    // accels are all bool, so exchanging two of them would still compile and would silently change
    // the layout asked for.
    cls.def(py::init<const std::string &, long long, long long, bool, bool, bool, const std::string &,
                     const py::object &, double, bool, bool, const py::object &>(),
            "host"_a, "port"_a, "nodes"_a, py::kw_only(), "refnode"_a = false, "labels"_a = false, "accels"_a = false,
            "rot"_a = "mat", "ref_rot"_a = py::none(), "timeout"_a = 60.0, "verbose"_a = false,
            "data_and_next"_a = true, "keepalive"_a = true)
        .def_property_readonly("nodes", &Nodal::nodes, "The number of nodes, an int.");
    // Adds the array attributes, then the members common to all couplings; both are templates over
    // the class, since no C++ base is registered with pybind11 here.
    bind_nodal_arrays(cls);
    bind_coupling(cls);
}

} // namespace korvo_py
