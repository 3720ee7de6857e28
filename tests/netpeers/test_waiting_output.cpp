/*
** test_waiting_output.cpp: what a network peer has printed shows while it
** waits for the solver, also when its standard output is a file.
**
** A user who sends a peer's output to a file and finds it empty cannot tell
** a peer that waits for the solver from one that hangs: the connection
** lines, and everything before them, must be in the file while the peer
** waits for the solver to listen, to answer the negotiation or to send the
** next command.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using korvo_test::Process;

namespace {

const unsigned es_regular_data = 2; /* command codes of the protocol */
const unsigned es_ok = 8;

/* Waits up to 10 s for the peer's standard output to hold text. */
bool shows(Process &p, const std::string &text)
{
    for (int i = 0; i < 1000; i++) {
        if (p.out().find(text) != std::string::npos)
            return true;
        if (!p.running())
            return p.out().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const char connection_lines[] = "Initialising Winsock...\nWinsock initialised\nIn korvo_make_inet_socket_type\n";

class WaitingPeer : public ::testing::TestWithParam<const char *> {};

TEST_P(WaitingPeer, ShowsItsConnectionLinesWhileTheNegotiationIsUnanswered)
{
    const std::string program = GetParam();
    korvo_test::Listener l;
    const bool modal = program == "netpeer_modes";
    Process p(program, {"-s", "0", modal ? "-M" : "-N", "1", "-H", netpeers_test::url(l.port())});
    netpeers_test::RawSolver solver(l);
    ASSERT_TRUE(solver.ok());
    uint32_t flags = 0, count = 0;
    ASSERT_TRUE(solver.read_negotiation(&flags, &count));
    /* No answer yet: the peer waits for it. */
    EXPECT_TRUE(shows(p, connection_lines)) << "shown so far: \"" << p.out() << "\"";
    EXPECT_TRUE(p.running());
    solver.close();
    EXPECT_EQ(p.wait(), 1) << "the solver closed during the set-up";
}

TEST_P(WaitingPeer, ShowsTheLastIterationWhileTheNextCommandIsAwaited)
{
    const std::string program = GetParam();
    korvo_test::Listener l;
    const bool modal = program == "netpeer_modes";
    Process p(program, {"-s", "0", "-v", "-x", modal ? "-M" : "-N", "1", "-H", netpeers_test::url(l.port())});
    netpeers_test::RawSolver solver(l);
    ASSERT_TRUE(solver.ok());
    uint32_t flags = 0, count = 0;
    ASSERT_TRUE(solver.read_negotiation(&flags, &count));
    ASSERT_TRUE(solver.send_cmd(es_ok));
    /* One iteration of kinematics (all zero), then silence. */
    const size_t doubles = modal ? 2 : 3 + 9 + 3 + 3;
    ASSERT_TRUE(solver.send(netpeers_test::Wire().u8(es_regular_data).f64s(std::vector<double>(doubles, 0.0)).bytes));
    const size_t loads = modal ? 1 : 6;
    EXPECT_EQ(solver.recv(1 + 8 * loads).size(), 1 + 8 * loads);
    /* The library traces the loads it sent; they show during the wait. */
    EXPECT_TRUE(shows(p, "cmd to peer: 6 (REGULAR_DATA_AND_GOTO_NEXT_STEP)\n"))
        << "shown so far: \"" << p.out() << "\"";
    solver.close();
    EXPECT_EQ(p.wait(), 0) << "the solver ended the run";
}

INSTANTIATE_TEST_SUITE_P(NetworkPeers, WaitingPeer,
                         ::testing::Values("netpeer_nodes", "netpeer_nodes_obj", "netpeer_nodes_ftn",
                                           "netpeer_nodes_ftn_obj", "netpeer_modes"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

/* A solver that is bound but not listening yet: connects are refused. */
TEST(WaitingPeerConnect, ShowsItsConnectionLinesWhileRetryingARefusedConnect)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    Process p("netpeer_nodes", {"-s", "0", "-N", "1", "-t", "20", "-H", netpeers_test::url(ntohs(a.sin_port))});
    EXPECT_TRUE(shows(p, std::string(connection_lines) + "In korvo_host2inet_addr\n"))
        << "shown so far: \"" << p.out() << "\"";
    EXPECT_TRUE(p.running()) << "still retrying";
    close(fd);
}

} // namespace
