/*
** korvosim_layout.cpp: the layout file and list of korvosim tcp (see
** korvosim_layout.h).  The orientation forms are converted by the client
** library's own kvc_rot_* functions, so that a frame means here what it
** means on the wire.
*/
#include "korvosim_layout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "kvc.h"

namespace korvosim {

namespace {

/* A whole finite real number of at most 1e12 in size into *out. */
bool real(const std::string &s, double *out)
{
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // An empty string needs its own test, since its end is also the terminator. The comparison is
    // negated so that NaN, which fails every comparison, is refused along with infinity.
    if (s.empty() || *end != '\0' || errno != 0 || !(std::fabs(v) <= 1e12))
        return false;
    *out = v;
    return true;
}

/* Whether m is a rotation, to the round-off of values given in decimals. */
bool is_rotation(const Mat3 &m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += m[static_cast<size_t>(k + 3 * i)] * m[static_cast<size_t>(k + 3 * j)];
            // Each pair of columns must have the product 1 with itself and 0 with another. The
            // tolerance asks for enough decimals: 0.7071 for the root of 1/2 gives 0.99998 and is
            // refused.
            if (!(std::fabs(d - (i == j ? 1.0 : 0.0)) <= 1e-9))
                return false;
        }
    // Orthonormal columns leave a determinant of 1 or -1, so its sign is enough; diag(1, 1, -1), a
    // reflection, gives -1.
    const Vec3 c = cross({m[0], m[1], m[2]}, {m[3], m[4], m[5]});
    return c[0] * m[6] + c[1] * m[7] + c[2] * m[8] > 0;
}

const Mat3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/* One line's words into the node's position, frame and label (*label < 0:
** none); false with what is wrong in *why. */
bool parse_line(const std::vector<std::string> &w, Vec3 *x, Mat3 *r, long long *label, std::string *why)
{
    size_t n = w.size();
    *label = -1;
    // The label is taken off the end first, so what follows sees only position and form. In "1 2 3
    // theta 0 0 0.5 label 7" n drops from 9 to 7, which leaves the three values theta takes.
    if (n >= 2 && w[n - 2] == "label") {
        const std::string &l = w[n - 1];
        char *end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(l.c_str(), &end, 10);
        // The first character must be a digit because strtoull also accepts a sign and would turn
        // "-1" into a huge value.
        if (l.empty() || l[0] < '0' || l[0] > '9' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull) {
            *why = "the label '" + l + "' is not one from 0 to 4294967295";
            return false;
        }
        *label = static_cast<long long>(v);
        n -= 2;
    }
    if (n < 3) {
        *why = "a node needs its position X Y Z";
        return false;
    }
    for (size_t k = 0; k < 3; ++k)
        if (!real(w[k], &(*x)[k])) {
            *why = "the coordinate '" + w[k] + "' is not a finite number of at most 1e12 in size";
            return false;
        }
    *r = identity;
    if (n == 3)
        return true;
    const std::string &form = w[3];
    const int want = frame_form_values(form);
    if (want < 0) {
        *why = "'" + form + "' is no orientation form (mat, theta, euler123 or none; or label L)";
        return false;
    }
    // n is at least 4 here, so the unsigned subtraction cannot wrap. Surplus words on the line are
    // caught here as well.
    if (n - 4 != static_cast<size_t>(want)) {
        *why = form + " takes " + std::to_string(want) + " values, not " + std::to_string(n - 4);
        return false;
    }
    double v[9] = {0};
    for (size_t k = 0; k < static_cast<size_t>(want); ++k)
        if (!real(w[4 + k], &v[k])) {
            *why = "the " + form + " value '" + w[4 + k] + "' is not a finite number of at most 1e12 in size";
            return false;
        }
    return frame_from_form(form, v, r, why);
}

} // namespace

