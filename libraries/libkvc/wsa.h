/*
** wsa.h: the socket layer the kit's own sources are written against; not
** installed.
**
** The library, the peers and korvosim speak the Windows Sockets 2 dialect:
** SOCKET handles, WSAStartup/WSACleanup, WSAGetLastError with WSA error
** codes, closesocket, ioctlsocket(FIONBIO) and Sleep in milliseconds.  On
** Windows this header adds nothing to the real ws2_32 headers that kvc.h
** includes.  Elsewhere it gives the same operations the same meaning over
** POSIX sockets (wsa.cpp), so that the kit is written once:
**
**   - SOCKET is the record's kvc_socket_t, a 64-bit unsigned handle;
**     INVALID_SOCKET has all bits set.  A POSIX descriptor -1 converts to
**     INVALID_SOCKET by plain assignment.
**   - WSAGetLastError() maps the thread's errno to the matching WSA code
**     (ECONNREFUSED is 10061 and so on; EBADF, a handle that is no open
**     descriptor, is 10038 WSAENOTSOCK as Winsock has it for a handle that
**     is no socket); an errno without a WSA counterpart is returned
**     unchanged.
**   - A send never raises SIGPIPE: a send to a peer that has gone away is an
**     error return (-1) whose code is WSAECONNRESET.
**   - WSAStartup/WSACleanup keep a balanced, process-wide counter; WSACleanup
**     without a matching start fails with WSANOTINITIALISED.
**
** The familiar names are macros over functions with the kit's prefix
** (WSAStartup is kvc_wsa_startup, Sleep is kvc_wsa_sleep, ...), so that a
** program linking the library may have a Sleep or a closesocket of its own;
** the installed headers never include this one.  The socket helpers' error
** texts get their short names here too.
**
** Nothing here allocates or keeps state beyond the start-up counter.
*/
#ifndef KVC_WSA_H
#define KVC_WSA_H

#include "kvc.h"

#define sock_err_string kvc_sock_err_string
#define winsock_err_string kvc_winsock_err_string

#ifdef _WIN32

/* getaddrinfo() itself returns a WSA code on Windows. */
#define wsa_gai_error(rc) (rc)

#else /* POSIX */

#include <stdint.h>
#include <sys/types.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <netdb.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef kvc_socket_t SOCKET; /* socket handle, as on Win64 */
#define INVALID_SOCKET KVC_INVALID_SOCKET
#define SOCKET_ERROR (-1)

typedef struct kvc_wsadata {
    unsigned short wVersion;     /* version granted */
    unsigned short wHighVersion; /* highest version available */
    char szDescription[257];     /* name of this layer */
    char szSystemStatus[129];    /* always "Running" */
} WSADATA;

/* Windows Sockets error codes, as the Windows headers define them. */
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

/* Starts the layer (version must be 2.x); 0, or WSAVERNOTSUPPORTED, which
** WSAGetLastError() then also gives. */
int kvc_wsa_startup(unsigned short version, WSADATA *data);
/* Balances one WSAStartup; 0, or SOCKET_ERROR when none is outstanding. */
int kvc_wsa_cleanup(void);
/* The calling thread's last error as a WSA code. */
int kvc_wsa_get_last_error(void);
/* Closes a socket; 0 or SOCKET_ERROR. */
int kvc_wsa_closesocket(SOCKET s);
/* FIONBIO only: *argp nonzero makes the socket non-blocking. */
int kvc_wsa_ioctlsocket(SOCKET s, long cmd, unsigned long *argp);
/* Sleeps ms milliseconds, resuming after signals until the time is up. */
void kvc_wsa_sleep(unsigned long ms);
/* The WSA code for a nonzero getaddrinfo() result. */
int kvc_wsa_gai_error(int rc);
/* send() with Winsock's types and without SIGPIPE. */
int kvc_wsa_send(SOCKET s, const char *buf, int len, int flags);

#define WSAStartup kvc_wsa_startup
#define WSACleanup kvc_wsa_cleanup
#define WSAGetLastError kvc_wsa_get_last_error
#define closesocket kvc_wsa_closesocket
#define ioctlsocket kvc_wsa_ioctlsocket
#define Sleep kvc_wsa_sleep
#define wsa_gai_error kvc_wsa_gai_error
#define wsa_send kvc_wsa_send

#ifdef __cplusplus
} /* extern "C" */

/* The Winsock signature of send(); chosen by overload resolution whenever
** the first argument is a SOCKET, so library code reads as it would on
** Windows and a broken connection never raises SIGPIPE. */
static inline int send(SOCKET s, const char *buf, int len, int flags)
{
    return kvc_wsa_send(s, buf, len, flags);
}
#endif

#endif /* _WIN32 */

#endif /* KVC_WSA_H */
