/*
** mpi_modal.cpp: korvo.mpi.Modal, a partitioned modal coupling: every rank
** reads all modal coordinates and writes its share of the generalised
** forces, which the layer sums in rank order.
*/
#include "bindings.h"
#include "mpi_bindings.h"
#include "mpi_coupling.h"
#include "views.h"
#include "kvc_words.h"

#include <string>

namespace korvo_py {

namespace {

using MpiModalBase =
    MpiCouplingOf<kvc_mpi_modal_t, kvc_mpi_modal_get_motion, kvc_mpi_modal_put_forces, kvc_mpi_modal_destroy>;

// The constructor does the whole set-up in a fixed order: it converts and checks the arguments
// inside check_arguments, configures the base, sets up the layer's record, then makes the numpy
// views on that record's local part. Later calls use the same record and views; motion and forces
// go through the functions given to MpiCouplingOf.
class MpiModal : public MpiModalBase {
public:
    /* The arguments taken as in korvo.mpi.Nodal. */
    MpiModal(const py::object &comm, const py::object &root_arg, const py::object &host_arg, const py::object &port_arg,
             const py::object &modes_arg, const py::object &refnode_arg, const py::object &timeout_arg,
             const py::object &verbose_arg, const py::object &data_and_next_arg, const py::object &keepalive,
             const py::object &busy_wait_arg)
    {
        // Taken outside check_arguments, which itself needs the communicator, so a bad comm is an
        // error of the rank that gave it and not one agreed on by all ranks.
        const MPI_Comm c = communicator_from(comm);
        KeepAlive probes;
        // Wide signed types hold the caller's numbers until they are checked. A port of 70000 must
        // be refused as it stands, since the later cast to unsigned short would turn it into 4464.
        long long port = 0, modes = 0;
        int root = 0;
        std::string host;
        bool refnode = false, verbose = false, data_and_next = true, busy_wait = false;
        double timeout = 0;
        check_arguments(c, [&] {
            root = argument<int>(root_arg, "root");
            host = argument<std::string>(host_arg, "host");
            port = argument<long long>(port_arg, "port");
            modes = argument<long long>(modes_arg, "modes");
            refnode = argument<bool>(refnode_arg, "refnode");
            timeout = argument<double>(timeout_arg, "timeout");
            verbose = argument<bool>(verbose_arg, "verbose");
            data_and_next = argument<bool>(data_and_next_arg, "data_and_next");
            busy_wait = argument<bool>(busy_wait_arg, "busy_wait");
            probes = keepalive_from(keepalive);
            check_timeout(timeout);
            check_count("modes", modes);
            check_port(port);
        });
        configure(probes, timeout, verbose, data_and_next, busy_wait);
        // The request words are passed as a lambda because they read rec()->whole, which has its
        // layout only once kvc_mpi_modal_init has run. As a plain argument they would be computed
        // before that.
        set_up(
            [&] {
                return kvc_mpi_modal_init(rec(), c, root, host.c_str(), static_cast<unsigned short>(port), refnode,
                                          static_cast<unsigned>(modes));
            },
            [&] { return kvc_request_words(rec()->whole.kvcr.flags, rec()->whole.modes); }, host,
            static_cast<int>(port));
        // The capsule has to exist before the views, because modal_views takes it as their base;
        // the views also need the layout that set_up leaves in rec()->local.
        base_ = owner_capsule(held_);
        const ModalViews v = modal_views(&rec()->local, base_);
        q = v.q, qp = v.qp, p = v.p, ref = v.ref;
    }

    unsigned modes() const { return rec()->local.modes; }
    std::string repr() const
    {
        std::string s = "<korvo.mpi.Modal " + repr_state() + " modes=" + std::to_string(modes());
        // The constructor takes no rot argument, so the orientation shown is the fixed word mat: 6
        // modes with a reference node end in " modes=6 refnode(mat)>".
        if (flags() & KVC_REF_NODE)
            s += " refnode(mat)";
        return s + ">";
    }

    py::object q, qp; /* coordinates and rates, read-only */
    py::object p;     /* this rank's share of the generalised forces, writable */
};

} // namespace

void bind_mpi_modal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<MpiModal> cls(mod, "Modal", R"doc(A modal coupling with the solver, partitioned over MPI ranks.

Modal(comm, root, host, port, modes, *, refnode=False, timeout=60.0,
      verbose=False, data_and_next=True, keepalive=True, busy_wait=False)

Collective over comm, as korvo.mpi.Nodal, with the same meaning of every
keyword; modes and refnode the same on every rank.  Every rank reads q and
qp of all modes and writes its share of each generalised force into p
(and of the reference node's loads into ref.f, ref.m); the layer sends
the sums of the ranks' shares, formed in rank order.)doc");
    cls.attr("__module__") = "korvo.mpi";
    using O = const py::object &;
    // Eleven identical types stand for the constructor's eleven parameters, so the compiler cannot
    // notice two names in the wrong order: the names here must follow the constructor's order
    // exactly.
    cls.def(py::init<O, O, O, O, O, O, O, O, O, O, O>(), "comm"_a, "root"_a, "host"_a, "port"_a, "modes"_a,
            py::kw_only(), "refnode"_a = false, "timeout"_a = 60.0, "verbose"_a = false, "data_and_next"_a = true,
            "keepalive"_a = true, "busy_wait"_a = false)
        .def_property_readonly("modes", &MpiModal::modes, "The number of modes, an int.")
        .def_readonly("q", &MpiModal::q, "Modal coordinates, (modes,) float64; read-only.")
        .def_readonly("qp", &MpiModal::qp, "Their rates, (modes,) float64, per time; read-only.")
        .def_readonly("p", &MpiModal::p, "This rank's share of the generalised forces, (modes,) float64; writable.");
    bind_coupling(cls);
    bind_mpi_coupling(cls);
}

} // namespace korvo_py
