/*
** pc_connect.h: the set-up both consumers share: a nodal coupling without
** reference node or labels with the solver on 127.0.0.1, every load
** transfer that ends a step carrying its loads (data_and_next).
*/
#ifndef PC_CONNECT_H
#define PC_CONNECT_H

#include <stdlib.h>
#include <string.h>

#include "kvc.h"

/* Lays out rec for nodes nodes with the orientation code rot, connects to
** port (text) and negotiates.  0, or -1 after the library's message with
** rec destroyed. */
static int pc_connect(kvc_nodal_t *rec, const char *port, unsigned nodes, unsigned rot)
{
    memset(rec, 0, sizeof *rec);
    rec->kvc.sock = KVC_INVALID_SOCKET;
    rec->kvc.timeout = 10;
    rec->kvc.data_and_next = 1;
    if (kvc_nodal_init(rec, 0, nodes, 0, rot, 0) == 0 &&
        kvc_inet_init(&rec->kvc, "127.0.0.1", (unsigned short)atoi(port)) == 0 &&
        kvc_nodal_negotiate_request(rec) == 0)
        return 0;
    kvc_nodal_destroy(rec);
    return -1;
}

#endif
