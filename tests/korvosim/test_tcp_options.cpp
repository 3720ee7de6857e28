/*
** test_tcp_options.cpp: korvosim's options as its table has them: every
** option's range is checked at both ends (the program run end to end), the
** help and docs/korvosim.md list every option as the table does, and the
** lines whose every option the run uses are taken as given; the nodes
** placed from a file or a list.
*/
#include "korvosim_layout.h"
#include "korvosim_tcp_options.h"
#include "process.h"
#include "sim_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using korvo_test::Result;
using korvo_test::TempDir;
using korvosim::OptionRow;
using korvosim::OptKind;
using korvosim::OptUse;

namespace {

/* A command line on which an option of use u is used. */
std::vector<std::string> base_for(OptUse u)
{
    // Uses that need the same setting share a line. The refusal test puts the probed option behind
    // this line, so a refusal has to come from the value and not from the option being unused. A
    // reference label needs both --refnode and --labels, since neither alone puts it to use.
    switch (u) {
    case OptUse::always:
    case OptUse::nodal:
    case OptUse::motion:
    case OptUse::pose:
        return {"--nodes", "1"};
    case OptUse::refnode:
        return {"--nodes", "1", "--refnode"};
    case OptUse::ref_label:
        return {"--nodes", "1", "--refnode", "--labels"};
    case OptUse::labels:
        return {"--nodes", "1", "--labels"};
    case OptUse::pieces:
        return {"--nodes", "1", "--piece", "8"};
    case OptUse::fault:
        return {"--nodes", "1", "--close-mid-block"};
    case OptUse::bodies:
    case OptUse::turning:
        return {"--nodes", "1", "--dynamics", "rigid"};
    case OptUse::modes:
        return {"--modes", "2"};
    case OptUse::linear:
        return {"--modes", "2", "--dynamics", "linear"};
    }
    // Reached only for a use that no case names. The switch has no default, so a compiler that
    // warns about unhandled enumerators will point here when OptUse gains one. An empty line would
    // lack the --nodes or --modes the other lines give.
    return {};
}

// Seventeen significant digits bring a double back unchanged when it is read again, so a probe at
// the very end of a range is not moved across it by printing. The longest such text, with sign and
// a three-digit exponent, has 24 characters and fits the buffer.
std::string text(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

/* The value of row r made of v: v itself, or a list of as many as it takes. */
std::string value_of(const OptionRow &r, double v)
{
    // A count is printed without point or exponent. The conversion to an unsigned type needs v to
    // be zero or more, which probes() keeps to by not stepping below a count that starts at 0.
    std::string one = r.kind == OptKind::count ? std::to_string(static_cast<unsigned long long>(v)) : text(v);
    std::string s = one;
    // Each element of a list gets the same value, so the whole list is outside the range or at its
    // end: -1 for a row of three reals becomes -1,-1,-1.
    for (unsigned k = 1; r.kind == OptKind::reals && k < r.n; ++k)
        s += "," + one;
    return s;
}

/* Values just outside the range of r, and at its ends inside. */
void probes(const OptionRow &r, std::vector<std::string> *out, std::vector<std::string> *in)
{
    // Words have no ends to step over: one word that is not in the list stands for the outside,
    // and every listed word, up to the null pointer that closes the array, must be taken.
    if (r.kind == OptKind::word) {
        out->push_back("bogus");
        for (const char *const *w = r.words; *w; ++w)
            in->push_back(*w);
        return;
    }
    const bool whole = r.kind == OptKind::count;
    // An open end is itself refused, so it goes to the outside values, and the inside one lies a
    // billionth part below it.
    if (r.max_open) {
        out->push_back(value_of(r, r.max));
        in->push_back(value_of(r, r.max * (1 - 1e-9)));
    } else {
        // A count steps over its end by exactly one, while a real goes to ten times the end, which
        // is outside only for a positive maximum. A range of 0.001 to 1e6 is thus probed at 1e7
        // above and at 0.0005 below.
        out->push_back(value_of(r, whole ? r.max + 1 : r.max * 10));
        in->push_back(value_of(r, r.max));
    }
    if (r.min_open) {
        out->push_back(value_of(r, r.min));
        // Scaling moves a positive end inwards but would leave 0 where it is, so an open end at 0
        // is probed with 1e-9 instead.
        in->push_back(value_of(r, r.min > 0 ? r.min * (1 + 1e-9) : 1e-9));
    } else if (r.min > 0 || !whole) {
        // A count that starts at 0 does not come here, as it has no smaller value to try.
        // Otherwise a count goes one down and a real goes down by half its size, so -2 gives -3.
        // Half of 0 is 0, hence the separate -1e-9.
        out->push_back(value_of(r, r.min == 0 ? -1e-9 : r.min - (whole ? 1 : std::fabs(r.min) * 0.5)));
        in->push_back(value_of(r, r.min));
    }
    // Some options take 0 although it lies apart from their range, as the time-out does, where 0
    // means for ever.
    if (r.zero)
        in->push_back(value_of(r, 0));
}

/* What tcp_parse writes to standard error for args, and its result. */
int parse(const std::vector<std::string> &args, std::string *err, korvosim::TcpConfig *c = nullptr)
{
    // The first entry stands where a program's own name would, so the caller's arguments begin at
    // argv[1].
    std::vector<std::string> all = {"tcp"};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, which must therefore not grow or change once this
    // loop has run. Taking &a[0] gives the writable characters that a char ** argument needs.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    korvosim::TcpConfig config;
    std::string record;
    // Googletest allows one capture of standard error at a time, so the capture must be ended
    // before parse() returns, whatever the result of the call.
    testing::internal::CaptureStderr();
    // Without a c the configuration goes into a local one and is dropped; callers that want only
    // the messages leave it out.
    int rc = korvosim::tcp_parse(static_cast<int>(argv.size()), argv.data(), c ? c : &config, &record);
    *err = testing::internal::GetCapturedStderr();
    return rc;
}

// Values outside the range go to the real program, which must exit with 1, and values inside go
// through parse() in this process. Both come from the table by way of probes(), so a new row of a
// probed kind is tested without any change here.
TEST(Options, AreRefusedJustOutsideTheirRangeWithTheRangeNamedAndTakenAtItsEnds)
{
    size_t n = 0;
    const OptionRow *rows = korvosim::tcp_options(&n);
    int probed = 0;
    for (size_t i = 0; i < n; ++i) {
        const OptionRow &r = rows[i];
        // The other kinds have no numeric range or word list from which probes() could make
        // values.
        if (r.kind != OptKind::count && r.kind != OptKind::real && r.kind != OptKind::reals && r.kind != OptKind::word)
            continue;
        std::vector<std::string> out, in;
        probes(r, &out, &in);
        for (const std::string &v : out) {
            std::vector<std::string> args = base_for(r.use);
            args.push_back(r.name);
            args.push_back(v);
            Result res = korvo_test::run("korvosim", args, "", "", 10);
            EXPECT_EQ(res.status, 1) << r.name << " " << v;
            // Searching backwards from position 0 can match only at the start, so this asks that
            // the message come first and leaves open what follows it.
            EXPECT_EQ(res.err.rfind("korvosim: invalid value '" + v + "' for " + r.name + " (" + r.range + ")\n", 0),
                      0u)
                << r.name << " " << v << ": " << res.err;
            ++probed;
        }
        for (const std::string &v : in) {
            std::vector<std::string> args = base_for(r.use);
            args.push_back(r.name);
            args.push_back(v);
            std::string err;
            parse(args, &err);
            // Only the range message is ruled out, and the result is not looked at: a value within
            // its own range may still be refused for how it combines with the rest of the line.
            EXPECT_EQ(err.find("invalid value"), std::string::npos) << r.name << " " << v << ": " << err;
        }
    }
    // Guards against a pass without work: if the table came back empty or its kinds were no longer
    // matched, the loop would check nothing and report no failure.
    EXPECT_GT(probed, 40);
}

// The option text made from the table is the reference for both other places: the full help must
// contain it whole, and so must the document. Each row is also looked up in it by name.
TEST(Options, HelpAndDocsListEveryOptionOfTheTable)
{
    const std::string help = korvosim::tcp_help();
    const std::string options = korvosim::tcp_options_help();
    EXPECT_NE(help.find(options), std::string::npos);
    size_t n = 0;
    const OptionRow *rows = korvosim::tcp_options(&n);
    for (size_t i = 0; i < n; ++i) {
        const std::string name = rows[i].name;
        /* a row without its own line is named in another's help */
        const std::string at = rows[i].synopsis ? "\n  " + name : name;
        EXPECT_NE(options.find(at), std::string::npos) << name;
    }
    // The comparison is exact from the opening fence to the closing one, spaces and line ends
    // included, so a change to an option's help has to be copied into the document as well.
    const std::string docs = korvo_test::read_file(std::string(KORVO_SOURCE_DIR) + "/docs/korvosim.md");
    EXPECT_NE(
        docs.find(
            "```\nkorvosim [tcp] (--nodes N | --node-file FILE | --node-x X,Y,Z[,...] | --modes M) [options]\n\n" +
            options + "```\n"),
        std::string::npos)
        << "the synopsis of docs/korvosim.md is not the help's:\n"
        << options;
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits and underscores.
struct GoodLine {
    const char *name;
    std::vector<std::string> args; /* the command line after the program name */
};

class GoodOptions : public testing::TestWithParam<GoodLine> {};

/* The other side of the refusals of unused options: where the run uses
** them, they are taken. */
TEST_P(GoodOptions, AreTaken)
{
    // Standard error must stay empty too, so a line that is accepted with a warning fails.
    std::string err;
    EXPECT_EQ(parse(GetParam().args, &err), 0) << err;
    EXPECT_EQ(err, "");
}

// Several lines sit on a limit. Two labels from 4294967294 end at 4294967295, the largest 32-bit
// value. Moments 0.1, 0.2 and 0.3 describe a flat body, where two add up to the third. An axis of
// 1e-300 is not zero, though its square underflows to zero.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodOptions,
    testing::Values(
        GoodLine{"inertia_of_the_reference_node_beside_nodes_that_only_translate",
                 {"--nodes", "2", "--rot", "none", "--refnode", "--dynamics", "rigid", "--inertia", "1,1,2"}},
        GoodLine{"zero_rotational_springs_beside_nodes_that_only_translate",
                 {"--nodes", "2", "--rot", "none", "--dynamics", "rigid", "--stiffness", "1,1,1,0,0,0", "--damper",
                  "1,2,3,0,0,0"}},
        GoodLine{"damping_of_the_prescribed_modes_beside_a_rigid_reference_node",
                 {"--modes", "2", "--refnode", "--dynamics", "rigid", "--damping", "0.1,0.2"}},
        GoodLine{"pose_and_motion_of_a_modal_reference_node",
                 {"--modes", "2", "--refnode", "--x0", "1,2,3", "--r0", "euler123:0,0,1", "--motion", "heave:0,0,1,2"}},
        GoodLine{"last_label_at_its_top", {"--nodes", "2", "--labels", "--label-base", "4294967294"}},
        GoodLine{"reference_label_with_labels", {"--nodes", "1", "--refnode", "--labels", "--ref-label", "7"}},
        GoodLine{"pause_of_the_pieces", {"--nodes", "1", "--piece", "8", "--pause", "0"}},
        GoodLine{"fault_step_of_a_bad_command", {"--nodes", "1", "--bad-command", "3", "--fault-step", "2"}},
        GoodLine{"pitch_about_a_tiny_axis", {"--nodes", "1", "--motion", "pitch:1e-300,0,0,0.1,1"}},
        GoodLine{"flat_body", {"--nodes", "1", "--dynamics", "rigid", "--inertia", "0.1,0.2,0.3"}},
        GoodLine{"shortest_time_out", {"--nodes", "1", "--timeout", "0.001"}},
        GoodLine{"modes_each_their_own",
                 {"--modes", "3", "--dynamics", "linear", "--mode-freq", "1,2,3", "--mode-mass", "1,2,3", "--damping",
                  "0,0.1,0.2", "--mode-q0", "0", "--mode-qp0", "1,-2,3"}}),
    [](const testing::TestParamInfo<GoodLine> &i) { return std::string(i.param.name); });

TEST(Options, PerModeListsReachTheModes)
{
    korvosim::TcpConfig c;
    std::string err;
    ASSERT_EQ(parse({"--modes", "3", "--dynamics", "linear", "--mode-mass", "1,2,3", "--damping", "0.2", "--mode-q0",
                     "0", "--mode-qp0", "1,-2,3"},
                    &err, &c),
              0)
        << err;
    // A list with one value is spread over the modes, so --damping 0.2 becomes three times 0.2,
    // while a list of three is taken in order.
    const korvosim::ModeParams p = korvosim::mode_params(c.dyn, 3);
    EXPECT_EQ(p.mu, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(p.z, (std::vector<double>{0.2, 0.2, 0.2}));
    EXPECT_EQ(p.q0, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(p.qp0, (std::vector<double>{1, -2, 3}));
    /* without the options: the start of before */
    ASSERT_EQ(parse({"--modes", "3", "--dynamics", "linear"}, &err, &c), 0) << err;
    // The second parse wrote into the same c, so these defaults also show that nothing of the
    // first line's lists is left over.
    const korvosim::ModeParams d = korvosim::mode_params(c.dyn, 3);
    // The vectors are compared exactly. In doubles 0.1 * 3 is not the same number as 0.3, so the
    // expected value is written as the product.
    EXPECT_EQ(d.q0, (std::vector<double>{0.1, 0.2, 0.1 * 3}));
    EXPECT_EQ(d.qp0, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(d.mu, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(d.z, (std::vector<double>{0.05, 0.05, 0.05}));
}

/* The same checks hold for a configuration made in-process. */
TEST(Options, InProcessConfigurationsAreCheckedAsTheCommandLine)
{
    // Every case begins with a fresh configuration, so that a single broken rule decides which
    // message comes back.
    korvosim::TcpConfig c;
    c.timeout = 1e-7;
    EXPECT_EQ(korvosim::tcp_check_config(c), "the time-out (--timeout) must be 0, for ever, or 0.001 to 1e6 seconds");
    c = korvosim::TcpConfig();
    c.dt = 1e300;
    EXPECT_EQ(korvosim::tcp_check_config(c), "the time step (--dt) must be positive, at most 1e6 seconds");
    c = korvosim::TcpConfig();
    c.count = 3;
    c.labels = true;
    c.label_base = 4294967294u;
    // Three labels from 4294967294 would need 4294967296, one more than 32 bits hold; in unsigned
    // arithmetic the last would wrap round to 0.
    EXPECT_EQ(korvosim::tcp_check_config(c), "the labels of 3 nodes from --label-base 4294967294 run past 4294967295");
    c = korvosim::TcpConfig();
    c.dyn.inertia = {5, 1, 1};
    // No moment of inertia of a body can exceed the sum of the other two, and 5 is more than 1 +
    // 1.
    EXPECT_NE(korvosim::tcp_check_config(c).find("triangle inequality"), std::string::npos);
    c = korvosim::TcpConfig();
    c.modal = true;
    c.count = 2;
    c.dyn.kind = korvosim::Dynamics::linear;
    c.dyn.mode_q0 = {1, 2, 3};
    // Three start values for two modes are neither one for all nor one for each.
    EXPECT_EQ(korvosim::tcp_check_config(c), "--mode-q0 takes one coordinate or one per mode (2)");
}

} // namespace

/* ---- Nodes where a structure has them ---- */

namespace {

struct BadLayout {
    const char *name;
    const char *text;    /* the file */
    const char *message; /* the error, after "nodes.txt:" */
};

class BadLayouts : public testing::TestWithParam<BadLayout> {};

// The whole message is compared, so both the line number and the wording are fixed by the table
// below.
TEST_P(BadLayouts, AreRefusedNamingTheirLine)
{
    korvosim::Layout l;
    std::string err;
    EXPECT_FALSE(korvosim::layout_parse(GetParam().text, "nodes.txt", &l, &err));
    EXPECT_EQ(err, std::string("nodes.txt:") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadLayouts,
    testing::Values(BadLayout{"two_coordinates", "0 0 0\n1 2\n", "2: a node needs its position X Y Z"},
                    BadLayout{"a_word_for_a_coordinate", "1 2 x\n",
                              "1: the coordinate 'x' is not a finite number of at most "
                              "1e12 in size"},
                    BadLayout{"a_coordinate_too_large", "0 0 1e13\n",
                              "1: the coordinate '1e13' is not a finite number of at "
                              "most 1e12 in size"},
                    BadLayout{"lines_counted_with_comments_and_blanks", "# nodes\n0 0 0\n\n1 2 nan\n",
                              "4: the coordinate 'nan' is not a finite number of at most 1e12 in size"},
                    BadLayout{"unknown_form", "0 0 0 quat 1 0 0 0\n",
                              "1: 'quat' is no orientation form (mat, theta, euler123 or none; or label L)"},
                    BadLayout{"short_theta", "0 0 0 theta 1 2\n", "1: theta takes 3 values, not 2"},
                    BadLayout{"long_euler", "0 0 0 euler123 1 2 3 4\n", "1: euler123 takes 3 values, not 4"},
                    BadLayout{"values_after_none", "0 0 0 none 1\n", "1: none takes 0 values, not 1"},
                    BadLayout{"bad_angle", "0 0 0 euler123 0 inf 0\n",
                              "1: the euler123 value 'inf' is not a finite number of at most 1e12 in size"},
                    BadLayout{"stretched_matrix", "0 0 0 mat 1 0 0 0 1 0 0 0 2\n",
                              "1: the matrix is not a rotation (orthonormal, determinant 1)"},
                    BadLayout{"mirror_matrix", "0 0 0 mat 1 0 0 0 1 0 0 0 -1\n",
                              "1: the matrix is not a rotation (orthonormal, determinant 1)"},
                    BadLayout{"label_too_large", "0 0 0 label 4294967296\n",
                              "1: the label '4294967296' is not one from 0 to 4294967295"},
                    BadLayout{"negative_label", "0 0 0 label -1\n",
                              "1: the label '-1' is not one from 0 to 4294967295"},
                    BadLayout{"a_node_without_a_label", "0 0 0 label 5\n1 1 1\n",
                              "2: a node without a label, where line 1 has one: label every node or none"},
                    BadLayout{"a_node_with_a_label", "# first\n0 0 0\n1 1 1 label 3\n",
                              "3: a node with a label, where line 2 has none: label every node or none"},
                    BadLayout{"a_label_twice", "0 0 0 label 5\n1 1 1 label 6\n2 2 2 label 5\n",
                              "3: the label 5 is that of line 1"}),
    [](const testing::TestParamInfo<BadLayout> &i) { return std::string(i.param.name); });

// With no node there is no line to blame, so the message has the file's name but no number.
TEST(BadLayouts, WithoutAnyNodeAreRefused)
{
    korvosim::Layout l;
    std::string err;
    EXPECT_FALSE(korvosim::layout_parse("# nothing\n\n", "nodes.txt", &l, &err));
    EXPECT_EQ(err, "nodes.txt: no node in the file");
}

/* The configuration of the command line args (which must be taken). */
korvosim::TcpConfig config_of(const std::vector<std::string> &args)
{
    // The parse is checked with EXPECT because ASSERT can only be used in a function returning
    // void. The time-out is set afterwards and so replaces whatever the line asked for.
    korvosim::TcpConfig c;
    std::string err;
    EXPECT_EQ(parse(args, &err, &c), 0) << err;
    c.timeout = 20;
    return c;
}

/* The nodes of the example file start where it places them, with its frames
** in every form and its labels. */
TEST(NodeFile, PlacesTheNodesWithTheirFramesAndLabels)
{
    const std::string file = std::string(KORVO_SOURCE_DIR) + "/tests/korvosim/nodes_example.txt";
    // The angular velocity of zero keeps the nodes at their starting pose, so the frames of the
    // first step can be compared with the file.
    korvosim::TcpConfig cfg = config_of({"--node-file", file, "--labels", "--omega", "0,0,0", "--steps", "1"});
    ASSERT_EQ(cfg.count, 4u);
    simtest::Sim sim(cfg);
    simtest::Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 4, 1, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
    const double x[4][3] = {{0, 0, 0}, {1.5, 0, 0}, {1.5, 2, 0.25}, {3, 2, 0.5}};
    const double e[3] = {0.1, -0.2, 0.3};
    // Matrices are stored column by column. The third one sends x to z, y to x and z to y; its
    // transpose is a different matrix, so mixing up rows and columns would show.
    const simtest::M3 r[4] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                              simtest::axis_rot(2, 1.5707963267948966),
                              {0, 0, 1, 1, 0, 0, 0, 1, 0},
                              simtest::euler123(e)};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_LT(simtest::max_diff(c.r.n_k_x + 3 * i, x[i], 3), 1e-14) << "node " << i;
        EXPECT_LT(simtest::max_diff(c.r.n_k_r + 9 * i, r[i].data(), 9), 1e-14) << "node " << i;
        EXPECT_EQ(c.r.n_k_labels[i], 11 + i);
    }
    c.r.kvc.data_and_next = 1;
    EXPECT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    // The one step has been answered as converged, so the run is over and -1 comes in place of
    // another motion.
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
}

/* A node turned a quarter turn about z has its x axis along the global y:
** its soft spring there takes a push along y, where the global axes would
** have had the stiff one.  Damped, it settles at F / KX. */
TEST(NodeFile, SpringsAndDampersActInTheNodesOwnFrame)
{
    TempDir dir;
    const std::string file = dir.file("nodes.txt");
    {
        std::FILE *f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("1 2 3 theta 0 0 1.5707963267948966\n", f);
        // The file must be closed, and its text so written out, before config_of() below has it
        // read.
        std::fclose(f);
    }
    // The spring of 10 along the node's own x is a hundred times softer than the other two, which
    // makes it plain which axis takes the push. The 3000 steps of 0.01 give the motion 30 seconds
    // to die down.
    korvosim::TcpConfig cfg = config_of({"--node-file", file, "--dynamics", "rigid", "--steps", "3000", "--dt", "0.01",
                                         "--stiffness", "10,1000,1000,1000,1000,1000", "--damper", "4,4,4,10,10,10"});
    simtest::Sim sim(cfg);
    simtest::Client<kvc_nodal_t> c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(c.connect(sim.port()), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    c.r.kvc.data_and_next = 1;
    for (unsigned s = 0; s < cfg.steps; ++s) {
        ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0) << "step " << s;
        c.r.n_d_f[0] = 0;
        c.r.n_d_f[1] = 5.0;
        c.r.n_d_f[2] = 0;
        ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    }
    // The client still holds the positions of the last step, so they are checked before the next
    // call for a motion. Along y the node rests at 2 + 5 / 10 = 2.5; a spring of 1000 there would
    // have given 2.005.
    EXPECT_NEAR(c.r.n_k_x[0], 1.0, 1e-6);
    EXPECT_NEAR(c.r.n_k_x[1], 2.0 + 5.0 / 10, 1e-6);
    EXPECT_NEAR(c.r.n_k_x[2], 3.0, 1e-6);
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    c.destroy();
    EXPECT_EQ(sim.join(), 0);
}

TEST(NodeList, PlacesTheNodesWithTheGlobalAxes)
{
    // Six numbers make two nodes, three coordinates each.
    korvosim::TcpConfig cfg = config_of({"--node-x", "1,2,3,-4,5,6.5", "--omega", "0,0,0"});
    ASSERT_EQ(cfg.count, 2u);
    // The plant is built directly, with no connection, and asked for its nodes before any step.
    // The positions reach it inside cfg.dyn.
    korvosim::Plant plant(cfg.dyn, false, 2, false, true, cfg.dt);
    const double x[2][3] = {{1, 2, 3}, {-4, 5, 6.5}};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (unsigned i = 0; i < 2; ++i) {
        const korvosim::Frame f = plant.node(i);
        EXPECT_LT(simtest::max_diff(f.x.data(), x[i], 3), 1e-14);
        // The list gives positions alone, so each node's matrix must be the identity.
        EXPECT_LT(simtest::max_diff(f.r.data(), id, 9), 1e-15);
    }
}

} // namespace
