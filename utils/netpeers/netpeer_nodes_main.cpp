/*
** netpeer_nodes_main.cpp: the nodal network peer program.
**
** The peer itself is the module netpeer_nodes_lib; this file only runs it,
** so that other drivers can reuse the module unchanged with a main of their
** own.  Refusals and set-up failures end the process inside test_init with
** status 1; every orderly end of the run comes back here with status 0.
*/
#include "kvstdio.h"
#include "netpeer_nodes_lib.h"

int main(int argc, char *argv[])
{
    if (kvstdio_guard() != 0)
        return 1;
    test_init(argc, argv);
    test_run();
    return 0;
}
