/*
** own_headers.c: a C code whose own headers are named as the kit's input
** language and socket helpers name theirs (table.h, sock.h, input.h,
** parser.h), in a folder that the Makefile puts on the path after the
** kit's flags, as a flow solver's build may well do.  The kit's headers
** are <korvo/...> and the installed path holds nothing else, so these
** names stay the code's own.
**
**   own_headers
**
** Prints "own headers: table 7, sock 11, input 13, parser 17, kit: Connection refused"
** and exits 0.
*/
#include <stdio.h>

#include "input.h"
#include "parser.h"
#include "sock.h"
#include "table.h"

#include <korvo/kvc.h>
#include <korvo/sock.h>

int main(void)
{
    char msg[KVC_ERRMSG_SIZE];
    kvc_winsock_err_string(10061, msg);
    printf("own headers: table %d, sock %d, input %d, parser %d, kit: %s\n", OWN_TABLE, OWN_SOCK, OWN_INPUT, OWN_PARSER,
           msg);
    return 0;
}
