/*
** mpi_module.cpp: the extension module korvo._mpi, which korvo.mpi
** re-exports: the partitioned couplings over an mpi4py communicator.  It
** shares the serial extension's errors, reference node and commands, so it
** imports korvo._korvo first.
*/
#include "bindings.h"
#include "coupling.h"
#include "mpi_bindings.h"

#include <exception>

PYBIND11_MODULE(_mpi, mod)
{
    using namespace korvo_py;
    namespace py = pybind11;
    mod.doc() = "The partitioned couplings of the Korvo coupling kit (see the package korvo.mpi).";
    py::module_ serial = py::module_::import("korvo._korvo");
    set_command_members(serial.attr("Command").attr("_value2member_map_"));
    /* The serial extension's exceptions, raised from here as its own. */
    static PyObject *coupling_error = serial.attr("CouplingError").ptr();
    static PyObject *order_error = serial.attr("CallOrderError").ptr();
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const CouplingFailure &e) {
            py::object exc = py::reinterpret_steal<py::object>(PyObject_CallFunction(coupling_error, "s", e.what()));
            if (!exc)
                return;
            exc.attr("code") = e.code() != 0 ? py::object(py::int_(e.code())) : py::object(py::none());
            PyErr_SetObject(coupling_error, exc.ptr());
        } catch (const CallOrderFailure &e) {
            PyErr_SetString(order_error, e.what());
        }
    });
    bind_mpi_nodal(mod);
    bind_mpi_modal(mod);
}
