/*
** bindings.h: the pieces of the extension module korvo._korvo, each adding
** its classes to the module, and the argument checks they share.
*/
#ifndef KORVO_PY_BINDINGS_H
#define KORVO_PY_BINDINGS_H

#include <pybind11/pybind11.h>

namespace korvo_py {

void bind_refnode(pybind11::module_ &mod);
void bind_nodal(pybind11::module_ &mod);
void bind_modal(pybind11::module_ &mod);

/* The methods and attributes that Nodal and Modal share: C has
** get_motion, put_forces, close, repr, command, closed, flags and ref. */
template <class C> void bind_coupling(pybind11::class_<C> &cls)
{
    namespace py = pybind11;
    using namespace pybind11::literals;
    cls.def("get_motion", &C::get_motion,
            "Waits for the solver's next command and its kinematics.  True when a command\n"
            "came (see command); False when the solver ended the run with ES_ABORT.")
        .def("put_forces", &C::put_forces, "last"_a = false,
             "Sends the loads: ES_REGULAR_DATA, or with last=True the end of the time step\n"
             "(ES_GOTO_NEXT_STEP alone, or ES_REGULAR_DATA_AND_GOTO_NEXT_STEP with the loads\n"
             "when data_and_next is set).")
        .def("close", &C::close, "Closes the connection; the views stay readable.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](C &c, py::args) { c.close(); return false; })
        .def("__repr__", &C::repr)
        .def_property_readonly("command", &C::command, "The command last received or sent.")
        .def_property_readonly("closed", &C::closed)
        .def_property_readonly("flags", &C::flags, "The negotiated flag word.")
        .def_readonly("ref", &C::ref, "The reference node (RefNode), or None.");
}

/* ValueError unless n is a node or mode count (0 to 2^32 - 1); what names it. */
void check_count(const char *what, long long n);
/* ValueError unless port fits a TCP port number (0 is the library's to refuse). */
void check_port(int port);

} // namespace korvo_py

#endif
