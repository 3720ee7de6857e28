/*
** test_kvcxx_lifecycle.cpp: the life cycle of KVCNodal and KVCModal.
**
** Every life-cycle operation is tried in every state, for both classes:
** only the step from the state before it works; anywhere else it returns
** -1, prints nothing, sends nothing and leaves the state.  Library failures
** return the library's result and keep the state; Initialize wipes the
** options; the destructor releases what the coupling holds in any state.
*/
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvcxx.h"
#include "kvcxx_solver.h"
#include "loopback.h"

using kvcxx_test::Solver;

namespace {

enum class Kind { nodal, modal };

/* One object of either class, with its Initialize. */
struct Coupling {
    std::unique_ptr<KVCBase> obj;    /* the object under test */
    std::function<int()> initialize; /* a valid Initialize for it */
};

Coupling make(Kind kind)
{
    Coupling c;
    if (kind == Kind::nodal) {
        auto *n = new KVCNodal();
        c.obj.reset(n);
        c.initialize = [n] { return n->Initialize(KVCBase::MAT, 2, false, KVCBase::MAT, false); };
    } else {
        auto *m = new KVCModal();
        c.obj.reset(m);
        c.initialize = [m] { return m->Initialize(KVCBase::MAT, 3); };
    }
    return c;
}

/* Brings a fresh coupling to state s; false if a step failed. */
bool bring_to(Coupling &c, Solver &solver, KVCBase::Status s)
{
    if (s == KVCBase::NOT_INITIALIZED)
        return true;
    if (c.initialize() != 0)
        return false;
    if (s == KVCBase::INITIALIZED)
        return true;
    if (s == KVCBase::CONNECTED)
        return solver.connect(*c.obj) == 0;
    if (!solver.ready(*c.obj))
        return false;
    if (s == KVCBase::CLOSED)
        return c.obj->Close() == 0;
    return true;
}

enum class Op { initialize, init_inet, init_path, negotiate, get_motion, put_forces, close };

const Op all_ops[] = {Op::initialize, Op::init_inet,  Op::init_path, Op::negotiate,
                      Op::get_motion, Op::put_forces, Op::close};

const char *op_name(Op op)
{
    switch (op) {
    case Op::initialize:
        return "Initialize";
    case Op::init_inet:
        return "Init(host, port)";
    case Op::init_path:
        return "Init(path)";
    case Op::negotiate:
        return "Negotiate";
    case Op::get_motion:
        return "GetMotion";
    case Op::put_forces:
        return "PutForces";
    case Op::close:
        return "Close";
    }
    return "?";
}

/* The state an operation requires, and the state it leads to; Init(path)
** has none. */
bool step_of(Op op, KVCBase::Status *from, KVCBase::Status *to)
{
    switch (op) {
    case Op::initialize:
        *from = KVCBase::NOT_INITIALIZED;
        *to = KVCBase::INITIALIZED;
        return true;
    case Op::init_inet:
        *from = KVCBase::INITIALIZED;
        *to = KVCBase::CONNECTED;
        return true;
    case Op::negotiate:
        *from = KVCBase::CONNECTED;
        *to = KVCBase::READY;
        return true;
    case Op::get_motion:
        *from = KVCBase::READY;
        *to = KVCBase::READY;
        return true;
    case Op::put_forces:
        *from = KVCBase::READY;
        *to = KVCBase::READY;
        return true;
    case Op::close:
        *from = KVCBase::READY;
        *to = KVCBase::CLOSED;
        return true;
    case Op::init_path:
        return false;
    }
    return false;
}

class LifeCycle : public ::testing::TestWithParam<std::tuple<Kind, KVCBase::Status>> {};

TEST_P(LifeCycle, EveryOperationWorksOnlyInTheStateBeforeIt)
{
    const Kind kind = std::get<0>(GetParam());
    const KVCBase::Status state = std::get<1>(GetParam());
    for (Op op : all_ops) {
        SCOPED_TRACE(op_name(op));
        Solver solver;
        Coupling c = make(kind);
        ASSERT_TRUE(bring_to(c, solver, state));
        KVCBase::Status from, to;
        const bool valid = step_of(op, &from, &to) && from == state;

        /* The solver's part of a valid step goes out before the call. */
        if (valid && op == Op::negotiate)
            solver.send_cmd(ES_OK);
        if (valid && op == Op::get_motion)
            solver.send_cmd(ES_GOTO_NEXT_STEP);

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int rc = -2;
        switch (op) {
        case Op::initialize:
            rc = c.initialize();
            break;
        case Op::init_inet:
            rc = c.obj->Init("127.0.0.1", solver.port());
            break;
        case Op::init_path:
            rc = c.obj->Init("/tmp/korvo.sock");
            break;
        case Op::negotiate:
            rc = c.obj->Negotiate();
            break;
        case Op::get_motion:
            rc = c.obj->GetMotion();
            break;
        case Op::put_forces:
            rc = c.obj->PutForces(true);
            break;
        case Op::close:
            rc = c.obj->Close();
            break;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();

        if (valid) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(c.obj->GetStatus(), to);
            if (op == Op::put_forces) {
                /* last without data_and_next: the bare ES_GOTO_NEXT_STEP */
                EXPECT_EQ(solver.recv(1), std::vector<uint8_t>{ES_GOTO_NEXT_STEP});
            }
            if (op == Op::negotiate) {
                EXPECT_EQ(solver.recv(9).size(), 9u);
            }
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(c.obj->GetStatus(), state);
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "");
            if (state >= KVCBase::CONNECTED && state != KVCBase::CLOSED) {
                EXPECT_FALSE(solver.pending()) << "a refused call sent bytes";
            }
        }
    }
}

