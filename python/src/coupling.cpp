/*
** coupling.cpp: the connection shared by Nodal and Modal (see coupling.h):
** the library's lines, connecting with interruptible retries, keep-alive,
** waiting for the solver, and the layer's side of a failure (the run
** itself is coupling_core.h's).
*/
#include "coupling.h"

#include "sock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <poll.h>

namespace korvo_py {

namespace {

/* The longest pause between two looks at pending signals. */
const int slice_ms = 100;

/* Runs the pending signal handlers; throws what one of them raised. */
void check_signals()
{
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

} // namespace

void Lines::take(void *ctx, int stream, const char *text) noexcept
{
    try {
        static_cast<Lines *>(ctx)->lines_.emplace_back(stream, text);
    } catch (...) {
        /* Out of memory: the line is lost, the call goes on. */
    }
}

std::string Lines::last() const
{
    if (lines_.empty())
        return "";
    std::string s = lines_.back().second;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

void Lines::write_out() const
{
    if (lines_.empty())
        return;
    py::module_ sys = py::module_::import("sys");
    for (const auto &l : lines_) {
        py::object stream = sys.attr(l.first == KVC_STDOUT ? "stdout" : "stderr");
        if (!stream.is_none())
            stream.attr("write")(l.second);
    }
}

KeepAlive keepalive_from(py::handle value)
{
    KeepAlive k;
    if (py::isinstance<py::bool_>(value)) {
        k.on = value.cast<bool>();
        return k;
    }
    /* A tuple or a list: bytes and str are sequences of numbers or words,
    ** but no one means three probe settings by them. */
    if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value))
        throw py::type_error("keepalive must be True, False or (idle, interval, count), not " +
                             std::string(Py_TYPE(value.ptr())->tp_name));
    py::sequence seq = py::reinterpret_borrow<py::sequence>(value);
    if (py::len(seq) != 3)
        throw py::value_error("keepalive must be True, False or (idle, interval, count): three values, not " +
                              std::to_string(py::len(seq)));
    /* What Linux takes: TCP_KEEPIDLE and TCP_KEEPINTVL up to 32767 s,
    ** TCP_KEEPCNT up to 127 probes. */
    static const struct {
        const char *name, *unit;
        long long most;
    } part[3] = {{"idle", "seconds", 32767}, {"interval", "seconds", 32767}, {"count", "probes", 127}};
    int v[3];
    for (size_t i = 0; i < 3; ++i) {
        py::object item = seq[i];
        if (py::isinstance<py::bool_>(item) || !PyIndex_Check(item.ptr()))
            throw py::type_error(std::string("keepalive's ") + part[i].name + " must be a whole number of " +
                                 part[i].unit + ", not " + Py_TYPE(item.ptr())->tp_name);
        const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
        if (!whole)
            throw py::error_already_set();
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
        if (overflow != 0 || n < 1 || n > part[i].most)
            throw py::value_error(std::string("keepalive's ") + part[i].name + " must be from 1 to " +
                                  std::to_string(part[i].most) + " " + part[i].unit + ", not " +
                                  py::str(item).cast<std::string>());
        v[i] = static_cast<int>(n);
    }
    k.chosen = true;
    k.idle = v[0];
    k.interval = v[1];
    k.count = v[2];
    return k;
}

CouplingBase::CouplingBase(bool verbose, bool data_and_next, const KeepAlive &keepalive)
    : CouplingCore(verbose, data_and_next), keepalive_(keepalive)
{}

void CouplingBase::attach(kvc_t *kvc)
{
    kvc_ = kvc;
    kvc_->verbose = verbose_ ? 1 : 0;
    kvc_->data_and_next = data_and_next_ ? 1 : 0;
}

CouplingBase::Busy::Busy(CouplingBase &c) : c_(c)
{
    if (c_.busy_)
        throw std::runtime_error("the coupling is in use by another thread");
    c_.busy_ = true;
}

void CouplingBase::close_connection()
{
    if (busy_)
        throw std::runtime_error("the coupling is in use by another thread");
    kvc_destroy(kvc_);
}

void CouplingBase::connect(const std::string &host, int port, double timeout)
{
    if (std::isnan(timeout))
        throw py::value_error("timeout must be a number of seconds, not nan");
    address_ = host + ":" + std::to_string(port);
    /* One attempt per library call (timeout 0); the retries are done here
    ** so that the pauses between them can be interrupted.  The budget in
    ** microseconds; a wait beyond a million years is no wait of a run. */
    const bool forever = timeout < 0 || timeout > 3.0e13;
    long long remaining_us = forever ? 0 : std::llround(timeout * 1.0e6);
    const int record_timeout = forever ? -1 : static_cast<int>(std::min(std::ceil(timeout), double(INT_MAX)));
    for (;;) {
        kvc_->timeout = 0;
        const int rc = run([&] { return kvc_inet_init(kvc_, host.c_str(), static_cast<unsigned short>(port)); }, false);
        kvc_->timeout = record_timeout;
        if (rc == 0) {
            if (verbose_)
                lines_.write_out();
            set_keepalive();
            return;
        }
        const std::string msg = message();
        const int code = code_;
        /* Release exactly what this attempt made: its socket, if any, and
        ** its start of the socket layer. */
        kvc_destroy(kvc_);
        /* A signal that broke into the attempt's connect: its handler
        ** decides (Ctrl-C raises KeyboardInterrupt); any other handler
        ** lets the attempt be made again. */
        if (code == WSAEINTR) {
            check_signals();
            continue;
        }
        if ((!forever && remaining_us <= 0) || code != WSAECONNREFUSED) {
            if (verbose_)
                lines_.write_out();
            throw CouplingFailure(msg, code);
        }
        pause(slice_ms);
        remaining_us -= 1000LL * slice_ms;
    }
}

void CouplingBase::set_keepalive()
{
    if (!keepalive_.on)
        return;
    if (run([&] { return kvc_keepalive(kvc_, keepalive_.idle, keepalive_.interval, keepalive_.count); }, true) == 0)
        return;
    /* Values of the caller's that the system refuses are an error of the
    ** call; the defaults failing (a system without the options) leaves the
    ** run without probes, as the peers go on, with a warning. */
    const std::string msg = error_.empty() ? "keep-alive setting failed (" + std::to_string(code_) + ")" : message();
    if (keepalive_.chosen)
        throw CouplingFailure(msg, code_);
    if (PyErr_WarnEx(PyExc_RuntimeWarning, ("korvo: " + msg).c_str(), 1) != 0)
        throw py::error_already_set();
}

void CouplingBase::wait_readable()
{
    pollfd p{static_cast<int>(kvc_->sock), POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, slice_ms);
        /* Data, the solver's close or an error: the library's receive
        ** takes it from here and reports what it finds. */
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return;
        py::gil_scoped_acquire gil;
        check_signals();
    }
}

void CouplingBase::pause(int ms)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point until = clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
        if (left <= 0)
            return;
        {
            py::gil_scoped_release nogil;
            (void)::poll(nullptr, 0, static_cast<int>(left));
        }
        check_signals();
    }
}

void CouplingBase::fail_interrupted()
{
    interrupted_ = false;
    end_run("interrupted (Ctrl-C) in the middle of a message, which cut the connection");
    kvc_destroy(kvc_);
    check_signals();
    throw CouplingFailure(why_);
}

void CouplingBase::fail(bool)
{
    const std::string msg = message();
    end_run(msg);
    throw CouplingFailure(msg, code_);
}

std::string CouplingBase::message() const
{
    const std::string &m = error_;
    return m.empty() ? "the coupling library failed without a message" : m;
}

} // namespace korvo_py
