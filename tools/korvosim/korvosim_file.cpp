/*
** korvosim_file.cpp: the solver's side of the plain-file modal exchange.
**
** Every iteration it writes the input file of the peer (the reference
** node's kinematics when -r is given, then each mode's coordinate and
** rate), waits for the peer's output file, records the loads in it and
** removes it, which is the peer's cue that the next output may come.  The
** input file appears whole, through a rename, so the peer never reads it
** half-written.  The exchange has no end flag: after the last iteration the
** solver simply stops writing, and the peer waits until it is interrupted.
**
** The kinematics of exchange k (counting from 0 over the whole run) are:
** position (0.5 (k+1), -0.25 (k+1), 2), the rotation by 0.1 (k+1) rad about
** z (written row by row), velocity (0.1, 0.2, 0.3) (k+1), angular velocity
** (0, 0, 0.1 (k+1)), and for mode m q = 0.001 (m+1)(k+1), qP = 0.01 (m+1).
*/
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvosim_file_io.h"
#include "korvosim_main.h"
#include "korvosim_record.h"

namespace korvosim {

namespace {

const char usage_text[] = "usage: korvosim file [options]\n"
                          "  -i <file>     input file of the peer: the kinematics are written there\n"
                          "  -o <file>     output file of the peer: the loads are read there\n"
                          "  -M <modes>    number of modes (default 0)\n"
                          "  -r            exchange the reference node too\n"
                          "  -S <steps>    steps (default 1)\n"
                          "  -c <iters>    iterations per step (default 1)\n"
                          "  -p <seconds>  pause between polls (default 0.001)\n"
                          "  -t <seconds>  give up after this long without an output file\n"
                          "                (default 30; negative: never)\n"
                          "  -l <file>     write the record there (default: standard output)\n";

/* The options of one run. */
struct Options {
    std::string in;            /* the peer's input file */
    std::string out;           /* the peer's output file */
    int modes = 0;             /* number of modes */
    bool refnode = false;      /* reference node exchanged */
    int steps = 1;             /* steps */
    int iters = 1;             /* iterations per step */
    double poll = 0.001;       /* seconds between polls */
    double timeout = 30;       /* seconds to wait for one output file */
    const char *log = nullptr; /* record file, or null for standard output */
};

int refuse(const std::string &msg)
{
    std::fprintf(stderr, "korvosim: %s\n", msg.c_str());
    std::fputs(usage_text, stderr);
    return 1;
}

int parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (a == "-r") {
            o.refnode = true;
            continue;
        }
        if (a.size() != 2 || a[0] != '-' || std::strchr("ioMScptl", a[1]) == nullptr)
            return refuse("unknown option '" + a + "'");
        if (i + 1 >= argc)
            return refuse("option " + a + " needs an argument");
        const char *v = argv[++i];
        bool ok = true;
        switch (a[1]) {
        case 'i':
            o.in = v;
            break;
        case 'o':
            o.out = v;
            break;
        case 'M':
            ok = fileio::parse_count(v, 0, &o.modes);
            break;
        case 'S':
            ok = fileio::parse_count(v, 1, &o.steps);
            break;
        case 'c':
            ok = fileio::parse_count(v, 1, &o.iters);
            break;
        case 'p':
            ok = fileio::parse_seconds(v, &o.poll) && o.poll >= 0;
            break;
        case 't':
            ok = fileio::parse_seconds(v, &o.timeout);
            break;
        case 'l':
            o.log = v;
            break;
        }
        if (!ok)
            return refuse("invalid argument for " + a + ": '" + std::string(v) + "'");
    }
    if (o.in.empty() || o.out.empty())
        return refuse("both -i and -o are needed");
    return -1;
}

std::string kinematics(const Options &o, unsigned k)
{
    const double s = k + 1.0, a = 0.1 * s;
    std::vector<double> v;
    if (o.refnode) {
        v = {0.5 * s, -0.25 * s, 2.0, std::cos(a), -std::sin(a), 0.0,     std::sin(a), std::cos(a), 0.0,
             0.0,     0.0,       1.0, 0.1 * s,     0.2 * s,      0.3 * s, 0.0,         0.0,         a};
    }
    for (int m = 0; m < o.modes; ++m) {
        v.push_back(0.001 * (m + 1) * s);
        v.push_back(0.01 * (m + 1));
    }
    std::string text;
    char buf[64];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%.17g", v[i]);
        text += buf;
        text += (i % 3 == 2 || i + 1 == v.size()) ? '\n' : ' ';
    }
    return text;
}

/* Checks the output text and records its loads. */
bool record_loads(const Options &o, const std::string &text, Record &rec)
{
    std::vector<std::string> lines = fileio::split_lines(text);
    size_t want = (o.refnode ? 2 : 0) + static_cast<size_t>(o.modes);
    if (lines.size() != want)
        return false;
    std::vector<std::vector<double>> v(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        if (!fileio::parse_reals(lines[i], &v[i]) || v[i].size() != (o.refnode && i < 2 ? 3u : 1u))
            return false;
    size_t at = 0;
    if (o.refnode) {
        rec.values("ref_f", 0, v[0].data(), 3);
        rec.values("ref_m", 0, v[1].data(), 3);
        at = 2;
    }
    for (int m = 0; m < o.modes; ++m)
        rec.values("mode_p", static_cast<unsigned>(m), v[at + m].data(), 1);
    return true;
}

int run(const Options &o, Record &rec)
{
    unsigned k = 0;
    for (int s = 0; s < o.steps; ++s)
        for (int i = 0; i < o.iters; ++i, ++k) {
            std::string why;
            if (!fileio::replace_file(o.in, kinematics(o, k), &why)) {
                std::fprintf(stderr, "korvosim: %s\n", why.c_str());
                rec.end("write failed");
                return 1;
            }
            std::string text;
            double start = fileio::now();
            /* The loads of the layout and no more: two lines of three with
            ** the reference node, one line per mode. */
            const size_t limit = ((o.refnode ? 6 : 0) + static_cast<size_t>(o.modes)) * fileio::number_bytes + 8;
            while (!fileio::read_text(o.out, &text, limit)) {
                if (o.timeout >= 0 && fileio::now() - start > o.timeout) {
                    std::fprintf(stderr, "korvosim: no output file \"%s\" from the peer, giving up\n", o.out.c_str());
                    rec.end("timeout");
                    return 1;
                }
                fileio::pause(o.poll);
            }
            std::remove(o.out.c_str());
            rec.begin(static_cast<unsigned>(s), static_cast<unsigned>(i), "data");
            if (text.size() > limit || !record_loads(o, text, rec)) {
                std::fprintf(stderr, "korvosim: output file \"%s\" is not laid out as expected\n", o.out.c_str());
                rec.end("malformed output");
                return 1;
            }
            rec.flush();
        }
    rec.end("done");
    return 0;
}

} // namespace

int file_main(int argc, char **argv)
{
    Options o;
    int st = parse(argc, argv, o);
    if (st >= 0)
        return st;
    return fileio::run_recorded(o.log, [&o](Record &rec) { return run(o, rec); });
}

} // namespace korvosim
