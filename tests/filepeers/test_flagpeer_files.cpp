/*
** test_flagpeer_files.cpp: the files of the flag-file handshake as the
** peers write and read them: data-file texts, the polling of a flag file
** that is not yet the peer's, malformed, missing and unreadable flag
** files, and the -v copy of the old data file.  Here the test itself plays
** the solver's side by writing the flag files.
*/
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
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

/* Runs a peer whose flag files already hold 5: it writes its start-up data
** files, finds the end of the run at once and writes 5 back. */
korvo_test::Result run_ended(const TempDir &dir, const char *program, const std::vector<std::string> &args,
                             const std::vector<std::string> &flags)
{
    for (const std::string &f : flags)
        write_file(dir.file(f), fp::flag_text("5"));
    korvo_test::Result r = run(program, args, dir.path());
    for (const std::string &f : flags)
        EXPECT_EQ(fp::text(dir.file(f)), fp::flag_text("5")) << f;
    return r;
}

/* What flagpeer_nodes writes before the first exchange of a one-iteration
** step; the rigid-and-modal program writes no such line. */
std::string converged0(const std::string &program)
{
    return program == "flagpeer_nodes" ? "*** step 0 converged after 0 iterations\n" : "";
}

const std::vector<std::string> nodal_pair = {"-x", "flag=n.flag", "-x", "data=n.dat"};

std::vector<std::string> with_nodal(std::vector<std::string> args)
{
    args.insert(args.end(), nodal_pair.begin(), nodal_pair.end());
    return args;
}

struct NodalText {
    std::vector<std::string> args; /* -X and -w options */
    std::string text;              /* the nodal data file */
};