std::string state_name(const ::testing::TestParamInfo<LifeCycle::ParamType> &info)
{
    static const char *names[] = {"NotInitialized", "Initialized", "Connected", "Ready", "Closed"};
    return std::string(std::get<0>(info.param) == Kind::nodal ? "Nodal" : "Modal") + names[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllStates, LifeCycle,
                         ::testing::Combine(::testing::Values(Kind::nodal, Kind::modal),
                                            ::testing::Values(KVCBase::NOT_INITIALIZED, KVCBase::INITIALIZED,
                                                              KVCBase::CONNECTED, KVCBase::READY, KVCBase::CLOSED)),
                         state_name);

TEST(LifeCycleFailures, LibraryFailuresReturnItsResultAndKeepTheState)
{
    /* Initialize refused by the library: a later one may succeed. */
    KVCNodal n;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(n.Initialize(KVCBase::NONE, 0, false, KVCBase::THETA, false), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "need at least 1 node or reference node data\n");
    EXPECT_EQ(n.GetStatus(), KVCBase::NOT_INITIALIZED);
    EXPECT_EQ(n.Initialize(KVCBase::NONE, 1, false, KVCBase::THETA, false), 0);
    EXPECT_EQ(n.GetStatus(), KVCBase::INITIALIZED);
    EXPECT_EQ(n.Initialize(KVCBase::NONE, 1, false, KVCBase::THETA, false), -1) << "second Initialize";

    /* Nobody listening: one refused attempt. */
    const uint16_t port = korvo_test::unused_port();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(n.Init("127.0.0.1", port), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unable to connect to peer (10061: Connection refused)"),
              std::string::npos);
    EXPECT_EQ(n.GetStatus(), KVCBase::INITIALIZED);

    /* Negotiation refused. */
    Solver solver;
    ASSERT_EQ(solver.connect(n), 0);
    solver.send_cmd(ES_ABORT);
    EXPECT_EQ(n.Negotiate(), -1);
    EXPECT_EQ(n.GetStatus(), KVCBase::CONNECTED);
    EXPECT_EQ(n.Close(), -1) << "Close before READY";
    EXPECT_EQ(n.GetStatus(), KVCBase::CONNECTED);

    /* The solver ends the run: GetMotion fails, the object stays READY. */
    KVCModal m(KVCBase::NONE, 2);
    Solver solver2;
    ASSERT_TRUE(solver2.ready(m));
    solver2.send_cmd(ES_ABORT);
    EXPECT_EQ(m.GetMotion(), -1);
    EXPECT_EQ(m.GetCmd(), ES_ABORT);
    EXPECT_EQ(m.GetStatus(), KVCBase::READY);
    EXPECT_EQ(m.Close(), 0);
    EXPECT_EQ(m.GetStatus(), KVCBase::CLOSED);
}

TEST(LifeCycleStatus, SetStatusIsOpenToEveryCallerAndChecksNothing)
{
    KVCNodal n;
    n.SetStatus(KVCBase::CLOSED);
    EXPECT_EQ(n.GetStatus(), KVCBase::CLOSED);
    EXPECT_EQ(n.Initialize(KVCBase::NONE, 1, false, KVCBase::MAT, false), -1) << "the state it was given holds";
    n.SetStatus(KVCBase::NOT_INITIALIZED);
    EXPECT_EQ(n.Initialize(KVCBase::NONE, 1, false, KVCBase::MAT, false), 0);
}

TEST(LifeCycleOptions, InitializeWipesOptionsSetBeforeIt)
{
    KVCNodal n;
    n.SetTimeout(5);
    n.SetVerbose(true);
    n.SetDataAndNext(true);
    EXPECT_EQ(n.GetBasePtr()->timeout, 5);
    EXPECT_TRUE(n.bVerbose());
    EXPECT_TRUE(n.bDataAndNext());
    ASSERT_EQ(n.Initialize(KVCBase::NONE, 2, false, KVCBase::MAT, false), 0);
    EXPECT_EQ(n.GetBasePtr()->timeout, 0) << "a single connect attempt";
    EXPECT_FALSE(n.bVerbose());
    EXPECT_FALSE(n.bDataAndNext());

    /* Set after Initialize, they stay and reach the library. */
    n.SetTimeout(-1);
    n.SetVerbose(true);
    n.SetDataAndNext(true);
    EXPECT_EQ(n.GetBasePtr()->timeout, -1);
    EXPECT_EQ(n.GetBasePtr()->verbose, 1);
    EXPECT_EQ(n.GetBasePtr()->data_and_next, 1);
    Solver solver;
    ASSERT_TRUE(solver.ready(n));
    /* data_and_next: the last loads of a step go with command 6 and data. */
    EXPECT_EQ(n.PutForces(true), 0);
    std::vector<uint8_t> sent = solver.recv(1 + 2 * 6 * 8);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], ES_REGULAR_DATA_AND_GOTO_NEXT_STEP);
    n.SetVerbose(false);
    EXPECT_FALSE(n.bVerbose());
}

