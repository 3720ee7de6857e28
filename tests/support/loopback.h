/*
** loopback.h: plain loopback sockets for tests, independent of the code
** under test: a listener on an ephemeral port and raw byte transfers.
*/
#ifndef KORVO_TEST_LOOPBACK_H
#define KORVO_TEST_LOOPBACK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvo_test {

/* A TCP listener on 127.0.0.1 and a port the system picked. */
class Listener {
public:
    Listener(); /* binds and listens; throws on failure */
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    uint16_t port() const { return port_; }
    /* Accepts one connection; returns its descriptor, or -1 after
    ** timeout_s seconds. */
    int accept(double timeout_s = 10);
    void close();

private:
    int fd_ = -1;       /* listening descriptor */
    uint16_t port_ = 0; /* the port it listens on */
};

/* A port on 127.0.0.1 that nothing listens on (bound once, then freed). */
uint16_t unused_port();

/* Reads exactly n bytes (false if the peer closed or failed first). */
bool read_exact(int fd, void *buf, size_t n);
/* Writes all n bytes. */
bool write_all(int fd, const void *buf, size_t n);
/* Reads until the peer closes; returns everything read. */
std::string read_to_end(int fd);

} // namespace korvo_test

#endif
