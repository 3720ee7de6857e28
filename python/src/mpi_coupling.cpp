/*
** mpi_coupling.cpp: the partitioned connection shared by korvo.mpi.Nodal
** and Modal (see mpi_coupling.h): the communicator, the arguments and the
** errors alike on every rank (the run itself is coupling_core.h's).
*/
#include "mpi_coupling.h"

#include "sock.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <string>

namespace korvo_py {

namespace {

/* The failure's words, for a failure no rank printed a line for. */
const char *failure_words(int failure)
{
    // Each branch returns a string literal, so the pointer stays valid for as long as the process
    // runs.
    switch (failure) {
    case KVC_MPI_FAIL_ARGUMENT:
        return "a rank's bad argument, or ranks that disagree on the layout";
    case KVC_MPI_FAIL_CONNECT:
        return "the root could not connect to the solver";
    case KVC_MPI_FAIL_LAYOUT:
        return "laying out a record failed";
    case KVC_MPI_FAIL_NEGOTIATE:
        return "the negotiation failed";
    case KVC_MPI_FAIL_EXCHANGE:
        return "a transfer with the solver failed";
    case KVC_MPI_FAIL_STEP:
        return "the ranks are not in step";
    case KVC_MPI_FAIL_STATE:
        return "the call is out of order";
    default:
        return "the partitioned layer failed without a message";
    }
}

} // namespace

// Raises on the calling rank alone. The communicator is not duplicated here: the result is the
// same communicator that the mpi4py object refers to.
MPI_Comm communicator_from(py::handle comm)
{
    if (!py::hasattr(comm, "py2f"))
        throw py::type_error("comm must be an mpi4py communicator (mpi4py.MPI.Comm), not " +
                             std::string(py::str(py::type::handle_of(comm).attr("__name__"))));
    // These two queries are among the few MPI calls allowed before initialisation and after
    // finalisation, so they come ahead of the handle's conversion, which is not.
    int initialised = 0;
    MPI_Initialized(&initialised);
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!initialised || finalized)
        throw std::runtime_error("MPI is not initialised (import mpi4py.MPI first)");
    const MPI_Fint handle = comm.attr("py2f")().cast<MPI_Fint>();
    MPI_Comm c = MPI_Comm_f2c(handle);
    if (c == MPI_COMM_NULL)
        throw py::value_error("comm is MPI.COMM_NULL");
    return c;
}

// Placeholder values: the base is built before the arguments have been agreed on, and options()
// then sets the real ones.
MpiCouplingBase::MpiCouplingBase() : CouplingCore(false, true) {}

void MpiCouplingBase::options(bool verbose, bool data_and_next, bool busy_wait)
{
    verbose_ = verbose;
    data_and_next_ = data_and_next;
    busy_wait_ = busy_wait;
}

// Each failing rank offers its own number and the others offer size, so the minimum is the lowest
// failing rank, or size when none failed. With 4 ranks of which 1 and 3 fail, the keys are 4, 1,
// 4, 3: first is 1, failed is 2, and every rank throws rank 1's text with " (on rank 1)" added.
void MpiCouplingBase::agree_on_arguments(MPI_Comm comm, int kind, const std::string &why)
{
    int rank = 0, size = 1, first = 0, failed = 0;
    std::string text;
    {
        // Other ranks may arrive late, so the GIL is not held during the wait. Nothing in this
        // block touches a Python object, and the throws come after it, with the GIL held again.
        py::gil_scoped_release nogil;
        MPI_Comm_rank(comm, &rank);
        MPI_Comm_size(comm, &size);
        const int key = kind != 0 ? rank : size;
        const int mine = kind != 0 ? 1 : 0;
        MPI_Allreduce(&key, &first, 1, MPI_INT, MPI_MIN, comm);
        MPI_Allreduce(&mine, &failed, 1, MPI_INT, MPI_SUM, comm);
        if (first == size)
            return;
        // Kind and length go first, because the receivers need the length to size their buffer. A
        // rank's own kind is overwritten, so a rank that failed with a TypeError still throws the
        // ValueError of a lower rank.
        int head[2] = {kind, static_cast<int>(why.size())};
        MPI_Bcast(head, 2, MPI_INT, first, comm);
        kind = head[0];
        text = rank == first ? why : std::string(static_cast<size_t>(head[1]), '\0');
        MPI_Bcast(&text[0], head[1], MPI_CHAR, first, comm);
    }
    // When every rank failed, as with the same bad argument everywhere, naming one rank would
    // mislead, so the text stays as it was.
    if (failed < size)
        text += " (on rank " + std::to_string(first) + ")";
    if (kind == 1)
        throw py::value_error(text);
    if (kind == 2)
        throw py::type_error(text);
    throw std::runtime_error(text);
}

