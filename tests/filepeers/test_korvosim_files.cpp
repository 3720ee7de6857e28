/*
** test_korvosim_files.cpp: korvosim's file transports refuse what a peer
** should not write: a data file or output file out of layout, a flag file
** that is not one, and silence.  The test writes the peer's side by hand.
*/
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fp_support.h"

using korvo_test::TempDir;
using korvo_test::write_file;

namespace {

// The option in pair selects the layout that data is judged by, so the two must be chosen
// together.
struct BadData {
    const char *pair; /* -r, -m or -x */
    std::string data; /* the data file the "peer" wrote */
};

TEST(KorvosimFlag, DataFileOutOfLayoutEndsTheRunForBothSides)
{
    // The header announces seven labels. The layout puts six on a line, so the seventh needs a
    // line of its own, and the cases below append the label lines themselves.
    const std::string nodal_head = "ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, 7, 0\n";
    // One force component for the seven nodes, broken after the sixth number like the labels. A
    // complete file holds this block three times.
    const std::string forces = "1 2 3 4 5 6\n7\n";
    // Each entry breaks one rule: a number short (5 of 6, or 2 of 3), a word in place of a number,
    // a header count written 03, endless padding, labels not broken after the sixth, a force
    // header for 6 nodes against 7 labels, and two force components where the header announces 3.
    const BadData cases[] = {
        {"-r", "* rigid-body forces and moments\nbody_forces,R,1,6,0\n1 2 3 4 5\n"},
        {"-r", "* rigid-body forces and moments\nbody_forces,R,1,6,0\n1 2 3 4 5 x\n"},
        {"-m", "* modal forces\nmodal_force_flow,R,3,1,0\n1 2\n"},
        {"-m", "* modal forces\nmodal_force_flow,R,03,1,0\n1 2 3\n"},
        /* Far more text than the two numbers announced can take. */
        {"-m", "* modal forces\nmodal_force_flow,R,2,1,0\n1 2" + std::string(100000, ' ') + "\n"},
        /* Seven labels on one line: the sixth must end its line. */
        {"-x", nodal_head + "1 2 3 4 5 6 7\nforce, RF, 3, 7, 0\n" + forces + forces + forces},
        {"-x", nodal_head + "1 2 3 4 5 6\n7\nforce, RF, 3, 6, 0\n" + forces + forces + forces},
        {"-x", nodal_head + "1 2 3 4 5 6\n7\nforce, RF, 3, 7, 0\n" + forces + forces},
    };
    for (const BadData &c : cases) {
        SCOPED_TRACE(c.data);
        TempDir dir;
        // Flag and data are both in place before korvosim starts, so it finds the peer's turn
        // already taken and no second process is needed.
        write_file(dir.file("p.flag"), fp::flag_text("2"));
        write_file(dir.file("p.dat"), c.data);
        korvo_test::Result r = korvo_test::run("korvosim",
                                               {"flag", c.pair, "flag=p.flag", c.pair, "data=p.dat", "-t", "5"},
                                               dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "korvosim: data file \"p.dat\" is not laid out as expected\n");
        // The step line comes first because the command is recorded before the data file is
        // judged. No values follow it, so nothing of a refused file reaches the record.
        EXPECT_EQ(r.out, "step 0 iter 0 cmd 2\nend malformed data\n");
        EXPECT_EQ(fp::text(dir.file("p.flag")), fp::flag_text("5")) << "the peer is told to end";
    }
}

TEST(KorvosimFlag, AnEndlessDataFileIsReadOnlyAsFarAsItsLayoutGoes)
{
    /* A data file linked to an endless device: read without bound it would
    ** take all the memory there is. */
    for (const char *pair : {"-r", "-m", "-x"}) {
        SCOPED_TRACE(pair);
        TempDir dir;
        write_file(dir.file("p.flag"), fp::flag_text("2"));
        ASSERT_EQ(symlink("/dev/zero", dir.file("p.dat").c_str()), 0);
        // Declared outside the inner block so that the result outlives small, which is gone again
        // before the checks run.
        korvo_test::Result r;
        {
            fp::SmallMemory small;
            r = korvo_test::run("korvosim", {"flag", pair, "flag=p.flag", pair, "data=p.dat", "-t", "5"}, dir.path());
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "korvosim: data file \"p.dat\" is not laid out as expected\n");
        // The outcome is the same as for a finite file out of layout: the endless file is refused
        // as malformed and does not end in a timeout or a failed allocation.
        EXPECT_EQ(r.out, "step 0 iter 0 cmd 2\nend malformed data\n");
    }
}

TEST(KorvosimFlag, FlagFileThatIsNotOneEndsTheRun)
{
    TempDir dir;
    // The two header lines are followed by 22 with no line end. No p.dat is written, since the run
    // must stop at the flag.
    write_file(dir.file("p.flag"), "UPDATE,N,0,0,1\nFLAG,I,1,1,0\n22");
    korvo_test::Result r = korvo_test::run("korvosim", {"flag", "-r", "flag=p.flag", "-r", "data=p.dat", "-t", "5"},
                                           dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvosim: flag file \"p.flag\" is malformed\n");
    // There is no step line here, unlike with malformed data: no command was accepted, so no step
    // was recorded.
    EXPECT_EQ(r.out, "end malformed flag\n");
}

TEST(KorvosimFlag, SilentPeerTimesOut)
{
    TempDir dir;
    // The flag stays at 0 because nobody plays the peer. The short limit of 0.05 keeps the wait
    // brief, and the final 5 shows that a timeout also tells the peer to end.
    write_file(dir.file("p.flag"), fp::flag_text("0"));
    korvo_test::Result r = korvo_test::run("korvosim", {"flag", "-m", "flag=p.flag", "-m", "data=p.dat", "-t", "0.05"},
                                           dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "end timeout\n");
    EXPECT_EQ(fp::text(dir.file("p.flag")), fp::flag_text("5"));
}

TEST(KorvosimFile, OutputOutOfLayoutEndsTheRun)
{
    // With -M 2 the solver wants two lines of one number each, so one line is too few and "1 2" is
    // too many on a line. With -r it wants two lines of three numbers, and -M 1 adds one more line
    // after them.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"-M", "2"}, "1\n"},
        {{"-M", "2"}, "1 2\n3\n"},
        {{"-r"}, "1 2 3\n4 5\n"},
        {{"-r", "-M", "1"}, "1 2 3\n4 5 6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        TempDir dir;
        // The output is there before the solver starts, so it is read in the first step without
        // any handshake by the test.
        write_file(dir.file("out.txt"), c.output);
        std::vector<std::string> args = {"file", "-i", "in.txt", "-o", "out.txt", "-t", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        korvo_test::Result r = korvo_test::run("korvosim", args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "korvosim: output file \"out.txt\" is not laid out as expected\n");
        EXPECT_EQ(r.out, "step 0 iter 0 cmd data\nend malformed output\n");
    }
}

TEST(KorvosimFile, AnEndlessOutputFileIsReadOnlyAsFarAsTheLayoutGoes)
{
    TempDir dir;
    ASSERT_EQ(symlink("/dev/zero", dir.file("out.txt").c_str()), 0);
    korvo_test::Result r;
    {
        fp::SmallMemory small;
        r = korvo_test::run("korvosim", {"file", "-i", "in.txt", "-o", "out.txt", "-M", "3", "-t", "5"}, dir.path());
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvosim: output file \"out.txt\" is not laid out as expected\n");
}

TEST(KorvosimFile, ARecordThatCannotBeWrittenEndsTheRunWithStatusOne)
{
    TempDir dir;
    // Every write to /dev/full fails for lack of space, so the record given with -l cannot be
    // stored.
    korvo_test::Process sim("korvosim",
                            {"file", "-i", "in.txt", "-o", "out.txt", "-M", "1", "-t", "5", "-l", "/dev/full"},
                            dir.path());
    ASSERT_TRUE(fp::wait_for([&] { return fp::exists(dir.file("in.txt")); }));
    // This output is valid for one mode, which leaves the record as the only cause of the exit
    // status 1.
    fp::replace(dir.file("out.txt"), "7\n");
    EXPECT_EQ(sim.wait(), 1);
    EXPECT_EQ(sim.err(), "korvosim: writing the record failed (No space left on device)\n");
}

TEST(KorvosimFile, InputHoldsTheReferenceNodeAndModalKinematics)
{
    TempDir dir;
    korvo_test::Process sim("korvosim", {"file", "-i", "in.txt", "-o", "out.txt", "-r", "-M", "2", "-t", "5"},
                            dir.path());
    ASSERT_TRUE(fp::wait_for([&] { return fp::exists(dir.file("in.txt")); }));
    std::vector<double> v;
    std::istringstream in(korvo_test::read_file(dir.file("in.txt")));
    // Extraction stops at the first text that is not a number, so a stray word in the input would
    // show up as a wrong count below.
    for (double x; in >> x;)
        v.push_back(x);
    // The count fits 18 numbers for the reference node plus two for each of the two modes, 18 + 2
    // * 2 = 22. It is asserted because the lines below index up to 21.
    ASSERT_EQ(v.size(), 22u);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[17], 0.1);
    EXPECT_EQ(v[18], 0.001);
    EXPECT_EQ(v[21], 0.02);
    /* All at once: the solver polls for this file and must not find it half-written. */
    fp::replace(dir.file("out.txt"), "1 2 3\n4 5 6\n7\n8\n");
    EXPECT_EQ(sim.wait(), 0);
    // The output lines map in order: the first three numbers to ref_f, the next three to ref_m,
    // then one line per mode, so 7 belongs to mode 0 and 8 to mode 1.
    EXPECT_EQ(sim.out(), "step 0 iter 0 cmd data\nref_f 0 1 2 3\nref_m 0 4 5 6\nmode_p 0 7\nmode_p 1 8\nend done\n");
    EXPECT_FALSE(fp::exists(dir.file("out.txt"))) << "the solver takes the output away";
}

} // namespace
