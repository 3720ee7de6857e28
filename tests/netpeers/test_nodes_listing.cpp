/*
** test_nodes_listing.cpp: what netpeer_nodes shows of the kinematics: the
** output file (-o) and the console listing (-v).
**
** A solver played by raw bytes sends kinematics whose every value is known,
** so the expected text is exact: which sections appear for which shape, the
** order of the rows of an orientation matrix (held column by column, shown
** row by row), labels, and the step and iteration counters.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using korvo_test::Process;
using netpeers_test::RawSolver;
using netpeers_test::Wire;

namespace {

/* One real as the listings print it. */
std::string e(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%+16.8e", v);
    return b;
}

/* Three reals separated by sep. */
std::string v3(double a, double b, double c, const char *sep = " ")
{
    return e(a) + sep + e(b) + sep + e(c);
}

/* first, first+1, ... (n values). */
std::vector<double> seq(double first, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; i++)
        v.push_back(first + i);
    return v;
}

/* The kinematics the solver sends in every iteration and the sizes of the
** loads that come back. */
struct Script {
    std::string kinematics;        /* the blocks after the command byte */
    size_t loads;                  /* bytes of the load blocks */
    int iterations;                /* iterations to serve before ES_ABORT */
    std::vector<std::string> cmds; /* the command bytes the peer sent */
};

/* Runs netpeer_nodes with options against a raw solver that serves
** script; returns the finished peer's status. */
int serve(const std::vector<std::string> &options, Script &script, std::string *out, std::string *err = nullptr)
{
    korvo_test::Listener l;
    std::vector<std::string> args = {"-H", netpeers_test::url(l.port()), "-s", "0"};
    args.insert(args.end(), options.begin(), options.end());
    Process peer("netpeer_nodes", args);
    {
        RawSolver s(l);
        uint32_t flags, count;
        EXPECT_TRUE(s.read_negotiation(&flags, &count));
        s.send_cmd(8);
        for (int i = 0; i < script.iterations; i++) {
            s.send(Wire().u8(2).bytes + script.kinematics);
            std::string cmd = s.recv(1);
            script.cmds.push_back(cmd);
            if (cmd != std::string(1, 4))
                s.recv(script.loads);
        }
        s.send_cmd(5);
    }
    int status = peer.wait();
    *out = peer.out();
    if (err)
        *err = peer.err();
    return status;
}

/* Reference node, matrix, no labels: x 1..3, R held 11..19, xp 21..23,
** w 31..33. */
std::string ref_matrix()
{
    return Wire().f64s(seq(1, 3)).f64s(seq(11, 9)).f64s(seq(21, 3)).f64s(seq(31, 3)).bytes;
}

class NodesListing : public ::testing::Test {
protected:
    std::string file(const char *name) { return dir.file(name); }
    korvo_test::TempDir dir; /* holds the output files */
};

TEST_F(NodesListing, OutputFileShowsMatrixFormRowByRow)
{
    /* Two nodes: x 101..106, R held 201..218, xp 301..306, w 401..406. */
    Script s{ref_matrix() + Wire().f64s(seq(101, 6)).f64s(seq(201, 18)).f64s(seq(301, 6)).f64s(seq(401, 6)).bytes,
             48 + 2 * 48,
             1,
             {}};
    std::string out;
    EXPECT_EQ(serve({"-r", "-N", "2", "-v", "-o", file("out.txt")}, s, &out), 0);
    const std::string want = "STEP 0 ITERATION 0\n"
                             "REF \n" +
                             std::string(" +1.00000000e+00  +2.00000000e+00  +3.00000000e+00\n") + "R " +
                             v3(11, 14, 17) + "  " + v3(12, 15, 18) + "  " + v3(13, 16, 19) + "\n" + v3(21, 22, 23) +
                             "\n" + v3(31, 32, 33) + "\n\n" + "POS 2\n" + v3(101, 102, 103) + "\n" + v3(104, 105, 106) +
                             "\n" + "ROT 2\n" + v3(201, 204, 207) + " " + v3(202, 205, 208) + " " + v3(203, 206, 209) +
                             "\n" + v3(210, 213, 216) + " " + v3(211, 214, 217) + " " + v3(212, 215, 218) + "\n" +
                             "VEL 2\n" + v3(301, 302, 303) + "\n" + v3(304, 305, 306) + "\n" + "W 2\n" +
                             v3(401, 402, 403) + "\n" + v3(404, 405, 406) + "\n";
    EXPECT_EQ(korvo_test::fold_crlf(korvo_test::read_file(file("out.txt"))), want);
    /* with an output file nothing of the kinematics reaches the console,
    ** even with -v */
    EXPECT_EQ(out.find("node #"), std::string::npos);
    EXPECT_EQ(out.find("reference node"), std::string::npos);
    EXPECT_NE(out.find("cmd from peer: 2 (REGULAR_DATA)"), std::string::npos);
}

