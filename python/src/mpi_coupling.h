/*
** mpi_coupling.h: what korvo.mpi.Nodal and korvo.mpi.Modal share: a
** partitioned coupling (kvc_mpi) over an mpi4py communicator, its run
** state, and the errors it raises alike on every rank.
**
** The partitioned layer returns the same result on every rank, so every
** decision here is taken alike on every rank without further talk: the
** orderly end (KVC_MPI_END) ends the run, a call out of order
** (KVC_MPI_FAIL_STATE while the run goes on) raises CallOrderError with
** the serial package's message, any other failure raises CouplingError and
** ends the run.  Only the message is not everywhere: the layer prints it
** at the rank where the failure happened (the client library's at the
** root).  The lines of each call are kept per rank (kvc_set_sink, as in the
** serial package), and after a failure one collective step hands every
** rank the same message: the root's, or else the lowest rank's that has
** one, with the root's socket code.
**
** The arguments are checked on every rank, and then agreed on in one
** collective step before the set-up (check_arguments): a bad argument on
** any rank raises the same ValueError or TypeError on every rank, so that
** no rank is left waiting in the set-up for one that gave up.  Only the
** communicator itself is checked on each rank alone (without it there is
** no one to agree with).
**
** The layer agrees on each call before it checks the order, so ranks that
** make different calls get CouplingError (the ranks are not in step)
** rather than a wait without end; the checks that need no talk (a closed
** coupling, a run that has ended) are taken on each rank alone, which is
** alike on every rank because the state is.
**
** Lifetime: the record lives in a holder owned by the coupling and by
** every numpy view on its buffers (as in the serial package), so a view
** never outlives its memory.  close() closes the root's connection only;
** the record's release (kvc_mpi_*_destroy, collective: it frees the
** communicator and, on one machine, the shared-memory window) happens when
** the coupling and its last view are gone, which a program reaches on every
** rank alike (the end of a with block's function, the program's end).
** After MPI's finalisation nothing is released (the process is ending).
*/
#ifndef KORVO_PY_MPI_COUPLING_H
#define KORVO_PY_MPI_COUPLING_H

#include "coupling.h"
#include "kvc_mpi.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

namespace korvo_py {

namespace py = pybind11;

/* A zero-filled partitioned record, released with its last owner. */
template <class R>
struct MpiHeld {
    R rec;               /* the partitioned record */
    int (*destroy)(R *); /* kvc_mpi_nodal_destroy or kvc_mpi_modal_destroy */

    explicit MpiHeld(int (*d)(R *)) : rec(), destroy(d)
    {
        rec.whole.kvc.sock = INVALID_SOCKET;
        rec.local.kvc.sock = INVALID_SOCKET;
    }
    ~MpiHeld()
    {
        int finalized = 1;
        MPI_Finalized(&finalized);
        if (!finalized)
            destroy(&rec);
    }
    MpiHeld(const MpiHeld &) = delete;
    MpiHeld &operator=(const MpiHeld &) = delete;
};

/* The MPI communicator of an mpi4py communicator (through its Fortran
** handle, comm.py2f(), so that no mpi4py header is needed); TypeError
** for anything else, RuntimeError when MPI is not initialised. */
MPI_Comm communicator_from(py::handle comm);

/*
** The partitioned connection of one coupling, whatever its layout, and its
** run (CouplingCore).  Every method is collective: every rank of the
** communicator makes the same calls in the same order.
*/
class MpiCouplingBase : public CouplingCore<MpiCouplingBase> {
public:
    MpiCouplingBase();

    int rank() const { return rank_; }
    int root() const { return root_; }
    int size() const { return size_; }

protected:
    /* Sets the options of the coupling; before attach. */
    void options(bool verbose, bool data_and_next, bool busy_wait);
    /* Takes the layer's state and the two connection records, and sets the
    ** connection's options; before the set-up. */
    void attach(kvc_mpi_t *mpi, kvc_t *whole, kvc_t *local, const KeepAlive &keepalive, double timeout);
    /* "host:port rank=R/S root=r step=S iteration=I", and the run's end if any. */
    std::string repr_state() const;
    /*
    ** Collective: runs check, this rank's argument checks, and then agrees
    ** with every rank of comm: when check raised ValueError or TypeError on
    ** any rank (or anything else, as RuntimeError), every rank raises the
    ** same, the lowest such rank's, with " (on rank R)" added when not
    ** every rank raised.  Before anything else is collective.
    */
    template <class F>
    static void check_arguments(MPI_Comm comm, F check)
    {
        int kind = 0;
        std::string why;
        try {
            check();
        } catch (const py::value_error &e) {
            kind = 1, why = e.what();
        } catch (const py::type_error &e) {
            kind = 2, why = e.what();
        } catch (py::error_already_set &e) {
            kind = e.matches(PyExc_ValueError) ? 1 : e.matches(PyExc_TypeError) ? 2 : 3;
            why = py::str(e.value()).cast<std::string>();
        } catch (const std::exception &e) {
            kind = 3, why = e.what();
        }
        agree_on_arguments(comm, kind, why);
    }
    /* Runs the set-up call; unless it returns 0 on every rank, throws
    ** CouplingFailure with the same message on every rank ("the solver
    ** refused: <asked>" when the solver refused the request; asked is
    ** called at the root only). */
    template <class F, class A>
    void set_up(F call, A asked, const std::string &host, int port)
    {
        address_ = host + ":" + std::to_string(port);
        const int rc = run(call);
        if (mpi_->map != nullptr) {
            rank_ = mpi_->rank;
            root_ = mpi_->root;
            size_ = mpi_->size;
        }
        if (rc == 0)
            return;
        std::string mine = lines_.last();
        if (rank_ == root_ && mpi_->failure == KVC_MPI_FAIL_NEGOTIATE && whole_->cmd == ES_ABORT)
            mine = "the solver refused: " + asked();
        const std::pair<std::string, int> m = shared_message(mine);
        throw CouplingFailure(m.first, m.second);
    }

private:
    friend class CouplingCore<MpiCouplingBase>;

