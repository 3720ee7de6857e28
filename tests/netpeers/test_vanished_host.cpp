/*
** test_vanished_host.cpp: a peer whose solver host vanishes ends its wait,
** and a peer whose solver is merely slow does not.
**
** A host that loses power or its link sends no FIN and no RST: its packets
** simply stop.  The test plays that with a firewall rule that drops every
** packet the solver side sends, inside a network namespace of this test
** process's own (only its loopback, so nothing outside sees the rule; the
** peer started from here inherits it).  The solver is played by hand on a
** loopback listener, so the test knows exactly where the peer waits.  The
** peers' keep-alive probes are shortened by the tests' own preloaded shim
** (probes_shim.c: 1 s of silence, then 3 probes 1 s apart), so a vanished
** host shows within a few seconds instead of the minute the defaults allow;
** the shipped peers have no such hook.  Loads that the vanished host never
** acknowledges are bounded by the system's retransmission limit, which the
** test lowers inside its namespace.
**
** Where no namespace can be made (no privilege, no nft, or a Windows build,
** whose sockets Wine's server makes outside this namespace), the dropping
** cases are skipped with the reason; the slow-solver cases run everywhere
** (a Windows peer under Wine with its default probes: the shim is for
** native programs).
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using korvo_test::Listener;
using korvo_test::Process;
using netpeers_test::RawSolver;
using netpeers_test::url;

namespace {

/* Runs a shell command quietly; true when it exited 0. */
bool shell(const std::string &command)
{
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

/* Moves this process into a network namespace of its own with loopback up.
** Returns "" on success, else why it cannot. */
std::string private_network()
{
    if (korvo_test::windows_build())
        return "a Windows build: Wine's server makes the sockets, outside this process's network namespace";
    if (!shell("nft --version"))
        return "nft is not installed (scripts/install-deps.sh installs nftables)";
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace can be made here: ") + std::strerror(errno);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && ((ifr.ifr_flags |= IFF_UP), true) &&
              ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0)
        close(fd);
    if (!up)
        return std::string("loopback cannot be brought up in the namespace: ") + std::strerror(errno);
    return "";
}

/* Lowers the retransmissions of unacknowledged data before a connection
** gives up to count, in this process's own namespace (about 12 s for 5 on
** loopback, against some 15 minutes for the system's default of 15). */
bool retransmissions(int count)
{
    std::ofstream f("/proc/sys/net/ipv4/tcp_retries2");
    f << count << '\n';
    f.close();
    return !f.fail();
}

