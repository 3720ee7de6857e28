/*
** korvosim_tcp_main.cpp: the command line of "korvosim tcp" (also plain
** "korvosim"): its options, its help text and the program around the
** TcpServer.
**
** Options are long ones only, "--name value" or "--name=value", so that the
** transport words and the options of the other transports never clash.
** Every value is checked whole: "--nodes 3x" is refused, not read as 3.
** What each option is, its range and what uses it are the rows of
** korvosim_tcp_options.cpp; here they are applied to a command line.
*/
#include "korvosim_main.h"
#include "korvosim_tcp.h"
#include "korvosim_layout.h"
#include "korvosim_tcp_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace korvosim {

namespace {

// Turns a command line into a checked configuration and runs one TCP server with it. tcp_main
// calls tcp_parse, which finds the table row of each argument, has read_value check the text and
// lets the row's setter store the result in a TcpSetup. What depends on the whole line waits until
// the loop is over: check_uses first, since it may fill in the nodes through take_layout, then
// tcp_check_config. The caller's config is written only when all of that passes. tcp_main then
// opens the record, lends it to the server and closes it once the server is gone.
const char help_intro[] = "usage: korvosim [tcp] [options]\n"
                          "\n"
                          "Plays the Korvo solver's side of the TCP coupling protocol: listens, accepts\n"
                          "one peer, answers its negotiation against the layout given below (ES_OK, or\n"
                          "ES_ABORT on any difference), then runs the time steps.  In each step it sends\n"
                          "ES_REGULAR_DATA with the kinematics and reads the loads, iteration after\n"
                          "iteration, until the peer sends ES_GOTO_NEXT_STEP or\n"
                          "ES_REGULAR_DATA_AND_GOTO_NEXT_STEP; after the last step it sends ES_ABORT.\n"
                          "\n"
                          "The first line on standard output is \"korvosim: listening on HOST:PORT\".\n"
                          "What the peer sent follows on standard output (or in the --record file):\n"
                          "  negotiation flags 0x<hex> count <n> answer OK|ABORT\n"
                          "  dt <real>                        the time step\n"
                          "  step <s> iter <i> cmd <NAME>     one message of the peer\n"
                          "  <item> <index> <values...>       ref_label ref_f ref_m node_label node_f\n"
                          "                                   node_m mode_p (and k_* with --record-sent)\n"
                          "  end <reason>                     done refused bad-negotiation peer-closed\n"
                          "                                   bad-command <byte> no-convergence timeout\n"
                          "                                   cut sent-bad-command failed non-finite\n"
                          "                                   newton-failed (and what was cut)\n"
                          "Messages go to standard error.  Exit status 0 when the run went as configured\n"
                          "(faults included), 1 otherwise.\n"
                          "\n";

// Kept apart from help_intro because tcp_help puts the option table's text between the two. The
// time rule here is also told by the --dt row, so both must change together: with the defaults, dt
// 0.05 and 3 steps, step 0 sends the state at 0.05 s and step 2 the one at 0.15 s.
const char help_outro[] = "\n"
                          "Time: step s sends the state at t = (s+1)*dt.  Every answer with loads (the\n"
                          "loads at that time) solves the step again from the state at s*dt, and the\n"
                          "next message carries the result; the peer's step end commits it (after\n"
                          "solving once more with the loads that come with it).  A peer that iterates\n"
                          "gets the strongly coupled run, one that sends one answer per step the\n"
                          "loosely coupled one.\n"
                          "\n"
                          "Kinematics: prescribed, the nodes ride on a rigid body in the --motion;\n"
                          "the reference node is the body's frame.  Forces are global, moments about\n"
                          "the node in global components.  Orientation matrices go column by column\n"
                          "(element (i,j) at (i-1)+3(j-1)); the rotation vector theta gives\n"
                          "R = exp([theta]x); Euler angles 1-2-3 give R = R1(a1) R2(a2) R3(a3) (about\n"
                          "x, then the new y, then the newest z).  Velocities and angular velocities\n"
                          "are in the global frame.  Prescribed, mode k (from 0) is a damped\n"
                          "oscillator of natural frequency k+1 rad/s driven by the generalised force\n"
                          "the peer sent last.\n";

/* A refused command line: the reason, then where the options are listed. */
void refuse(const std::string &msg)
{
    std::fprintf(stderr, "korvosim: %s\nusage: korvosim [tcp] [options]; 'korvosim tcp --help' lists them\n",
                 msg.c_str());
}

/* A whole decimal number from 0 to max into *out; false otherwise. */
bool to_ulong(const char *s, unsigned long max, unsigned long *out)
{
    // strtoul itself would skip leading blanks and take a sign, turning "-1" into a huge value.
    // Asking for a digit first shuts these out, and the empty string too.
    if (*s < '0' || *s > '9')
        return false;
    // strtoul sets errno on overflow but never clears it, so a value left by an earlier call would
    // look like a failure here.
    errno = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    // For "3x" the end pointer stops at the x, not at the terminator, and the number is refused.
    // *out stays untouched on every failure.
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

/* A whole finite real number into *out; false otherwise. */
bool to_double(const std::string &s, double *out)
{
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The test for an empty string is needed because strtod then leaves end at the terminator,
    // which would pass for a complete 0. isfinite turns away "inf" and "nan", which strtod reads
    // as numbers.
    if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

/* Whether v lies in the range of row r. */
bool in_range(const OptionRow &r, double v)
{
    // Lets a row accept 0 although it lies below the minimum. --timeout uses it: 0 passes here,
    // 0.0005 fails the lower bound of 0.001, and 0.001 passes.
    if (r.zero && v == 0)
        return true;
    // An open end excludes the bound itself: --dt has an open minimum of 0, so 0 is refused, and
    // --damping an open maximum of 1, so 0.99 passes and 1 does not.
    return (r.min_open ? v > r.min : v >= r.min) && (r.max_open ? v < r.max : v <= r.max);
}

/* Reads value by row r into *v; false, with the range to tell in *range,
** when it is bad. */
bool read_value(const OptionRow &r, const std::string &value, OptValue *v, std::string *range)
{
    *range = r.range ? r.range : "";
    // Kept for every kind; the setters of the text options read it, the others use u, d or list.
    v->text = value;
    switch (r.kind) {
    case OptKind::flag:
        return true;
    case OptKind::count:
        // to_ulong already holds the upper bound, so in_range matters for the lower one: "--steps
        // 0" is read without trouble and then refused by the minimum of 1.
        return to_ulong(value.c_str(), static_cast<unsigned long>(r.max), &v->u) &&
               in_range(r, static_cast<double>(v->u));
    case OptKind::real:
        return to_double(value, &v->d) && in_range(r, v->d);
    case OptKind::reals:
    case OptKind::form:
        // A row's own parser gets range as well, so it can replace the general wording with one
        // that fits the form the user chose.
        if (r.kind == OptKind::reals ? !tcp_reals(value, &v->list) : !r.parse(value, v, range))
            return false;
        // An n of 0 means that any number of values will do, as for --mode-freq; --x0 has 3 and is
        // refused with two or four. The setters index the list without looking, so they depend on
        // this test.
        if (r.kind == OptKind::reals && r.n != 0 && v->list.size() != r.n)
            return false;
        // The bounds hold for each number by itself, so one bad entry refuses the whole list.
        for (double d : v->list)
            if (!in_range(r, d))
                return false;
        return true;
    case OptKind::word:
        for (unsigned long k = 0; r.words[k]; ++k)
            if (value == r.words[k]) {
                // Only the position of the word is passed on. The setters use it as an index into
                // an array of codes in the same order, so the two arrays must be kept in step.
                v->u = k;
                return true;
            }
        return false;
    case OptKind::text:
        // Since an empty text is refused, an empty node_file or record_path can later stand for an
        // option that was not given.
        return !value.empty();
    }
    return false;
}

/* Reads the layout of --node-file or --node-x into s, with the count of
** nodes when --nodes is not given; empty, or why it cannot be. */
std::string take_layout(TcpSetup &s)
{
    if (!s.node_file.empty() && !s.node_x.empty())
        return "give only one of --node-file and --node-x";
    // This test comes before the file is read, so --modes together with a node file is refused
    // even if the file cannot be opened.
    if (s.modes_given)
        return std::string(s.node_file.empty() ? "--node-x" : "--node-file") + " is for a nodal coupling";
    Layout l;
    std::string why;
    if (!s.node_file.empty() ? !layout_read(s.node_file, &l, &why) : !layout_from_list(s.node_x, &l))
        return why;
    const std::string what = s.node_file.empty() ? "--node-x" : s.node_file;
    // A count from --nodes is not needed beside a layout, but when given it has to agree. "--nodes
    // 4" with six numbers in --node-x yields "--nodes 4, but --node-x places 2 nodes".
    if (s.nodes_given && s.c.count != l.x.size())
        return "--nodes " + std::to_string(s.c.count) + ", but " + what + " places " + std::to_string(l.x.size()) +
               (l.x.size() == 1 ? " node" : " nodes");
    if (!l.labels.empty() && !s.c.labels)
        return s.node_file + " labels the nodes, which needs --labels";
    // The default is taken from a fresh TcpConfig, so this comparison follows when the default
    // changes there.
    if (!l.labels.empty() && s.c.label_base != TcpConfig().label_base)
        return "--label-base and the labels of " + s.node_file + ": give only one";
    // From here on the layout counts as a given --nodes, which is what check_uses asks for next.
    // Nothing in s is changed before this point, so a refused layout leaves the setup as it was.
    s.nodes_given = true;
    s.c.count = static_cast<unsigned>(l.x.size());
    s.c.dyn.pose.nodes_x = l.x;
    s.c.dyn.pose.nodes_r = l.r;
    s.c.node_labels = l.labels;
    return "";
}

/* Why the options of the whole command line s do not make a run, beyond
** what tcp_check_config tells; empty when they do.  given: the rows of the
** options, in the order they came. */
std::string check_uses(TcpSetup &s, const std::vector<const OptionRow *> &given)
{
    // A reference, not a copy: take_layout below changes s.c, and the tests after it must see the
    // new count.
    const TcpConfig &c = s.c;
    if (!s.node_file.empty() || !s.node_x.empty()) {
        std::string why = take_layout(s);
        if (!why.empty())
            return why;
    }
    if (s.nodes_given && s.modes_given)
        return "give only one of --nodes and --modes";
    // A layout file or list has set nodes_given by now, so it satisfies this test without --nodes.
    if (!s.nodes_given && !s.modes_given)
        return "give --nodes N or --modes M";
    if (c.dyn.kind == Dynamics::rigid && c.modal && !c.refnode)
        return "--dynamics rigid needs a rigid body: nodes (--nodes) or the reference node (--refnode)";
    // Coming before the loop over the uses, this makes sure that under linear dynamics the count
    // looked at by tcp_unused is a count of modes.
    if (c.dyn.kind == Dynamics::linear && !c.modal)
        return "--dynamics linear is for a modal coupling (--modes)";
    // The uses are judged against the finished configuration, so "--pause 5 --piece 100" is as
    // good as the other order. The first option without a use is the one reported.
    for (const OptionRow *r : given) {
        const std::string why = tcp_unused(r->use, c);
        if (!why.empty())
            return std::string(r->name) + " " + why;
    }
    /* The springs and dampers about the body axes act only where a body
    ** turns; zeros there are the defaults, and harmless. */
    const std::string turning = tcp_unused(OptUse::turning, c);
    // Entries 3 to 5 of each array are the rotational ones; 0 to 2 act along the global axes and
    // are of use to a body that only translates.
    const struct {
        const char *name, *entries;
        const double *v;
    } rotational[] = {{"--stiffness", "KRX,KRY,KRZ", c.dyn.stiffness}, {"--damper", "CRX,CRY,CRZ", c.dyn.damper}};
    if (!turning.empty())
        for (const auto &e : rotational)
            if (e.v[3] != 0 || e.v[4] != 0 || e.v[5] != 0)
                return std::string("the rotational entries of ") + e.name + " (" + e.entries + ") are " +
                       turning.substr(3);
    // tcp_unused words its refusals for turning with a leading "is ", and the substr(3) above cuts
    // that off to fit the plural: "is for a body that turns" ends up as "are for a body that
    // turns". A new text for that use must begin the same way.
    return "";
}
} // namespace

// The text is put together on the first call and kept in a static string, so the returned pointer
// stays good after the call and must not be freed.
const char *tcp_help()
{
    static const std::string text = help_intro + tcp_options_help() + help_outro;
    return text.c_str();
}

// Returns 0 when the run may start, 1 when the line was refused (the reason is already printed)
// and 2 when the help was asked for and shown. Parsing starts at argv[1].
int tcp_parse(int argc, char **argv, TcpConfig *config, std::string *record_path)
{
    TcpSetup s;
#ifndef _WIN32
    // Set before the loop, so that --progress or --no-progress can override what the terminal
    // suggests.
    s.c.progress = isatty(2) != 0;
#endif
    // An option given twice is listed twice, and its setter runs twice, so the later value
    // replaces the earlier one.
    std::vector<const OptionRow *> given; /* in the order they came */
    record_path->clear();
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool has_value = false;
        if (name.compare(0, 2, "--") != 0) {
            refuse("unexpected argument '" + name + "'");
            return 1;
        }
        // The first equals sign splits the argument, so "--record=a=b" names the file "a=b".
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            has_value = true;
        }
        const OptionRow *r = tcp_option(name);
        if (!r) {
            refuse("unknown option " + name);
            return 1;
        }
        if (r->kind == OptKind::flag) {
            if (has_value) {
                refuse("option " + name + " takes no value");
                return 1;
            }
        } else if (!has_value) {
            if (i + 1 >= argc) {
                refuse("option " + name + " needs a value");
                return 1;
            }
            // The next argument is taken as the value whatever it looks like, even with leading
            // dashes. Negative numbers such as "--x0 -1,0,0" need this.
            value = argv[++i];
        }
        // Acts as soon as it is reached: a bad option before it is still refused, while whatever
        // follows is not looked at.
        if (name == "--help") {
            std::fputs(tcp_help(), stdout);
            return 2;
        }
        OptValue v;
        std::string range;
        if (!read_value(*r, value, &v, &range)) {
            refuse("invalid value '" + value + "' for " + name + (range.empty() ? "" : " (" + range + ")"));
            return 1;
        }
        // Runs only after read_value succeeded, because the setters trust the list length and the
        // word index.
        r->set(s, v);
        given.push_back(r);
    }
    std::string why = check_uses(s, given);
    if (why.empty())
        why = tcp_check_config(s.c);
    if (!why.empty()) {
        refuse(why);
        return 1;
    }
    *config = s.c;
    *record_path = s.record_path;
    return 0;
}

