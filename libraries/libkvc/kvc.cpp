/*
** kvc.cpp: connection and command exchange of the coupling client library.
**
** Opening the TCP connection to the solver, with a retry loop for a solver
** that is not listening yet; receiving and sending the one-byte commands;
** the command names used by every trace; closing.  The socket stays
** blocking for its whole life and has no receive or send time-out: a
** receive waits until the solver sends or closes the connection.
**
** Set-up marks in the record what it did (the socket layer's start-up, the
** socket it made) and closing undoes exactly that: a record given up after
** a failed or partial set-up, or one that never got that far, must neither
** end another coupling's start-up nor close a handle the library did not
** open.
*/
#include "kvc.h"
#include "kvc_int.h"
#include "sock.h"

#include <cstdio>
#include <cstring>

extern "C" int kvc_inet_init(kvc_t *kvc, const char *host, unsigned short port)
{
    kvc_out("Initialising Winsock...\n");
    WSADATA wsa;
    if (WSAStartup(0x0202, &wsa) != 0) {
        const int err = WSAGetLastError();
        kvc_out_failure(err, "Failed. Error Code : %d", err);
        return -1;
    }
    kvc->sock_flags |= KVC_SF_WSA_STARTED;
    kvc_out("Winsock initialised\n");

    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    if (host == nullptr) {
        kvc_err("host must be defined\n");
        return -1;
    }
    if (port == 0) {
        kvc_err("port must be defined\n");
        return -1;
    }
    /* Only a result of 0 means a socket was made (there is no bind here);
    ** after a failed creation the handle is INVALID_SOCKET, and after a
    ** resolution failure it is not written at all. */
    int err = 0;
    int rc = korvo_make_inet_socket(&kvc->sock, &addr, host, port, 0, &err);
    if (rc == 0)
        kvc->sock_flags |= KVC_SF_OWN_SOCKET;
    if (rc != 0) {
        kvc_err_code(err, "unable to create socket\n");
        return -1;
    }
    return kvc_init(kvc, reinterpret_cast<const struct sockaddr *>(&addr), sizeof addr);
}

