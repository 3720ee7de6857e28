/*
** exchange_support.h: what the exchange tests share: a solver played by a
** thread on a loopback listener, a builder for the exact bytes expected on
** the wire, and a record wrapper that always releases its connection before
** the solver thread is joined (so a failing test never hangs on a join).
*/
#ifndef KVC_TEST_EXCHANGE_SUPPORT_H
#define KVC_TEST_EXCHANGE_SUPPORT_H

#include "kvc.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace xtest {

/* Native-layout bytes, built in wire order. */
struct Wire {
    std::string bytes; /* what has been appended so far */

    Wire &u8(unsigned v)
    {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Wire &u32(uint32_t v) { return raw(&v, sizeof v); }
    Wire &f64(double v) { return raw(&v, sizeof v); }
    Wire &zeros(size_t n)
    {
        bytes.append(n, '\0');
        return *this;
    }
    Wire &raw(const void *p, size_t n)
    {
        bytes.append(static_cast<const char *>(p), n);
        return *this;
    }
    Wire &add(const std::string &s)
    {
        bytes += s;
        return *this;
    }
};

/* A recognisable double for element e of block b (never 0). */
inline double value(int b, size_t e)
{
    return b * 1.0e6 + static_cast<double>(e) + 0.25;
}

/* count doubles value(b, 0), value(b, 1), ... */
inline std::string doubles(int b, size_t count)
{
    Wire w;
    for (size_t e = 0; e < count; ++e)
        w.f64(value(b, e));
    return w.bytes;
}

/* Sends s from fd, chunk bytes per call with a short pause in between
** (chunk 0: all at once). */
inline bool send_chunked(int fd, const std::string &s, size_t chunk)
{
    if (chunk == 0)
        return korvo_test::write_all(fd, s.data(), s.size());
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (size_t off = 0; off < s.size(); off += chunk) {
        size_t n = s.size() - off < chunk ? s.size() - off : chunk;
        if (!korvo_test::write_all(fd, s.data() + off, n))
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

/*
** The solver's side: accepts one connection on its own listener and runs
** the script on it in a thread, then closes it.  The test connects its
** record to port() and must release the record before join() when the
** script reads until the peer closes.
*/
class Solver {
public:
    explicit Solver(std::function<void(int fd)> script)
        : thread_([this, script] {
              int fd = listener_.accept(10);
              if (fd < 0)
                  return;
              script(fd);
              ::close(fd);
          })
    {}
    ~Solver() { join(); }
    Solver(const Solver &) = delete;
    Solver &operator=(const Solver &) = delete;

    uint16_t port() const { return listener_.port(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    /* The usual script: send everything the solver has to say, then
    ** collect everything the peer sends until it closes. */
    static std::function<void(int)> say_then_collect(std::string say, std::string *heard, size_t chunk = 0)
    {
        return [say, heard, chunk](int fd) {
            send_chunked(fd, say, chunk);
            *heard = korvo_test::read_to_end(fd);
        };
    }

    /* Sends say and closes at once, without reading. */
    static std::function<void(int)> say_then_close(std::string say)
    {
        return [say](int fd) { korvo_test::write_all(fd, say.data(), say.size()); };
    }

private:
    korvo_test::Listener listener_; /* constructed before the thread uses it */
    std::thread thread_;            /* runs the script */
};

inline int release(kvc_nodal_t *r)
{
    return kvc_nodal_destroy(r);
}
inline int release(kvc_modal_t *r)
{
    return kvc_modal_destroy(r);
}

/* A zero-filled coupling record that is released when it goes out of scope.
** Declare it after the Solver, so that its connection closes first. */
template <class R>
struct Record {
    R r; /* the record under test */

    Record()
    {
        std::memset(&r, 0, sizeof r);
        r.kvc.sock = INVALID_SOCKET; /* nothing to close until connected */
    }
    ~Record() { release(&r); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    /* Connects to the solver on 127.0.0.1; the connection traces that
    ** always go to standard output are swallowed. */
    int connect(uint16_t port)
    {
        testing::internal::CaptureStdout();
        int rc = kvc_inet_init(&r.kvc, "127.0.0.1", port);
        std::fflush(stdout);
        (void)testing::internal::GetCapturedStdout();
        return rc;
    }
};

/* Runs f with standard output and standard error captured. */
struct Captured {
    int rc = 0;      /* what f returned */
    std::string out; /* standard output meanwhile */
    std::string err; /* standard error meanwhile */
};

inline Captured capture(const std::function<int()> &f)
{
    Captured c;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.rc = f();
    std::fflush(stdout);
    std::fflush(stderr);
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

/* Hex text of bytes, for readable failure reports. */
inline std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
        h += ' ';
    }
    return h;
}

} // namespace xtest

#endif
