/*
** objpeers_support.cpp: korvosim runs for the object-interface peer tests
** (see objpeers_support.h).
*/
#include "objpeers_support.h"

#include <cstdlib>
#include <sstream>

namespace objpeers_test {

// Runs korvosim as a child process, starts a peer against it and cuts the text both leave into
// lines and words for the tests. The constructor takes the port from korvosim's first line, and
// url hands it to the peer. If that line does not fit, the port stays 0 and run_pair returns
// without starting the peer.
Sim::Sim(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"tcp", "--port", "0", "--timeout", "20"};
    all.insert(all.end(), args.begin(), args.end());
    proc_.reset(new korvo_test::Process("korvosim", all));
    const std::string first = proc_->first_line(10);
    // The expected prefix holds a colon itself, so the port is looked for after the last one.
    const std::string::size_type colon = first.rfind(':');
    if (first.rfind("korvosim: listening on ", 0) == 0 && colon != std::string::npos)
        port_ = static_cast<uint16_t>(std::atoi(first.c_str() + colon + 1));
}

std::string Sim::url() const
{
    return "inet://127.0.0.1:" + std::to_string(port_);
}

std::string Sim::record() const
{
    const std::string out = proc_->out();
    const std::string::size_type nl = out.find('\n');
    return nl == std::string::npos ? "" : out.substr(nl + 1);
}

PairRun run_pair(const std::string &program, const std::vector<std::string> &peer_args,
                 const std::vector<std::string> &sim_args)
{
    PairRun r;
    Sim sim(sim_args);
    if (!sim.ok()) {
        r.peer = {-1, "", "korvosim did not start: " + sim.err()};
        r.sim_status = -1;
        return r;
    }
    std::vector<std::string> args = peer_args;
    args.push_back("-H");
    args.push_back(sim.url());
    r.peer = korvo_test::run(program, args, "", "", 30);
    // The record is read only after this wait, since korvosim may still be writing when the peer
    // has ended.
    r.sim_status = sim.wait(30);
    r.record = sim.record();
    return r;
}

// A final line end adds no empty entry, but blank lines inside stay: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) {
        /* Files a Windows build wrote end their lines with CR LF. */
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> lines_with(const std::string &s, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &l : lines(s)) {
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    }
    return out;
}

// Runs of blanks count as one and quotes mean nothing, so an argument with a blank inside cannot
// pass through here.
std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

} // namespace objpeers_test
