/*
** korvosim_file_io.cpp: file and number helpers of the file transports.
*/
#include "korvosim_file_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kvsleep.h"

namespace korvosim {
namespace fileio {

// True says only that the file could be opened. A text cut short or longer than max also gives
// true, so callers compare the size with max and check the layout themselves.
bool read_text(const std::string &path, std::string *text, size_t max)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    text->clear();
    char buf[4096];
    size_t n;
    // The extra byte tells a text of exactly max bytes from a longer one. With max 5000 the
    // requests are 4096 and then 905 bytes, and the loop stops at 5001.
    while (text->size() <= max && (n = std::fread(buf, 1, std::min(sizeof buf, max + 1 - text->size()), f)) > 0)
        text->append(buf, n);
    std::fclose(f);
    return true;
}

bool replace_file(const std::string &path, const std::string &text, std::string *why)
{
    // The temporary file sits beside its target, since a rename cannot be relied on to cross file
    // systems.
    std::string tmp = path + ".korvosim.tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        *why = "cannot create \"" + tmp + "\": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too. It stands left
    // of && so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        *why = "cannot write \"" + tmp + "\": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *why = "cannot rename \"" + tmp + "\" to \"" + path + "\": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        size_t len = stop - start;
        // The length test keeps an empty line from looking at the character before its own start.
        // "a\r\nb\n" gives "a" and "b".
        if (len > 0 && text[stop - 1] == '\r')
            --len;
        lines.push_back(text.substr(start, len));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

// A blank line yields no words, so the parsers below accept it with an empty *v; callers must
// check the number of values.
static std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string x;
    while (in >> x)
        w.push_back(x);
    return w;
}

bool parse_reals(const std::string &line, std::vector<double> *v)
{
    v->clear();
    for (const std::string &w : words(line)) {
        char *end = nullptr;
        double d = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0')
            return false;
        v->push_back(d);
    }
    return true;
}

bool parse_ints(const std::string &line, std::vector<long> *v)
{
    v->clear();
    for (const std::string &w : words(line)) {
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good number.
        errno = 0;
        long x = std::strtol(w.c_str(), &end, 10);
        if (end == w.c_str() || *end != '\0' || errno == ERANGE)
            return false;
        v->push_back(x);
    }
    return true;
}

bool parse_count(const char *s, int min, int *v)
{
    char *end = nullptr;
    errno = 0;
    long x = std::strtol(s, &end, 10);
    // The range is checked while x is still a long, before the narrowing to int; on failure *v
    // keeps the caller's default.
    if (end == s || *end != '\0' || errno == ERANGE || x < min || x > INT_MAX)
        return false;
    *v = static_cast<int>(x);
    return true;
}

bool parse_seconds(const char *s, double *v)
{
    char *end = nullptr;
    double d = std::strtod(s, &end);
    // Only a NaN differs from itself. As a timeout it would fail every comparison, and the wait
    // would never end.
    if (end == s || *end != '\0' || d != d)
        return false;
    *v = d;
    return true;
}

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void pause(double seconds)
{
    kvsleep_t t;
    if (seconds > 0 && kvsleep_real2sleep(seconds, &t) == 0)
        kvsleep(&t);
}

int run_recorded(const char *log, const std::function<int(Record &)> &run)
{
    std::FILE *out = stdout;
    if (log && !(out = std::fopen(log, "w"))) {
        std::fprintf(stderr, "korvosim: cannot write record \"%s\"\n", log);
        return 1;
    }
    int st;
    {
        // The inner block destroys the record before its stream is closed below.
        Record rec(out);
        st = run(rec);
        rec.flush();
        /* A run whose record is lost did not go as it should, however it
        ** ended. */
        if (!rec.ok()) {
            std::fprintf(stderr, "korvosim: writing the record failed (%s)\n",
                         rec.error() ? std::strerror(rec.error()) : "error unknown");
            st = 1;
        }
    }
    // fclose is called before st is looked at, so the file is closed after a failed run too.
    if (out != stdout && std::fclose(out) != 0 && st == 0) {
        std::fprintf(stderr, "korvosim: writing the record \"%s\" failed\n", log);
        st = 1;
    }
    return st;
}

} // namespace fileio
} // namespace korvosim
