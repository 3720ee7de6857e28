/*
** sock.cpp: socket helpers of the coupling client library.
**
** korvo_make_inet_socket_type() resolves a host name to an IPv4 address,
** makes the socket with Nagle's algorithm off (a one-byte command must not
** wait for company) and binds it when asked.  The two error-text functions
** serve the library's messages: sock_err_string() is the C runtime's text,
** winsock_err_string() a fixed English text per Windows Sockets code, the
** same on every platform so that messages read alike everywhere.
*/
#include "sock.h"
#include "kvc_print.h"
#include "wsa.h"

#include <cstdio>
#include <cstring>

extern "C" int korvo_host2inet_addr(struct sockaddr_in *name, const char *hostname, unsigned short port,
                                    int socket_type, int *perrno)
{
    kvc_out("In korvo_host2inet_addr\n");
    if (hostname == nullptr) {
        name->sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
        char portbuf[7];
        int n = std::snprintf(portbuf, sizeof portbuf, "%u", static_cast<unsigned>(port));
        if (n < 0 || n > 5)
            return -4;

        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = socket_type;
        struct addrinfo *res = nullptr;
        int rc = getaddrinfo(hostname, portbuf, &hints, &res);
        if (rc != 0 || res == nullptr) {
            if (perrno)
                *perrno = rc != 0 ? wsa_gai_error(rc) : WSANO_DATA;
            if (res)
                freeaddrinfo(res);
            return -3;
        }
        const struct sockaddr_in *a = reinterpret_cast<const struct sockaddr_in *>(res->ai_addr);
        name->sin_addr = a->sin_addr;
        freeaddrinfo(res);
    }
    kvc_out("Leaving korvo_host2inet_addr\n");
    return 0;
}

extern "C" int korvo_make_inet_socket_type(SOCKET *sock, struct sockaddr_in *name, const char *hostname,
                                           unsigned short port, int socket_type, int dobind, int *perrno)
{
    kvc_out("In korvo_make_inet_socket_type\n");
    struct sockaddr_in local;
    if (name == nullptr) {
        std::memset(&local, 0, sizeof local);
        name = &local;
    }
    if (perrno)
        *perrno = 0;
    name->sin_family = AF_INET;
    name->sin_port = htons(port);

    int rc = korvo_host2inet_addr(name, hostname, port, socket_type, perrno);
    if (rc != 0)
        return rc;

    *sock = socket(AF_INET, socket_type, 0);
    if (*sock == INVALID_SOCKET) {
        if (perrno)
            *perrno = WSAGetLastError();
        return -1;
    }

    int one = 1;
    (void)setsockopt(*sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);

    if (dobind && bind(*sock, reinterpret_cast<struct sockaddr *>(name), sizeof *name) != 0) {
        if (perrno)
            *perrno = WSAGetLastError();
        return -2;
    }
    kvc_out("Leaving korvo_make_inet_socket_type\n");
    return 0;
}

extern "C" int korvo_make_inet_socket(SOCKET *sock, struct sockaddr_in *name, const char *hostname, unsigned short port,
                                      int dobind, int *perrno)
{
    return korvo_make_inet_socket_type(sock, name, hostname, port, SOCK_STREAM, dobind, perrno);
}

extern "C" const char *kvc_sock_err_string(int err)
{
    // Takes C runtime error numbers, not Windows Sockets codes. The text belongs to the runtime
    // and a later strerror call may overwrite it, so it must be used or copied at once and not
    // freed.
    return std::strerror(err);
}

namespace {

struct WsaText {
    int code;         /* Windows Sockets error code */
    const char *text; /* its English text, at most 35 characters */
};

// Searched from the top with the first match winning, so each code should appear once; the order
// is otherwise free.
const WsaText wsa_texts[] = {
    {0, "No error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open sockets"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net connection reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network system is unavailable"},
    {10092, "Winsock version out of range"},
    {10093, "WSAStartup not yet called"},
    {10101, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11004, "No host data of that type was found"},
};

} // namespace

// msg must have room for KVC_ERRMSG_SIZE bytes, the bound both writes use. Code 10061 gives
// "Connection refused"; a code outside the table, such as 12345, gives "Unknown error 12345".
extern "C" void kvc_winsock_err_string(int err, char *msg)
{
    for (const WsaText &t : wsa_texts)
        if (t.code == err) {
            std::snprintf(msg, KVC_ERRMSG_SIZE, "%s", t.text);
            return;
        }
    /* Callers print the buffer whatever the code was, so it must always
    ** hold a terminated text. */
    std::snprintf(msg, KVC_ERRMSG_SIZE, "Unknown error %d", err);
}
