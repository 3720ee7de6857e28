/*
** test_flagpeer_cli.cpp: the command lines of flagpeer_nodes and
** flagpeer_modes: every refusal prints its message and the usage text on
** standard error and ends with status 1, before any file is touched.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fp_support.h"

using fp::run;
using korvo_test::TempDir;

namespace {

// Matched byte for byte by both tests, so each tab and the closing newline count. A change to the
// program's help text has to be repeated here, and a line for a shared option also in modes_usage
// below.
const std::string nodes_usage =
    "usage: flagpeer_nodes [options]\n\t-c [random:]<c>\t\tnumber of iterations\n\t-m [flag|data]=<file>\tmodal "
    "file names (set both)\n\t-M <modes>\t\tmodes number\n\t-n\t\t\tuse \"rename\" when writing flag files\n\t-o "
    "{rm|mr}\tprocess rigid,modal (rm) or modal,rigid (mr)\n\t-r [flag|data]=<file>\trigid-body file names (set "
    "both)\n\t-s <sleeptime>\t\tsleep time between tries\n\t-v\t\t\tverbose\n\t-w "
    "f[x,fy,fz[,fx2,fy2,fz2,...]]\n\t-x [flag|data]=<file>\tnodal file names (set both)\n\t-X "
    "<nodes>[:<label>[,<label>]]\t\tnodes number (labels)\n";

// The text of nodes_usage under the other program name, without the -w, -x and -X entries, because
// this program has no nodal options.
const std::string modes_usage =
    "usage: flagpeer_modes [options]\n\t-c [random:]<c>\t\tnumber of iterations\n\t-m [flag|data]=<file>\tmodal "
    "file names (set both)\n\t-M <modes>\t\tmodes number\n\t-n\t\t\tuse \"rename\" when writing flag files\n\t-o "
    "{rm|mr}\tprocess rigid,modal (rm) or modal,rigid (mr)\n\t-r [flag|data]=<file>\trigid-body file names (set "
    "both)\n\t-s <sleeptime>\t\tsleep time between tries\n\t-v\t\t\tverbose\n";

// One command line that must be turned down. The message carries the program's name and its own
// final newline, since the test joins it directly to the usage text. It may span several lines, as
// in the row where the remark about '-n' comes before the actual refusal.
struct Refusal {
    const char *program;           /* flagpeer_nodes or flagpeer_modes */
    std::vector<std::string> args; /* command line */
    std::string message;           /* the line before the usage text */
};

