/*
** objpeers_support.h: running the object-interface peers end to end
** against korvosim, the solver's stand-in, over loopback.
**
** korvosim tcp listens on a port the system picks and tells it on its first
** line; the peer is then started against it, and after both have ended the
** rest of korvosim's standard output is its record of what the peer sent.
*/
#ifndef OBJPEERS_SUPPORT_H
#define OBJPEERS_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace objpeers_test {

/* One korvosim tcp run in the background. */
class Sim {
public:
    /* Starts "korvosim tcp --port 0 <args>" and reads its port; ok() tells. */
    explicit Sim(const std::vector<std::string> &args);
    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    /* "inet://127.0.0.1:<port>" */
    std::string url() const;
    /* Waits for korvosim's end; its exit status. */
    int wait(double timeout_s = 30) { return proc_->wait(timeout_s); }
    /* The record: korvosim's standard output after the first line. */
    std::string record() const;
    std::string err() const { return proc_->err(); }

private:
    std::unique_ptr<korvo_test::Process> proc_; /* the running korvosim */
    uint16_t port_ = 0;                         /* its port, 0 until known */
};

/* The result of one peer run against its own korvosim. */
struct PairRun {
    korvo_test::Result peer; /* the peer's status and output */
    int sim_status;          /* korvosim's exit status */
    std::string record;      /* what korvosim recorded */
};

/* Starts korvosim with sim_args, runs program with peer_args followed by
** "-H <url>", and waits for both. */
PairRun run_pair(const std::string &program, const std::vector<std::string> &peer_args,
                 const std::vector<std::string> &sim_args);

/* Lines of s (without their line ends, LF or CR LF). */
std::vector<std::string> lines(const std::string &s);

/* The lines of s that begin with prefix. */
std::vector<std::string> lines_with(const std::string &s, const std::string &prefix);

/* Splits a blank-separated option string into arguments. */
std::vector<std::string> split(const std::string &s);

} // namespace objpeers_test

#endif
