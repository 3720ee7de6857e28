/*
** coupling.cpp: the connection and run state shared by Nodal and Modal
** (see coupling.h): the library's lines, connecting with interruptible
** retries, waiting for the solver, and the run's end.
*/
#include "coupling.h"

#include "sock.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace korvo_py {

namespace {

/* The longest pause between two looks at pending signals. */
const int slice_ms = 100;

/* The library's message for a refused connect, up to the code's text. */
std::string refused_prefix()
{
    return "unable to connect to peer (" + std::to_string(WSAECONNREFUSED) + ":";
}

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

CouplingBase::CouplingBase(bool verbose, bool data_and_next) : verbose_(verbose), data_and_next_(data_and_next) {}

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

void CouplingBase::close()
{
    if (busy_)
        throw std::runtime_error("the coupling is in use by another thread");
    state_ = State::closed;
    kvc_destroy(kvc_);
}

void CouplingBase::connect(const std::string &host, int port, int timeout)
{
    /* One attempt per library call (timeout 0); the retries are done here
    ** so that the pauses between them can be interrupted. */
    long long remaining_us = static_cast<long long>(timeout) * 1000000LL;
    const std::string refused = refused_prefix();
    for (;;) {
        kvc_->timeout = 0;
        const int rc = run([&] { return kvc_inet_init(kvc_, host.c_str(), static_cast<unsigned short>(port)); },
                           false);
        kvc_->timeout = timeout;
        if (rc == 0) {
            if (verbose_)
                lines_.write_out();
            return;
        }
        const std::string msg = message();
        /* Release exactly what this attempt made: its socket, if any, and
        ** its start of the socket layer. */
        kvc_destroy(kvc_);
        if (remaining_us == 0 || msg.compare(0, refused.size(), refused) != 0) {
            if (verbose_)
                lines_.write_out();
            throw CouplingFailure(msg);
        }
        pause(slice_ms);
        if (timeout > 0)
            remaining_us -= 1000LL * slice_ms;
    }
}

void CouplingBase::check_open() const
{
    if (state_ == State::closed)
        throw CouplingFailure("the coupling is closed");
    if (state_ == State::ended)
        throw CouplingFailure("the run has ended: " + why_);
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

void CouplingBase::end_run(const std::string &why)
{
    state_ = State::ended;
    why_ = why;
}

void CouplingBase::fail_exchange()
{
    const std::string msg = message();
    end_run(msg);
    throw CouplingFailure(msg);
}

std::string CouplingBase::message() const
{
    std::string m = lines_.last();
    return m.empty() ? "the coupling library failed without a message" : m;
}

} // namespace korvo_py
