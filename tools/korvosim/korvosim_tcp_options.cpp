/*
** korvosim_tcp_options.cpp: the table of the options of "korvosim tcp" and
** the parts of a run that use them (see korvosim_tcp_options.h).
**
** A row's range is checked as the value is read, with the range's words in
** the refusal; whether the run uses the option can only be told once the
** whole command line is read (--modes may come last), so tcp_parse checks
** the uses afterwards, in the order the options came.
*/
#include "korvosim_tcp_options.h"

#include "korvosim_layout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace korvosim {

namespace {

// Holds the options as a table and answers from it: which row a name has, whether a run uses an
// option, and what the help prints. A row joins a name to its kind, bounds, refusal text, use and
// a setter that stores a parsed OptValue in the TcpSetup. Values with a form of their own pass
// through the row's parser, which leaves numbers in list and, where there are several forms, an
// index in u. Setters trust those results, so they may run only after the value was read and
// checked. tcp_unused in turn needs a configuration to which all options have been applied.
const double big = 1e12; /* bound of every plain number: far beyond any model */

// The null pointer at the end stops the search in read_value, which knows no length.
const char *const rot_words[] = {"mat", "theta", "euler123", "none", nullptr};
// In the order of rot_words, whose index picks the code. --ref-rot uses this array too, shifted
// left by 4 bits.
const unsigned rot_codes[] = {KVC_ROT_MAT, KVC_ROT_THETA, KVC_ROT_EULER_123, KVC_ROT_NONE};
// Must list the same words in the same places as the start of rot_words: "theta" is 1 in both, so
// rot_codes[1] serves both options. Only "none" at the end is left out.
const char *const ref_rot_words[] = {"mat", "theta", "euler123", nullptr};
const char *const dynamics_words[] = {"prescribed", "rigid", "linear", nullptr};
// Runs parallel to dynamics_words; a kind added to one needs its place in the other.
const Dynamics dynamics_kinds[] = {Dynamics::prescribed, Dynamics::rigid, Dynamics::linear};

/* --motion rotate:..., heave:..., pitch:... */
bool parse_motion(const std::string &value, OptValue *v, std::string *range)
{
    // The order is shared with the kinds array in the setter of --motion, which turns the index
    // left in v->u into a MotionKind.
    static const struct {
        const char *prefix;
        size_t n;
        const char *form;
    } forms[] = {{"rotate:", 3, "rotate:WX,WY,WZ"},
                 {"heave:", 4, "heave:AX,AY,AZ,F"},
                 {"pitch:", 5, "pitch:AX,AY,AZ,AMP,F"}};
    for (size_t k = 0; k < 3; ++k)
        if (value.compare(0, std::strlen(forms[k].prefix), forms[k].prefix) == 0) {
            v->u = k;
            // The prefix settles the form, and the rest must be exactly its numbers.
            // "heave:0,0,1,2" has the four it needs; "heave:0,0,1" fails, and the refusal then
            // names only the heave form.
            if (tcp_reals(value.substr(std::strlen(forms[k].prefix)), &v->list) && v->list.size() == forms[k].n)
                return true;
            *range = forms[k].form;
            return false;
        }
    // No prefix fits, so range keeps the row's wording, which lists all three forms.
    return false;
}

/* --r0 FORM:VALUES in the orientation forms of the node file, but for
** none (the reference node always has a frame): the form's index into
** ref_rot_words in v->u, its values in v->list. */
bool parse_r0(const std::string &value, OptValue *v, std::string *range)
{
    // The form word is required even for a matrix; bare numbers are refused with the row's general
    // range.
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string form = value.substr(0, colon);
    for (unsigned long k = 0; ref_rot_words[k]; ++k)
        if (form == ref_rot_words[k]) {
            v->u = k;
            // The number of values follows from the form, so the count is checked here and not by
            // the row, whose n stays 0.
            const size_t want = static_cast<size_t>(frame_form_values(form));
            if (!tcp_reals(value.substr(colon + 1), &v->list) || v->list.size() != want) {
                *range = form + " takes " + std::to_string(want) + " numbers";
                return false;
            }
            // A trial conversion whose result is dropped. It shows at parse time whether the
            // numbers make a frame, with the reason going to range, so that the setter can repeat
            // the call without a failure path.
            Mat3 r{};
            return frame_from_form(form, v->list.data(), &r, range);
        }
    return false;
}

/* --node-x X,Y,Z[,X,Y,Z...] */
bool parse_triples(const std::string &value, OptValue *v, std::string *)
{
    // tcp_reals never succeeds with an empty list, so passing this test means at least one whole
    // node. Seven numbers leave a remainder of 1 and are refused.
    return tcp_reals(value, &v->list) && v->list.size() % 3 == 0;
}

// Takes the first three numbers and ignores the rest, which the heave and pitch forms rely on. The
// list must hold at least three; the count checks made before any setter runs see to that.
Vec3 vec3(const std::vector<double> &l)
{
    return {l[0], l[1], l[2]};
}

/* Help headings, by a row's group. */
const char *const groups[] = {"Connection:",
                              "Layout (--nodes or --modes; --node-file or --node-x may stand for --nodes):", "Run:",
                              "Dynamics:", "Faults (for testing peers):"};

// Fills the eight columns from the minimum to the word list for a row that has bounds only. Rows
// that also accept a lone 0, fix the number of values or have words spell these columns out.
#define NUM(min, max, lo, hi) min, max, lo, hi, false, 0, nullptr, nullptr
// For flags and texts, whose values read_value does not compare with any bounds.
#define NONE 0, 0, false, false, false, 0, nullptr, nullptr

// The order of the rows is the order of the help. Rows of one group must stay together, because
// tcp_options_help prints a heading whenever the group changes. Names must be unique, since a
// lookup stops at the first match.
const OptionRow rows[] = {
    /* Connection */
    {"--host", OptKind::text, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.host = v.text; }, 0, "--host HOST",
     "address to listen on (default 127.0.0.1)\n"},
    {"--port", OptKind::count, NUM(0, 65535, false, false), "a port from 0 to 65535", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.port = static_cast<uint16_t>(v.u); }, 0, "--port PORT",
     "port to listen on; 0 picks a free one (default 0)\n"},
    /* A positive time-out below the socket layer's millisecond would be
    ** taken by it as none at all: for ever. */
    {"--timeout", OptKind::real, 0.001, 1e6, false, false, true, 0, nullptr, nullptr,
     "0, for ever, or 0.001 to 1e6 seconds", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.timeout = v.d; }, 0, "--timeout SECONDS",
     "wait at most this long for the peer to connect and for\n"
     "each of its messages, 0.001 or more; 0 waits forever\n"
     "(default 60)\n"},
    /* Layout */
    {"--nodes", OptKind::count, NUM(0, 1000000, false, false), "a count from 0 to 1000000", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) {
         // --nodes and --modes write the same count, so the later one would win unnoticed. The
         // separate given marks let check_uses refuse a line that has both.
         s.nodes_given = true;
         s.c.modal = false;
         s.c.count = static_cast<unsigned>(v.u);
     },
     1, "--nodes N", "nodal coupling with N nodes (0 with --refnode)\n"},
    {"--modes", OptKind::count, NUM(0, 1000000, false, false), "a count from 0 to 1000000", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) {
         // Together with modal this decides how count is read from here on: as modes, not nodes.
         s.modes_given = true;
         s.c.modal = true;
         s.c.count = static_cast<unsigned>(v.u);
     },
     1, "--modes M", "modal coupling with M modes (0 with --refnode)\n"},
    {"--refnode", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.refnode = true; }, 1, "--refnode",
     "exchange the reference node (the rigid body's frame)\n"},
    {"--labels", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.labels = true; }, 1, "--labels", "exchange labels (nodal only)\n"},
    {"--accels", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.accels = true; }, 1, "--accels",
     "exchange accelerations (nodal only)\n"},
    {"--rot", OptKind::word, 0, 0, false, false, false, 0, nullptr, rot_words, "mat, theta, euler123 or none",
     OptUse::nodal, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.rot = rot_codes[v.u]; }, 1, "--rot FORM",
     "node orientation: mat, theta, euler123 or none\n"
     "(nodal only; default mat)\n"},
    {"--ref-rot", OptKind::word, 0, 0, false, false, false, 0, nullptr, ref_rot_words, "mat, theta or euler123",
     OptUse::refnode, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.ref_rot = rot_codes[v.u] << 4; }, 1,
     "--ref-rot FORM",
     "reference-node orientation: mat, theta or euler123\n"
     "(default: the node orientation; mat with --rot none\n"
     "and always mat for a modal coupling)\n"},
    {"--ref-label", OptKind::count, NUM(0, 4294967295.0, false, false), "a label from 0 to 4294967295",
     OptUse::ref_label, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.ref_label = static_cast<uint32_t>(v.u); },
     1, "--ref-label L", "label of the reference node (default 500)\n"},
    {"--label-base", OptKind::count, NUM(0, 4294967295.0, false, false), "a label from 0 to 4294967295",
     OptUse::labels, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.label_base = static_cast<uint32_t>(v.u); },
     1, "--label-base B", "node i has label B+i, from i = 0 (default 1000)\n"},
    {"--node-file", OptKind::text, NONE, nullptr, OptUse::nodal, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.node_file = v.text; }, 1, "--node-file FILE",
     "the nodes' initial positions and frames (global) and\n"
     "labels, a line per node: X Y Z [mat|theta|euler123|\n"
     "none VALUES] [label L]; --nodes may then be left out\n"},
    {"--node-x", OptKind::form, NUM(-big, big, false, false), "X,Y,Z for each node", OptUse::nodal, parse_triples,
     [](TcpSetup &s, const OptValue &v) { s.node_x = v.list; }, 1, "--node-x X,Y,Z[,X,Y,Z...]",
     "the nodes' initial positions, with the global axes;\n"
     "--nodes may then be left out\n"},
    /* Run */
    {"--steps", OptKind::count, NUM(1, 100000000, false, false), "a count from 1 to 100000000", OptUse::always,
     nullptr, [](TcpSetup &s, const OptValue &v) { s.c.steps = static_cast<unsigned>(v.u); }, 2, "--steps S",
     "time steps (default 3)\n"},
    {"--max-iters", OptKind::count, NUM(1, 100000000, false, false), "a count from 1 to 100000000",
     OptUse::always, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.max_iters = static_cast<unsigned>(v.u); }, 2,
     "--max-iters N",
     "end the run, with ES_ABORT, when a step has not\n"
     "converged after N iterations (default 100)\n"},
    {"--dt", OptKind::real, NUM(0, 1e6, true, false), "a positive number of seconds, at most 1e6", OptUse::always,
     nullptr, [](TcpSetup &s, const OptValue &v) { s.c.dt = v.d; }, 2, "--dt SECONDS",
     "time step (default 0.05); step s sends the state at\n"
     "t = (s+1)*dt\n"},
    {"--record", OptKind::text, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.record_path = v.text; }, 2, "--record FILE",
     "write the record to FILE instead of standard output\n"},
    {"--record-sent", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.record_sent = true; }, 2, "--record-sent",
     "also record the kinematics sent (k_* items)\n"},
    {"--progress", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.progress = true; }, 2, "--progress",
     "a status line per step on standard error (the default\n"
     "when it is a terminal); --no-progress: none\n"},
    {"--no-progress", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.progress = false; }, 2, nullptr, nullptr},
    /* Dynamics */
    {"--dynamics", OptKind::word, 0, 0, false, false, false, 0, nullptr, dynamics_words,
     "prescribed, rigid or linear", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.kind = dynamics_kinds[v.u]; }, 3, "--dynamics KIND",
     "prescribed (default): the motion below, the modes as\n"
     "damped oscillators of k+1 rad/s; rigid: the reference\n"
     "node and every node is a rigid body on springs, driven\n"
     "by the loads; linear: every mode is\n"
     "q'' + 2 Z W q' + W^2 q = p / MU, integrated, and the\n"
     "reference node moves as under rigid\n"},
    {"--x0", OptKind::reals, -big, big, false, false, false, 3, nullptr, nullptr, "three numbers X,Y,Z", OptUse::pose, nullptr,
     [](TcpSetup &s, const OptValue &v) {
         // The mark is kept beside the value so that "--x0 0,0,0" can be told from an option left
         // out.
         s.c.dyn.pose.x_given = true;
         s.c.dyn.pose.x = vec3(v.list);
     },
     3, "--x0 X,Y,Z",
     "initial position of the reference node\n"
     "(default E123(0.3,-0.2,0.1) (1,0.5,0.25))\n"},
    {"--r0", OptKind::form, NUM(-big, big, false, false),
     "euler123:A,B,C, theta:TX,TY,TZ or mat:R11,R21,...,R33; radians", OptUse::pose, parse_r0,
     [](TcpSetup &s, const OptValue &v) {
         // Required by the call but not looked at: parse_r0 has already made the same conversion
         // with the same numbers. The index in u leads back to the form word.
         std::string why;
         s.c.dyn.pose.r_given = true;
         frame_from_form(ref_rot_words[v.u], v.list.data(), &s.c.dyn.pose.r, &why);
     },
     3, "--r0 euler123:A,B,C",
     "its initial orientation, radians (default\n"
     "euler123:0.3,-0.2,0.1); the nodes keep their offsets\n"
     "\t--r0 theta:TX,TY,TZ\n"
     "the same as a rotation vector\n"
     "\t--r0 mat:R11,R21,R31,R12,...,R33\n"
     "the same as a rotation matrix, column by column\n"},
    {"--motion", OptKind::form, NUM(-big, big, false, false),
     "rotate:WX,WY,WZ, heave:AX,AY,AZ,F or pitch:AX,AY,AZ,AMP,F", OptUse::motion, parse_motion,
     [](TcpSetup &s, const OptValue &v) {
         // Same order as the forms table in parse_motion; a new form needs an entry at the same
         // place in both.
         static const MotionKind kinds[] = {MotionKind::rotate, MotionKind::heave, MotionKind::pitch};
         Motion m;
         m.kind = kinds[v.u];
         if (m.kind == MotionKind::rotate) {
             m.omega = vec3(v.list);
         } else {
             // Heave and pitch both start with a vector: the amplitude for heave, the axis of the
             // turn for pitch.
             m.amp = vec3(v.list);
             m.angle = m.kind == MotionKind::pitch ? v.list[3] : 0.0;
             // The frequency comes last in both forms, at index 3 for heave and 4 for pitch.
             // "pitch:0,0,1,0.2,5" gives the axis (0,0,1), the angle 0.2 and the frequency 5.
             m.freq = v.list.back();
         }
         // Replaces the whole motion, so nothing of an earlier --motion or --omega remains in
         // fields this form does not set.
         s.c.dyn.motion = m;
     },
     3, "--motion rotate:WX,WY,WZ",
     "prescribed: steady rotation about the origin, rad/s,\n"
     "global frame (default 0.2,-0.3,1; --omega WX,WY,WZ\n"
     "says the same)\n"
     "\t--motion heave:AX,AY,AZ,F\n"
     "prescribed: x0 + A sin(2 pi F t), F in Hz\n"
     "\t--motion pitch:AX,AY,AZ,AMP,F\n"
     "prescribed: a turn by AMP sin(2 pi F t) radians about\n"
     "the axis A through x0\n"},
    {"--omega", OptKind::reals, -big, big, false, false, false, 3, nullptr, nullptr, "three numbers WX,WY,WZ",
     OptUse::motion, nullptr,
     [](TcpSetup &s, const OptValue &v) {
         // Starts from a fresh Motion so that an earlier heave or pitch does not survive; of
         // --motion and --omega, the last one given counts.
         s.c.dyn.motion = Motion();
         s.c.dyn.motion.omega = vec3(v.list);
     },
     3, nullptr, nullptr},
    {"--mass", OptKind::real, NUM(0, big, true, false), "a positive number, at most 1e12", OptUse::bodies, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.mass = v.d; }, 3, "--mass M",
     "rigid: mass of every body (default 1)\n"},
    {"--inertia", OptKind::reals, 0, big, true, false, false, 3, nullptr, nullptr,
     "three positive numbers IXX,IYY,IZZ", OptUse::turning, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.inertia = vec3(v.list); }, 3, "--inertia IXX,IYY,IZZ",
     "rigid: principal moments, body frame (default 1,1,1);\n"
     "each at most the sum of the other two\n"},
    {"--stiffness", OptKind::reals, 0, big, false, false, false, 6, nullptr, nullptr,
     "six numbers KX,KY,KZ,KRX,KRY,KRZ, 0 or positive", OptUse::bodies, nullptr,
     [](TcpSetup &s, const OptValue &v) {
         // The row's n of 6 has been enforced by read_value, so all six entries are there.
         for (size_t j = 0; j < 6; ++j)
             s.c.dyn.stiffness[j] = v.list[j];
     },
     3, "--stiffness KX,KY,KZ,KRX,KRY,KRZ",
     "rigid: springs to the initial pose, along the global\n"
     "axes and about the body axes (default 0: free)\n"},
    {"--damper", OptKind::reals, 0, big, false, false, false, 6, nullptr, nullptr,
     "six numbers CX,CY,CZ,CRX,CRY,CRZ, 0 or positive", OptUse::bodies, nullptr,
     [](TcpSetup &s, const OptValue &v) {
         // Same layout as the springs: three entries along the global axes, then three about the
         // body axes. check_uses relies on the rotational ones starting at index 3.
         for (size_t j = 0; j < 6; ++j)
             s.c.dyn.damper[j] = v.list[j];
     },
     3, "--damper CX,CY,CZ,CRX,CRY,CRZ", "rigid: dampers, likewise (default 0)\n"},
    {"--gravity", OptKind::reals, -big, big, false, false, false, 3, nullptr, nullptr, "three numbers GX,GY,GZ",
     OptUse::bodies, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.dyn.gravity = vec3(v.list); }, 3,
     "--gravity GX,GY,GZ", "rigid: acceleration of gravity (default 0)\n"},
    {"--mode-freq", OptKind::reals, 0, 1e6, true, true, false, 0, "frequency", nullptr,
     "positive frequencies in Hz below 1e6, F or F1,F2,...", OptUse::linear, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.mode_freq = v.list; }, 3, "--mode-freq F[,F...]",
     "linear: natural frequency in Hz, one for all modes or\n"
     "one per mode (default k+1 rad/s for mode k)\n"},
    {"--mode-mass", OptKind::reals, 0, big, true, false, false, 0, "mass", nullptr,
     "positive numbers up to 1e12, MU or MU1,MU2,...", OptUse::linear, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.mode_mass = v.list; }, 3, "--mode-mass MU[,MU...]",
     "linear: generalised mass, one for all modes or one\n"
     "per mode (default 1)\n"},
    {"--damping", OptKind::reals, 0, 1, false, true, false, 0, "ratio", nullptr,
     "ratios from 0 to below 1, Z or Z1,Z2,...", OptUse::modes, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.damping = v.list; }, 3, "--damping Z[,Z...]",
     "damping ratio of the modes, 0 <= Z < 1, one for all\n"
     "modes or one per mode (default 0.05)\n"},
    {"--mode-q0", OptKind::reals, -big, big, false, false, false, 0, "coordinate", nullptr,
     "numbers from -1e12 to 1e12, Q or Q1,Q2,...", OptUse::linear, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.mode_q0 = v.list; }, 3, "--mode-q0 Q[,Q...]",
     "linear: initial modal coordinates, one for all modes\n"
     "or one per mode (default 0.1 (k+1) for mode k)\n"},
    {"--mode-qp0", OptKind::reals, -big, big, false, false, false, 0, "rate", nullptr,
     "numbers from -1e12 to 1e12, V or V1,V2,...", OptUse::linear, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.dyn.mode_qp0 = v.list; }, 3, "--mode-qp0 V[,V...]",
     "linear: initial modal rates, one for all modes or one\n"
     "per mode (default 0: at rest)\n"},
    /* Faults */
    {"--piece", OptKind::count, NUM(1, 1000000000, false, false), "a number of bytes from 1 to 1000000000",
     OptUse::always, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.piece = static_cast<unsigned>(v.u); }, 4,
     "--piece BYTES",
     "send every block of the exchange in pieces of BYTES\n"
     "bytes, with a pause before each piece\n"},
    {"--pause", OptKind::count, NUM(0, 60000, false, false), "0 to 60000 ms", OptUse::pieces, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.pause_ms = static_cast<unsigned>(v.u); }, 4, "--pause MS",
     "that pause, in milliseconds (default 10)\n"},
    {"--close-mid-block", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.close_mid_block = true; }, 4, "--close-mid-block",
     "close the connection halfway through the first\n"
     "kinematics block of the fault iteration\n"},
    {"--bad-command", OptKind::count, NUM(0, 255, false, false), "a byte from 0 to 255", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.bad_command = static_cast<int>(v.u); }, 4, "--bad-command BYTE",
     "send this invalid command byte (0, 1, 3, 9..255) in\n"
     "place of the fault iteration's ES_REGULAR_DATA, then\n"
     "wait for the peer to close\n"},
    {"--fault-step", OptKind::count, NUM(0, 100000000, false, false), "a number from 0 to 100000000",
     OptUse::fault, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.fault_step = static_cast<unsigned>(v.u); }, 4,
     "--fault-step S", "the step of the two faults above (default 0)\n"},
    {"--fault-iter", OptKind::count, NUM(0, 100000000, false, false), "a number from 0 to 100000000",
     OptUse::fault, nullptr, [](TcpSetup &s, const OptValue &v) { s.c.fault_iter = static_cast<unsigned>(v.u); }, 4,
     "--fault-iter I", "their iteration within that step (default 0)\n"},
    {"--refuse", OptKind::flag, NONE, nullptr, OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &) { s.c.refuse = true; }, 4, "--refuse",
     "answer the negotiation with ES_ABORT whatever it asks\n"},
    {"--listen-delay", OptKind::real, NUM(0, 1e6, false, false), "0 to 1e6 seconds", OptUse::always, nullptr,
     [](TcpSetup &s, const OptValue &v) { s.c.listen_delay = v.d; }, 4, "--listen-delay SECONDS",
     "bind at once (the port line comes first) but listen\n"
     "only after this delay: connections are refused until\n"
     "then\n"},
    {"--help", OptKind::flag, NONE, nullptr, OptUse::always, nullptr, [](TcpSetup &, const OptValue &) {}, 4,
     "--help", "this text\n"},
};

