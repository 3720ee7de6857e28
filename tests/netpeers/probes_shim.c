/*
** probes_shim.c: the test suite's way to shorten the keep-alive probes of a
** peer program it starts, without any hook in the shipped programs.
**
** Preloaded into the peer (LD_PRELOAD), it stands in front of the C
** library's setsockopt and replaces the value of each TCP_KEEPIDLE,
** TCP_KEEPINTVL and TCP_KEEPCNT setting by the one KORVO_TEST_PROBES gives
** ("idle,interval,count", three positive integers); every other call, and
** every call when the variable is absent or malformed, passes unchanged.
** The variable is this test library's, read only here: no program or
** library of the kit reads it.
*/
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

typedef int (*setsockopt_fn)(int, int, int, const void *, socklen_t);

int setsockopt(int fd, int level, int name, const void *value, socklen_t len)
{
    static setsockopt_fn next;
    if (next == NULL)
        *(void **)&next = dlsym(RTLD_NEXT, "setsockopt");
    int probes[3];
    char tail;
    const char *probes_text = getenv("KORVO_TEST_PROBES");
    if (level == IPPROTO_TCP && len == sizeof(int) && probes_text != NULL &&
        sscanf(probes_text, "%d,%d,%d%c", &probes[0], &probes[1], &probes[2], &tail) == 3 && probes[0] > 0 &&
        probes[1] > 0 && probes[2] > 0) {
        if (name == TCP_KEEPIDLE)
            return next(fd, level, name, &probes[0], len);
        if (name == TCP_KEEPINTVL)
            return next(fd, level, name, &probes[1], len);
        if (name == TCP_KEEPCNT)
            return next(fd, level, name, &probes[2], len);
    }
    return next(fd, level, name, value, len);
}