// Labels and later load values are numbered from 0 in the messages. "3:7,8" lacks its third label,
// hence ID #2, while "2:7;8" fails at ID #0, the label followed by the wrong separator. Two nodes
// take six loads: "1,2,3,4,5" stops at value #4, the 5, which should have a comma and another
// value after it; with seven loads value #5, the 6, is refused because text follows where the list
// should end. The keyword DATA= is accepted in capitals, as its message about the missing flag
// file shows, but the order RM is not.
const Refusal refusals[] = {
    {"flagpeer_nodes", {"-c", "0"}, "flagpeer_nodes: invalid iters 0\n"},
    {"flagpeer_nodes", {"-c", "RANDOM:0"}, "flagpeer_nodes: invalid iters RANDOM:0\n"},
    {"flagpeer_nodes", {"-c", "3x"}, "flagpeer_nodes: invalid iters 3x\n"},
    {"flagpeer_nodes", {"-m", "file=a"}, "flagpeer_nodes: unknown modal file \"file=a\"\n"},
    {"flagpeer_nodes", {"-M", "0"}, "flagpeer_nodes: invalid mode number 0\n"},
    {"flagpeer_nodes", {"-M", "five"}, "flagpeer_nodes: invalid mode number five\n"},
    {"flagpeer_nodes", {"-o", "RM"}, "flagpeer_nodes: invalid order \"RM\"\n"},
    {"flagpeer_nodes", {"-o", "rmx"}, "flagpeer_nodes: invalid order \"rmx\"\n"},
    {"flagpeer_nodes", {"-r", "flags=a"}, "flagpeer_nodes: unknown rigid file \"flags=a\"\n"},
    {"flagpeer_nodes", {"-s", "-1"}, "flagpeer_nodes: invalid sleep time -1\n"},
    {"flagpeer_nodes", {"-s", "0.5"}, "flagpeer_nodes: invalid sleep time 0.5\n"},
    {"flagpeer_nodes", {"-x", "a"}, "flagpeer_nodes: unknown nodal file \"a\"\n"},
    {"flagpeer_nodes", {"-X", "0"}, "flagpeer_nodes: invalid node number 0\n"},
    {"flagpeer_nodes", {"-X", "-2"}, "flagpeer_nodes: invalid node number -2\n"},
    {"flagpeer_nodes", {"-X", "3:7,8"}, "flagpeer_nodes: invalid ID #2\n"},
    {"flagpeer_nodes", {"-X", "3:7,8,"}, "flagpeer_nodes: invalid ID #2\n"},
    {"flagpeer_nodes", {"-X", "3:7,x,9"}, "flagpeer_nodes: invalid ID #1\n"},
    {"flagpeer_nodes", {"-X", "2:7;8"}, "flagpeer_nodes: invalid ID #0\n"},
    {"flagpeer_nodes", {"-X", "2:"}, "flagpeer_nodes: invalid ID #0\n"},
    {"flagpeer_nodes", {"-w", "1"}, "flagpeer_nodes: -w needs the node number: give -X before -w\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1", "-w", "2"}, "flagpeer_nodes: -w already provided\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1", "-X", "3"}, "flagpeer_nodes: -X must come before -w\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", ""}, "flagpeer_nodes: unable to parse first value\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1x"}, "flagpeer_nodes: unable to parse first value\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,"}, "flagpeer_nodes: unable to parse second value\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,2"}, "flagpeer_nodes: unable to parse second value\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,2,"}, "flagpeer_nodes: unable to parse third value\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,2,3;"}, "flagpeer_nodes: unable to parse third value\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,2,3,4,5"}, "flagpeer_nodes: unable to parse value #4\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,2,3,x"}, "flagpeer_nodes: unable to parse value #3\n"},
    {"flagpeer_nodes", {"-X", "2", "-w", "1,2,3,4,5,6,7"}, "flagpeer_nodes: unable to parse value #5\n"},
    /* The pair checks, in their order: modal, nodal, incompatibility,
    ** rigid, none at all. */
    {"flagpeer_nodes",
     {"-r", "flag=f.txt"},
     "flagpeer_nodes: need rigid data file along with rigid flag file \"f.txt\"\n"},
    {"flagpeer_nodes",
     {"-r", "DATA=d.txt"},
     "flagpeer_nodes: need rigid flag file along with rigid data file \"d.txt\"\n"},
    {"flagpeer_nodes", {"-m", "data=b"}, "flagpeer_nodes: need modal flag file along with modal data file \"b\"\n"},
    {"flagpeer_nodes", {"-m", "flag=a"}, "flagpeer_nodes: need modal data file along with modal flag file \"a\"\n"},
    {"flagpeer_nodes", {"-x", "data=d"}, "flagpeer_nodes: need nodal flag file along with nodal data file \"d\"\n"},
    {"flagpeer_nodes", {"-x", "flag=c"}, "flagpeer_nodes: need nodal data file along with nodal flag file \"c\"\n"},
    {"flagpeer_nodes",
     {"-m", "flag=a", "-m", "data=b", "-x", "flag=c", "-x", "data=d"},
     "flagpeer_nodes: nodal and modal incompatible\n"},
    {"flagpeer_nodes",
     {"-r", "flag=f", "-x", "flag=c"},
     "flagpeer_nodes: need nodal data file along with nodal flag file \"c\"\n"},
    {"flagpeer_nodes",
     {"-r", "flag=f", "-m", "flag=a"},
     "flagpeer_nodes: need modal data file along with modal flag file \"a\"\n"},
    {"flagpeer_nodes",
     {"-m", "flag=a", "-m", "data=b", "-x", "flag=c", "-r", "flag=f"},
     "flagpeer_nodes: need nodal data file along with nodal flag file \"c\"\n"},
    {"flagpeer_nodes",
     {"-m", "flag=a", "-m", "data=b", "-x", "flag=c", "-x", "data=d", "-r", "flag=f"},
     "flagpeer_nodes: nodal and modal incompatible\n"},
    {"flagpeer_nodes", {}, "flagpeer_nodes: need at least rigid or modal or nodal files\n"},
    {"flagpeer_nodes",
     {"-v", "-n", "-X", "2"},
     "flagpeer_nodes: '-n' meaningless\nflagpeer_nodes: need at least rigid or modal or nodal files\n"},
    {"flagpeer_modes", {"-c", "0"}, "flagpeer_modes: invalid iters 0\n"},
    {"flagpeer_modes", {"-o", "MR"}, "flagpeer_modes: invalid order \"MR\"\n"},
    {"flagpeer_modes", {"-m", "flag=a"}, "flagpeer_modes: need modal data file along with modal flag file \"a\"\n"},
    {"flagpeer_modes", {"-r", "data=d"}, "flagpeer_modes: need rigid flag file along with rigid data file \"d\"\n"},
    {"flagpeer_modes",
     {"-m", "flag=a", "-r", "data=d"},
     "flagpeer_modes: need modal data file along with modal flag file \"a\"\n"},
    {"flagpeer_modes", {}, "flagpeer_modes: need at least rigid or modal files\n"},
};

