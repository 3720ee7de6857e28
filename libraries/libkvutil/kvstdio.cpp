/*
** kvstdio.cpp: the guard of the standard streams (see kvstdio.h).
**
** POSIX hands out the lowest free descriptor, so filling 0, 1 and 2 in
** that order with the null device gives each closed one exactly its own
** number.  The Windows C runtime keeps descriptors 0 to 2 reserved even
** when the process has no standard handle (and sockets are no descriptors
** at all), so nothing can land there; a stream without a handle only loses
** what is written to it, and is reopened on the null device so that every
** platform behaves the same.
*/
#include "kvstdio.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

int kvstdio_guard(void)
{
    int rc = 0;
#ifdef _WIN32
    std::FILE *const streams[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; fd++) {
        const intptr_t h = _get_osfhandle(fd);
        /* -2: the run-time's mark for a standard stream without a handle. */
        if (h == -1 || h == -2) {
            if (std::freopen("NUL", fd == 0 ? "r" : "w", streams[fd]) == nullptr)
                rc = -1;
        }
    }
#else
    const int saved = errno;
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0) {
            rc = -1;
            continue;
        }
        /* Lowest free descriptor: fd itself, unless something else holds
        ** the lower ones in an unusual way. */
        if (null != fd) {
            if (dup2(null, fd) != fd)
                rc = -1;
            close(null);
        }
    }
    errno = saved;
#endif
    return rc;
}
