/*
** own_headers_compat.c: a C code written #include "kvc.h", built with
** korvokit-compat, with headers of its own named as the kit's generic ones
** (sock.h, table.h) on the path after the kit's flags.  The compat folder
** holds the kit's prefixed names only, so "kvc.h" is the kit's and
** "sock.h" and "table.h" stay the code's own.
**
**   own_headers_compat
**
** Prints "own headers (compat): sock 11, table 7, need at least 1 mode or
** reference node data" (the text a refused set-up leaves for
** kvc_last_error) and exits 0.
*/
#include <stdio.h>
#include <string.h>

#include "kvc.h"
#include "sock.h"
#include "table.h"

/* Takes the library's lines: the refusal's is not this test's output. */
static void quiet(void *ctx, int stream, const char *text)
{
    (void)ctx;
    (void)stream;
    (void)text;
}

int main(void)
{
    kvc_modal_t rec;
    memset(&rec, 0, sizeof rec);
    rec.kvc.sock = KVC_INVALID_SOCKET;
    kvc_set_sink(quiet, NULL);
    if (kvc_modal_init(&rec, 0, 0) != -1)
        return 1;
    printf("own headers (compat): sock %d, table %d, %s\n", OWN_SOCK, OWN_TABLE, kvc_last_error());
    kvc_modal_destroy(&rec);
    return 0;
}
