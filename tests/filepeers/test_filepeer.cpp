/*
** test_filepeer.cpp: filepeer_modes, the modal exchange through plain
** input and output files: its command line, the texts it reads and
** writes, input it cannot use, interrupts while it waits, a rename onto the
** output name that fails for a while, and a whole run against korvosim.
*/
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fp_support.h"

using fp::run;
using korvo_test::Process;
using korvo_test::TempDir;
using korvo_test::write_file;

namespace {

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string usage =
    "usage: dorudodevi [options]\n\t-c [random:]<c>\t\tnumber of iterations\n\t-H "
    "<url>\tURL (file://path)\n\t-M <modes>\tmodes number\n\t-r\t\tuse reference node "
    "data\n\t-s <sleeptime>\t\tsleep time between tries\n\t-v\t\tverbose\n\t-x\t\tdata_and_next\n";

TEST(FilepeerCommandLine, RefusalsGiveTheirMessageAndTheUsageText)
{
    const struct {
        std::vector<std::string> args; /* command line */
        std::string message;           /* before the usage text */
    } cases[] = {
        {{}, ""},
        {{"-i", "in.txt"}, ""},
        {{"-o", "out.txt"}, ""},
        {{"-i", "in.txt", "-o", "out.txt", "-c", "0"}, "rivedode: invalid iterations 0\n"},
        {{"-c", "random:-1", "-i", "in.txt", "-o", "out.txt"}, "rivedode: invalid iterations random:-1\n"},
        {{"-M", "0", "-i", "in.txt", "-o", "out.txt"}, "rivedode: invalid mode number 0\n"},
        {{"-M", "x", "-i", "in.txt", "-o", "out.txt"}, "rivedode: invalid mode number x\n"},
        {{"-s", "-1", "-i", "in.txt", "-o", "out.txt"}, "rivedode: invalid iters -1\n"},
        {{"-s", "soon", "-i", "in.txt", "-o", "out.txt"}, "rivedode: invalid iters soon\n"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        TempDir dir;
        korvo_test::Result r = run("filepeer_modes", c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + usage);
    }
}

TEST(FilepeerCommandLine, OfferedButUnknownOptionGivesTheUsageText)
{
    TempDir dir;
    korvo_test::Result r = run("filepeer_modes", {"-H", "file://x", "-i", "in.txt", "-o", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), usage.size());
    EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
}

/* A peer started on an input file that is already there; it answers and
** then waits for the next input, until interrupted. */
struct OneExchange {
    std::vector<std::string> args; /* beyond -i, -o, -s 0 */
    std::string input;             /* the input file */
    std::string output;            /* the expected output file */
    std::string listing;           /* the expected standard output */
};

TEST(FilepeerExchange, AnswersEachInputAndEndsOnAnInterruptWhileWaiting)
{
    const OneExchange cases[] = {
        {{"-M", "3"},
         "0.1 0.2\n0.3 0.4\n0.5\n0.6\n",
         "1\n2\n3\n",
         "mode #0:  +1.00000000e-01  +2.00000000e-01\nmode #1:  +3.00000000e-01  +4.00000000e-01\n"
         "mode #2:  +5.00000000e-01  +6.00000000e-01\n"},
        {{"-r", "-M", "1"},
         "1 2 3\n1 0 0 0 1 0 0 0 1\n-4 5e-3 6\n7 8 9\n-0.25 125\n",
         "1 2 3\n4 5 6\n1\n",
         "x={ +1.00000000e+00, +2.00000000e+00, +3.00000000e+00}\n"
         "R={{ +1.00000000e+00, +0.00000000e+00, +0.00000000e+00};\n"
         "   { +0.00000000e+00, +1.00000000e+00, +0.00000000e+00};\n"
         "   { +0.00000000e+00, +0.00000000e+00, +1.00000000e+00}};\n"
         "v={ -4.00000000e+00, +5.00000000e-03, +6.00000000e+00}\n"
         "w={ +7.00000000e+00, +8.00000000e+00, +9.00000000e+00}\n"
         "mode #0:  -2.50000000e-01  +1.25000000e+02\n"},
        {{"-r"},
         "0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 0 0 0",
         "1 2 3\n4 5 6\n",
         "x={ +0.00000000e+00, +0.00000000e+00, +0.00000000e+00}\n"
         "R={{ +1.00000000e+00, +0.00000000e+00, +0.00000000e+00};\n"
         "   { +0.00000000e+00, +1.00000000e+00, +0.00000000e+00};\n"
         "   { +0.00000000e+00, +0.00000000e+00, +1.00000000e+00}};\n"
         "v={ +0.00000000e+00, +0.00000000e+00, +0.00000000e+00}\n"
         "w={ +0.00000000e+00, +0.00000000e+00, +0.00000000e+00}\n"},
        /* Neither modes nor reference node: an empty answer. */
        {{}, "", "", ""},
    };
    for (const OneExchange &c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        write_file(dir.file("in.txt"), c.input);
        /* Two iterations a step, so that the interrupt after the first one
        ** finds the peer waiting for input, not at the end of a step. */
        Process peer("filepeer_modes",
                     std::vector<std::string>{"-c", "2", "-s", "0", "-v", "-x", "-i", "in.txt", "-o", "out.txt"} +
                         c.args,
                     dir.path());
        ASSERT_TRUE(fp::wait_for([&] { return fp::exists(dir.file("out.txt")); }));
        peer.signal(SIGINT);
        ASSERT_EQ(peer.wait(), 0);
        EXPECT_EQ(fp::text(dir.file("out.txt")), c.output);
        EXPECT_FALSE(fp::exists(dir.file("in.txt"))) << "the input file is deleted once read";
        EXPECT_FALSE(fp::exists(dir.file("out.txt.tmp")));
        EXPECT_EQ(fp::out(peer), "iterations: 2\n" + c.listing + "interrupted\n");
        EXPECT_EQ(fp::err(peer), "");
    }
}

TEST(FilepeerExchange, InputWithTooFewNumbersIsReportedAndEndsTheRunWithStatus1)
{
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string listing; /* what was printed before the shortage */
        std::string message; /* after "rivedode: input file "in.txt" holds " */
    } cases[] = {
        {{"-r"}, "1 2 3 4 5", "", "fewer than the 18 numbers expected"},
        {{"-M", "2"},
         "0.5 0.25 0.125",
         "mode #0:  +5.00000000e-01  +2.50000000e-01\n",
         "fewer than the 4 numbers expected"},
        /* Text that is no number is not "fewer": it is named, with its place. */
        {{"-M", "1"}, "0.5 oops", "", "\"oops\" where number 2 of the 2 expected should be"},
        {{"-r", "-M", "1"}, "1 2 3 x 5", "", "\"x\" where number 4 of the 20 expected should be"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        write_file(dir.file("in.txt"), c.input);
        korvo_test::Result r = run("filepeer_modes",
                                   std::vector<std::string>{"-s", "0", "-i", "in.txt", "-o", "out.txt"} + c.args,
                                   dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rivedode: input file \"in.txt\" holds " + c.message + "\n");
        EXPECT_EQ(r.out, c.listing);
        EXPECT_FALSE(fp::exists(dir.file("out.txt")));
        EXPECT_TRUE(fp::exists(dir.file("in.txt"))) << "input that was not used is left for the user to see";
    }
}

TEST(FilepeerExchange, AnInputItCannotDeleteIsReportedAndEndsTheRunWithStatus1)
{
    /* Natively a directory opens for reading but cannot be deleted; a
    ** Windows C runtime opens no directory, but deletes no read-only file
    ** either. */
    TempDir dir;
    if (korvo_test::windows_build()) {
        write_file(dir.file("in"), "");
        ASSERT_EQ(chmod(dir.file("in").c_str(), 0444), 0);
    } else {
        ASSERT_EQ(mkdir(dir.file("in").c_str(), 0755), 0);
    }
    korvo_test::Result r = run("filepeer_modes", {"-s", "0", "-i", "in", "-o", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("rivedode: unable to delete input file \"in\" (", 0), 0u) << r.err;
    EXPECT_EQ(fp::count(r.err, "\n"), 1) << "one report, no answer to the same input again";
    EXPECT_FALSE(fp::exists(dir.file("out.txt"))) << "no answer for an input that was not taken";
}

TEST(FilepeerExchange, AFailedAllocationIsReportedInOneLineWithStatus1)
{
    /* Two thousand million modes: 48 GB of values. */
    TempDir dir;
    korvo_test::Result r;
    {
        fp::SmallMemory small;
        r = run("filepeer_modes", {"-M", "2000000000", "-i", "in.txt", "-o", "out.txt"}, dir.path());
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rivedode: unable to allocate the values of 2000000000 modes\n");
}

TEST(FilepeerExchange, InterruptWhileWaitingForTheFirstInput)
{
    TempDir dir;
    /* One exchange shows that the handler is in place; then the peer waits
    ** in its one-second poll for an input that never comes. */
    write_file(dir.file("in.txt"), "1 2\n");
    Process peer("filepeer_modes", {"-s", "0", "-c", "2", "-M", "1", "-i", "in.txt", "-o", "out.txt"}, dir.path());
    ASSERT_TRUE(fp::wait_for([&] { return fp::exists(dir.file("out.txt")); }));
    ASSERT_EQ(unlink(dir.file("out.txt").c_str()), 0);
    peer.signal(SIGINT);
    ASSERT_EQ(peer.wait(5), 0);
    EXPECT_EQ(fp::out(peer), "iterations: 2\nmode #0:  +1.00000000e+00  +2.00000000e+00\ninterrupted\n");
    EXPECT_FALSE(fp::exists(dir.file("out.txt")));
}

TEST(FilepeerExchange, FailedRenameIsReportedOnceAndRetriedUntilItSucceeds)
{
    TempDir dir;
    /* An output name the rename cannot take until the test clears it. */
    ASSERT_EQ(mkdir(dir.file("out.txt").c_str(), 0755), 0);
    write_file(dir.file("in.txt"), "0.5 0.25\n");
    Process peer("filepeer_modes", {"-c", "2", "-s", "0", "-M", "1", "-i", "in.txt", "-o", "out.txt"}, dir.path());
    /* The system's reason differs between platforms; the one native here: */
    std::string msg = "rivedode: unable to rename \"out.txt.tmp\" to \"out.txt\" (" + std::to_string(EISDIR) + ": " +
                      std::strerror(EISDIR) + ")\n";
    ASSERT_TRUE(fp::wait_for_err(peer, "rivedode: unable to rename \"out.txt.tmp\" to \"out.txt\" ("));
    if (korvo_test::windows_build()) {
        /* A Windows C runtime has its own code and text for this failure
        ** (under Wine 17, "File exists"): the first report gives them. */
        ASSERT_TRUE(fp::wait_for_err(peer, ")\n"));
        msg = fp::err(peer);
    }
    /* The retry is once a second: let it fail again before clearing the
    ** way. */
    usleep(1200 * 1000);
    EXPECT_TRUE(peer.running());
    EXPECT_EQ(fp::err(peer), msg) << "reported once, however often retried";
    EXPECT_EQ(fp::text(dir.file("out.txt.tmp")), "1\n") << "the loads wait under the temporary name";
    ASSERT_EQ(rmdir(dir.file("out.txt").c_str()), 0);
    ASSERT_TRUE(fp::wait_for_text(dir.file("out.txt"), "1\n"));
    EXPECT_FALSE(fp::exists(dir.file("out.txt.tmp")));
    peer.signal(SIGINT);
    ASSERT_EQ(peer.wait(), 0);
    EXPECT_EQ(fp::out(peer), "iterations: 2\nmode #0:  +5.00000000e-01  +2.50000000e-01\ninterrupted\n");
    EXPECT_EQ(fp::err(peer), msg);
}

TEST(FilepeerExchange, InterruptWhileRetryingTheRenameKeepsTheLoads)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out.txt").c_str(), 0755), 0);
    write_file(dir.file("in.txt"), "0.5 0.25\n");
    Process peer("filepeer_modes", {"-s", "0", "-M", "1", "-i", "in.txt", "-o", "out.txt"}, dir.path());
    ASSERT_TRUE(fp::wait_for_err(peer, "rivedode: unable to rename"));
    peer.signal(SIGINT);
    ASSERT_EQ(peer.wait(5), 0);
    EXPECT_EQ(fp::out(peer), "mode #0:  +5.00000000e-01  +2.50000000e-01\ninterrupted\n");
    EXPECT_EQ(fp::text(dir.file("out.txt.tmp")), "1\n");
}

TEST(FilepeerRun, WholeRunAgainstKorvosim)
{
    TempDir dir;
    /* The solver's first input is there when the peer starts; the second
    ** one the peer finds at its next one-second poll. */
    Process sim("korvosim",
                {"file", "-i", "in.txt", "-o", "out.txt", "-r", "-M", "2", "-S", "2", "-l", "rec.txt", "-t", "20"},
                dir.path());
    ASSERT_TRUE(fp::wait_for([&] { return fp::exists(dir.file("in.txt")); }));
    Process peer("filepeer_modes", {"-s", "0", "-c", "3", "-r", "-M", "2", "-i", "in.txt", "-o", "out.txt"},
                 dir.path());
    ASSERT_EQ(sim.wait(), 0) << sim.err();
    peer.signal(SIGINT);
    ASSERT_EQ(peer.wait(), 0);
    std::string block = "ref_f 0 1 2 3\nref_m 0 4 5 6\nmode_p 0 1\nmode_p 1 2\n";
    EXPECT_EQ(korvo_test::read_file(dir.file("rec.txt")),
              "step 0 iter 0 cmd data\n" + block + "step 1 iter 0 cmd data\n" + block + "end done\n");
    std::string out = fp::out(peer);
    EXPECT_EQ(out.find("iterations: 3\nx={ +5.00000000e-01, -2.50000000e-01, +2.00000000e+00}\n"), 0u) << out;
    EXPECT_EQ(fp::count(out, "x={"), 2);
    EXPECT_NE(out.find("R={{ +9.95004165e-01, -9.98334166e-02, +0.00000000e+00};\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mode #1:  +4.00000000e-03  +2.00000000e-02\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 12), "interrupted\n");
}

} // namespace
