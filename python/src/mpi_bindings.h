/*
** mpi_bindings.h: the pieces of the extension module korvo._mpi (the
** partitioned couplings of korvo.mpi), each adding its class.
*/
#ifndef KORVO_PY_MPI_BINDINGS_H
#define KORVO_PY_MPI_BINDINGS_H

#include <pybind11/pybind11.h>

namespace korvo_py {

void bind_mpi_nodal(pybind11::module_ &mod);
void bind_mpi_modal(pybind11::module_ &mod);

/* The attributes a partitioned coupling C adds to the serial ones: rank,
** root and size of its communicator. */
template <class C>
void bind_mpi_coupling(pybind11::class_<C> &cls)
{
    cls.def_property_readonly("rank", &C::rank, "This rank in the coupling's communicator, an int.")
        .def_property_readonly("root", &C::root, "The rank that holds the connection to the solver, an int.")
        .def_property_readonly("size", &C::size, "The number of ranks in the communicator, an int.");
}

} // namespace korvo_py

#endif
