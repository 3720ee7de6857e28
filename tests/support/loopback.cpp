/*
** loopback.cpp: the tests' own loopback sockets, on plain POSIX calls.
*/
#include "loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace korvo_test {

Listener::Listener()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
        throw std::runtime_error("bind/listen failed");
    // With port 0 the number is chosen during bind, so it has to be read back from the socket; it
    // comes in network byte order.
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener()
{
    close();
}

void Listener::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the listener closed, so that the destructor after an explicit close() does not close a
    // descriptor number that may by then belong to another socket.
    fd_ = -1;
}

int Listener::accept(double timeout_s)
{
    pollfd p{fd_, POLLIN, 0};
    // poll bounds the wait (0.5 s is 500 ms); a poll error gives -1 just as a time-out does.
    if (::poll(&p, 1, static_cast<int>(timeout_s * 1000)) <= 0)
        return -1;
    return ::accept(fd_, nullptr, nullptr);
}

uint16_t unused_port()
{
    Listener l;
    // The number is read before l is destroyed, which then closes the socket and frees the port.
    return l.port();
}

bool read_exact(int fd, void *buf, size_t n)
{
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error, hence false, where SIGPIPE
        // would by default end the test program.
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

std::string read_to_end(int fd)
{
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // An error ends the text as a close does, so the caller gets whatever arrived before it.
        if (r <= 0)
            break;
        s.append(buf, static_cast<size_t>(r));
    }
    return s;
}

} // namespace korvo_test