TEST(FlagpeerDataFiles, NodalTextsHoldSixValuesALine)
{
    const std::string head2 = "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 2, 0\n";
    const NodalText cases[] = {
        /* Built-in loads: labels 1 ... n, value 10 i, component by component. */
        {{"-X", "2"},
         head2 + "1 2\nforce, RF, 3, 2, 0\n0.000000e+00 1.000000e+01\n2.000000e+01 3.000000e+01\n"
                 "4.000000e+01 5.000000e+01\n"},
        {{"-X", "7"},
         "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 7, 0\n1 2 3 4 5 6\n7\n"
         "force, RF, 3, 7, 0\n"
         "0.000000e+00 1.000000e+01 2.000000e+01 3.000000e+01 4.000000e+01 5.000000e+01\n6.000000e+01\n"
         "7.000000e+01 8.000000e+01 9.000000e+01 1.000000e+02 1.100000e+02 1.200000e+02\n1.300000e+02\n"
         "1.400000e+02 1.500000e+02 1.600000e+02 1.700000e+02 1.800000e+02 1.900000e+02\n2.000000e+02\n"},
        {{"-X", "3:7,8,9", "-w", "1"},
         "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 3, 0\n7 8 9\nforce, RF, 3, 3, 0\n"
         "1.000000e+00 1.000000e+00 1.000000e+00\n1.000000e+00 1.000000e+00 1.000000e+00\n"
         "1.000000e+00 1.000000e+00 1.000000e+00\n"},
        {{"-X", "3", "-w", "1,2,3"},
         "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 3, 0\n1 2 3\nforce, RF, 3, 3, 0\n"
         "1.000000e+00 1.000000e+00 1.000000e+00\n2.000000e+00 2.000000e+00 2.000000e+00\n"
         "3.000000e+00 3.000000e+00 3.000000e+00\n"},
        {{"-X", "2:5,6,99junk", "-w", "1,2,3,4,5,6"},
         "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 2, 0\n5 6\nforce, RF, 3, 2, 0\n"
         "1.000000e+00 4.000000e+00\n2.000000e+00 5.000000e+00\n3.000000e+00 6.000000e+00\n"},
        /* Text after the count other than a colon is ignored; with one node
        ** whatever follows the third value is too. */
        {{"-X", "1abc", "-w", "-1.5,2e3,0.25,whatever"},
         "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 1, 0\n1\nforce, RF, 3, 1, 0\n"
         "-1.500000e+00\n2.000000e+03\n2.500000e-01\n"},
        /* A second -X without labels keeps those of the first while they
        ** cover its count, and drops them for a larger one. */
        {{"-X", "3:7,8,9", "-X", "2"},
         head2 + "7 8\nforce, RF, 3, 2, 0\n0.000000e+00 1.000000e+01\n2.000000e+01 3.000000e+01\n"
                 "4.000000e+01 5.000000e+01\n"},
        {{"-X", "2:7,8", "-X", "3", "-w", "1"},
         "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 3, 0\n1 2 3\nforce, RF, 3, 3, 0\n"
         "1.000000e+00 1.000000e+00 1.000000e+00\n1.000000e+00 1.000000e+00 1.000000e+00\n"
         "1.000000e+00 1.000000e+00 1.000000e+00\n"},
        {{"-X", "3:7,8,9", "-X", "2:5,6"},
         head2 + "5 6\nforce, RF, 3, 2, 0\n0.000000e+00 1.000000e+01\n2.000000e+01 3.000000e+01\n"
                 "4.000000e+01 5.000000e+01\n"},
        /* A nodal pair without -X has no nodes: empty lists. */
        {{}, "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 0, 0\n\nforce, RF, 3, 0, 0\n\n\n\n"},
    };
    for (const NodalText &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        TempDir dir;
        korvo_test::Result r = run_ended(dir, "flagpeer_nodes", with_nodal(c.args), {"n.flag"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fp::text(dir.file("n.dat")), c.text);
    }
}

TEST(FlagpeerDataFiles, RigidAndModalTextsInBothPrograms)
{
    for (const char *program : {"flagpeer_nodes", "flagpeer_modes"}) {
        SCOPED_TRACE(program);
        TempDir dir;
        korvo_test::Result r = run_ended(dir, program,
                                         {"-M", "3", "-r", "flag=r.flag", "-r", "data=r.dat", "-m", "flag=m.flag", "-m",
                                          "data=m.dat"},
                                         {"r.flag", "m.flag"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fp::text(dir.file("r.dat")), "* rigid-body forces and moments\nbody_forces,R,1,6,0\n"
                                               "1.000000e-01 2.000000e-01 3.000000e-01 4.000000e-01 "
                                               "5.000000e-01 6.000000e-01 \n");
        EXPECT_EQ(fp::text(dir.file("m.dat")),
                  "* modal forces\nmodal_force_flow,R,3,1,0\n0.000000e+00 1.000000e-01 2.000000e-01 \n");
        EXPECT_EQ(r.err, converged0(program) + program +
                             ": got 5 (EDGE wants to end simulation) from file \"r.flag\"\n" + program +
                             ": got 5 (EDGE wants to end simulation) from file \"m.flag\"\n");
    }
}

TEST(FlagpeerDataFiles, DefaultModeCountIsFive)
{
    TempDir dir;
    korvo_test::Result r = run_ended(dir, "flagpeer_modes", {"-m", "flag=m.flag", "-m", "data=m.dat"}, {"m.flag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fp::text(dir.file("m.dat")), "* modal forces\nmodal_force_flow,R,5,1,0\n"
                                           "0.000000e+00 1.000000e-01 2.000000e-01 3.000000e-01 4.000000e-01 \n");
}

/* Flag contents that end the run at the first exchange, and the message. */
struct Malformed {
    std::string content; /* of r.flag */
    std::string message; /* after the program's name */
};

/* Runs both programs on each case side by side (r.flag holds the case,
** m.flag gives the turn) and checks that the run ended in order with the
** case's message, the modal pair of the same iteration still served. */
void expect_malformed_ends_the_run(const std::vector<Malformed> &cases)
{
    struct One {
        std::string what;              /* for the trace */
        std::string program;           /* the peer */
        const Malformed *c;            /* the case */
        std::unique_ptr<TempDir> dir;  /* its files */
        std::unique_ptr<Process> peer; /* the running peer */
    };
    std::vector<One> runs;
    for (const char *program : {"flagpeer_nodes", "flagpeer_modes"})
        for (const Malformed &c : cases) {
            One o{std::string(program) + " <" + c.content + ">", program, &c, std::make_unique<TempDir>(), nullptr};
            write_file(o.dir->file("r.flag"), c.content);
            write_file(o.dir->file("m.flag"), fp::flag_text("0"));
            o.peer = std::make_unique<Process>(program,
                                               std::vector<std::string>{"-s", "0", "-r", "flag=r.flag", "-r",
                                                                        "data=r.dat", "-m", "flag=m.flag", "-m",
                                                                        "data=m.dat"},
                                               o.dir->path());
            runs.push_back(std::move(o));
        }
    for (One &o : runs) {
        SCOPED_TRACE(o.what);
        EXPECT_EQ(o.peer->wait(), 0);
        const std::string err = fp::err(*o.peer);
        const std::string &message = o.c->message;
        EXPECT_EQ(err.substr(0, err.find(message) + message.size()),
                  converged0(o.program) + o.program + ": " + message);
        /* The modal pair of the same iteration still had its turn. */
        EXPECT_NE(err.find("got 0 (EDGE is initializing; Korvo waits) from file \"m.flag\""), std::string::npos);
        EXPECT_EQ(fp::text(o.dir->file("r.flag")), fp::flag_text("5"));
        EXPECT_EQ(fp::text(o.dir->file("m.flag")), fp::flag_text("5"));
    }
}

TEST(FlagpeerFlagFiles, MalformedFlagFileEndsTheRunInOrder)
{
    expect_malformed_ends_the_run({
        {"UPDATE,N,0,0,2\nFLAG,I,1,1,0\n0",
         "expecting \"UPDATE,N,0,0,1\", got \"UPDATE,N,0,0,2\" from file \"r.flag\"\n"},
        {"UPDATE,N,0,0,1\nFLAG,I,1,1,9\n0", "expecting \"FLAG,I,1,1,0\", got \"FLAG,I,1,1,9\" from file \"r.flag\"\n"},
        /* A leading part of a line, but something else after it. */
        {"UPDATE,N,0\nFLAG,I,1,1,0\n0", "expecting \"UPDATE,N,0,0,1\", got \"UPDATE,N,0\" from file \"r.flag\"\n"},
        {"UPDATE,N,0,0,1\nFLAG,X", "expecting \"FLAG,I,1,1,0\", got \"FLAG,X\" from file \"r.flag\"\n"},
    });
}

TEST(FlagpeerFlagFiles, AZeroByteInAHeaderLineMakesItMalformed)
{
    /* Shown as \0, the line whole; a leading part that ends in a zero byte
    ** is no header being written. */
    using namespace std::string_literals;
    expect_malformed_ends_the_run({
        {"\0UPDATE,N,0,0,1\nFLAG,I,1,1,0\n0"s,
         "expecting \"UPDATE,N,0,0,1\", got \"\\0UPDATE,N,0,0,1\" from file \"r.flag\"\n"},
        {"\0"s, "expecting \"UPDATE,N,0,0,1\", got \"\\0\" from file \"r.flag\"\n"},
        {"\0\n"s, "expecting \"UPDATE,N,0,0,1\", got \"\\0\" from file \"r.flag\"\n"},
        {"UPDATE\0,N,0,0,1\nFLAG,I,1,1,0\n0"s,
         "expecting \"UPDATE,N,0,0,1\", got \"UPDATE\\0,N,0,0,1\" from file \"r.flag\"\n"},
        {"UPDATE,N,0\0"s, "expecting \"UPDATE,N,0,0,1\", got \"UPDATE,N,0\\0\" from file \"r.flag\"\n"},
        {"UPDATE,N,0,0,1\n\0FLAG,I,1,1,0\n0"s,
         "expecting \"FLAG,I,1,1,0\", got \"\\0FLAG,I,1,1,0\" from file \"r.flag\"\n"},
    });
}

TEST(FlagpeerFlagFiles, AFlagFileThatStaysIncompleteIsMalformedAfterItsPolls)
{
    /* Empty, or a leading part of the header: the solver may be writing it
    ** (about a second of polls without pause). */
    expect_malformed_ends_the_run({
        {"", "expecting \"UPDATE,N,0,0,1\", got nothing from file \"r.flag\"\n"},
        {"UPDATE,N,0", "expecting \"UPDATE,N,0,0,1\", got \"UPDATE,N,0\" from file \"r.flag\"\n"},
        {"UPDATE,N,0,0,1\n", "expecting \"FLAG,I,1,1,0\", got nothing from file \"r.flag\"\n"},
        {"UPDATE,N,0,0,1\nFLAG,I", "expecting \"FLAG,I,1,1,0\", got \"FLAG,I\" from file \"r.flag\"\n"},
    });
}

TEST(FlagpeerFlagFiles, AFlagFileCaughtHalfWrittenIsPolledAgain)
{
    for (const char *content : {"", "UPDATE,N,0,0,1\nFLA"}) {
        SCOPED_TRACE(std::string("<") + content + ">");
        TempDir dir;
        write_file(dir.file("r.flag"), content);
        Process peer("flagpeer_modes", {"-s", "1", "-r", "flag=r.flag", "-r", "data=r.dat"}, dir.path());
        /* Polled, with the pause, and not reported. */
        ASSERT_TRUE(fp::wait_for_err(peer, "flagpeer_modes: sleeping 1 s\n"));
        EXPECT_EQ(fp::err(peer).find("expecting"), std::string::npos) << fp::err(peer);
        /* The solver's writing completes: the turn is the peer's. */
        fp::replace(dir.file("r.flag"), fp::flag_text("1"));
        ASSERT_TRUE(fp::wait_for_text(dir.file("r.flag"), fp::flag_text("4")));
        fp::replace(dir.file("r.flag"), fp::flag_text("5"));
        EXPECT_EQ(peer.wait(), 0);
        const std::string err = fp::err(peer);
        EXPECT_EQ(err.find("expecting"), std::string::npos) << err;
        EXPECT_NE(err.find("flagpeer_modes: got 1 (EDGE is busy; Korvo waits) from file \"r.flag\"\n"),
                  std::string::npos)
            << err;
    }
}

TEST(FlagpeerFlagFiles, ValuesNotYetThePeersArePolledWithASleepPerPoll)
{
    /* One second between polls is what -s 1 asks for; the cases run side by
    ** side so that the whole test waits about that long once. */
    const struct {
        std::string value;  /* after the header lines */
        std::string report; /* the poll's report, or "" */
    } cases[] = {
        {"2",
         "flagpeer_nodes: got 2 (EDGE waits (is ready to read kinematics); Korvo iterates) from file \"r.flag\"\n"},
        {"4", "flagpeer_nodes: got 4 (EDGE converged; Korvo advances one step) from file \"r.flag\"\n"},
        {"7", "flagpeer_nodes: got 7 (unknown) from file \"r.flag\"\n"},
        {"", ""},
    };
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Process>> peers;
    for (const auto &c : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        write_file(dirs.back()->file("r.flag"), fp::flag_text(c.value));
        peers.push_back(
            std::make_unique<Process>("flagpeer_nodes",
                                      std::vector<std::string>{"-s", "1", "-r", "flag=r.flag", "-r", "data=r.dat"},
                                      dirs.back()->path()));
    }
    const std::string sleeping = "flagpeer_nodes: sleeping 1 s\n";
    for (size_t k = 0; k < peers.size(); ++k)
        ASSERT_TRUE(fp::wait_for_err(*peers[k], sleeping)) << k;
    for (auto &d : dirs)
        fp::replace(d->file("r.flag"), fp::flag_text("5"));
    for (size_t k = 0; k < peers.size(); ++k) {
        SCOPED_TRACE(cases[k].value);
        ASSERT_EQ(peers[k]->wait(), 0);
        std::string err = fp::err(*peers[k]);
        std::string poll = cases[k].report + sleeping;
        int polls = fp::count(err, sleeping);
        EXPECT_GE(polls, 1);
        std::string want = converged0("flagpeer_nodes");
        for (int i = 0; i < polls; ++i)
            want += poll;
        want += "flagpeer_nodes: got 5 (EDGE wants to end simulation) from file \"r.flag\"\n";
        EXPECT_EQ(err, want);
        EXPECT_EQ(fp::text(dirs[k]->file("r.flag")), fp::flag_text("5"));
    }
}

TEST(FlagpeerFlagFiles, ADataFileThatCannotBeWrittenAtStartUpEndsTheRunWithFlag5)
{
    /* The rigid pair starts first; its data file cannot be written.  The
    ** modal flag file does not exist yet: it gets the 5 too, so the solver
    ** waiting on it stops as well. */
    for (const char *program : {"flagpeer_nodes", "flagpeer_modes"}) {
        SCOPED_TRACE(program);
        TempDir dir;
        korvo_test::Result r = run(program,
                                   {"-s", "0", "-r", "flag=r.flag", "-r", "data=no/r.dat", "-m", "flag=m.flag", "-m",
                                    "data=m.dat"},
                                   dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("unable to open rigid data file \"no/r.dat\" (", 0), 0u) << r.err;
        EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
        EXPECT_EQ(fp::text(dir.file("m.flag")), fp::flag_text("5"));
    }
}

TEST(FlagpeerFlagFiles, ADataFileThatCannotBeWrittenDuringTheRunEndsItWithFlag5)
{
    TempDir dir;
    Process peer("flagpeer_nodes", {"-s", "0", "-X", "2", "-x", "flag=n.flag", "-x", "data=n.dat"}, dir.path());
    /* The start-up gave the peer the first turn: its first hand-over. */
    ASSERT_TRUE(fp::wait_for_text(dir.file("n.flag"), fp::flag_text("4")));
    /* A directory where the data file was: the next write fails. */
    ASSERT_EQ(unlink(dir.file("n.dat").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("n.dat").c_str(), 0755), 0);
    fp::replace(dir.file("n.flag"), fp::flag_text("1"));
    EXPECT_EQ(peer.wait(), 1);
    const std::string err = fp::err(peer);
    EXPECT_NE(err.find("unable to open nodal data file \"n.dat\" ("), std::string::npos) << err;
    EXPECT_EQ(fp::text(dir.file("n.flag")), fp::flag_text("5")) << "the solver would wait for a turn forever";
}

TEST(FlagpeerFlagFiles, FlagFileRemovedDuringTheRunEndsIt)
{
    TempDir dir;
    write_file(dir.file("r.flag"), fp::flag_text("2"));
    Process peer("flagpeer_modes", {"-s", "0", "-r", "flag=r.flag", "-r", "data=r.dat"}, dir.path());
    ASSERT_TRUE(fp::wait_for_err(peer, "got 2"));
    ASSERT_EQ(unlink(dir.file("r.flag").c_str()), 0);
    ASSERT_EQ(peer.wait(), 0);
    EXPECT_NE(fp::err(peer).find("flagpeer_modes: file \"r.flag\" missing\n"), std::string::npos);
    EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
}

TEST(FlagpeerFlagFiles, FlagFileThatCannotBeOpenedIsReportedAndEndsTheRun)
{
    /* A link that points at itself exists but opens for nobody, root
    ** included: the open fails for a reason other than a missing file. */
    TempDir dir;
    write_file(dir.file("r.flag"), fp::flag_text("2"));
    write_file(dir.file("m.flag"), fp::flag_text("0"));
    Process peer("flagpeer_nodes",
                 {"-s", "0", "-r", "flag=r.flag", "-r", "data=r.dat", "-m", "flag=m.flag", "-m", "data=m.dat"},
                 dir.path());
    ASSERT_TRUE(fp::wait_for_err(peer, "got 2"));
    ASSERT_EQ(symlink("r.flag", dir.file("loop").c_str()), 0);
    ASSERT_EQ(rename(dir.file("loop").c_str(), dir.file("r.flag").c_str()), 0);
    /* The end flag cannot reach that file either: status 1, but the other
    ** flag file is still told. */
    EXPECT_EQ(peer.wait(), 1);
    std::string err = fp::err(peer);
    /* A Windows C runtime has its own code and text for the failed open
    ** (under Wine 22, "Invalid argument"): only the native ones are checked. */
    const std::string reason = korvo_test::windows_build()
                                   ? ""
                                   : std::to_string(ELOOP) + ": " + std::strerror(ELOOP) + ")\n";
    EXPECT_NE(err.find("flagpeer_nodes: unable to open flag file \"r.flag\" for reading (" + reason), std::string::npos)
        << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    EXPECT_NE(err.find("unable to open flag file \"r.flag\" for writing"), std::string::npos);
    EXPECT_EQ(err.find("missing"), std::string::npos);
    EXPECT_EQ(fp::text(dir.file("m.flag")), fp::flag_text("5"));
}

TEST(FlagpeerFlagFiles, UnreadableFlagFileIsReportedAndTheRunEndsWithFlag5)
{
    TempDir dir;
    write_file(dir.file("r.flag"), fp::flag_text("2"));
    Process peer("flagpeer_modes", {"-s", "0", "-r", "flag=r.flag", "-r", "data=r.dat"}, dir.path());
    ASSERT_TRUE(fp::wait_for_err(peer, "got 2"));
    ASSERT_EQ(chmod(dir.file("r.flag").c_str(), 0200), 0);
    if (std::FILE *f = std::fopen(dir.file("r.flag").c_str(), "r")) {
        std::fclose(f);
        peer.signal(SIGKILL);
        GTEST_SKIP() << "permissions do not stop this user from reading";
    }
    ASSERT_EQ(peer.wait(), 0);
    EXPECT_NE(fp::err(peer).find("flagpeer_modes: unable to open flag file \"r.flag\" for reading (" +
                                 std::to_string(EACCES) + ": " + std::strerror(EACCES) + ")\n"),
              std::string::npos);
    chmod(dir.file("r.flag").c_str(), 0600);
    EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
}

TEST(FlagpeerFlagFiles, VerboseShowsTheOldDataFileBeforeEachOverwrite)
{
    TempDir dir;
    write_file(dir.file("m.flag"), fp::flag_text("1"));
    Process peer("flagpeer_modes", {"-v", "-s", "0", "-M", "1", "-m", "flag=m.flag", "-m", "data=m.dat"}, dir.path());
    /* First exchange: the data file is still the one written at start-up. */
    ASSERT_TRUE(fp::wait_for_text(dir.file("m.flag"), fp::flag_text("4")));
    write_file(dir.file("m.dat"), "left by the solver\nsecond line\n");
    fp::replace(dir.file("m.flag"), fp::flag_text("3"));
    ASSERT_TRUE(fp::wait_for_text(dir.file("m.flag"), fp::flag_text("4")));
    fp::replace(dir.file("m.flag"), fp::flag_text("5"));
    ASSERT_EQ(peer.wait(), 0);
    std::string err = fp::err(peer);
    const std::string startup = ">> mdata:* modal forces\n>> mdata:modal_force_flow,R,1,1,0\n>> mdata:0.000000e+00 \n";
    const std::string solver = ">> mdata:left by the solver\n>> mdata:second line\n";
    size_t a = err.find(startup), b = err.find(solver);
    ASSERT_NE(a, std::string::npos) << err;
    ASSERT_NE(b, std::string::npos) << err;
    EXPECT_LT(a, b);
    EXPECT_EQ(fp::count(err, ">> mdata:"), 5);
    EXPECT_EQ(fp::text(dir.file("m.dat")), "* modal forces\nmodal_force_flow,R,1,1,0\n0.000000e+00 \n");
}

} // namespace
