/*
** korvosim_tcp_main.cpp: the command line of "korvosim tcp" (also plain
** "korvosim"): its options, its help text and the program around the
** TcpServer.
**
** Options are long ones only, "--name value" or "--name=value", so that the
** transport words and the options of the other transports never clash.
** Every value is checked whole: "--nodes 3x" is refused, not read as 3.
*/
#include "korvosim_main.h"
#include "korvosim_tcp.h"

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

const char help_text[] =
    "usage: korvosim [tcp] [options]\n"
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
    "\n"
    "Connection:\n"
    "  --host HOST        address to listen on (default 127.0.0.1)\n"
    "  --port PORT        port to listen on; 0 picks a free one (default 0)\n"
    "  --timeout SECONDS  wait at most this long for the peer to connect and for\n"
    "                     each of its messages; 0 waits forever (default 60)\n"
    "Layout (exactly one of --nodes and --modes):\n"
    "  --nodes N          nodal coupling with N nodes (0 with --refnode)\n"
    "  --modes M          modal coupling with M modes (0 with --refnode)\n"
    "  --refnode          exchange the reference node (the rigid body's frame)\n"
    "  --labels           exchange labels (nodal only)\n"
    "  --accels           exchange accelerations (nodal only)\n"
    "  --rot FORM         node orientation: mat, theta, euler123 or none\n"
    "                     (nodal only; default mat)\n"
    "  --ref-rot FORM     reference-node orientation: mat, theta or euler123\n"
    "                     (default: the node orientation; mat with --rot none\n"
    "                     and always mat for a modal coupling)\n"
    "  --ref-label L      label of the reference node (default 500)\n"
    "  --label-base B     node i has label B+i, from i = 0 (default 1000)\n"
    "Run:\n"
    "  --steps S          time steps (default 3)\n"
    "  --max-iters N      end the run, with ES_ABORT, when a step has not\n"
    "                     converged after N iterations (default 100)\n"
    "  --dt SECONDS       time step (default 0.05); step s sends the state at\n"
    "                     t = (s+1)*dt\n"
    "  --record FILE      write the record to FILE instead of standard output\n"
    "  --record-sent      also record the kinematics sent (k_* items)\n"
    "  --progress         a status line per step on standard error (the default\n"
    "                     when it is a terminal); --no-progress: none\n"
    "Dynamics:\n"
    "  --dynamics KIND    prescribed (default): the motion below, the modes as\n"
    "                     damped oscillators of k+1 rad/s; rigid: the reference\n"
    "                     node and every node is a rigid body on springs, driven\n"
    "                     by the loads; linear: every mode is\n"
    "                     q'' + 2 Z W q' + W^2 q = p / MU, integrated, and the\n"
    "                     reference node moves as under rigid\n"
    "  --x0 X,Y,Z         initial position of the reference node\n"
    "                     (default E123(0.3,-0.2,0.1) (1,0.5,0.25))\n"
    "  --r0 euler123:A,B,C\n"
    "                     its initial orientation, radians (default\n"
    "                     euler123:0.3,-0.2,0.1); the nodes keep their offsets\n"
    "  --motion rotate:WX,WY,WZ\n"
    "                     prescribed: steady rotation about the origin, rad/s,\n"
    "                     global frame (default 0.2,-0.3,1; --omega WX,WY,WZ\n"
    "                     says the same)\n"
    "  --motion heave:AX,AY,AZ,F\n"
    "                     prescribed: x0 + A sin(2 pi F t), F in Hz\n"
    "  --motion pitch:AX,AY,AZ,AMP,F\n"
    "                     prescribed: a turn by AMP sin(2 pi F t) radians about\n"
    "                     the axis A through x0\n"
    "  --mass M           rigid: mass of every body (default 1)\n"
    "  --inertia IXX,IYY,IZZ\n"
    "                     rigid: principal moments, body frame (default 1,1,1)\n"
    "  --stiffness KX,KY,KZ,KRX,KRY,KRZ\n"
    "                     rigid: springs to the initial pose, along the global\n"
    "                     axes and about the body axes (default 0: free)\n"
    "  --damper CX,CY,CZ,CRX,CRY,CRZ\n"
    "                     rigid: dampers, likewise (default 0)\n"
    "  --gravity GX,GY,GZ rigid: acceleration of gravity (default 0)\n"
    "  --mode-freq F[,F...]\n"
    "                     linear: natural frequency in Hz, one for all modes or\n"
    "                     one per mode (default k+1 rad/s for mode k)\n"
    "  --mode-mass MU     linear: modal mass (default 1)\n"
    "  --damping Z        damping ratio of every mode, 0 <= Z < 1 (default 0.05)\n"
    "Faults (for testing peers):\n"
    "  --piece BYTES      send every block of the exchange in pieces of BYTES\n"
    "                     bytes, with a pause before each piece\n"
    "  --pause MS         that pause, in milliseconds (default 10)\n"
    "  --close-mid-block  close the connection halfway through the first\n"
    "                     kinematics block of the fault iteration\n"
    "  --bad-command BYTE send this invalid command byte (0, 1, 3, 9..255) in\n"
    "                     place of the fault iteration's ES_REGULAR_DATA, then\n"
    "                     wait for the peer to close\n"
    "  --fault-step S     the step of the two faults above (default 0)\n"
    "  --fault-iter I     their iteration within that step (default 0)\n"
    "  --refuse           answer the negotiation with ES_ABORT whatever it asks\n"
    "  --listen-delay SECONDS\n"
    "                     bind at once (the port line comes first) but listen\n"
    "                     only after this delay: connections are refused until\n"
    "                     then\n"
    "  --help             this text\n"
    "\n"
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
    if (*s < '0' || *s > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

/* A whole finite real number into *out; false otherwise. */
bool to_double(const char *s, double *out)
{
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

/* Exactly n comma-separated finite reals into out (n = 0: one or more,
** appended); false otherwise. */
bool to_list(const std::string &s, size_t n, std::vector<double> *out)
{
    out->clear();
    size_t from = 0;
    for (;;) {
        size_t comma = s.find(',', from);
        std::string part = s.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        double v = 0;
        if (!to_double(part.c_str(), &v) || std::fabs(v) > 1e12)
            return false;
        out->push_back(v);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return n == 0 || out->size() == n;
}

/* An orientation form's name into its KVC_ROT_* code; false otherwise. */
bool to_rot(const char *s, unsigned *out)
{
    static const struct { const char *name; unsigned code; } forms[] = {
        {"mat", KVC_ROT_MAT}, {"theta", KVC_ROT_THETA}, {"euler123", KVC_ROT_EULER_123}, {"none", KVC_ROT_NONE}};
    for (const auto &f : forms)
        if (std::strcmp(s, f.name) == 0) {
            *out = f.code;
            return true;
        }
    return false;
}

} // namespace

const char *tcp_help() { return help_text; }

int tcp_parse(int argc, char **argv, TcpConfig *config, std::string *record_path)
{
    TcpConfig c;
#ifndef _WIN32
    c.progress = isatty(2) != 0;
#endif
    bool nodes_given = false, modes_given = false, rot_given = false;
    std::string motion_given, rigid_given, modal_given; /* the last option of each group */
    std::vector<double> list;
    record_path->clear();
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool has_value = false;
        if (name.compare(0, 2, "--") != 0) {
            refuse("unexpected argument '" + name + "'");
            return 1;
        }
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            has_value = true;
        }
        static const char *const flags[] = {"--help", "--refnode", "--labels", "--accels", "--record-sent",
                                            "--close-mid-block", "--refuse", "--progress", "--no-progress"};
        static const char *const valued[] = {
            "--host", "--port", "--timeout", "--nodes", "--modes", "--rot", "--ref-rot", "--ref-label",
            "--label-base", "--steps", "--max-iters", "--dt", "--omega", "--damping", "--record", "--piece",
            "--pause", "--bad-command", "--fault-step", "--fault-iter", "--listen-delay", "--dynamics", "--mass",
            "--inertia", "--stiffness", "--damper", "--gravity", "--mode-freq", "--mode-mass", "--x0", "--r0",
            "--motion"};
        bool is_flag = false, is_valued = false;
        for (const char *f : flags)
            is_flag = is_flag || name == f;
        for (const char *f : valued)
            is_valued = is_valued || name == f;
        if (!is_flag && !is_valued) {
            refuse("unknown option " + name);
            return 1;
        }
        if (is_flag) {
            if (has_value) {
                refuse("option " + name + " takes no value");
                return 1;
            }
        } else if (!has_value) {
            if (i + 1 >= argc) {
                refuse("option " + name + " needs a value");
                return 1;
            }
            value = argv[++i];
        }
        const char *v = value.c_str();
        const std::string bad = "invalid value '" + value + "' for " + name;
        unsigned long u = 0;
        double d = 0;
        if (name == "--help") {
            std::fputs(help_text, stdout);
            return 2;
        } else if (name == "--refnode") {
            c.refnode = true;
        } else if (name == "--labels") {
            c.labels = true;
        } else if (name == "--accels") {
            c.accels = true;
        } else if (name == "--record-sent") {
            c.record_sent = true;
        } else if (name == "--close-mid-block") {
            c.close_mid_block = true;
        } else if (name == "--refuse") {
            c.refuse = true;
        } else if (name == "--progress" || name == "--no-progress") {
            c.progress = name == "--progress";
        } else if (name == "--host") {
            if (value.empty()) {
                refuse(bad);
                return 1;
            }
            c.host = value;
        } else if (name == "--port") {
            if (!to_ulong(v, 65535, &u)) {
                refuse(bad + " (a port from 0 to 65535)");
                return 1;
            }
            c.port = static_cast<uint16_t>(u);
        } else if (name == "--nodes" || name == "--modes") {
            if (!to_ulong(v, 1000000, &u)) {
                refuse(bad + " (a count from 0 to 1000000)");
                return 1;
            }
            (name == "--nodes" ? nodes_given : modes_given) = true;
            c.modal = name == "--modes";
            c.count = static_cast<unsigned>(u);
        } else if (name == "--rot") {
            if (!to_rot(v, &c.rot)) {
                refuse(bad + " (mat, theta, euler123 or none)");
                return 1;
            }
            rot_given = true;
        } else if (name == "--ref-rot") {
            unsigned r = 0;
            if (!to_rot(v, &r) || r == KVC_ROT_NONE) {
                refuse(bad + " (mat, theta or euler123)");
                return 1;
            }
            c.ref_rot = r << 4;
        } else if (name == "--ref-label" || name == "--label-base") {
            if (!to_ulong(v, 0xFFFFFFFFUL, &u)) {
                refuse(bad + " (a label from 0 to 4294967295)");
                return 1;
            }
            (name == "--ref-label" ? c.ref_label : c.label_base) = static_cast<uint32_t>(u);
        } else if (name == "--steps" || name == "--max-iters" || name == "--fault-step" || name == "--fault-iter") {
            if (!to_ulong(v, 100000000, &u) || (u == 0 && (name == "--steps" || name == "--max-iters"))) {
                refuse(bad + (name == "--steps" || name == "--max-iters" ? " (a count from 1 to 100000000)"
                                                                           : " (a number from 0 to 100000000)"));
                return 1;
            }
            if (name == "--steps")
                c.steps = static_cast<unsigned>(u);
            else if (name == "--max-iters")
                c.max_iters = static_cast<unsigned>(u);
            else if (name == "--fault-step")
                c.fault_step = static_cast<unsigned>(u);
            else
                c.fault_iter = static_cast<unsigned>(u);
        } else if (name == "--dt") {
            if (!to_double(v, &d) || !(d > 0)) {
                refuse(bad + " (a positive number of seconds)");
                return 1;
            }
            c.dt = d;
        } else if (name == "--damping") {
            if (!to_double(v, &d) || !(d >= 0 && d < 1)) {
                refuse(bad + " (a ratio from 0 to below 1)");
                return 1;
            }
            c.dyn.damping = d;
        } else if (name == "--timeout" || name == "--listen-delay") {
            if (!to_double(v, &d) || !(d >= 0) || d > 1e6) {
                refuse(bad + " (0 or a positive number of seconds)");
                return 1;
            }
            (name == "--timeout" ? c.timeout : c.listen_delay) = d;
        } else if (name == "--omega") {
            if (!to_list(value, 3, &list)) {
                refuse(bad + " (three numbers WX,WY,WZ)");
                return 1;
            }
            c.dyn.motion = Motion();
            c.dyn.motion.omega = {list[0], list[1], list[2]};
            motion_given = name;
        } else if (name == "--motion") {
            static const struct { const char *prefix; MotionKind kind; size_t n; const char *form; } motions[] = {
                {"rotate:", MotionKind::rotate, 3, "rotate:WX,WY,WZ"},
                {"heave:", MotionKind::heave, 4, "heave:AX,AY,AZ,F"},
                {"pitch:", MotionKind::pitch, 5, "pitch:AX,AY,AZ,AMP,F"}};
            bool ok = false;
            for (const auto &m : motions)
                if (value.compare(0, std::strlen(m.prefix), m.prefix) == 0) {
                    ok = to_list(value.substr(std::strlen(m.prefix)), m.n, &list);
                    if (!ok) {
                        refuse(bad + " (" + m.form + ")");
                        return 1;
                    }
                    Motion mo;
                    mo.kind = m.kind;
                    if (m.kind == MotionKind::rotate) {
                        mo.omega = {list[0], list[1], list[2]};
                    } else {
                        mo.amp = {list[0], list[1], list[2]};
                        mo.angle = m.kind == MotionKind::pitch ? list[3] : 0.0;
                        mo.freq = list[m.n - 1];
                    }
                    c.dyn.motion = mo;
                }
            if (!ok) {
                refuse(bad + " (rotate:WX,WY,WZ, heave:AX,AY,AZ,F or pitch:AX,AY,AZ,AMP,F)");
                return 1;
            }
            motion_given = name;
        } else if (name == "--dynamics") {
            if (value == "prescribed")
                c.dyn.kind = Dynamics::prescribed;
            else if (value == "rigid")
                c.dyn.kind = Dynamics::rigid;
            else if (value == "linear")
                c.dyn.kind = Dynamics::linear;
            else {
                refuse(bad + " (prescribed, rigid or linear)");
                return 1;
            }
        } else if (name == "--mass" || name == "--mode-mass") {
            if (!to_double(v, &d) || !(d > 0) || d > 1e12) {
                refuse(bad + " (a positive number)");
                return 1;
            }
            (name == "--mass" ? c.dyn.mass : c.dyn.mode_mass) = d;
            (name == "--mass" ? rigid_given : modal_given) = name;
        } else if (name == "--inertia") {
            if (!to_list(value, 3, &list) || !(list[0] > 0 && list[1] > 0 && list[2] > 0)) {
                refuse(bad + " (three positive numbers IXX,IYY,IZZ)");
                return 1;
            }
            c.dyn.inertia = {list[0], list[1], list[2]};
            rigid_given = name;
        } else if (name == "--stiffness" || name == "--damper") {
            bool ok = to_list(value, 6, &list);
            for (size_t j = 0; ok && j < 6; ++j)
                ok = list[j] >= 0;
            if (!ok) {
                refuse(bad + (name == "--stiffness" ? " (six numbers KX,KY,KZ,KRX,KRY,KRZ, 0 or positive)"
                                                     : " (six numbers CX,CY,CZ,CRX,CRY,CRZ, 0 or positive)"));
                return 1;
            }
            for (size_t j = 0; j < 6; ++j)
                (name == "--stiffness" ? c.dyn.stiffness : c.dyn.damper)[j] = list[j];
            rigid_given = name;
        } else if (name == "--gravity") {
            if (!to_list(value, 3, &list)) {
                refuse(bad + " (three numbers GX,GY,GZ)");
                return 1;
            }
            c.dyn.gravity = {list[0], list[1], list[2]};
            rigid_given = name;
        } else if (name == "--mode-freq") {
            bool ok = to_list(value, 0, &list);
            for (size_t j = 0; ok && j < list.size(); ++j)
                ok = list[j] > 0 && list[j] < 1e6;
            if (!ok) {
                refuse(bad + " (positive frequencies in Hz, F or F1,F2,...)");
                return 1;
            }
            c.dyn.mode_freq = list;
            modal_given = name;
        } else if (name == "--x0") {
            if (!to_list(value, 3, &list)) {
                refuse(bad + " (three numbers X,Y,Z)");
                return 1;
            }
            c.dyn.pose.x_given = true;
            c.dyn.pose.x = {list[0], list[1], list[2]};
        } else if (name == "--r0") {
            if (value.compare(0, 9, "euler123:") != 0 || !to_list(value.substr(9), 3, &list)) {
                refuse(bad + " (euler123:A,B,C, radians)");
                return 1;
            }
            c.dyn.pose.euler = {list[0], list[1], list[2]};
        } else if (name == "--record") {
            if (value.empty()) {
                refuse(bad);
                return 1;
            }
            *record_path = value;
        } else if (name == "--piece" || name == "--pause") {
            if (!to_ulong(v, name == "--pause" ? 60000 : 1000000000, &u) || (name == "--piece" && u == 0)) {
                refuse(bad + (name == "--piece" ? " (a positive number of bytes)" : " (0 to 60000 ms)"));
                return 1;
            }
            (name == "--piece" ? c.piece : c.pause_ms) = static_cast<unsigned>(u);
        } else if (name == "--bad-command") {
            if (!to_ulong(v, 255, &u)) {
                refuse(bad + " (a byte from 0 to 255)");
                return 1;
            }
            c.bad_command = static_cast<int>(u);
        } else {
            refuse("unknown option " + name);
            return 1;
        }
    }
    if (nodes_given && modes_given) {
        refuse("give only one of --nodes and --modes");
        return 1;
    }
    if (!nodes_given && !modes_given) {
        refuse("give --nodes N or --modes M");
        return 1;
    }
    if (c.modal && rot_given) {
        refuse("--rot is for a nodal coupling");
        return 1;
    }
    if (c.ref_rot != 0 && !c.refnode) {
        refuse("--ref-rot needs --refnode");
        return 1;
    }
    /* Options that the chosen dynamics would leave unused are refused, not
    ** ignored: a run that silently differs from its command line is worse
    ** than none. */
    const Dynamics kind = c.dyn.kind;
    const bool bodies = (kind == Dynamics::rigid && (!c.modal || c.refnode)) || (kind == Dynamics::linear && c.refnode);
    if (kind == Dynamics::rigid && !bodies) {
        refuse("--dynamics rigid needs a rigid body: nodes (--nodes) or the reference node (--refnode)");
        return 1;
    }
    if (!motion_given.empty() && kind != Dynamics::prescribed) {
        refuse(motion_given + " is for --dynamics prescribed");
        return 1;
    }
    if (!rigid_given.empty() && !bodies) {
        refuse(rigid_given + " is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode");
        return 1;
    }
    if (!modal_given.empty() && kind != Dynamics::linear) {
        refuse(modal_given + " is for --dynamics linear");
        return 1;
    }
    std::string why = tcp_check_config(c);
    if (!why.empty()) {
        refuse(why);
        return 1;
    }
    *config = c;
    return 0;
}

int tcp_main(int argc, char **argv)
{
    TcpConfig config;
    std::string record_path;
    int rc = tcp_parse(argc, argv, &config, &record_path);
    if (rc != 0)
        return rc == 2 ? 0 : 1;

    std::FILE *record = stdout;
    if (!record_path.empty()) {
        record = std::fopen(record_path.c_str(), "w");
        if (record == nullptr) {
            std::fprintf(stderr, "korvosim: cannot open the record file %s (%s)\n", record_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    int status;
    {
        TcpServer server(config, record);
        std::string error;
        if (!server.open(&error)) {
            std::fprintf(stderr, "korvosim: %s\n", error.c_str());
            status = 1;
        } else {
            std::printf("korvosim: listening on %s:%u\n", config.host.c_str(), static_cast<unsigned>(server.port()));
            std::fflush(stdout);
            status = server.run();
        }
    }
    if (record != stdout && std::fclose(record) != 0) {
        std::fprintf(stderr, "korvosim: writing the record file %s failed\n", record_path.c_str());
        status = 1;
    }
    return status;
}

} // namespace korvosim