// Standard error is compared whole, so a stray line before, between or after the expected text
// fails the row. The checks are all EXPECT, which lets the later rows run after a failure; the
// trace tells which row it was.
TEST(FlagpeerCommandLine, RefusalsPrintTheirMessageAndTheUsageText)
{
    for (const Refusal &r : refusals) {
        std::string line = r.program;
        // The quotes keep an empty argument visible: the row with an empty -w reads flagpeer_nodes
        // '-X' '2' '-w' ''.
        for (const std::string &a : r.args)
            line += " '" + a + "'";
        SCOPED_TRACE(line);
        // A new directory for each row, so that a file left by one command line cannot be blamed
        // on the next.
        TempDir dir;
        korvo_test::Result res = run(r.program, r.args, dir.path());
        EXPECT_EQ(res.status, 1);
        // The program name is a plain C string, so it is wrapped in std::string to compare the
        // characters and not the pointers. Any name other than flagpeer_nodes selects modes_usage.
        const std::string &usage = std::string(r.program) == "flagpeer_nodes" ? nodes_usage : modes_usage;
        EXPECT_EQ(res.err, r.message + usage);
        EXPECT_EQ(res.out, "");
        // These are the flag file names used in the rows above. A row that brings a new name is
        // covered by this check only once the name is added here.
        EXPECT_FALSE(fp::exists(dir.file("a")) || fp::exists(dir.file("f")) || fp::exists(dir.file("c")) ||
                     fp::exists(dir.file("f.txt")))
            << "a refused command line must not create files";
    }
}

// Only the end of standard error is compared: the lines before the usage text, such as getopt's
// own report of the option, may be worded differently from one C library to another.
TEST(FlagpeerCommandLine, UnknownOptionsAndMissingArgumentsGiveTheUsageText)
{
    // In the third row the rigid pair is complete, so the missing argument of the final -X is what
    // remains to be refused.
    const struct {
        const char *program;
        std::vector<std::string> args;
    } cases[] = {
        {"flagpeer_nodes", {"-q"}},
        {"flagpeer_nodes", {"-c"}},
        {"flagpeer_nodes", {"-r", "flag=a", "-r", "data=b", "-X"}},
        /* The nodal options do not exist in the rigid-and-modal program. */
        {"flagpeer_modes", {"-X", "3"}},
        {"flagpeer_modes", {"-x", "flag=a"}},
        {"flagpeer_modes", {"-w", "1"}},
    };
    for (const auto &c : cases) {
        // Reads the first argument, so each row needs at least one; an empty list would be indexed
        // out of range.
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        TempDir dir;
        korvo_test::Result res = run(c.program, c.args, dir.path());
        EXPECT_EQ(res.status, 1);
        const std::string &usage = std::string(c.program) == "flagpeer_nodes" ? nodes_usage : modes_usage;
        // Has to come before the subtraction below. The sizes are unsigned, so with an output
        // shorter than the usage text the difference would wrap to a huge position and substr
        // would throw. Being an ASSERT, it ends the whole test and the remaining rows are not run.
        ASSERT_GE(res.err.size(), usage.size());
        EXPECT_EQ(res.err.substr(res.err.size() - usage.size()), usage);
    }
}

} // namespace
