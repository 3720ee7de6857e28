/*
** netpeer_nodes_obj.h: the nodal network peer over the object interface.
**
** The same peer as netpeer_nodes, with the same command line, messages,
** step loop and files, but its coupling is one KVCNodal object and every
** exchange goes through the object's methods.  It offers the same entry
** points as the plain module (netpeer_common_entry.h), so that the same
** Fortran driver runs over either module.
**
** What is particular to this module:
** - test_init reads the options without traces, and lays out the coupling
**   object before it looks at the host and connects;
** - test_run deletes the coupling object, which closes the coupling;
** - tdata_ reports *REFNODE = 1 with a reference node, and *VERB = 1 when
**   the object is verbose;
** - trecv_ also sets *RC_P = 1 when the nodes carry no orientation (then
**   only what precedes the orientation is copied).
*/
#ifndef NETPEER_NODES_OBJ_H
#define NETPEER_NODES_OBJ_H

#include "netpeer_common_entry.h"

#endif /* NETPEER_NODES_OBJ_H */
