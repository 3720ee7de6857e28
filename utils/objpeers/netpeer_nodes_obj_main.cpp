/*
** netpeer_nodes_obj_main.cpp: the object-variant nodal network peer
** program.
**
** The peer is the module netpeer_nodes_obj; this file only runs it, so
** that the by-reference driver can reuse the module with a main of its own.
** Refusals and set-up failures end the process inside test_init with status
** 1; every orderly end of the run comes back here with status 0.
*/
#include "kvstdio.h"
#include "netpeer_nodes_obj.h"

int main(int argc, char *argv[])
{
    if (kvstdio_guard() != 0)
        return 1;
    test_init(argc, argv);
    test_run();
    return 0;
}
