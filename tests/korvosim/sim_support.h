/*
** sim_support.h: what the korvosim tests share: the TCP server run in a
** thread with its record in a temporary file, a client-side coupling record
** driven with the kvc_* calls, a reader of the record, and a little
** rotation algebra of the tests' own (written independently of the
** server's, so that the two check each other).
*/
#ifndef KORVOSIM_TEST_SIM_SUPPORT_H
#define KORVOSIM_TEST_SIM_SUPPORT_H

#include "korvosim_tcp.h"
#include "kvc.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

/* The server in a thread; its record goes to a temporary file, or to the
** stream given (which the Sim then closes). */
class Sim {
public:
    explicit Sim(const korvosim::TcpConfig &cfg, std::FILE *record = nullptr)
        : file_(record ? record : std::tmpfile()), server_(cfg, file_)
    {
        std::string err;
        opened_ = server_.open(&err);
        EXPECT_TRUE(opened_) << err;
        if (opened_)
            thread_ = std::thread([this] { status_ = server_.run(); });
    }
    ~Sim()
    {
        server_.cancel();
        join();
        if (file_)
            std::fclose(file_);
    }
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    uint16_t port() const { return server_.port(); }
    /* Waits for the run to end; its exit status (-1 if it never ran). */
    int join()
    {
        if (thread_.joinable())
            thread_.join();
        return status_;
    }
    korvosim::TcpEnd end() const { return server_.end(); }
    /* The whole record; call after join(). */
    std::string record()
    {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            s.append(buf, n);
        return s;
    }

private:
    std::FILE *file_;            /* the record */
    korvosim::TcpServer server_; /* the server under test */
    bool opened_ = false;        /* open() succeeded */
    int status_ = -1;            /* what run() returned */
    std::thread thread_;         /* runs the server */
};

/* A zero-filled client record, released on scope exit (declare it after
** the Sim, so that its connection closes before the server is joined). */
template <class R>
struct Client {
    R r; /* the client's coupling record */
    Client()
    {
        std::memset(&r, 0, sizeof r);
        r.kvc.sock = INVALID_SOCKET;
    }
    ~Client() { destroy(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    void destroy() { release(&r); }
    int connect(uint16_t port, int timeout = 0)
    {
        r.kvc.timeout = timeout;
        testing::internal::CaptureStdout();
        int rc = kvc_inet_init(&r.kvc, "127.0.0.1", port);
        std::fflush(stdout);
        (void)testing::internal::GetCapturedStdout();
        return rc;
    }

private:
    static void release(kvc_nodal_t *p) { kvc_nodal_destroy(p); }
    static void release(kvc_modal_t *p) { kvc_modal_destroy(p); }
};

/* One line of the record, split into words. */
struct Line {
    std::vector<std::string> w; /* the words */
    std::vector<double> values(size_t from) const
    {
        std::vector<double> v;
        for (size_t i = from; i < w.size(); ++i)
            v.push_back(std::strtod(w[i].c_str(), nullptr));
        return v;
    }
};

inline std::vector<Line> parse(const std::string &text)
{
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string s;
    while (std::getline(in, s)) {
        Line l;
        std::istringstream ws(s);
        std::string w;
        while (ws >> w)
            l.w.push_back(w);
        lines.push_back(l);
    }
    return lines;
}

/* Reals as the record writes them: the shortest text that reads back as v. */
inline std::string num(double v)
{
    char buf[40];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

/* "<item> <index> v..." */
inline std::string item(const char *name, unsigned index, const double *v, int n)
{
    std::string s = std::string(name) + " " + std::to_string(index);
    for (int i = 0; i < n; ++i)
        s += " " + num(v[i]);
    return s + "\n";
}

/* ---- The tests' own rotation algebra (element (i, j) at i + 3 j). ---- */

using M3 = std::array<double, 9>;
using V3 = std::array<double, 3>;

inline M3 mat_mul(const M3 &a, const M3 &b)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
    return r;
}

inline M3 transpose(const M3 &a)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i + 3 * j] = a[j + 3 * i];
    return r;
}

/* exp([v]x) by its power series, summed until the terms vanish. */
inline M3 expm_skew(const V3 &v)
{
    M3 k{};
    k[1] = v[2];  /* (1,0) */
    k[2] = -v[1]; /* (2,0) */
    k[3] = -v[2]; /* (0,1) */
    k[5] = v[0];  /* (2,1) */
    k[6] = v[1];  /* (0,2) */
    k[7] = -v[0]; /* (1,2) */
    M3 sum{1, 0, 0, 0, 1, 0, 0, 0, 1};
    M3 term = sum;
    for (int n = 1; n < 60; ++n) {
        term = mat_mul(term, k);
        for (double &t : term)
            t /= n;
        for (int e = 0; e < 9; ++e)
            sum[e] += term[e];
    }
    return sum;
}

/* A turn by angle a about axis 0, 1 or 2. */
inline M3 axis_rot(int axis, double a)
{
    V3 v{0, 0, 0};
    v[axis] = a;
    return expm_skew(v);
}

inline M3 euler123(const double *e)
{
    return mat_mul(mat_mul(axis_rot(0, e[0]), axis_rot(1, e[1])), axis_rot(2, e[2]));
}

inline double max_diff(const double *a, const double *b, int n)
{
    double m = 0;
    for (int i = 0; i < n; ++i)
        m = std::fmax(m, std::fabs(a[i] - b[i]));
    return m;
}

} // namespace simtest

#endif
