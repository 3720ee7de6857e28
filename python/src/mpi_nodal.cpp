/*
** mpi_nodal.cpp: korvo.mpi.Nodal, a partitioned nodal coupling with numpy
** views on this rank's own nodes.
**
** The arguments are checked on each rank and agreed on before the set-up
** (MpiCouplingBase::check_arguments): a bad one on any rank raises the same
** ValueError or TypeError on every rank.  The partitioned layer then
** checks what the ranks must agree on (the layout, the global indices) and
** refuses alike on every rank, with the same CouplingError.
*/
#include "bindings.h"
#include "mpi_bindings.h"
#include "mpi_coupling.h"
#include "views.h"
#include "kvc_words.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvo_py {

namespace {

using MpiNodalBase =
    MpiCouplingOf<kvc_mpi_nodal_t, kvc_mpi_nodal_get_motion, kvc_mpi_nodal_put_forces, kvc_mpi_nodal_destroy>;

/* The global indices: None (ranks in order, nodes in order) or a sequence of
** ints from 0 to 2^32 - 2, one per node of this rank. */
std::vector<uint32_t> indices_from(const py::object &global_index, bool &given)
{
    // The flag is needed beside the result because None and an empty sequence both give an empty
    // vector, yet only None leaves the count to nodes.
    given = !global_index.is_none();
    std::vector<uint32_t> out;
    if (!given)
        return out;
    const char *usage = "global_index must be None or a sequence of ints from 0 to 4294967294, one per node";
    py::array_t<long long, py::array::c_style | py::array::forcecast> a;
    try {
        // The forced cast accepts lists, tuples and arrays of other number types, and would turn
        // [1.5] into [1]; the test of the source's own type further down is what refuses that.
        // ensure gives a null array when the conversion fails, which the next test catches.
        a = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(global_index);
    } catch (const py::error_already_set &) {
        throw py::value_error(usage);
    }
    // A bare number such as 5 converts to an array of 0 dimensions and a nested list to one of 2,
    // so both end here.
    if (!a || a.ndim() != 1)
        throw py::value_error(usage);
    const py::array src = py::array::ensure(global_index);
    // The input is converted again without a wanted type, to see what it held before the cast:
    // signed and unsigned integers pass, floats and bools do not. An empty list becomes a float64
    // array in numpy, hence the exemption for size 0.
    if (src && !(src.dtype().kind() == 'i' || src.dtype().kind() == 'u') && src.size() > 0)
        throw py::value_error(usage);
    out.reserve(static_cast<size_t>(a.size()));
    for (py::ssize_t i = 0; i < a.size(); ++i) {
        const long long v = a.at(i);
        // Checked before the cast to uint32_t, which would wrap silently: 4294967296 would become
        // 0. An unsigned 64-bit value above the range of long long has already turned negative in
        // the array, so the lower bound refuses it.
        if (v < 0 || v > 4294967294LL)
            throw py::value_error(usage + std::string(", not ") + std::to_string(v));
        out.push_back(static_cast<uint32_t>(v));
    }
    return out;
}

// Holds one rank's part of the coupling. rec()->local describes this rank's nodes and is what the
// views look at, while rec()->whole describes the full layout and gives the request words. The
// constructor must finish set_up before it reads either.
class MpiNodal : public MpiNodalBase {
public:
    /* Every argument but comm is taken as an object and converted inside
    ** the argument check, so that one of a wrong type on one rank is the
    ** same error on every rank too. */
    MpiNodal(const py::object &comm, const py::object &root_arg, const py::object &host_arg, const py::object &port_arg,
             const py::object &global_index, const py::object &nodes_arg, const py::object &refnode_arg,
             const py::object &labels_arg, const py::object &accels_arg, const py::object &rot_arg,
             const py::object &ref_rot, const py::object &timeout_arg, const py::object &verbose_arg,
             const py::object &data_and_next_arg, const py::object &keepalive, const py::object &busy_wait_arg)
    {
        // check_arguments needs this communicator, so it is converted first and its failure stays
        // on this rank.
        const MPI_Comm c = communicator_from(comm);
        KeepAlive probes;
        unsigned code = 0;
        bool given = false;
        std::vector<uint32_t> index;
        long long count = 0, port = 0, nodes = 0;
        int root = 0;
        std::string host;
        bool refnode = false, labels = false, accels = false, verbose = false, data_and_next = true, busy_wait = false;
        double timeout = 0;
        // The lambda fills the locals above by reference, and its first failing conversion or
        // check skips the rest. Anything that can refuse an argument belongs in here, not after
        // it, or one rank would leave while the others go on into the collective set-up.
        check_arguments(c, [&] {
            root = argument<int>(root_arg, "root");
            host = argument<std::string>(host_arg, "host");
            port = argument<long long>(port_arg, "port");
            nodes = argument<long long>(nodes_arg, "nodes");
            refnode = argument<bool>(refnode_arg, "refnode");
            labels = argument<bool>(labels_arg, "labels");
            accels = argument<bool>(accels_arg, "accels");
            timeout = argument<double>(timeout_arg, "timeout");
            verbose = argument<bool>(verbose_arg, "verbose");
            data_and_next = argument<bool>(data_and_next_arg, "data_and_next");
            busy_wait = argument<bool>(busy_wait_arg, "busy_wait");
            probes = keepalive_from(keepalive);
            check_timeout(timeout);
            code = rot_word(argument<std::string>(rot_arg, "rot"), ref_rot);
            check_port(port);
            index = indices_from(global_index, given);
            // nodes may accompany global_index but must then agree with it: five indices with
            // nodes=5 pass, with nodes=4 they raise. A negative nodes, such as the default -1,
            // counts as not given.
            if (given && nodes >= 0 && static_cast<size_t>(nodes) != index.size())
                throw py::value_error("nodes is " + std::to_string(nodes) + " but global_index gives " +
                                      std::to_string(index.size()));
            // The indices decide the count when there are any to go by. With neither argument
            // given the count is -1, and the next test names the two ways to supply it before
            // check_count sees the number.
            count = given ? static_cast<long long>(index.size()) : nodes;
            if (count < 0)
                throw py::value_error("give global_index, or nodes (this rank's count) without it");
            check_count("nodes", count);
        });
        configure(probes, timeout, verbose, data_and_next, busy_wait);
        // Both lambdas use the constructor's locals by reference, so they are for use during this
        // call only. The second reads rec()->whole, which is laid out by the first, and therefore
        // cannot be replaced by a value computed here.
        set_up(
            [&] {
                return kvc_mpi_nodal_init(rec(), c, root, host.c_str(), static_cast<unsigned short>(port), refnode,
                                          static_cast<unsigned>(count), given ? index.data() : nullptr, labels, code,
                                          accels);
            },
            [&] { return kvc_request_words(rec()->whole.kvcr.flags, rec()->whole.nodes); }, host,
            static_cast<int>(port));
        // From here on the record is set up, so its local part can be viewed; base_ is made first
        // because nodal_views takes it as the views' base.
        base_ = owner_capsule(held_);
        const NodalViews v = nodal_views(&rec()->local, base_);
        x = v.x, theta = v.theta, r = v.r, euler_123 = v.euler_123, xp = v.xp, omega = v.omega;
        xpp = v.xpp, omegap = v.omegap, k_labels = v.k_labels;
        f = v.f, m = v.m, d_labels = v.d_labels, ref = v.ref;
        /* The rank's indices as the layer holds them, a read-only copy. */
        py::array_t<uint32_t> gi(static_cast<py::ssize_t>(rec()->local.nodes));
        // Copied from the record and not from the index argument, so that it is also filled when
        // global_index was None: with 3 nodes on rank 0 and 2 on rank 1, rank 1 shows 3 and 4.
        for (size_t i = 0; i < rec()->local.nodes; ++i)
            gi.mutable_at(static_cast<py::ssize_t>(i)) = rec()->global_index[i];
        // Must come after the loop, since mutable_at refuses to write to an array that is marked
        // read-only.
        gi.attr("setflags")(py::arg("write") = false);
        global_index_ = gi;
    }