/* Starts program with args, its keep-alive probes shortened to probes
** ("idle,interval,count") by the preloaded shim in a native build. */
Process *start_with_probes(const char *probes, const char *program, const std::vector<std::string> &args)
{
    if (korvo_test::windows_build())
        return new Process(program, args);
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string saved_asan = asan != nullptr ? asan : "";
    /* The shim goes in front of the sanitizer's runtime in that build. */
    setenv("ASAN_OPTIONS", (saved_asan + (saved_asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", KORVO_PROBES_SHIM, 1);
    setenv("KORVO_TEST_PROBES", probes, 1);
    Process *p = new Process(program, args);
    unsetenv("KORVO_TEST_PROBES");
    unsetenv("LD_PRELOAD");
    if (asan != nullptr)
        setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    return p;
}

/* Drops, from now on, every packet sent from port (the solver's side). */
bool drop_from(uint16_t port)
{
    const std::string p = std::to_string(port);
    return shell("nft add table inet korvo_test") &&
           shell("nft add chain inet korvo_test in '{ type filter hook input priority 0; }'") &&
           shell("nft add rule inet korvo_test in tcp sport " + p + " drop");
}

/* A peer program and the options that make it a coupling the hand-played
** solver below accepts: no nodes or modes, a reference node only, so that
** the motion block is 144 bytes (matrix orientation) for every peer. */
struct PeerCase {
    const char *program;              /* the program under test */
    std::vector<std::string> options; /* beside -H and -s 0 */
};

void PrintTo(const PeerCase &c, std::ostream *os)
{
    *os << c.program;
}

const PeerCase peers[] = {
    {"netpeer_nodes", {"-r"}},         {"netpeer_nodes_obj", {"-r"}}, {"netpeer_nodes_ftn", {"-r"}},
    {"netpeer_nodes_ftn_obj", {"-r"}}, {"netpeer_modes", {"-r"}},
};

class ShortProbes : public testing::TestWithParam<PeerCase> {
protected:
    /* Starts the peer against l with its case's options plus extra, its
    ** probes 1 s after 1 s of silence, 3 of them. */
    Process *start(Listener &l, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {"-H", url(l.port()), "-s", "0"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.insert(args.end(), extra.begin(), extra.end());
        peer_.reset(start_with_probes("1,1,3", GetParam().program, args));
        return peer_.get();
    }

    std::unique_ptr<Process> peer_; /* the peer under test */
};

/* The hand-played solver takes the peer's connection and its negotiation
** and accepts it (ES_OK). */
void accept_coupling(RawSolver &solver, Process &peer)
{
    ASSERT_TRUE(solver.ok()) << peer.err();
    uint32_t flags = 0, count = 0;
    ASSERT_TRUE(solver.read_negotiation(&flags, &count));
    ASSERT_TRUE(solver.send_cmd(8)); /* ES_OK */
}

/* Seconds since start. */
double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* What the library prints when the wait for a command fails because the
** connection timed out; the command before it was the negotiation's ES_OK. */
const char timed_out[] = "recv(cmd=8) failed, rc: -1, sizeof(kvc->cmd): 1, errno: 10060, err msg: Connection timed out";

using VanishedHost = ShortProbes;

TEST_P(VanishedHost, WaitForTheFirstMotionEndsWithATimedOutReceive)
{
    const std::string why = private_network();
    if (!why.empty())
        GTEST_SKIP() << why;
    Listener l;
    Process *peer = start(l);
    RawSolver solver(l);
    ASSERT_NO_FATAL_FAILURE(accept_coupling(solver, *peer));
    /* Let the answer arrive before the host goes. */
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(drop_from(l.port()));

    const auto start = std::chrono::steady_clock::now();
    /* Probes after 1 s of silence, 3 of them 1 s apart: about 4 s.  The
    ** bound is generous; without the probes the wait would never end. */
    const int status = peer->wait(60);
    const double waited = since(start);
    ASSERT_NE(status, -1) << "the peer still waited after 60 s";
    EXPECT_LT(waited, 30.0);
    EXPECT_NE(peer->err().find(timed_out), std::string::npos) << peer->err();
    EXPECT_EQ(peer->err().find("keep-alive"), std::string::npos) << peer->err();
}

INSTANTIATE_TEST_SUITE_P(NetworkPeers, VanishedHost, testing::ValuesIn(peers),
                         [](const testing::TestParamInfo<PeerCase> &i) { return std::string(i.param.program); });

using SlowSolver = ShortProbes;

TEST_P(SlowSolver, SilenceLongerThanTheProbesEndsNothing)
{
    Listener l;
    Process *peer = start(l);
    RawSolver solver(l);
    ASSERT_NO_FATAL_FAILURE(accept_coupling(solver, *peer));
    /* Three times the probes' whole span without a byte from the solver:
    ** its host answers the probes, so the connection stands. */
    std::this_thread::sleep_for(std::chrono::seconds(12));
    ASSERT_TRUE(solver.send_cmd(5)); /* ES_ABORT: the run ends in order */
    EXPECT_EQ(peer->wait(30), 0) << peer->err();
    EXPECT_NE(peer->out().find("got ABORT from peer\n"), std::string::npos) << peer->out();
    EXPECT_EQ(peer->err(), "");
}

INSTANTIATE_TEST_SUITE_P(NetworkPeers, SlowSolver, testing::ValuesIn(peers),
                         [](const testing::TestParamInfo<PeerCase> &i) { return std::string(i.param.program); });

/* Loads the solver never acknowledges.  Keep-alive sends no probe while
** data is outstanding, and the library leaves such data to the system's
** retransmission limit (a time-out of its own would also cut off a live
** solver that reads late): that limit must end the run, with the usual
** timed-out receive.  The test lowers it in its namespace, as an
** administrator may; the system's default takes about a quarter of an
** hour.  The probes wait 5 s, longer than the peer's 1 s sleep before it
** answers, so that they play no part. */
TEST(VanishedHostUnacknowledged, LoadsSentToAVanishedHostEndTheRunWithATimedOutReceive)
{
    const std::string why = private_network();
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(retransmissions(5));
    Listener l;
    std::unique_ptr<Process> owned(
        start_with_probes("5,1,3", "netpeer_nodes", {"-H", url(l.port()), "-s", "1", "-r", "-c", "2"}));
    Process &peer = *owned;
    RawSolver solver(l);
    ASSERT_NO_FATAL_FAILURE(accept_coupling(solver, peer));
    /* One motion: ES_REGULAR_DATA and the reference node's 144 bytes. */
    ASSERT_TRUE(solver.send(netpeers_test::Wire().u8(2).raw(std::string(144, '\0').data(), 144).bytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    /* The host goes while the peer sleeps over the motion: the loads it
    ** then sends are never acknowledged. */
    ASSERT_TRUE(drop_from(l.port()));
    const auto start = std::chrono::steady_clock::now();
    const int status = peer.wait(60);
    ASSERT_NE(status, -1) << "the peer still waited after 60 s";
    EXPECT_LT(since(start), 40.0);
    EXPECT_NE(peer.err().find("recv(cmd=2) failed, rc: -1, sizeof(kvc->cmd): 1, errno: 10060, "
                              "err msg: Connection timed out"),
              std::string::npos)
        << peer.err();
}

} // namespace
