/*
** korvosim_flag_data.cpp: the solver's reading of the peer's flag files
** and data files in the EDGE layout, checked line by line so that a peer
** writing a wrong layout is caught here rather than trusted.
*/
#include "korvosim_flag.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvosim_file_io.h"

namespace korvosim {
namespace flag {

using fileio::split_lines;

static const char header[] = "UPDATE,N,0,0,1\nFLAG,I,1,1,0\n";

int read_flag(const std::string &name)
{
    std::string raw, text;
    /* The header, a value, and room for line ends and blanks after it. */
    if (!fileio::read_text(name, &raw, sizeof header + 32))
        return seen_nothing;
    if (raw.size() > sizeof header + 32)
        return seen_malformed;
    for (char c : raw)
        if (c != '\r')
            text += c;
    std::string want = header;
    if (text.size() <= want.size())
        return want.compare(0, text.size(), text) == 0 ? seen_nothing : seen_malformed;
    if (text.compare(0, want.size(), want) != 0)
        return seen_malformed;
    std::string value = text.substr(want.size());
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    if (value.size() != 1 || value[0] < '0' || value[0] > '9')
        return seen_malformed;
    return value[0] - '0';
}

bool write_flag(const std::string &name, int v, double in_place, std::string *why)
{
    const std::string text = std::string(header) + std::to_string(v);
    if (in_place < 0)
        return fileio::replace_file(name, text, why);
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) {
        *why = "cannot write \"" + name + "\": " + std::strerror(errno);
        return false;
    }
    /* Up to "FLAG,I": the first line whole, the second cut short. */
    const size_t first = sizeof "UPDATE,N,0,0,1\nFLAG,I" - 1;
    fileio::pause(in_place);
    bool ok = std::fwrite(text.data(), 1, first, f) == first && std::fflush(f) == 0;
    fileio::pause(in_place);
    ok = ok && std::fwrite(text.data() + first, 1, text.size() - first, f) == text.size() - first;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        *why = "cannot write \"" + name + "\": " + std::strerror(errno);
    return ok;
}

/* The count in a header line made of before, a decimal count and after;
** -1 when line is not exactly that. */
static long header_count(const std::string &line, const char *before, const char *after)
{
    std::string b = before, a = after;
    if (line.size() <= b.size() + a.size() || line.compare(0, b.size(), b) != 0 ||
        line.compare(line.size() - a.size(), a.size(), a) != 0)
        return -1;
    std::string mid = line.substr(b.size(), line.size() - b.size() - a.size());
    std::vector<long> n;
    if (!fileio::parse_ints(mid, &n) || n.size() != 1 || n[0] < 0 || std::to_string(n[0]) != mid)
        return -1;
    return n[0];
}

/* Reads a list of n values laid out six to a line from lines[*at] on;
** an empty list is one empty line. */
template <class T, class Parse>
static bool read_list(const std::vector<std::string> &lines, size_t *at, long n, std::vector<T> *out, Parse parse)
{
    out->clear();
    long nlines = n == 0 ? 1 : (n + 5) / 6;
    for (long l = 0; l < nlines; ++l, ++*at) {
        if (*at >= lines.size())
            return false;
        std::vector<T> v;
        if (!parse(lines[*at], &v))
            return false;
        long want = n == 0 ? 0 : (l < nlines - 1 ? 6 : n - 6 * (nlines - 1));
        if (static_cast<long>(v.size()) != want)
            return false;
        out->insert(out->end(), v.begin(), v.end());
    }
    return true;
}

static bool record_rigid(const std::vector<std::string> &lines, Record &rec)
{
    std::vector<double> v;
    if (lines.size() != 3 || lines[0] != "* rigid-body forces and moments" || lines[1] != "body_forces,R,1,6,0" ||
        !fileio::parse_reals(lines[2], &v) || v.size() != 6)
        return false;
    rec.values("ref_f", 0, v.data(), 3);
    rec.values("ref_m", 0, v.data() + 3, 3);
    return true;
}

static bool record_modal(const std::vector<std::string> &lines, Record &rec)
{
    std::vector<double> v;
    if (lines.size() != 3 || lines[0] != "* modal forces")
        return false;
    long n = header_count(lines[1], "modal_force_flow,R,", ",1,0");
    if (n < 0 || !fileio::parse_reals(lines[2], &v) || static_cast<long>(v.size()) != n)
        return false;
    for (long m = 0; m < n; ++m)
        rec.values("mode_p", static_cast<unsigned>(m), &v[m], 1);
    return true;
}

static bool record_nodal(const std::vector<std::string> &lines, Record &rec)
{
    if (lines.size() < 3 || lines[0] != "ext_model, N, 0, 0, 2" || lines[1] != "* nodal forces")
        return false;
    long n = header_count(lines[2], "grid_idents, IF, 1, ", ", 0");
    if (n < 0)
        return false;
    size_t at = 3;
    std::vector<long> labels;
    if (!read_list(lines, &at, n, &labels, fileio::parse_ints))
        return false;
    if (at >= lines.size() || header_count(lines[at], "force, RF, 3, ", ", 0") != n)
        return false;
    ++at;
    std::vector<double> c[3];
    for (auto &comp : c)
        if (!read_list(lines, &at, n, &comp, fileio::parse_reals))
            return false;
    if (at != lines.size())
        return false;
    for (long k = 0; k < n; ++k) {
        rec.label("node_label", static_cast<unsigned>(k), static_cast<uint32_t>(labels[k]));
        double f[3] = {c[0][k], c[1][k], c[2][k]};
        rec.values("node_f", static_cast<unsigned>(k), f, 3);
    }
    return true;
}

/* The header lines of each kind of data file: the rigid body's two, the
** modal two (the count in the second), the nodal three before the labels
** (the count in the third) and the force header after them. */
static const size_t head_bytes = 4 * fileio::header_line_bytes;

/* The most bytes a data file of pair p can hold, from the layout of its
** kind and the count its header (in head, its first bytes) announces; 0
** when the header does not announce one. */
static size_t layout_bytes(const Pair &p, const std::string &head)
{
    const std::vector<std::string> lines = split_lines(head);
    long n = 6;
    if (p.kind == Kind::modal)
        n = lines.size() > 1 ? header_count(lines[1], "modal_force_flow,R,", ",1,0") : -1;
    else if (p.kind == Kind::nodal)
        n = lines.size() > 2 ? header_count(lines[2], "grid_idents, IF, 1, ", ", 0") : -1;
    /* The peers count in int; labels and three components per node. */
    if (n < 0 || n > 2147483647L)
        return 0;
    const size_t values = static_cast<size_t>(n) * (p.kind == Kind::nodal ? 4 : 1);
    return head_bytes + values * fileio::number_bytes + 8;
}

bool record_data(const Pair &p, Record &rec, std::string *why)
{
    std::string text;
    /* Never more than the layout can hold: first the header, then the rest
    ** as far as the count it announces allows. */
    if (!fileio::read_text(p.data, &text, head_bytes)) {
        *why = "data file \"" + p.data + "\" missing";
        return false;
    }
    const size_t limit = layout_bytes(p, text);
    if (limit > 0 && text.size() > head_bytes && !fileio::read_text(p.data, &text, limit)) {
        *why = "data file \"" + p.data + "\" missing";
        return false;
    }
    if (limit == 0 || text.size() > limit) {
        *why = "data file \"" + p.data + "\" is not laid out as expected";
        return false;
    }
    std::vector<std::string> lines = split_lines(text);
    bool ok = p.kind == Kind::rigid   ? record_rigid(lines, rec)
              : p.kind == Kind::modal ? record_modal(lines, rec)
                                      : record_nodal(lines, rec);
    if (!ok)
        *why = "data file \"" + p.data + "\" is not laid out as expected";
    return ok;
}

} // namespace flag
} // namespace korvosim
