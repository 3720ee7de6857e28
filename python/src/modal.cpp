/*
** modal.cpp: korvo.Modal, a modal coupling with numpy views on the modal
** coordinates, their rates and the generalised forces.
**
** The library keeps q, qP and p in one buffer (q, then qP, then p); the
** three views are its thirds.  Set-up goes as for the nodal coupling:
** layout, connection, negotiation, then the views, made once.
*/
#include "bindings.h"
#include "coupling.h"
#include "views.h"

#include <memory>
#include <string>

namespace korvo_py {

namespace {

class Modal : public CouplingBase {
public:
    Modal(const std::string &host, int port, long long modes, bool refnode, int timeout, bool verbose,
          bool data_and_next)
        : CouplingBase(verbose, data_and_next), held_(std::make_shared<Held<kvc_modal_t>>(kvc_modal_destroy))
    {
        check_count("modes", modes);
        check_port(port);
        kvc_modal_t *rec = &held_->rec;
        attach(&rec->kvc);
        must([&] { return kvc_modal_init(rec, refnode, static_cast<unsigned>(modes)); });
        connect(host, port, timeout);
        must([&] { return kvc_modal_negotiate_request(rec); });

        base_ = owner_capsule(held_);
        const size_t n = rec->modes;
        double *mm = rec->m;
        q = rows(base_, mm, n, 1, Access::read);
        qp = rows(base_, mm ? mm + n : nullptr, n, 1, Access::read);
        p = rows(base_, mm ? mm + 2 * n : nullptr, n, 1, Access::write);
        ref = refnode ? py::cast(RefNode(&rec->kvcr, base_)) : py::object(py::none());
    }

    bool get_motion()
    {
        return receive([this] { return kvc_modal_get_motion(&held_->rec); });
    }
    void put_forces(bool last)
    {
        send([this, last] { return kvc_modal_put_forces(&held_->rec, last ? 1 : 0); });
    }
    unsigned modes() const { return held_->rec.modes; }
    unsigned flags() const { return held_->rec.kvcr.flags; }
    std::string repr() const
    {
        std::string s = "<korvo.Modal modes=" + std::to_string(modes());
        if (flags() & KVC_REF_NODE)
            s += " refnode";
        return s + (closed() ? " closed>" : ">");
    }

    py::object q, qp;           /* coordinates and rates, read-only */
    py::object p;               /* generalised forces, writable */
    py::object ref;             /* RefNode or None */

private:
    std::shared_ptr<Held<kvc_modal_t>> held_;  /* the record, shared with the views */
    py::object base_;                          /* the views' owner capsule */
};

} // namespace

void bind_modal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<Modal>(mod, "Modal", R"doc(A modal coupling with the solver.

Modal(host, port, modes, *, refnode=False, timeout=-1, verbose=False,
      data_and_next=False)

Connects, lays out the exchange of `modes` modes (and a reference node,
whose orientation is then a matrix) and negotiates it, as Nodal does.
q and qp (the modal coordinates and their rates) are read-only numpy views
of shape (modes,), p (the generalised forces) a writable one.)doc")
        .def(py::init<const std::string &, int, long long, bool, int, bool, bool>(), "host"_a, "port"_a,
             "modes"_a, py::kw_only(), "refnode"_a = false, "timeout"_a = -1, "verbose"_a = false,
             "data_and_next"_a = false)
        .def("get_motion", &Modal::get_motion,
             "Waits for the solver's next command and its kinematics.  True when a command\n"
             "came (see command); False when the solver ended the run with ES_ABORT.")
        .def("put_forces", &Modal::put_forces, "last"_a = false,
             "Sends the generalised forces (last=True ends the time step, as for Nodal).")
        .def("close", &Modal::close, "Closes the connection; the views stay readable.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Modal &c, py::args) { c.close(); return false; })
        .def("__repr__", &Modal::repr)
        .def_property_readonly("command", &Modal::command, "The command last received or sent.")
        .def_property_readonly("closed", &Modal::closed)
        .def_property_readonly("modes", &Modal::modes)
        .def_property_readonly("flags", &Modal::flags, "The negotiated flag word.")
        .def_readonly("q", &Modal::q)
        .def_readonly("qp", &Modal::qp)
        .def_readonly("p", &Modal::p)
        .def_readonly("ref", &Modal::ref, "The reference node (RefNode), or None.");
}

} // namespace korvo_py