    /* The layer's calls for CouplingCore (see there): the layer itself
    ** checks the call order, alike on every rank. */
    struct Unheld {};
    Unheld hold() const { return {}; }
    void before(bool) const {}
    template <class F>
    int exchange(F call, bool)
    {
        return run(call);
    }
    bool orderly_end(int rc) const { return rc == KVC_MPI_END; }
    /* After a failed exchange (receiving tells which): a call out of order
    ** throws CallOrderFailure, anything else ends the run and throws
    ** CouplingFailure; the same on every rank. */
    [[noreturn]] void fail(bool receiving);
    /* The root's connection; the record stays until the last view goes. */
    void close_connection();
    const kvc_t *connection() const { return rank_ == root_ ? whole_ : nullptr; }
    const kvc_t *commands() const { return local_; }

    /* Runs call without the GIL and with this thread's sink; its result. */
    template <class F>
    int run(F call)
    {
        lines_.clear();
        int rc;
        {
            py::gil_scoped_release nogil;
            SinkScope sink(lines_);
            errno = 0;
            rc = call();
            code_ = rc < 0 ? socket_error() : 0;
        }
        if (verbose_)
            lines_.write_out();
        return rc;
    }
    /* Collective: the message for every rank (the root's, else the lowest
    ** rank's that has one, else one made of the failure code) and the
    ** root's socket code. */
    std::pair<std::string, int> shared_message(const std::string &mine);
    /* The socket layer's code of the call that just failed, 0 without one. */
    static int socket_error();
    /* check_arguments' collective step: kind 0 (none), 1 ValueError, 2
    ** TypeError, 3 RuntimeError, with its text; throws the agreed one. */
    static void agree_on_arguments(MPI_Comm comm, int kind, const std::string &why);

    kvc_mpi_t *mpi_ = nullptr; /* the layer's state, inside the derived class's record */
    kvc_t *whole_ = nullptr;   /* the root's connection record */
    kvc_t *local_ = nullptr;   /* this rank's record: the command */
    KeepAlive keepalive_;      /* the probes on the root's connection */
    bool busy_wait_ = false;   /* MPI's own wait instead of the pausing one */
    int rank_ = 0;             /* this rank in the communicator */
    int root_ = 0;             /* the rank with the connection */
    int size_ = 1;             /* ranks in the communicator */
    Lines lines_;              /* the lines of the last call on this rank */
    int code_ = 0;             /* socket code of the last failed call on this rank */
};

/* A partitioned coupling over record R with the layer's operations for it. */
template <class R, int (*Get)(R *), int (*Put)(R *, int), int (*Destroy)(R *)>
class MpiCouplingOf : public MpiCouplingBase {
public:
    MpiCouplingOf() : held_(std::make_shared<MpiHeld<R>>(Destroy)) {}

    bool get_motion()
    {
        return receive([this] { return Get(&held_->rec); });
    }
    void put_forces(bool last)
    {
        send([this, last] { return Put(&held_->rec, last ? 1 : 0); }, last);
    }
    unsigned flags() const { return held_->rec.local.kvcr.flags; }

    py::object ref; /* RefNode or None */

protected:
    R *rec() { return &held_->rec; }
    const R *rec() const { return &held_->rec; }
    /* The coupling's options, once the arguments are agreed on. */
    void configure(const KeepAlive &keepalive, double timeout, bool verbose, bool data_and_next, bool busy_wait)
    {
        options(verbose, data_and_next, busy_wait);
        attach(&held_->rec.mpi, &held_->rec.whole.kvc, &held_->rec.local.kvc, keepalive, timeout);
    }

    std::shared_ptr<MpiHeld<R>> held_; /* the record, shared with the views */
    py::object base_;                  /* the views' owner capsule */
};

} // namespace korvo_py

#endif