int tcp_main(int argc, char **argv)
{
    TcpConfig config;
    std::string record_path;
    int rc = tcp_parse(argc, argv, &config, &record_path);
    // Asking for help is a success for the shell, so 2 becomes exit status 0.
    if (rc != 0)
        return rc == 2 ? 0 : 1;

    std::FILE *record = stdout;
    if (!record_path.empty()) {
        // Opened before the server exists, so a path that cannot be written ends the program
        // before any port is bound.
        record = std::fopen(record_path.c_str(), "w");
        if (record == nullptr) {
            std::fprintf(stderr, "korvosim: cannot open the record file %s (%s)\n", record_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    int status;
    {
        // The inner block ends the server's life before the record is closed below, so its stream
        // outlasts it.
        TcpServer server(config, record);
        std::string error;
        if (!server.open(&error)) {
            std::fprintf(stderr, "korvosim: %s\n", error.c_str());
            status = 1;
        } else {
            // The port is asked of the server, not of config, where 0 stands for "pick a free
            // one". The flush matters when standard output is a pipe: a program waiting for this
            // line would otherwise not see it while the run goes on.
            std::printf("korvosim: listening on %s:%u\n", config.host.c_str(), static_cast<unsigned>(server.port()));
            std::fflush(stdout);
            status = server.run();
        }
    }
    // Buffered output may fail to reach the disk only at this point, so a failed close turns even
    // a good run into status 1. Standard output is not ours to close.
    if (record != stdout && std::fclose(record) != 0) {
        std::fprintf(stderr, "korvosim: writing the record file %s failed\n", record_path.c_str());
        status = 1;
    }
    return status;
}

} // namespace korvosim