#undef NUM
#undef NONE

} // namespace

// Reads numbers separated by commas. On failure *out still holds the numbers before the bad one,
// so callers must go by the return value and not by the list.
bool tcp_reals(const std::string &s, std::vector<double> *out)
{
    out->clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = s.find(',', from);
        const std::string part = s.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // Cleared for each number, because strtod reports a range error through errno and leaves
        // it alone on success.
        errno = 0;
        char *end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // An empty part fails, so "1,,2", "1," and the empty string are all refused and not read
        // with a 0 in the gap.
        if (part.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
            return false;
        out->push_back(v);
        if (comma == std::string::npos)
            return true;
        // After a trailing comma this equals the length of s. substr allows that and gives an
        // empty part, which the next round refuses.
        from = comma + 1;
    }
}

const OptionRow *tcp_options(size_t *count)
{
    *count = sizeof rows / sizeof rows[0];
    // The table is static, so the pointer stays good for the whole program and belongs to no
    // caller.
    return rows;
}

// The name must match in full, leading dashes included and any "=value" already cut off; shortened
// names are not completed. A null result means that there is no such option.
const OptionRow *tcp_option(const std::string &name)
{
    for (const OptionRow &r : rows)
        if (name == r.name)
            return &r;
    return nullptr;
}

// Tells why the run described by c has no use for an option, or returns an empty string when it
// has. The text continues a sentence that begins with the option's name, as in "--pause needs
// --piece", so each one starts with a verb.
std::string tcp_unused(OptUse u, const TcpConfig &c)
{
    const Dynamics kind = c.dyn.kind;
    // Bodies are integrated in two cases: under rigid dynamics if there are nodes or a reference
    // node, and under linear dynamics for the reference node alone. Prescribed motion has none, so
    // --mass is refused there.
    const bool bodies = (kind == Dynamics::rigid && (!c.modal || c.refnode)) || (kind == Dynamics::linear && c.refnode);
    // Whether there is a rigid body's frame at all, moving by itself or prescribed. A nodal
    // coupling has one even without --refnode; a modal one does not.
    const bool frame = !c.modal || c.refnode;
    const char *const no_labels = "is for a nodal coupling (a modal coupling has no labels)";
    const char *const no_modes = "is for the modes: --modes M with M at least 1";
    switch (u) {
    case OptUse::always:
        return "";
    case OptUse::nodal:
        return c.modal ? "is for a nodal coupling" : "";
    case OptUse::refnode:
        return c.refnode ? "" : "needs --refnode";
    case OptUse::ref_label:
        // The conditions are tested one at a time so that the user is told of the first one
        // missing. With neither --refnode nor --labels given, the answer is "needs --refnode".
        if (!c.refnode)
            return "needs --refnode";
        if (c.modal)
            return no_labels;
        return c.labels ? "" : "needs --labels (the reference node's label goes out only with them)";
    case OptUse::labels:
        if (c.modal)
            return no_labels;
        return c.labels ? "" : "needs --labels";
    case OptUse::pieces:
        return c.piece > 0 ? "" : "needs --piece";
    case OptUse::fault:
        // A negative bad_command stands for "not given", since 0 is a byte the option accepts;
        // testing for > 0 would lose "--bad-command 0".
        return c.close_mid_block || c.bad_command >= 0 ? "" : "needs --close-mid-block or --bad-command";
    case OptUse::motion:
        // The kind is tested before the frame: with rigid dynamics the advice to add --refnode
        // would not make --motion useful.
        if (kind != Dynamics::prescribed)
            return "is for --dynamics prescribed";
        return frame ? "" : "is for the rigid body, which a modal coupling has only with --refnode";
    case OptUse::pose:
        return frame ? "" : "is for the rigid body, which a modal coupling has only with --refnode";
    case OptUse::bodies:
    case OptUse::turning:
        // Shared by both uses, since a body that turns must first be a body. The texts for turning
        // must keep their leading "is ", because check_uses cuts off three characters.
        if (!bodies)
            return "is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode";
        // The reference node always has an orientation, so it is enough by itself. Without it,
        // only nodes with some form of rotation qualify: "--nodes 2 --rot none" makes --inertia
        // useless, and adding --refnode makes it useful again.
        if (u == OptUse::turning && !(c.refnode || (!c.modal && c.rot != KVC_ROT_NONE)))
            return "is for a body that turns, and nodes with --rot none only translate";
        return "";
    case OptUse::modes:
        // Names --damper as well, as the two options are easily mixed up in a nodal run.
        if (!c.modal)
            return "is the modes' damping ratio, for a modal coupling (--modes); a body's dampers are --damper";
        // "--modes 0 --refnode" is a modal coupling without a single mode, so the damping ratio
        // would apply to nothing.
        return c.count > 0 ? "" : no_modes;
    case OptUse::linear:
        if (kind != Dynamics::linear)
            return "is for --dynamics linear";
        // Only the count is looked at: check_uses has already refused linear dynamics without
        // --modes, so it cannot be a count of nodes here.
        return c.count > 0 ? "" : no_modes;
    }
    // Every use listed above returns by itself; this satisfies the path after the switch.
    return "";
}

