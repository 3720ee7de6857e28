/*
** korvosim_tcp_accept.cpp: taking the peer of a run (see korvosim_tcp.h).
**
** The run belongs to the first connection whose negotiation request is
** sound: its command byte is ES_NEGOTIATION and all 9 bytes of the request
** came.  Whatever else connects to the port (a port scanner that connects
** and closes, a web browser, a client of another protocol, a request cut
** short) is told on standard error and dropped, and korvosim keeps
** listening; so is a connection that stays silent for stranger_limit
** seconds.  All pending connections are watched at once, so that a silent
** one never keeps the real peer waiting.  Only the request's bytes are
** looked at here, not taken (MSG_PEEK): the negotiation reads them as if
** nothing had come before.  A sound request that korvosim then refuses
** (another layout) is the real peer's, and ends the run as a refusal.
*/
#include "korvosim_tcp.h"
#include "korvosim_tcp_int.h"

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#define poll WSAPoll
#define MSG_DONTWAIT 0
#else
#include <poll.h>
#endif
#ifndef POLLRDHUP
#define POLLRDHUP 0 /* without it, a request cut short is dropped at the silence bound */
#endif

namespace korvosim {

namespace {

/* Bytes of a negotiation request: the command and two 32-bit words. */
const int request_bytes = 9;
/* Connections watched at once; beyond, the oldest is dropped. */
const size_t most_pending = 32;

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* One connection that has not yet sent a whole request. */
struct Pending {
    SOCKET s;         /* the accepted socket */
    std::string from; /* its address, "host:port" */
    double since;     /* when it was accepted, seconds_now() */
    int seen;         /* bytes of a request seen so far */
};

std::string address_of(const struct sockaddr_in &a)
{
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

/* Tells why a connection is dropped and closes it. */
void drop(const Pending &p, const std::string &why)
{
    tcp_say("dropped the connection from %s: %s; waiting for the peer", p.from.c_str(), why.c_str());
    closesocket(p.s);
}

/* "<s> s", as %g writes s. */
std::string seconds_text(double s)
{
    char b[40];
    std::snprintf(b, sizeof b, "%g s", s);
    return b;
}

/* What the bytes a stranger sent begin with, for the message. */
std::string first_byte(const char *b)
{
    const unsigned v = static_cast<unsigned char>(b[0]);
    std::string s = "its first byte is " + std::to_string(v);
    if (v >= 0x20 && v < 0x7f)
        s += std::string(" '") + b[0] + "'";
    return s + ", not ES_NEGOTIATION (7)";
}

} // namespace

bool TcpServer::accept_peer()
{
    const double start = seconds_now();
    std::vector<Pending> pending;
    unsigned long dropped = 0;
    auto close_all = [&pending] {
        for (const Pending &p : pending)
            closesocket(p.s);
        pending.clear();
    };
    for (;;) {
        if (cancel_) {
            close_all();
            return false;
        }
        std::vector<struct pollfd> fds(1 + pending.size());
        fds[0].fd = static_cast<int>(listen_);
        fds[0].events = POLLIN;
        for (size_t i = 0; i < pending.size(); ++i) {
            fds[1 + i].fd = static_cast<int>(pending[i].s);
            /* A connection with part of a request stays readable: wait for
            ** its close only, and look at it again every round. */
            fds[1 + i].events = static_cast<short>(pending[i].seen > 0 ? POLLRDHUP : POLLIN | POLLRDHUP);
        }
        const int rc = poll(fds.data(), static_cast<unsigned long>(fds.size()), 20);
        if (rc < 0 && WSAGetLastError() != WSAEINTR) {
            tcp_say("waiting for a peer failed (error %d)", WSAGetLastError());
            close_all();
            return false;
        }
        const double now = seconds_now();
        /* Every connection that waits is taken at once: a crowd of
        ** strangers must not hold the peer in the queue. */
        for (int taken = 0; rc > 0 && (fds[0].revents & POLLIN) && taken < 64; ++taken) {
            if (taken > 0) {
                struct pollfd more = {static_cast<int>(listen_), POLLIN, 0};
                if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN))
                    break;
            }
            struct sockaddr_in from;
            socklen_t len = sizeof from;
            SOCKET s = accept(listen_, reinterpret_cast<struct sockaddr *>(&from), &len);
            if (s == INVALID_SOCKET) {
                tcp_say("accepting a connection failed (error %d)", WSAGetLastError());
                break;
            } else {
                if (pending.size() == most_pending) {
                    drop(pending.front(), "too many connections without a request");
                    pending.erase(pending.begin());
                    fds.erase(fds.begin() + 1); /* fds[1 + i] stays that of pending[i] */
                    ++dropped;
                }
                pending.push_back(Pending{s, address_of(from), now, 0});
                fds.push_back(pollfd{static_cast<int>(s), 0, 0});
            }
        }
        for (size_t i = pending.size(); i-- > 0;) {
            Pending &p = pending[i];
            const short ev = i + 1 < fds.size() ? fds[i + 1].revents : 0;
            char req[request_bytes];
            const int n = static_cast<int>(recv(static_cast<int>(p.s), req, request_bytes, MSG_PEEK | MSG_DONTWAIT));
            std::string why;
            if (n == 0) {
                why = p.seen > 0 ? "it closed after " + std::to_string(p.seen) + " of the 9 bytes of a request"
                                 : "it closed without a negotiation request";
            } else if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK && WSAGetLastError() != WSAEINTR) {
                why = "receiving from it failed (error " + std::to_string(WSAGetLastError()) + ")";
            } else if (n > 0 && static_cast<uint8_t>(req[0]) != ES_NEGOTIATION) {
                why = "it sent what is not a negotiation request (" + first_byte(req) + ")";
            } else if (n == request_bytes) {
                /* The run's peer. */
                SOCKET s = p.s;
                pending.erase(pending.begin() + static_cast<long>(i));
                for (const Pending &q : pending)
                    drop(q, "the run has its peer");
                pending.clear();
                closesocket(listen_);
                listen_ = INVALID_SOCKET;
                take_peer(s);
                return true;
            } else {
                if (n > 0)
                    p.seen = n;
                if (p.seen > 0 && (ev & (POLLRDHUP | POLLHUP | POLLERR)))
                    why = "it closed after " + std::to_string(p.seen) + " of the 9 bytes of a request";
                else if (now - p.since >= cfg_.stranger_limit)
                    why = (p.seen > 0 ? "it sent only " + std::to_string(p.seen) + " of the 9 bytes of a request in "
                                      : std::string("it sent nothing in ")) +
                          seconds_text(cfg_.stranger_limit);
            }
            if (!why.empty()) {
                drop(p, why);
                pending.erase(pending.begin() + static_cast<long>(i));
                ++dropped;
            }
        }
        if (cfg_.timeout > 0 && now - start >= cfg_.timeout) {
            if (dropped == 0 && pending.empty())
                tcp_say("no peer connected within %g s", cfg_.timeout);
            else
                tcp_say("no peer sent a sound negotiation request within %g s", cfg_.timeout);
            close_all();
            return false;
        }
    }
}

void TcpServer::take_peer(SOCKET s)
{
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    if (cfg_.timeout > 0) {
#ifdef _WIN32
        DWORD ms = static_cast<DWORD>(cfg_.timeout * 1000.0);
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
#else
        struct timeval tv;
        tv.tv_sec = static_cast<time_t>(cfg_.timeout);
        tv.tv_usec = static_cast<suseconds_t>((cfg_.timeout - static_cast<double>(tv.tv_sec)) * 1e6);
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
    }
    kvc_->sock = s;
    kvc_->sock_flags = KVC_SF_VALID;
    connected_ = true;
}

} // namespace korvosim
