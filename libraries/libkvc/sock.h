/*
** sock.h: socket helpers of the coupling client library.
**
** Making an IPv4 socket for a host name and port (optionally bound), the C
** runtime's text for an error number, and a fixed English text for each
** Windows Sockets error code.
**
** Error model: the socket-making operations print nothing on failure.  They
** return 0 on success and a negative code otherwise:
**    -1  the socket could not be created
**    -2  the bind failed (the socket stays open in the caller's handle)
**    -3  the host name could not be resolved
**    -4  the port number does not fit its text buffer
** and, where the caller gives a place for it, store the socket layer's error
** code there.  Their entry and exit trace lines go to standard output on
** every successful call, whatever the library's verbose option says.
** The module keeps no state; any thread may call it on its own arguments.
**
** Like kvc.h, this header declares nothing outside the kit's prefixes: the
** two error texts are kvc_sock_err_string and kvc_winsock_err_string (the
** kit's own sources also know them as sock_err_string and
** winsock_err_string), and the address records are the platform's, which a
** caller of the socket-making operations includes itself (<netinet/in.h>,
** or <winsock2.h> on Windows).
*/
#ifndef KVC_SOCK_H
#define KVC_SOCK_H

#include "kvc.h"

#ifndef _WIN32
struct sockaddr_in; /* the platform's IPv4 address */
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer the library's callers hand to kvc_winsock_err_string(). */
#define KVC_ERRMSG_SIZE 100

/*
** Fills name->sin_addr from hostname (absent: the "any" address, without
** resolving), using socket_type as the resolution hint.  Family and port of
** *name are left to the caller.  Returns 0; -4 when the port text does not
** fit; -3 when hostname cannot be resolved, with the socket layer's code in
** *perrno when perrno is given.
*/
int korvo_host2inet_addr(struct sockaddr_in *name, const char *hostname, unsigned short port, int socket_type,
                         int *perrno);

/*
** Resolves hostname:port into *name (absent name: a local scratch record),
** creates an IPv4 socket of socket_type into *sock with TCP_NODELAY set and,
** when dobind is nonzero, binds it to the address.  Returns 0, -1, -2, -3 or
** -4 as above.  *sock is written only once the socket exists; after -2 it
** stays open for the caller to close.
*/
int korvo_make_inet_socket_type(kvc_socket_t *sock, struct sockaddr_in *name, const char *hostname, unsigned short port,
                                int socket_type, int dobind, int *perrno);

/* korvo_make_inet_socket_type() for a stream socket. */
int korvo_make_inet_socket(kvc_socket_t *sock, struct sockaddr_in *name, const char *hostname, unsigned short port,
                           int dobind, int *perrno);

/* The C runtime's text for error number err (as strerror gives it). */
const char *kvc_sock_err_string(int err);

/*
** Writes the English text for the Windows Sockets code err, terminated, at
** the start of msg; a code outside the table gives "Unknown error <code>".
** msg must hold KVC_ERRMSG_SIZE bytes.
*/
void kvc_winsock_err_string(int err, char *msg);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif /* KVC_SOCK_H */
