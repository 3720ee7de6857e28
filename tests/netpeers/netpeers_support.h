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

extern const char nodes_usage[]; /* netpeer_nodes' usage text */
extern const char modes_usage[]; /* netpeer_modes' usage text */

/* "inet://127.0.0.1:<port>" */
std::string url(uint16_t port);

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
    int fd_; /* connected descriptor, -1 when closed */
};

/* Lines of s (without their line ends). */
std::vector<std::string> lines(const std::string &s);

/* korvosim tcp on a port the system picked, recording into a file. */
class Sim {
public:
    /* Starts "korvosim tcp --port 0 --record FILE" plus options and reads
    ** its port from its first line; port() is 0 when that failed. */
    explicit Sim(const std::vector<std::string> &options);
    uint16_t port() const { return port_; }
    std::string url() const { return netpeers_test::url(port_); }
    /* Waits for korvosim's end; its exit status. */
    int wait() { return proc_.wait(); }
    std::string err() const { return proc_.err(); }
    /* The record so far. */
    std::string record() const { return korvo_test::read_file(dir_.file("record.txt")); }

private:
    korvo_test::TempDir dir_;  /* holds the record */
    korvo_test::Process proc_; /* the running korvosim */
    uint16_t port_ = 0;        /* its port, 0 if unknown */
};

/* One message of the peer as korvosim recorded it. */
struct Exchange {
    unsigned step = 0; /* time step, from 0 */
    unsigned iter = 0; /* iteration within the step, from 0 */
    std::string cmd;   /* the command's name */
    /* item -> the datum lines in order, each "<index> <values...>" */
    std::vector<std::pair<std::string, std::string>> data;
    /* The values of item at index ("" when absent). */
    std::string get(const std::string &item, unsigned index) const;
};

/* A parsed record: its negotiation line, the exchanges and the end. */
struct Record {
    std::string negotiation;         /* the line after "negotiation " */
    std::vector<Exchange> exchanges; /* in order */
    std::string end;                 /* the reason after "end " */
};
Record parse_record(const std::string &text);

} // namespace netpeers_test

#endif
