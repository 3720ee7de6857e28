/*
** netpeers_support.h: what the network peer tests share: the peers' usage
** texts (the programs' own, compared literally), a solver played by raw
** bytes on a loopback listener, and the helpers that turn a peer's
** recorded output into something a test can compare.
*/
#ifndef NETPEERS_SUPPORT_H
#define NETPEERS_SUPPORT_H

#include "loopback.h"
#include "process.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace netpeers_test {

extern const char nodes_usage[];    /* netpeer_nodes' usage text */
extern const char modes_usage[];    /* netpeer_modes' usage text */

/* "inet://127.0.0.1:<port>" */
std::string url(uint16_t port);

/* Native-layout bytes, built in wire order. */
struct Wire {
    std::string bytes;          /* what has been appended so far */

    Wire &u8(unsigned v)
    {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Wire &u32(uint32_t v) { return raw(&v, sizeof v); }
    Wire &f64(double v) { return raw(&v, sizeof v); }
    Wire &f64s(const std::vector<double> &v)
    {
        for (double d : v)
            f64(d);
        return *this;
    }
    Wire &raw(const void *p, size_t n)
    {
        bytes.append(static_cast<const char *>(p), n);
        return *this;
    }
};

/* One accepted connection of a solver played by hand; closes on
** destruction. */
class RawSolver {
public:
    /* Accepts the peer's connection on l (at most 10 s); ok() tells. */
    explicit RawSolver(korvo_test::Listener &l);
    ~RawSolver() { close(); }
    RawSolver(const RawSolver &) = delete;
    RawSolver &operator=(const RawSolver &) = delete;
    bool ok() const { return fd_ >= 0; }
    /* Reads the negotiation (command byte and request); false when the
    ** peer sent something else or closed. */
    bool read_negotiation(uint32_t *flags, uint32_t *count);
    bool send(const std::string &bytes) { return korvo_test::write_all(fd_, bytes.data(), bytes.size()); }
    bool send_cmd(unsigned cmd) { return send(Wire().u8(cmd).bytes); }
    /* Reads n bytes; empty when the peer closed first. */
    std::string recv(size_t n);
    /* n doubles read from the peer; empty when it closed first. */
    std::vector<double> recv_doubles(size_t n);
    /* Everything until the peer closes. */
    std::string rest() { return korvo_test::read_to_end(fd_); }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;                    /* connected descriptor, -1 when closed */
};

/* Lines of s (without their line ends). */
std::vector<std::string> lines(const std::string &s);

} // namespace netpeers_test

#endif