std::string tcp_options_help()
{
    std::string s;
    // No row has this group, so the first row always prints its heading.
    int group = -1;
    // Two blanks before the synopsis and a field of 19 make 21 columns; the widths in the lambda
    // below must change along with this one.
    const std::string indent(21, ' ');
    auto synopsis = [&s, &indent](const char *syn, size_t len) {
        s += "  ";
        s.append(syn, len);
        // Up to 18 characters leave at least one blank before the help text. "--port PORT" has 11
        // and gets 8 blanks, ending at column 21; a longer synopsis stands on a line of its own,
        // with the help starting below it at the same column.
        if (len <= 18)
            s += std::string(19 - len, ' ');
        else
            s += "\n" + indent;
    };
    for (const OptionRow &r : rows) {
        // Some options are described in the text of another: --no-progress under --progress and
        // --omega under --motion. Their null synopsis keeps them out of the list, though they
        // parse like the rest.
        if (!r.synopsis)
            continue;
        if (r.group != group) {
            group = r.group;
            // The group number is the index into groups, so a new group needs its heading at the
            // matching place.
            s += std::string(groups[group]) + "\n";
        }
        synopsis(r.synopsis, std::strlen(r.synopsis));
        bool first = true;
        // Walks through the help line by line. Each line, the last one included, must end with a
        // line feed: the search below would otherwise find none, and the lengths are worked out
        // from its result.
        for (const char *p = r.help; *p;) {
            const char *e = std::strchr(p, '\n');
            if (*p == '\t') {
                // A tab marks a further synopsis inside the same row, such as the heave form of
                // --motion. The length leaves out both the tab and the line feed.
                synopsis(p + 1, static_cast<size_t>(e - p - 1));
                first = true;
            } else {
                // The first line after a synopsis needs no indent, because synopsis() has already
                // moved to the help column.
                if (!first)
                    s += indent;
                // The added 1 takes the line feed along, so the next line starts at the left edge.
                s.append(p, static_cast<size_t>(e - p + 1));
                first = false;
            }
            p = e + 1;
        }
    }
    return s;
}

} // namespace korvosim
