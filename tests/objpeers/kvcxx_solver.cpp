/*
** kvcxx_solver.cpp: the scripted solver side of the object-interface
** tests (see kvcxx_solver.h).
*/
#include "kvcxx_solver.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvcxx_test {

// Plays the solver's end of one loopback connection from the test's own thread. connect lets the
// object connect first and then accepts, and ready goes on through the negotiation. The other
// calls read, write or poll the accepted socket, fd_, so they need a successful connect first.
Solver::Solver() = default;

Solver::~Solver()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int Solver::connect(KVCBase &obj)
{
    int rc = obj.Init("127.0.0.1", port());
    if (rc == 0) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = listener_.accept(10);
    }
    return rc;
}

bool Solver::ready(KVCBase &obj)
{
    if (connect(obj) != 0 || fd_ < 0)
        return false;
    // The answer goes out before Negotiate runs: Negotiate blocks this thread, so nobody could
    // send it later.
    send_cmd(ES_OK);
    if (obj.Negotiate() != 0)
        return false;
    std::vector<uint8_t> cmd = recv(1);
    request_ = recv(8);
    return cmd.size() == 1 && cmd[0] == ES_NEGOTIATION && request_.size() == 8 && obj.GetStatus() == KVCBase::READY;
}

void Solver::send(const void *buf, size_t n)
{
    korvo_test::write_all(fd_, buf, n);
}

void Solver::send_doubles(uint8_t cmd, const std::vector<double> &v)
{
    send_cmd(cmd);
    send(v.data(), v.size() * sizeof(double));
}

std::vector<uint8_t> Solver::recv(size_t n)
{
    std::vector<uint8_t> buf(n);
    if (n > 0 && !korvo_test::read_exact(fd_, buf.data(), n))
        buf.clear();
    return buf;
}

bool Solver::pending()
{
    struct pollfd p = {fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// An unread byte also ends the poll; it is then consumed and the result is false, so read all
// expected data first.
bool Solver::closed_by_peer()
{
    struct pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
}

// A block that is too short gives count zeros, not an empty vector: offset 1 and count 2 need 17
// bytes.
std::vector<double> as_doubles(const std::vector<uint8_t> &bytes, size_t offset, size_t count)
{
    std::vector<double> v(count);
    if (offset + count * sizeof(double) <= bytes.size())
        std::memcpy(v.data(), bytes.data() + offset, count * sizeof(double));
    return v;
}

std::string literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?|^$", c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace kvcxx_test
