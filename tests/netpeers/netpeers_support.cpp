/*
** netpeers_support.cpp: the shared helpers of the network peer tests.
*/
#include "netpeers_support.h"

#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>

namespace netpeers_test {

// Backs the network peer tests from both ends: it holds the usage texts, plays a solver byte by
// byte over an accepted connection, and starts korvosim as a child process whose record it turns
// into comparable data. In the korvosim path, Sim learns the port from the child's first line,
// url() makes the address a peer connects to, and parse_record() splits the recorded text into
// exchanges that Exchange::get() searches. A record is complete only once the child has ended, so
// wait() comes before reading it.
const char nodes_usage[] = "usage: dorudodevi [options]\n"
                           "\t-a\t\tuse accelerations\n"
                           "\t-c [random:]<c>\tnumber of iterations\n"
                           "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
                           "\t-H <url>\tURL (local://path | inet://host:port)\n"
                           "\t-l\t\tlabels\n"
                           "\t-i <filename>\tinput file\n"
                           "\t-n\t\tonly forces, no moments\n"
                           "\t-N <nodes>\tnodes number\n"
                           "\t-o <filename>\t output file\n"
                           "\t-p {f0x,f0y,f0z,m0x,m0y,m0z,...}\tnodal forces (need -N first)\n"
                           "\t-r\t\tuse reference node data\n"
                           "\t-R {mat|theta|euler123}\torientation format\n"
                           "\t-s <sleeptime>\tsleep time between tries\n"
                           "\t-t <timeout>\thow long to wait for connection\n"
                           "\t-v\t\tverbose\n"
                           "\t-x\t\tdata_and_next\n";

const char modes_usage[] =
    "usage: dorudodevi [options]\n"
    "\t-c [random:]<c>\tnumber of iterations\n"
    "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
    "\t-H <url>\tURL (local://path | inet://host:port) note local sockets not supported on Windows\n"
    "\t-M <modes>\tmodes number\n"
    "\t-p {p1,...,pM}\tmodal forces (need -M first)\n"
    "\t-r\t\tuse reference node data\n"
    "\t-s <sleeptime>\tsleep time between tries\n"
    "\t-v\t\tverbose\n"
    "\t-x\t\tdata_and_next\n";

std::string url(uint16_t port)
{
    return "inet://127.0.0.1:" + std::to_string(port);
}

RawSolver::RawSolver(korvo_test::Listener &l) : fd_(l.accept(10))
{
    /* A peer that stops talking fails the test instead of hanging it. */
    if (fd_ >= 0) {
        // The limit applies to each blocking receive, not to the whole conversation, so a slow
        // peer that keeps sending is not cut off.
        struct timeval tv = {10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
}

bool RawSolver::read_negotiation(uint32_t *flags, uint32_t *count)
{
    // Nine bytes: the command byte 7, then flags at offset 1 and count at offset 5, both in native
    // byte order. The outputs stay untouched on failure.
    std::string b = recv(9);
    if (b.size() != 9 || b[0] != 7)
        return false;
    std::memcpy(flags, b.data() + 1, 4);
    std::memcpy(count, b.data() + 5, 4);
    return true;
}

std::string RawSolver::recv(size_t n)
{
    std::string b(n, '\0');
    // A partial read is dropped whole, so callers detect failure by comparing the size with n.
    if (n > 0 && !korvo_test::read_exact(fd_, &b[0], n))
        return "";
    return b;
}

std::vector<double> RawSolver::recv_doubles(size_t n)
{
    std::string b = recv(8 * n);
    std::vector<double> v;
    if (b.size() != 8 * n)
        return v;
    v.resize(n);
    std::memcpy(v.data(), b.data(), 8 * n);
    return v;
}

std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

Sim::Sim(const std::vector<std::string> &options)
    : proc_("korvosim", [&] {
          // dir_ is declared before proc_, so it already exists when this lambda names the record
          // file; swapping the members would break that.
          std::vector<std::string> a = {"tcp", "--port", "0", "--record", dir_.file("record.txt")};
          a.insert(a.end(), options.begin(), options.end());
          return a;
      }())
{
    std::string line = proc_.first_line(10);
    auto colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos)
        port_ = static_cast<uint16_t>(std::stoul(line.substr(colon + 1)));
}

std::string Exchange::get(const std::string &item, unsigned index) const
{
    // The trailing space keeps index 1 from matching a datum of index 10: "1 0.5 2" yields "0.5
    // 2". The first match wins.
    const std::string prefix = std::to_string(index) + " ";
    for (const auto &d : data) {
        if (d.first == item && d.second.compare(0, prefix.size(), prefix) == 0)
            return d.second.substr(prefix.size());
    }
    return "";
}

Record parse_record(const std::string &text)
{
    Record r;
    for (const auto &line : lines(text)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "negotiation") {
            // 12 skips "negotiation" and its space; substr throws if the line is shorter.
            r.negotiation = line.substr(12);
        } else if (word == "step") {
            Exchange e;
            std::string it, cmd;
            in >> e.step >> it >> e.iter >> cmd >> e.cmd;
            r.exchanges.push_back(e);
        } else if (word == "end") {
            r.end = line.substr(4);
        } else if (!r.exchanges.empty()) {
            // Data belong to the latest step line; anything earlier, such as "dt 0.05", is
            // dropped.
            r.exchanges.back().data.emplace_back(word, line.substr(word.size() + 1));
        }
    }
    return r;
}

} // namespace netpeers_test