// Reads the values that options() stored, so that must have run first. The three pointers are
// borrowed from the derived class's record and are not released here. A fractional timeout is
// rounded up: 0.2 becomes 1 second, not 0.
void MpiCouplingBase::attach(kvc_mpi_t *mpi, kvc_t *whole, kvc_t *local, const KeepAlive &keepalive, double timeout)
{
    keepalive_ = keepalive;
    mpi_ = mpi;
    whole_ = whole;
    local_ = local;
    whole_->verbose = verbose_ ? 1 : 0;
    whole_->data_and_next = data_and_next_ ? 1 : 0;
    /* The library's connect retries a refused connection for whole
    ** seconds; negative or beyond an int: without limit. */
    whole_->timeout = timeout < 0 || timeout > INT_MAX ? -1 : static_cast<int>(std::ceil(timeout));
    // The layer's flag is the inverse of ours: it switches the probes off, so in a zero-filled
    // record they count as on.
    mpi_->keepalive.off = keepalive_.on ? 0 : 1;
    mpi_->keepalive.idle = keepalive_.idle;
    mpi_->keepalive.interval = keepalive_.interval;
    mpi_->keepalive.count = keepalive_.count;
    mpi_->busy_wait = busy_wait_ ? 1 : 0;
}

// Until set_up has filled them in, rank_ and root_ are both 0, so the test tells the ranks apart
// only after the set-up.
void MpiCouplingBase::close_connection()
{
    if (rank_ == root_)
        kvc_destroy(whole_);
}

std::string MpiCouplingBase::repr_state() const
{
    return CouplingCore::repr_state(" rank=" + std::to_string(rank_) + "/" + std::to_string(size_) +
                                    " root=" + std::to_string(root_));
}

void MpiCouplingBase::fail(bool receiving)
{
    // This branch makes no collective call and leaves the run open, so the right call can still
    // follow. A state failure with the layer no longer running goes on to the general case below.
    if (mpi_->failure == KVC_MPI_FAIL_STATE && mpi_->running) {
        /* Refused before anything was sent; every rank made this call and
        ** shares the state, so every rank raises the same. */
        if (receiving)
            order_.before_receive();
        else
            order_.before_send();
        // Reached only if the check on order_ above did not throw; it keeps the promise that this
        // method does not return.
        throw CallOrderFailure(std::string(receiving ? "get_motion" : "put_forces") + ": the call is out of order");
    }
    // Collective, so every rank has to come this way together. The run is marked as ended before
    // the throw, and check_open then refuses the next exchange with this same message.
    const std::pair<std::string, int> m = shared_message(lines_.last());
    end_run(m.first);
    throw CouplingFailure(m.first, m.second);
}

std::pair<std::string, int> MpiCouplingBase::shared_message(const std::string &mine)
{
    /* Without a communicator (MPI was not initialised) every rank failed
    ** alone and alike. */
    if (mpi_->map == nullptr)
        return {mine.empty() ? failure_words(mpi_->failure) : mine, code_};
    py::gil_scoped_release nogil;
    const MPI_Comm comm = mpi_->comm;
    int rank = 0, size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    const int root = mpi_->root;
    /* The root's message first, then the lowest rank's. */
    const int key = mine.empty() ? size : rank == root ? -1 : rank;
    // With 4 ranks, root 2 and lines on 0, 2 and 3, the keys are 0, 4, -1, 3 and the root's
    // message wins; were the root silent, the minimum would be 0 and rank 0's would.
    int chosen = size;
    MPI_Allreduce(&key, &chosen, 1, MPI_INT, MPI_MIN, comm);
    // Sent from the root even when another rank's message is chosen, since the connection is
    // there, and sent before the early return, so that both outcomes carry the code.
    int code = rank == root ? code_ : 0;
    MPI_Bcast(&code, 1, MPI_INT, root, comm);
    if (chosen == size)
        return {failure_words(mpi_->failure), code};
    const int from = chosen < 0 ? root : chosen;
    int length = static_cast<int>(mine.size());
    MPI_Bcast(&length, 1, MPI_INT, from, comm);
    std::string text = rank == from ? mine : std::string(static_cast<size_t>(length), '\0');
    MPI_Bcast(&text[0], length, MPI_CHAR, from, comm);
    return {text, code};
}

// Relies on run() setting errno to 0 before the call: a value still 0 means that no system call
// reported an error. It has to be read on the same thread, before anything else can change errno.
int MpiCouplingBase::socket_error()
{
    return errno == 0 ? 0 : WSAGetLastError();
}

} // namespace korvo_py
