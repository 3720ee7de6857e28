/*
** netpeer_nodes_lib.h: the nodal network peer as a module.
**
** netpeer_nodes plays the external code of a nodal co-simulation with the
** Korvo solver over TCP.  The module holds the one coupling of the process
** and everything the command line configures; a program's main calls
** test_init and then either test_run (the peer's own step loop) or a driver
** of its own that works the coupling one call at a time through the
** by-reference entry points tdata_, tforce_, tsend_ and trecv_ (all in
** netpeer_common_entry.h).
**
** What is particular to this module:
** - test_init traces every option on standard output as it reads it, and
**   connects before it lays out the coupling;
** - tdata_ reports *REFNODE = 4 (the flag word's reference-node bit) with a
**   reference node;
** - trecv_ copies orientations only when the nodes carry one, and then
**   still reports success.
*/
#ifndef NETPEER_NODES_LIB_H
#define NETPEER_NODES_LIB_H

#include "netpeer_common_entry.h"

#endif /* NETPEER_NODES_LIB_H */