// These counts must match what frame_from_form() reads for each form; parse_line() holds the
// values in an array of 9, the largest of them.
int frame_form_values(const std::string &form)
{
    return form == "mat" ? 9 : form == "theta" || form == "euler123" ? 3 : form == "none" ? 0 : -1;
}

// v must hold as many values as frame_form_values() tells. A matrix is taken column by column, in
// the order of Mat3, and *r is already overwritten when it is refused.
bool frame_from_form(const std::string &form, const double *v, Mat3 *r, std::string *why)
{
    if (form == "mat") {
        for (size_t k = 0; k < 9; ++k)
            (*r)[k] = v[k];
        if (!is_rotation(*r)) {
            *why = "the matrix is not a rotation (orthonormal, determinant 1)";
            return false;
        }
    } else if (form == "theta") {
        kvc_rot_theta_to_mat(v, r->data());
    } else if (form == "euler123") {
        kvc_rot_euler123_to_mat(v, r->data());
    } else if (form == "none") {
        *r = identity;
    } else {
        *why = "'" + form + "' is no orientation form";
        return false;
    }
    return true;
}

bool layout_parse(const std::string &text, const std::string &name, Layout *out, std::string *error)
{
    // The nodes are gathered here and copied to *out only at the end, so a failure leaves the
    // caller's layout as it was.
    Layout l;
    std::map<uint32_t, unsigned> seen; /* label: its line */
    std::istringstream in(text);
    std::string line;
    unsigned no = 0;
    bool labelled = false;
    unsigned first = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so that the number in a message is the line's number
        // in the file.
        ++no;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string s; ws >> s;)
            w.push_back(s);
        // Only a line whose first word begins with # is a comment; a # further on is read as an
        // ordinary word.
        if (w.empty() || w[0][0] == '#')
            continue;
        auto fail = [&](const std::string &why) {
            *error = name + ":" + std::to_string(no) + ": " + why;
            return false;
        };
        Vec3 x{};
        Mat3 r{};
        long long label = -1;
        std::string why;
        if (!parse_line(w, &x, &r, &label, &why))
            return fail(why);
        // The first node decides whether the file is labelled, and its line is kept for the
        // message. The labels therefore end up either empty or one per node, in the order of the
        // nodes.
        if (l.x.empty()) {
            labelled = label >= 0;
            first = no;
        } else if (labelled != (label >= 0)) {
            return fail(std::string(labelled ? "a node without a label" : "a node with a label") + ", where line " +
                        std::to_string(first) + (labelled ? " has one" : " has none") + ": label every node or none");
        }
        if (label >= 0) {
            const uint32_t lv = static_cast<uint32_t>(label);
            auto it = seen.find(lv);
            if (it != seen.end())
                return fail("the label " + std::to_string(lv) + " is that of line " + std::to_string(it->second));
            seen[lv] = no;
            l.labels.push_back(lv);
        }
        // Tested before the node is added, so exactly 1000000 nodes are accepted.
        if (l.x.size() == 1000000)
            return fail("more than 1000000 nodes");
        l.x.push_back(x);
        l.r.push_back(r);
    }
    if (l.x.empty()) {
        *error = name + ": no node in the file";
        return false;
    }
    *out = l;
    return true;
}

bool layout_read(const std::string &path, Layout *out, std::string *error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot open the node file " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    // An empty file does not count as a read error here; layout_parse() then reports that it has
    // no node.
    if (f.bad()) {
        *error = "cannot read the node file " + path;
        return false;
    }
    return layout_parse(s.str(), path, out, error);
}

bool layout_from_list(const std::vector<double> &list, Layout *out)
{
    // Zero is a multiple of 3, so the empty list needs its own test. Six values make two nodes,
    // while seven are refused with *out untouched.
    if (list.empty() || list.size() % 3 != 0)
        return false;
    Layout l;
    for (size_t i = 0; i < list.size(); i += 3) {
        l.x.push_back({list[i], list[i + 1], list[i + 2]});
        l.r.push_back(identity);
    }
    *out = l;
    return true;
}

} // namespace korvosim