    unsigned nodes() const { return rec()->local.nodes; }
    // Not the sum of the ranks' nodes when nodes are shared: ranks holding 0, 1, 2 and 2, 3 have 3
    // and 2 nodes, but the coupling has 4.
    unsigned global_nodes() const { return rec()->global_nodes; }
    std::string repr() const
    {
        // Shows this rank's count over the whole one, as in nodes=3/4.
        return "<korvo.mpi.Nodal " + repr_state() + " nodes=" + std::to_string(nodes()) + "/" +
               std::to_string(global_nodes()) + layout_words(flags()) + ">";
    }

    py::object x, theta, r, euler_123, xp, omega, xpp, omegap, k_labels; /* kinematics, read-only */
    py::object f, m, d_labels;                                           /* loads, writable */
    py::object global_index_;                                            /* uint32 (nodes,), read-only */
};

} // namespace

void bind_mpi_nodal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<MpiNodal> cls(mod, "Nodal", R"doc(A nodal coupling with the solver, partitioned over MPI ranks.

Nodal(comm, root, host, port, global_index=None, *, nodes=-1, refnode=False,
      labels=False, accels=False, rot="mat", ref_rot=None, timeout=60.0,
      verbose=False, data_and_next=True, keepalive=True, busy_wait=False)

Collective over comm, an mpi4py communicator: every rank makes the same
calls in the same order.  Each rank gives the global index of each of its
nodes (global_index, a sequence of ints; together the ranks' indices are
0 .. N-1, each at least once: a node on a partition boundary may be held
by several ranks, and its loads are then the sum of theirs), or, with
global_index None, its node count as nodes (ranks in order, nodes in
order).  The rank root connects to the solver at host:port (which count
there only) and negotiates the whole layout as Nodal does; every rank's
arrays are numpy views of its own nodes, in the order of its global_index.
refnode, labels, accels, rot and ref_rot must be the same on every rank.
keepalive is the root connection's (as in korvo.Nodal); busy_wait=True
keeps MPI's own wait for the root (lowest latency, a full core per
waiting rank) instead of the pausing one.

