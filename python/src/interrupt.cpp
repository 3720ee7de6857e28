/*
** interrupt.cpp: Ctrl-C inside a blocking call of the library (interrupt.h).
*/
#include "interrupt.h"

#include <pybind11/pybind11.h>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>

namespace korvo_py {

namespace py = pybind11;

namespace {

/* The socket to shut down, -1 for none; set before the handler goes in. */
volatile sig_atomic_t cut_fd = -1;
/* Set by the handler once it shut the socket down. */
volatile sig_atomic_t was_cut = 0;
/* Python's own action, run first and put back afterwards. */
struct sigaction python_action;

extern "C" void on_sigint(int sig, siginfo_t *info, void *context)
{
    const int saved = errno;
    if (python_action.sa_flags & SA_SIGINFO) {
        if (python_action.sa_sigaction != nullptr)
            python_action.sa_sigaction(sig, info, context);
    } else if (python_action.sa_handler != SIG_DFL && python_action.sa_handler != SIG_IGN) {
        python_action.sa_handler(sig);
    }
    const int fd = cut_fd;
    if (fd >= 0) {
        (void)::shutdown(fd, SHUT_RDWR);
        was_cut = 1;
    }
    errno = saved;
}

} // namespace

bool ctrl_c_raises_here()
{
    static PyObject *main_thread = nullptr, *getsignal = nullptr, *default_handler = nullptr;
    if (main_thread == nullptr) {
        /* Kept for the process's life: the interpreter ends with it. */
        py::module_ threading = py::module_::import("threading");
        py::module_ signal = py::module_::import("signal");
        main_thread = threading.attr("main_thread")().release().ptr();
        getsignal = py::object(signal.attr("getsignal")).release().ptr();
        default_handler = py::object(signal.attr("default_int_handler")).release().ptr();
    }
    if (py::handle(main_thread).attr("ident").cast<unsigned long>() != PyThread_get_thread_ident())
        return false;
    return py::handle(getsignal)(SIGINT).ptr() == default_handler;
}

Cut::Cut(int fd, bool armed) : armed_(armed && fd >= 0)
{
    if (!armed_)
        return;
    was_cut = 0;
    cut_fd = fd;
    struct sigaction ours = {};
    ours.sa_sigaction = on_sigint;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGINT, &ours, &python_action) != 0) {
        cut_fd = -1;
        armed_ = false;
    }
}

Cut::~Cut()
{
    if (!armed_)
        return;
    (void)sigaction(SIGINT, &python_action, nullptr);
    cut_fd = -1;
}

bool Cut::cut() const
{
    return armed_ && was_cut != 0;
}

} // namespace korvo_py