TEST_F(NodesListing, OutputFileShowsThetaFormWithLabels)
{
    /* Reference node with label 77: x, theta, xp, w; two nodes with labels
    ** 5 and 9: x 101..106, theta 201..206, xp 301..306, w 401..406. */
    Script s{Wire().u32(77).u32(0).f64s(seq(1, 3)).f64s(seq(11, 3)).f64s(seq(21, 3)).f64s(seq(31, 3)).bytes +
                 Wire().u32(5).u32(9).f64s(seq(101, 6)).f64s(seq(201, 6)).f64s(seq(301, 6)).f64s(seq(401, 6)).bytes,
             56 + 8 + 2 * 48,
             1,
             {}};
    std::string out;
    EXPECT_EQ(serve({"-r", "-N", "2", "-l", "-R", "theta", "-o", file("out.txt")}, s, &out), 0);
    const std::string want = "STEP 0 ITERATION 0\n"
                             "REF (77)\n" +
                             v3(1, 2, 3) + "\n" + "T " + v3(11, 12, 13) + "\n" + v3(21, 22, 23) + "\n" +
                             v3(31, 32, 33) + "\n\n" + "POS 2\n5 " + v3(101, 102, 103) + "\n9 " + v3(104, 105, 106) +
                             "\n" + "ROT 2\n5 " + v3(201, 202, 203) + "\n9 " + v3(204, 205, 206) + "\n" + "VEL 2\n5 " +
                             v3(301, 302, 303) + "\n9 " + v3(304, 305, 306) + "\n" + "W 2\n5 " + v3(401, 402, 403) +
                             "\n9 " + v3(404, 405, 406) + "\n";
    EXPECT_EQ(korvo_test::fold_crlf(korvo_test::read_file(file("out.txt"))), want);
}

TEST_F(NodesListing, OutputFileShowsEulerFormAndCountsStepsAndIterations)
{
    /* One node, Euler angles, two iterations per step, three iterations
    ** served: step 0 iterations 0 and 1, then step 1 iteration 0. */
    Script s{Wire().f64s(seq(1, 3)).f64s(seq(4, 3)).f64s(seq(7, 3)).f64s(seq(10, 3)).bytes, 48, 3, {}};
    std::string out;
    EXPECT_EQ(serve({"-N", "1", "-R", "euler123", "-c", "2", "-o", file("out.txt")}, s, &out), 0);
    const std::string block = "POS 1\n" + v3(1, 2, 3) + "\nROT 1\n" + v3(4, 5, 6) + "\nVEL 1\n" + v3(7, 8, 9) +
                              "\nW 1\n" + v3(10, 11, 12) + "\n";
    EXPECT_EQ(korvo_test::fold_crlf(korvo_test::read_file(file("out.txt"))),
              "STEP 0 ITERATION 0\n" + block + "STEP 0 ITERATION 1\n" + block + "STEP 1 ITERATION 0\n" + block);
    EXPECT_EQ(s.cmds, (std::vector<std::string>{std::string(1, 2), std::string(1, 4), std::string(1, 2)}));
}

TEST_F(NodesListing, ForcesOnlyDropsNodeOrientationAndKeepsTheReferenceNodes)
{
    /* -n -r -R theta: the reference node has the rotation vector, the nodes
    ** only x and xp. */
    Script s{Wire().f64s(seq(1, 3)).f64s(seq(11, 3)).f64s(seq(21, 3)).f64s(seq(31, 3)).bytes +
                 Wire().f64s(seq(101, 3)).f64s(seq(301, 3)).bytes,
             48 + 24,
             1,
             {}};
    std::string out;
    EXPECT_EQ(serve({"-n", "-r", "-R", "theta", "-N", "1", "-o", file("out.txt")}, s, &out), 0);
    const std::string want = "STEP 0 ITERATION 0\nREF \n" + v3(1, 2, 3) + "\nT " + v3(11, 12, 13) + "\n" +
                             v3(21, 22, 23) + "\n" + v3(31, 32, 33) + "\n\n" + "POS 1\n" + v3(101, 102, 103) +
                             "\nVEL 1\n" + v3(301, 302, 303) + "\n";
    EXPECT_EQ(korvo_test::fold_crlf(korvo_test::read_file(file("out.txt"))), want);
}