TEST(LifeCycleLayout, InitializeHandsTheOrientationWordToTheLibrary)
{
    KVCNodal n;
    ASSERT_EQ(n.Initialize(KVCBase::THETA, 2, false, KVCBase::NONE, false), 0);
    EXPECT_EQ(n.GetRefNodePtr()->kvcr.flags, unsigned(KVC_NODAL | KVC_REF_NODE | KVC_REF_NODE_ROT_THETA));
    EXPECT_EQ(n.GetRot(), KVCBase::NONE);
    EXPECT_EQ(n.GetRefNodeRot(), KVCBase::THETA);
    EXPECT_TRUE(n.bRefNode());
    EXPECT_FALSE(n.bLabels());
    EXPECT_FALSE(n.bAccelerations());
    EXPECT_EQ(n.GetNodes(), 2u);
    EXPECT_EQ(n.GetType(), KVC_NODAL);
    EXPECT_EQ(static_cast<void *>(n.GetBasePtr()), static_cast<void *>(n.GetRefNodePtr()));

    KVCNodal all(KVCBase::EULER_123, 3, true, KVCBase::MAT, true);
    EXPECT_EQ(all.GetRefNodePtr()->kvcr.flags,
              unsigned(KVC_NODAL | KVC_REF_NODE | KVC_LABELS | KVC_ACCELS | KVC_ROT_MAT | KVC_REF_NODE_ROT_EULER_123));
    EXPECT_TRUE(all.bLabels());
    EXPECT_TRUE(all.bAccelerations());

    /* A modal reference node always has the matrix. */
    KVCModal m(KVCBase::EULER_123, 3);
    EXPECT_EQ(m.GetRefNodeRot(), KVCBase::MAT);
    EXPECT_EQ(m.GetRot(), KVCBase::NONE);
    EXPECT_EQ(m.GetType(), KVC_MODAL);
    EXPECT_EQ(static_cast<void *>(m.GetBasePtr()), static_cast<void *>(m.GetRefNodePtr()));
    KVCModal plain(KVCBase::NONE, 3);
    EXPECT_FALSE(plain.bRefNode());
}

