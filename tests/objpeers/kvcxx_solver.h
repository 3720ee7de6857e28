/*
** kvcxx_solver.h: a scripted solver side for the object-interface tests.
**
** The objects under test talk to a plain loopback socket that the test
** drives byte by byte: the test writes what the solver would send before
** the object reads it and reads back what the object sent.  Every message
** is small, so the socket buffers hold it and no second thread is needed.
*/
#ifndef KVCXX_SOLVER_H
#define KVCXX_SOLVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kvcxx.h"
#include "loopback.h"

namespace kvcxx_test {

class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver &) = delete;
    Solver &operator=(const Solver &) = delete;

    uint16_t port() const { return listener_.port(); }
    /* Init(host, port) on obj and accepts the connection; the call's result. */
    int connect(KVCBase &obj);
    /* connect, then answers the negotiation with ES_OK; true when obj is
    ** READY.  The 8-byte request is kept in request(). */
    bool ready(KVCBase &obj);
    const std::vector<uint8_t> &request() const { return request_; }

    void send(const void *buf, size_t n);
    void send_cmd(uint8_t cmd) { send(&cmd, 1); }
    /* Sends a command followed by doubles. */
    void send_doubles(uint8_t cmd, const std::vector<double> &v);
    /* Reads exactly n bytes (empty on failure). */
    std::vector<uint8_t> recv(size_t n);
    /* True when the object has sent bytes not read yet. */
    bool pending();
    /* True when the object closed its end (waits up to 5 s). */
    bool closed_by_peer();
    int fd() const { return fd_; }

private:
    korvo_test::Listener listener_; /* where the objects connect */
    int fd_ = -1;                   /* the accepted connection */
    std::vector<uint8_t> request_;  /* the last negotiation request */
};

/* The doubles of a received byte block. */
std::vector<double> as_doubles(const std::vector<uint8_t> &bytes, size_t offset, size_t count);

/* An ERE that matches text literally. */
std::string literal(const std::string &text);

} // namespace kvcxx_test

#endif
