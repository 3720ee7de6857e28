/*
** korvosim_flag.cpp: the solver's side of the EDGE flag-file handshake.
**
** For every pair in use it waits until the peer has written 2 (an
** iteration) or 4 (the step converged) into the flag file, reads and
** records the data file, and hands the turn back with 0, 1 or 3 (in turn
** from the -g list).  After the given number of steps it writes 5 instead,
** which ends the run.  Pairs are polled in a fixed round, so the peer may
** serve them in any order.  A peer that writes 5 itself has ended the run.
*/
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvosim_file_io.h"
#include "korvosim_flag.h"
#include "korvosim_main.h"

namespace korvosim {

namespace {

using flag::Kind;
using flag::Pair;

const char usage_text[] = "usage: korvosim flag [options]\n"
                          "  -r flag=<file> -r data=<file>  rigid-body pair\n"
                          "  -m flag=<file> -m data=<file>  modal pair\n"
                          "  -x flag=<file> -x data=<file>  nodal pair\n"
                          "  -S <steps>       steps after which the run ends with flag 5 (default 1)\n"
                          "  -g <v>[,<v>...]  values that hand the turn back, used in turn: 0, 1 or 3 (default 1)\n"
                          "  -p <seconds>     pause between polls (default 0.001)\n"
                          "  -t <seconds>     give up after this long without news from the peer\n"
                          "                   (default 30; negative: never)\n"
                          "  -i <seconds>     rewrite the flag files in place, pausing this long after\n"
                          "                   truncating and again halfway (a fault, for testing peers;\n"
                          "                   default: each file is replaced whole)\n"
                          "  -l <file>        write the record there (default: standard output)\n";

/* The options of one run. */
struct Options {
    std::vector<Pair> pairs;   /* pairs in use, in polling order */
    int steps = 1;             /* steps before the end flag */
    std::vector<int> give{1};  /* values handing the turn back */
    double poll = 0.001;       /* seconds between polls */
    double timeout = 30;       /* seconds without news before giving up */
    const char *log = nullptr; /* record file, or null for standard output */
    double in_place = -1;      /* pause of an in-place rewrite; negative: replace whole */
};

int refuse(const std::string &msg)
{
    std::fprintf(stderr, "korvosim: %s\n", msg.c_str());
    std::fputs(usage_text, stderr);
    return 1;
}

/* Sets the flag or data name of the pair of kind k from "flag=" or "data=". */
bool pair_name(Options &o, Kind k, const char *arg)
{
    Pair *p = nullptr;
    for (Pair &q : o.pairs)
        if (q.kind == k)
            p = &q;
    if (!p) {
        o.pairs.push_back(Pair{k, "", ""});
        p = &o.pairs.back();
    }
    if (std::strncmp(arg, "flag=", 5) == 0)
        p->flag = arg + 5;
    else if (std::strncmp(arg, "data=", 5) == 0)
        p->data = arg + 5;
    else
        return false;
    return true;
}

bool parse_give(const char *arg, std::vector<int> *give)
{
    give->clear();
    std::string s = arg;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        std::string w = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int v = 0;
        if (!fileio::parse_count(w.c_str(), 0, &v) || (v != 0 && v != 1 && v != 3))
            return false;
        give->push_back(v);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

/* Returns -1 when the options are good, else the exit status. */
int parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (a.size() != 2 || a[0] != '-' || std::strchr("rmxSgptli", a[1]) == nullptr)
            return refuse("unknown option '" + a + "'");
        if (i + 1 >= argc)
            return refuse("option " + a + " needs an argument");
        const char *v = argv[++i];
        bool ok = true;
        switch (a[1]) {
        case 'r':
            ok = pair_name(o, Kind::rigid, v);
            break;
        case 'm':
            ok = pair_name(o, Kind::modal, v);
            break;
        case 'x':
            ok = pair_name(o, Kind::nodal, v);
            break;
        case 'S':
            ok = fileio::parse_count(v, 1, &o.steps);
            break;
        case 'g':
            ok = parse_give(v, &o.give);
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
        case 'i':
            ok = fileio::parse_seconds(v, &o.in_place) && o.in_place >= 0;
            break;
        }
        if (!ok)
            return refuse("invalid argument for " + a + ": '" + std::string(v) + "'");
    }
    if (o.pairs.empty())
        return refuse("no flag/data pair given");
    for (const Pair &p : o.pairs)
        if (p.flag.empty() || p.data.empty())
            return refuse("each pair needs both flag= and data=");
    return -1;
}

/* Tells the peer on every pair that the run is over. */
void end_all(const Options &o)
{
    std::string why;
    for (const Pair &p : o.pairs)
        if (!flag::write_flag(p.flag, 5, o.in_place, &why))
            std::fprintf(stderr, "korvosim: %s\n", why.c_str());
}

int run(Options &o, Record &rec)
{
    size_t next_give = 0;
    double last_news = fileio::now();
    for (;;) {
        bool news = false, all_done = true;
        for (Pair &p : o.pairs) {
            if (p.done)
                continue;
            all_done = false;
            int v = flag::read_flag(p.flag);
            if (v == flag::seen_malformed) {
                std::fprintf(stderr, "korvosim: flag file \"%s\" is malformed\n", p.flag.c_str());
                rec.end("malformed flag");
                end_all(o);
                return 1;
            }
            if (v == 5) {
                std::fprintf(stderr, "korvosim: the peer ended the run (flag file \"%s\")\n", p.flag.c_str());
                rec.end("peer");
                return 0;
            }
            if (v != 2 && v != 4)
                continue;
            news = true;
            rec.begin(p.step, p.iter, v == 2 ? "2" : "4");
            std::string why;
            if (!flag::record_data(p, rec, &why)) {
                std::fprintf(stderr, "korvosim: %s\n", why.c_str());
                rec.end("malformed data");
                end_all(o);
                return 1;
            }
            rec.flush();
            if (v == 2) {
                ++p.iter;
            } else {
                ++p.step;
                p.iter = 0;
            }
            int answer = 5;
            if (p.step < static_cast<unsigned>(o.steps))
                answer = o.give[next_give++ % o.give.size()];
            else
                p.done = true;
            /* A peer that ended the run meanwhile must not lose its 5. */
            if (flag::read_flag(p.flag) == 5) {
                std::fprintf(stderr, "korvosim: the peer ended the run (flag file \"%s\")\n", p.flag.c_str());
                rec.end("peer");
                return 0;
            }
            if (!flag::write_flag(p.flag, answer, o.in_place, &why)) {
                std::fprintf(stderr, "korvosim: %s\n", why.c_str());
                rec.end("write failed");
                return 1;
            }
        }
        if (all_done) {
            rec.end("done");
            return 0;
        }
        double t = fileio::now();
        if (news) {
            last_news = t;
            continue;
        }
        if (o.timeout >= 0 && t - last_news > o.timeout) {
            std::fputs("korvosim: no news from the peer, giving up\n", stderr);
            rec.end("timeout");
            end_all(o);
            return 1;
        }
        fileio::pause(o.poll);
    }
}

} // namespace

int flag_main(int argc, char **argv)
{
    Options o;
    int st = parse(argc, argv, o);
    if (st >= 0)
        return st;
    return fileio::run_recorded(o.log, [&o](Record &rec) { return run(o, rec); });
}

} // namespace korvosim