TEST(LifeCycleRelease, DestroyingTheObjectClosesTheConnectionInEveryConnectedState)
{
    /* CONNECTED, READY and CLOSED: the solver sees the connection end.  In
    ** INITIALIZED the node buffer is released (the leak checker of the
    ** sanitizer build watches that). */
    for (KVCBase::Status s : {KVCBase::INITIALIZED, KVCBase::CONNECTED, KVCBase::READY}) {
        SCOPED_TRACE(static_cast<int>(s));
        for (Kind kind : {Kind::nodal, Kind::modal}) {
            Solver solver;
            Coupling c = make(kind);
            ASSERT_TRUE(bring_to(c, solver, s));
            c.obj.reset();
            if (s != KVCBase::INITIALIZED) {
                EXPECT_TRUE(solver.closed_by_peer());
            }
        }
    }
}

TEST(LifeCycleRelease, ObjectsDestroyedBeforeConnectingLeaveALiveCouplingAlone)
{
    /* The socket layer's start-up count of the process: here exactly the
    ** live coupling's own start-up. */
    while (WSACleanup() == 0) {
    }
    KVCNodal live(KVCBase::NONE, 1, false, KVCBase::THETA, false);
    Solver solver;
    ASSERT_TRUE(solver.ready(live));
    {
        KVCNodal nodal(KVCBase::MAT, 2, false, KVCBase::MAT, false);
        KVCModal modal(KVCBase::NONE, 3);
    }
    /* On Windows a clean-up too many would have closed the live socket:
    ** the start-up must still be there, once. */
    EXPECT_EQ(WSACleanup(), 0) << "a destroyed object balanced a start-up it never made";
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    ASSERT_EQ(WSAStartup(0x0202, nullptr), 0);

    solver.send_doubles(ES_REGULAR_DATA, std::vector<double>(12, 0.5));
    EXPECT_EQ(live.GetMotion(), 0);
    EXPECT_EQ(live.X(1, 1), 0.5);
    EXPECT_EQ(live.PutForces(true), 0);
    EXPECT_EQ(solver.recv(1), std::vector<uint8_t>{ES_GOTO_NEXT_STEP});
    EXPECT_EQ(live.Close(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "Close balances the live coupling's start-up";
}

/* The number of open descriptors of this process. */
int open_fds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            n++;
        closedir(d);
    }
    return n;
}

TEST(LifeCycleRelease, RetriedConnectsDoNotPileUpSockets)
{
    KVCNodal n(KVCBase::NONE, 1, false, KVCBase::MAT, false);
    const uint16_t port = korvo_test::unused_port();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(n.Init("127.0.0.1", port), -1);
    const int after_first = open_fds();
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(n.Init("127.0.0.1", port), -1);
    const int after_retries = open_fds();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(after_retries, after_first);
    /* The last attempt may still succeed. */
    Solver solver;
    ASSERT_EQ(solver.connect(n), 0);
    EXPECT_EQ(n.GetStatus(), KVCBase::CONNECTED);
}

TEST(LifeCycleCommand, GetCmdTellsNextStepFromRegularData)
{
    KVCNodal n(KVCBase::NONE, 1, false, KVCBase::THETA, false);
    Solver solver;
    ASSERT_TRUE(solver.ready(n));
    EXPECT_EQ(n.GetCmd(), ES_OK);
    solver.send_doubles(ES_REGULAR_DATA, std::vector<double>(12, 1.5));
    EXPECT_EQ(n.GetMotion(), 0);
    EXPECT_EQ(n.GetCmd(), ES_REGULAR_DATA);
    solver.send_cmd(ES_GOTO_NEXT_STEP);
    EXPECT_EQ(n.GetMotion(), 0);
    EXPECT_EQ(n.GetCmd(), ES_GOTO_NEXT_STEP);
    EXPECT_EQ(n.X(1, 1), 1.5) << "ES_GOTO_NEXT_STEP leaves the kinematics";
}

} // namespace
