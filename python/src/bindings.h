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

/* ValueError unless n is a node or mode count (0 to 2^32 - 1); what names it. */
void check_count(const char *what, long long n);
/* ValueError unless port fits a TCP port number (0 is the library's to refuse). */
void check_port(int port);

} // namespace korvo_py

#endif