Every iteration, on every rank: get_motion(), then write the loads of
this rank's nodes into f, m (and d_labels) and its part of the reference
node's loads into ref.f, ref.m (the ranks' parts are summed), then
put_forces().  Failures raise the same CouplingError on every rank (the
message of the rank where it happened); a call out of order made by
every rank raises CallOrderError on every rank, and nothing is sent;
ranks that make different calls get CouplingError.  get_motion() returns
False on every rank when the solver ends the run.  A context manager;
close() closes the root's connection.)doc");
    // pybind11 would name the extension module the class is made in, korvo._mpi; this shows the
    // public package in its place.
    cls.attr("__module__") = "korvo.mpi";
    using O = const py::object &;
    // The defaults are Python objects too and pass through the same conversions as given values.
    // All sixteen parameters have one type, so only their order ties each name to its constructor
    // parameter.
    cls.def(py::init<O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O>(), "comm"_a, "root"_a, "host"_a, "port"_a,
            "global_index"_a = py::none(), py::kw_only(), "nodes"_a = -1, "refnode"_a = false, "labels"_a = false,
            "accels"_a = false, "rot"_a = "mat", "ref_rot"_a = py::none(), "timeout"_a = 60.0, "verbose"_a = false,
            "data_and_next"_a = true, "keepalive"_a = true, "busy_wait"_a = false)
        .def_property_readonly("nodes", &MpiNodal::nodes, "The number of this rank's nodes, an int.")
        .def_property_readonly("global_nodes", &MpiNodal::global_nodes,
                               "The number of nodes of the whole coupling, an int.")
        .def_readonly("global_index", &MpiNodal::global_index_,
                      "The global index of each of this rank's nodes, (nodes,) uint32; read-only.");
    // MpiNodal names no base class to pybind11, so members shared with other couplings are added
    // to it by these three calls. The serial Nodal goes through the first two as well, and both
    // classes declare the same array members.
    bind_nodal_arrays(cls);
    bind_coupling(cls);
    bind_mpi_coupling(cls);
}

} // namespace korvo_py