extern "C" int kvc_init(kvc_t *kvc, const struct sockaddr *addr, int addrlen)
{
    /* Counted in 64 bits: 32 would wrap after 4294 seconds.  A negative
    ** timeout means no limit and never counts down. */
    long long remaining = static_cast<long long>(kvc->timeout) * 1000000LL;

    if (kvc->sock == INVALID_SOCKET) {
        kvc_err("unable to create socket\n");
        return -1;
    }
    /* The connect may wait for the solver a long time: whoever watches the
    ** output (a file, a pipe) sees the lines printed so far meanwhile. */
    std::fflush(stdout);
    for (;;) {
        if (connect(kvc->sock, addr, addrlen) == 0) {
            if (kvc->verbose)
                kvc_out("Socket connect succeeded\n");
            kvc->sock_flags |= KVC_SF_VALID; /* the set-up bits stay for destroy */
            return 0;
        }
        int err = WSAGetLastError();
        if (remaining == 0 || err != WSAECONNREFUSED) {
            char msg[KVC_ERRMSG_SIZE];
            winsock_err_string(err, msg);
            kvc_err_code(err, "unable to connect to peer (%ld: %s)\n", static_cast<long>(err), msg);
            return -1;
        }
#ifdef _WIN32
        /* Windows lets a refused socket connect again, but Wine does not (the
        ** next attempt fails with WSAECONNABORTED), so each retry gets a fresh
        ** socket of the same kind; should none be had, the old one is tried.
        ** A socket the caller handed in stays the caller's to close. */
        SOCKET fresh = socket(addr->sa_family, SOCK_STREAM, 0);
        if (fresh != INVALID_SOCKET) {
            int one = 1;
            (void)setsockopt(fresh, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
            if (kvc->sock_flags & KVC_SF_OWN_SOCKET)
                closesocket(kvc->sock);
            kvc->sock = fresh;
            kvc->sock_flags |= KVC_SF_OWN_SOCKET;
        }
#endif
        Sleep(100);
        if (kvc->timeout > 0)
            remaining -= 100000;
    }
}

extern "C" int kvc_check_cmd(kvc_t *kvc)
{
    switch (kvc->cmd) {
    case ES_REGULAR_DATA:
    case ES_GOTO_NEXT_STEP:
    case ES_ABORT:
    case ES_REGULAR_DATA_AND_GOTO_NEXT_STEP:
    case ES_NEGOTIATION:
    case ES_OK:
        return 0;
    default:
        kvc_err("unknown cmd (%lu) from peer\n", static_cast<unsigned long>(kvc->cmd));
        return -1;
    }
}

void kvc_set_blocking(kvc_t *kvc, const char *what)
{
    unsigned long mode = 0;
    if (ioctlsocket(kvc->sock, FIONBIO, &mode) != 0) {
        int err = WSAGetLastError();
        char msg[KVC_ERRMSG_SIZE];
        winsock_err_string(err, msg);
        kvc_note("ioctlsocket set %s failed with error: %ld, msg: %s\n", what, static_cast<long>(err), msg);
    }
}

extern "C" int kvc_get_cmd(kvc_t *kvc)
{
    /* Every wait for the solver begins here (the negotiation's answer, each
    ** iteration's command). */
    std::fflush(stdout);
    kvc_set_blocking(kvc, "to blocking");
    uint8_t byte = 0;
    int rc;
    do {
        rc = recv(kvc->sock, reinterpret_cast<char *>(&byte), 1, kvc->recv_flags);
    } while (rc < 0 && WSAGetLastError() == WSAEINTR);
    if (rc < 0) {
        int err = WSAGetLastError();
        char msg[KVC_ERRMSG_SIZE];
        winsock_err_string(err, msg);
        kvc_err_code(err, "recv(cmd=%lu) failed, rc: %d, sizeof(kvc->cmd): %d, errno: %d, err msg: %s\n",
                     static_cast<unsigned long>(kvc->cmd), rc, static_cast<int>(sizeof kvc->cmd), err, msg);
        return -1;
    }
    kvc_set_blocking(kvc, "back to blocking");
    if (rc != 1) {
        kvc_err("recv(cmd=%lu) failed, expected %d bytes, received %d bytes\n", static_cast<unsigned long>(kvc->cmd), 1,
                rc);
        return -1;
    }
    kvc->cmd = byte;
    return kvc_check_cmd(kvc);
}

int kvc_motion_cmd(kvc_t *kvc)
{
    if (kvc_get_cmd(kvc) != 0)
        return -1;
    if (kvc->verbose)
        kvc_out("cmd from peer: %lu (%s)\n", static_cast<unsigned long>(kvc->cmd), kvc_cmd2str(kvc->cmd));
    if (kvc->cmd == ES_ABORT) {
        kvc_out_failure(0, "got ABORT from peer\n");
        return -1;
    }
    return kvc->cmd == ES_GOTO_NEXT_STEP ? 0 : 1;
}

extern "C" int kvc_put_cmd(kvc_t *kvc)
{
    if (kvc_check_cmd(kvc) != 0)
        return -1;
    if (kvc->verbose)
        kvc_out("cmd to peer: %lu (%s)\n", static_cast<unsigned long>(kvc->cmd), kvc_cmd2str(kvc->cmd));
    int rc;
    do {
        rc = send(kvc->sock, reinterpret_cast<const char *>(&kvc->cmd), 1, kvc->send_flags);
    } while (rc < 0 && WSAGetLastError() == WSAEINTR);
    if (rc < 0) {
        const int err = WSAGetLastError();
        kvc_err_code(err, "send(cmd=%lu) failed (%ld), error was %s\n", static_cast<unsigned long>(kvc->cmd),
                     static_cast<long>(rc), sock_err_string(err));
        return -1;
    }
    if (rc != 1) {
        kvc_err("send(cmd=%lu) failed, expected (%ld) bytes, received %ld\n", static_cast<unsigned long>(kvc->cmd), 1L,
                static_cast<long>(rc));
        return -1;
    }
    return 0;
}

extern "C" const char *kvc_cmd2str(uint8_t cmd)
{
    switch (cmd) {
    case ES_REGULAR_DATA:
        return "REGULAR_DATA";
    case ES_GOTO_NEXT_STEP:
        return "GOTO_NEXT_STEP";
    case ES_ABORT:
        return "ABORT";
    case ES_REGULAR_DATA_AND_GOTO_NEXT_STEP:
        return "REGULAR_DATA_AND_GOTO_NEXT_STEP";
    case ES_NEGOTIATION:
        return "NEGOTIATION";
    case ES_OK:
        return "OK";
    default:
        return "UNKNOWN";
    }
}

extern "C" int kvc_destroy(kvc_t *kvc)
{
    if ((kvc->sock_flags & KVC_SF_OWN_SOCKET) && kvc->sock != INVALID_SOCKET)
        closesocket(kvc->sock);
    /* On Windows the last clean-up of the process closes every socket in
    ** it: one the record did not start must not be balanced here. */
    if (kvc->sock_flags & KVC_SF_WSA_STARTED)
        WSACleanup();
    kvc->sock_flags &= ~(KVC_SF_OWN_SOCKET | KVC_SF_WSA_STARTED);
    kvc->sock = INVALID_SOCKET;
    return 0;
}