TEST_F(NodesListing, ConsoleListingOfMatrixForm)
{
    Script s{ref_matrix() + Wire().f64s(seq(101, 3)).f64s(seq(201, 9)).f64s(seq(301, 3)).f64s(seq(401, 3)).bytes,
             48 + 48,
             1,
             {}};
    std::string out;
    EXPECT_EQ(serve({"-r", "-N", "1", "-v"}, s, &out), 0);
    const std::string want = "reference node:\n"
                             "x={" +
                             v3(1, 2, 3, ",") + "}\n" + "R={{" + v3(11, 14, 17, ",") + "};\n" + "   {" +
                             v3(12, 15, 18, ",") + "};\n" + "   {" + v3(13, 16, 19, ",") + "}}\n" + "v={" +
                             v3(21, 22, 23, ",") + "}\n" + "w={" + v3(31, 32, 33, ",") + "}\n" +
                             "node #0:\n"
                             "    x=     " +
                             v3(101, 102, 103) + "\n" + "    R=     " + v3(201, 204, 207) + "\n" + "           " +
                             v3(202, 205, 208) + "\n" + "           " + v3(203, 206, 209) + "\n" +
                             "    xp=    " + v3(301, 302, 303) + "\n" + "    omega= " + v3(401, 402, 403) + "\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
}

TEST_F(NodesListing, ConsoleListingOfAngleFormsWithLabels)
{
    Script theta{Wire().u32(77).u32(0).f64s(seq(1, 3)).f64s(seq(11, 3)).f64s(seq(21, 3)).f64s(seq(31, 3)).bytes +
                     Wire().u32(5).u32(0).f64s(seq(101, 3)).f64s(seq(201, 3)).f64s(seq(301, 3)).f64s(seq(401, 3)).bytes,
                 56 + 8 + 48,
                 1,
                 {}};
    std::string out;
    EXPECT_EQ(serve({"-r", "-N", "1", "-l", "-R", "theta", "-v"}, theta, &out), 0);
    /* the rotation vector's line break comes before its closing brace */
    const std::string want = "reference node (77):\n"
                             "x={" +
                             v3(1, 2, 3, ",") + "}\n" + " theta={" + v3(11, 12, 13, ",") + "\n}" + "v={" +
                             v3(21, 22, 23, ",") + "}\n" + "w={" + v3(31, 32, 33, ",") + "}\n" +
                             "node #0 (5):\n"
                             "    x=     " +
                             v3(101, 102, 103) + "\n" + "    theta= " + v3(201, 202, 203) + "\n" +
                             "    xp=    " + v3(301, 302, 303) + "\n" + "    omega= " + v3(401, 402, 403) + "\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;

    Script euler{Wire().f64s(seq(1, 3)).f64s(seq(11, 3)).f64s(seq(21, 3)).f64s(seq(31, 3)).bytes +
                     Wire().f64s(seq(101, 3)).f64s(seq(201, 3)).f64s(seq(301, 3)).f64s(seq(401, 3)).bytes,
                 48 + 48,
                 1,
                 {}};
    EXPECT_EQ(serve({"-r", "-N", "1", "-R", "euler123", "-v"}, euler, &out), 0);
    EXPECT_NE(out.find("euler123={" + v3(11, 12, 13, ",") + "}\nv={"), std::string::npos) << out;
    EXPECT_NE(out.find("node #0:\n    x=     " + v3(101, 102, 103) + "\n euler123= " + v3(201, 202, 203) + "\n"),
              std::string::npos)
        << out;
}

TEST_F(NodesListing, WithoutVerboseOrOutputFileNothingIsShownPerIteration)
{
    Script s{Wire().f64s(seq(101, 3)).f64s(seq(201, 9)).f64s(seq(301, 3)).f64s(seq(401, 3)).bytes, 48, 2, {}};
    std::string out;
    EXPECT_EQ(serve({"-N", "1"}, s, &out), 0);
    /* after the connection's own lines only the end of the run shows */
    const std::string connected = "Leaving korvo_make_inet_socket_type\n";
    auto at = out.rfind(connected);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + connected.size()), "got ABORT from peer\n");
}

} // namespace
