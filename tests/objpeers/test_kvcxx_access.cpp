/*
** test_kvcxx_access.cpp: the checked accessors of the object interface.
**
** Broken preconditions stop the program with an assertion line naming the
** condition, checked in order (status, presence, orientation,
** accelerations); indices out of range abort silently.  Element addressing
** is checked against kinematics the scripted solver sent and against the
** loads the object sends back.
*/
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "kvcxx.h"
#include "kvcxx_solver.h"

using kvcxx_test::literal;
using kvcxx_test::Solver;

namespace {

/* Death tests re-run the test in a fresh process: safe with the sockets
** and the sanitizers. */
class Access : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary again for a death statement and runs that test
    // from its beginning, so the set-up before the statement happens once more in the child. The
    // flag belongs to the process and stays set after this suite.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/* The assertion line of a broken precondition: it names the module,
** whichever of its files holds the check. */
std::string assertion(const std::string &cond)
{
    // The line number and the function text are left open, so a check may move without breaking
    // the tests; the condition text must match exactly. The conditions hold parentheses, which are
    // regex syntax, hence literal().
    return "kvcxx\\.cpp:[0-9]+: .*: Assertion `" + literal(cond) + "' failed\\.";
}

TEST_F(Access, FlagWordNeedsInitialize)
{
    // A default-constructed object has had no Initialize, so even its layout getters must refuse
    // to answer.
    KVCNodal n;
    EXPECT_DEATH(n.GetRot(), assertion("GetStatus() >= INITIALIZED"));
    EXPECT_DEATH(n.bRefNode(), assertion("GetStatus() >= INITIALIZED"));
    EXPECT_DEATH(n.GetNodes(), assertion("GetStatus() >= INITIALIZED"));
    KVCModal m;
    EXPECT_DEATH(m.bLabels(), assertion("GetStatus() >= INITIALIZED"));
}

TEST_F(Access, ValuesNeedReady)
{
    // Three states short of or past READY are tried on n in turn: INITIALIZED from the
    // constructor, CONNECTED after solver.connect(), and CLOSED at the end. The order matters,
    // since each step only works from the state before it.
    KVCNodal n(KVCBase::MAT, 2, false, KVCBase::MAT, false);
    EXPECT_DEATH(n.X(1), assertion("GetStatus() == READY")) << "INITIALIZED";
    Solver solver;
    ASSERT_EQ(solver.connect(n), 0);
    EXPECT_DEATH(n.GetRefNodeX(), assertion("GetStatus() == READY")) << "CONNECTED";
    EXPECT_DEATH(n.F(1, 1), assertion("GetStatus() == READY"));
    KVCModal m(KVCBase::NONE, 2);
    EXPECT_DEATH(m.GetModes(), assertion("GetStatus() == READY"));
    EXPECT_DEATH(m.Q(1), assertion("GetStatus() == READY"));

    /* After Close the flag word still answers, the values do not. */
    solver.send_cmd(ES_OK);
    // The solver's ES_OK has to be on the wire already: this one thread plays both sides, and
    // Negotiate needs the answer before it can return.
    ASSERT_EQ(n.Negotiate(), 0);
    ASSERT_EQ(n.Close(), 0);
    // CLOSED comes after READY in the status order, so it passes the test for >= INITIALIZED but
    // fails the one for == READY.
    EXPECT_EQ(n.GetRot(), KVCBase::MAT);
    EXPECT_DEATH(n.X(1), assertion("GetStatus() == READY"));
    EXPECT_DEATH(n.GetX(), assertion("GetStatus() == READY"));
}

/* One broken precondition on a READY coupling. */
struct Case {
    const char *what;                    /* the call, for the trace */
    // Returns a new object that the caller owns; the loops below put it in a unique_ptr at once.
    std::function<KVCBase *()> make;     /* the coupling (not yet READY) */
    std::function<void(KVCBase *)> call; /* the offending call */
    // It is nullptr in the table of index cases, whose loop does not read it.
    const char *cond;                    /* the condition reported */
};

// The cast is unchecked, so a case may use it only if its make builds a KVCNodal. It is needed for
// the accessors that take a node number; those called through KVCBase address the reference node.
KVCNodal *nodal(KVCBase *b)
{
    return static_cast<KVCNodal *>(b);
}
KVCModal *modal(KVCBase *b)
{
    return static_cast<KVCModal *>(b);
}

std::function<KVCBase *()> nodal_of(KVCBase::Rot ref, unsigned nodes, bool labels, KVCBase::Rot rot, bool accels)
{
    // The layout is captured by value because the lambda runs after the parameters are gone.
    return [=] { return new KVCNodal(ref, nodes, labels, rot, accels); };
}

// Some cases break two conditions at once, and the one reported proves the order. OmegaP(1) on
// plain lacks both the reference node and accelerations and must name bRefNode(); GetOmegaP(1) on
// bare lacks orientation and accelerations and must name GetRot() != NONE.
TEST_F(Access, BrokenPreconditionsAreReportedInOrder)
{
    const auto plain = nodal_of(KVCBase::NONE, 2, false, KVCBase::MAT, false);
    const auto theta = nodal_of(KVCBase::THETA, 2, false, KVCBase::THETA, false);
    const auto bare = nodal_of(KVCBase::MAT, 2, false, KVCBase::NONE, false);
    const auto labelled = nodal_of(KVCBase::NONE, 2, true, KVCBase::EULER_123, false);
    // EULER_123 is asked for, but a modal reference node always holds the matrix, so Euler123(1)
    // on it must still fail its orientation check.
    const auto modal_ref = [] { return new KVCModal(KVCBase::EULER_123, 3); };
    const Case cases[] = {
        {"X(1) without reference node", plain, [](KVCBase *b) { b->X(1); }, "bRefNode()"},
        {"OmegaP(1) without reference node", plain, [](KVCBase *b) { b->OmegaP(1); }, "bRefNode()"},
        {"GetRefNodeF without reference node", plain, [](KVCBase *b) { b->GetRefNodeF(); }, "bRefNode()"},
        {"GetRefNodeDynamicsLabel without reference node", plain, [](KVCBase *b) { b->GetRefNodeDynamicsLabel(); },
         "bRefNode()"},
        {"R(1, 1) on a theta reference node", theta, [](KVCBase *b) { b->R(1, 1); }, "GetRefNodeRot() == MAT"},
        {"GetRefNodeEuler123 on theta", theta, [](KVCBase *b) { b->GetRefNodeEuler123(); },
         "GetRefNodeRot() == EULER_123"},
        {"XPP(1) without accelerations", theta, [](KVCBase *b) { b->XPP(1); }, "bAccelerations()"},
        {"OmegaP(1) without accelerations", theta, [](KVCBase *b) { b->OmegaP(1); }, "bAccelerations()"},
        {"GetR on theta nodes", theta, [](KVCBase *b) { nodal(b)->GetR(); }, "GetRot() == MAT"},
        {"Euler123(1, 1) on theta nodes", theta, [](KVCBase *b) { nodal(b)->Euler123(1, 1); }, "GetRot() == EULER_123"},
        {"Theta(1) on a matrix reference node", bare, [](KVCBase *b) { b->Theta(1); }, "GetRefNodeRot() == THETA"},
        {"M(1, 1) on nodes without orientation", bare, [](KVCBase *b) { nodal(b)->M(1, 1); }, "GetRot() != NONE"},
        {"GetOmega on nodes without orientation", bare, [](KVCBase *b) { nodal(b)->GetOmega(); }, "GetRot() != NONE"},
        {"GetOmegaP(1) orientation before accelerations", bare, [](KVCBase *b) { nodal(b)->GetOmegaP(1); },
         "GetRot() != NONE"},
        {"GetXPP without accelerations", bare, [](KVCBase *b) { nodal(b)->GetXPP(); }, "bAccelerations()"},
        {"KinematicsLabel without labels", bare, [](KVCBase *b) { b->KinematicsLabel(); }, "bLabels()"},
        {"GetRefNodeKinematicsLabel without labels", bare, [](KVCBase *b) { b->GetRefNodeKinematicsLabel(); },
         "bLabels()"},
        {"GetRefNodeDynamicsLabel without labels", bare, [](KVCBase *b) { b->GetRefNodeDynamicsLabel(); }, "bLabels()"},
        {"DynamicsLabel() without labels", bare, [](KVCBase *b) { b->DynamicsLabel() = 1; }, "bLabels()"},
        {"DynamicsLabel(1) without labels", bare, [](KVCBase *b) { nodal(b)->DynamicsLabel(1) = 1; }, "bLabels()"},
        {"GetKinematicsLabel without labels", bare, [](KVCBase *b) { nodal(b)->GetKinematicsLabel(); }, "bLabels()"},
        {"KinematicsLabel() with labels but no reference node", labelled, [](KVCBase *b) { b->KinematicsLabel(); },
         "bRefNode()"},
        {"Euler123(1) on a modal reference node", modal_ref, [](KVCBase *b) { b->Euler123(1); },
         "GetRefNodeRot() == EULER_123"},
        {"XPP(1) on a modal reference node", modal_ref, [](KVCBase *b) { modal(b)->XPP(1); }, "bAccelerations()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Object and solver are new for each case, so no state carries over. In the child all
        // earlier cases are set up again too: the one for the tenth case first connects nine
        // others.
        std::unique_ptr<KVCBase> obj(c.make());
        Solver solver;
        ASSERT_TRUE(solver.ready(*obj));
        // The call runs in the child only, so the parent's object stays READY and is destroyed
        // normally.
        EXPECT_DEATH(c.call(obj.get()), assertion(c.cond));
    }
}

TEST_F(Access, IndicesOutOfRangeAbortWithoutAMessage)
{
    // Reference node, matrix orientation, labels and accelerations are all present, so no
    // precondition can fail first and the index alone is at fault. Valid are components 1 to 3,
    // nodes 1 to 2 and, for four_modes, modes 1 to 4.
    const auto two = nodal_of(KVCBase::MAT, 2, true, KVCBase::MAT, true);
    const auto four_modes = [] { return new KVCModal(KVCBase::MAT, 4); };
    const Case cases[] = {
        {"X(0)", two, [](KVCBase *b) { b->X(0); }, nullptr},
        {"X(4)", two, [](KVCBase *b) { b->X(4); }, nullptr},
        {"R(1, 4)", two, [](KVCBase *b) { b->R(1, 4); }, nullptr},
        {"R(0, 1)", two, [](KVCBase *b) { b->R(0, 1); }, nullptr},
        {"F(4) written", two, [](KVCBase *b) { b->F(4) = 1; }, nullptr},
        {"X(3, 1) on 2 nodes", two, [](KVCBase *b) { nodal(b)->X(3, 1); }, nullptr},
        {"X(0, 1)", two, [](KVCBase *b) { nodal(b)->X(0, 1); }, nullptr},
        {"XP(1, 0)", two, [](KVCBase *b) { nodal(b)->XP(1, 0); }, nullptr},
        {"R(1, 3, 4)", two, [](KVCBase *b) { nodal(b)->R(1, 3, 4); }, nullptr},
        {"OmegaP(3, 1)", two, [](KVCBase *b) { nodal(b)->OmegaP(3, 1); }, nullptr},
        {"M(2, 4) written", two, [](KVCBase *b) { nodal(b)->M(2, 4) = 1; }, nullptr},
        {"GetF(3)", two, [](KVCBase *b) { nodal(b)->GetF(3); }, nullptr},
        {"GetM(0)", two, [](KVCBase *b) { nodal(b)->GetM(0); }, nullptr},
        {"KinematicsLabel(3)", two, [](KVCBase *b) { nodal(b)->KinematicsLabel(3); }, nullptr},
        {"DynamicsLabel(0) written", two, [](KVCBase *b) { nodal(b)->DynamicsLabel(0) = 1; }, nullptr},
        {"Q(0)", four_modes, [](KVCBase *b) { modal(b)->Q(0); }, nullptr},
        {"QP(5)", four_modes, [](KVCBase *b) { modal(b)->QP(5); }, nullptr},
        {"P(M + 1) written", four_modes, [](KVCBase *b) { modal(b)->P(5) = 1; }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KVCBase> obj(c.make());
        Solver solver;
        ASSERT_TRUE(solver.ready(*obj));
        // EXPECT_DEATH would accept any failing exit. Here the signal must be SIGABRT, and the
        // pattern matches only an empty stderr, so an assertion line would fail the case.
        EXPECT_EXIT(c.call(obj.get()), ::testing::KilledBySignal(SIGABRT), "^$");
    }
}

TEST_F(Access, InitializingConstructorEndsTheProgramOnARefusedLayout)
{
    // Initialize returns -1 for this same layout and leaves the object usable; a constructor has
    // no result to return, so it ends the program after the library's message. The anchors require
    // that message to be the whole output.
    EXPECT_DEATH(KVCNodal(KVCBase::NONE, 0, false, KVCBase::THETA, false),
                 "^need at least 1 node or reference node data\n$");
    EXPECT_DEATH(KVCModal(KVCBase::NONE, 0), "need at least 1 mode or reference node data");
}

/* The doubles 100, 101, ... as the reference node's kinematics and 1000,
** 1001, ... as the nodes'. */
std::vector<double> counting(double first, size_t n)
{
    // Whole numbers this small are exact in a double, so EXPECT_EQ is reliable, and a value minus
    // first gives its index: 110 in a block from 100 sits at index 10.
    std::vector<double> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = first + static_cast<double>(i);
    return v;
}

TEST_F(Access, MatrixElementsAreHeldColumnByColumn)
{
    /* Matrix reference node (18 doubles) and two matrix nodes (2 x 18). */
    KVCNodal n(KVCBase::MAT, 2, false, KVCBase::MAT, false);
    Solver solver;
    ASSERT_TRUE(solver.ready(n));
    // The reference node's doubles are x at 0..2, R at 3..11, xp at 12..14 and omega at 15..17.
    // They must precede the nodes' block in the message.
    std::vector<double> k = counting(100, 18);
    std::vector<double> nodes = counting(1000, 36);
    k.insert(k.end(), nodes.begin(), nodes.end());
    solver.send_doubles(ES_REGULAR_DATA, k);
    ASSERT_EQ(n.GetMotion(), 0);

    // Rows vary fastest: element (2, 3) lies at (3 - 1) * 3 + (2 - 1) = 7. Held row by row it
    // would be at 5.
    EXPECT_EQ(&n.R(2, 3), n.GetRefNodeR() + 7);
    EXPECT_EQ(n.R(2, 3), 100 + 3 + 7);
    EXPECT_EQ(n.R(3, 1), 100 + 3 + 2);
    EXPECT_EQ(n.X(2), 101);
    EXPECT_EQ(n.XP(3), 100 + 12 + 2);
    EXPECT_EQ(n.Omega(1), 100 + 15);

    /* Nodes: x at 0..5, R at 6..23, xp at 24..29, omega at 30..35. */
    EXPECT_EQ(n.X(2, 1), 1003);
    // The offset is 6 for x of both nodes, 9 for the first node's matrix, 1 for row 2 and 6 for
    // two full columns, giving 1022.
    EXPECT_EQ(n.R(2, 2, 3), 1000 + 6 + 9 + 1 + 6);
    EXPECT_EQ(&n.R(1, 2, 3), n.GetR() + 7);
    EXPECT_EQ(n.GetR(2), n.GetR() + 9);
    EXPECT_EQ(n.XP(1, 3), 1000 + 24 + 2);
    EXPECT_EQ(n.Omega(2, 2), 1000 + 30 + 4);
    EXPECT_EQ(n.GetX(2), n.GetX() + 3);
    // Only the address is compared, never read: the x block has 6 doubles, so this one already
    // points at R. X(3, 1) on the same layout aborts instead.
    EXPECT_EQ(n.GetX(3), n.GetX() + 6) << "node addresses are not range-checked";
}

TEST_F(Access, AngleFormsAccelerationsAndLabelsAddressTheirBlocks)
{
    /* Theta everywhere, labels and accelerations: the reference node's
    ** block is label (8 bytes), x, theta, xp, omega, xpp, omegap; the
    ** nodes' is 2 labels, then x, theta, xp, omega, xpp, omegap of 2 nodes. */
    KVCNodal n(KVCBase::THETA, 2, true, KVCBase::THETA, true);
    Solver solver;
    ASSERT_TRUE(solver.ready(n));
    std::vector<uint8_t> wire;
    auto put = [&wire](const void *p, size_t size) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        wire.insert(wire.end(), b, b + size);
    };
    // The label takes the first word; the second fills the block to 8 bytes, so the doubles after
    // it stay aligned.
    const uint32_t ref_label[2] = {77, 0};
    put(ref_label, 8);
    std::vector<double> rk = counting(100, 18);
    put(rk.data(), rk.size() * 8);
    const uint32_t labels[2] = {11, 12};
    put(labels, 8);
    // Data is grouped by quantity, then by node: six quantities of 2 x 3 doubles. Theta of node 2
    // therefore starts at 6 + 3, and xpp at 24 + 3.
    std::vector<double> nk = counting(1000, 36);
    put(nk.data(), nk.size() * 8);
    // The command goes out by itself because the payload mixes labels with doubles, which
    // send_doubles does not cover.
    solver.send_cmd(ES_REGULAR_DATA);
    solver.send(wire.data(), wire.size());
    ASSERT_EQ(n.GetMotion(), 0);

    EXPECT_EQ(n.KinematicsLabel(), 77u);
    EXPECT_EQ(n.GetRefNodeKinematicsLabel(), 77u);
    EXPECT_EQ(n.Theta(2), 104);
    EXPECT_EQ(n.XPP(1), 112);
    EXPECT_EQ(n.OmegaP(3), 117);
    EXPECT_EQ(n.KinematicsLabel(2), 12u);
    EXPECT_EQ(n.GetKinematicsLabel(1), 11u);
    EXPECT_EQ(n.Theta(2, 1), 1000 + 6 + 3);
    EXPECT_EQ(n.XPP(2, 3), 1000 + 24 + 5);
    EXPECT_EQ(n.OmegaP(1, 2), 1000 + 30 + 1);
    EXPECT_EQ(n.GetOmegaP(2), n.GetOmegaP() + 3);

    /* Loads: reference label, f, m; then node labels, f, m. */
    n.DynamicsLabel() = 78;
    // The values encode their place: hundreds give the node, an added 10 marks a moment, the last
    // digit is the component. M(2, 1) is 211, so a misplaced load shows where it came from.
    for (uint8_t i = 1; i <= 3; i++) {
        n.F(i) = i;
        n.M(i) = 10 + i;
        for (uint32_t k = 1; k <= 2; k++) {
            n.F(k, i) = 100 * k + i;
            n.M(k, i) = 100 * k + 10 + i;
        }
    }
    n.DynamicsLabel(1) = 21;
    n.DynamicsLabel(2) = 22;
    EXPECT_EQ(n.GetRefNodeDynamicsLabel(), 78u);
    EXPECT_EQ(n.GetF(2), n.GetF() + 3);
    EXPECT_EQ(n.GetM(2)[0], 211);
    ASSERT_EQ(n.PutForces(false), 0);
    // One command byte, 56 for the reference node (8 of label, 6 doubles), 8 for two node labels
    // and 96 for 12 doubles.
    std::vector<uint8_t> sent = solver.recv(1 + 56 + 8 + 96);
    ASSERT_EQ(sent.size(), 1u + 56 + 8 + 96);
    EXPECT_EQ(sent[0], ES_REGULAR_DATA);
    uint32_t word;
    // Copied rather than cast, as the label follows the command byte and may not be aligned for a
    // uint32_t. The forces start at 9, past the label's second word.
    std::memcpy(&word, &sent[1], 4);
    EXPECT_EQ(word, 78u);
    EXPECT_EQ(kvcxx_test::as_doubles(sent, 9, 6), (std::vector<double>{1, 2, 3, 11, 12, 13}));
    uint32_t node_labels[2];
    std::memcpy(node_labels, &sent[57], 8);
    EXPECT_EQ(node_labels[0], 21u);
    EXPECT_EQ(node_labels[1], 22u);
    // Forces of both nodes come before the moments of either.
    EXPECT_EQ(kvcxx_test::as_doubles(sent, 65, 12),
              (std::vector<double>{101, 102, 103, 201, 202, 203, 111, 112, 113, 211, 212, 213}));
}

TEST_F(Access, ModalValuesAddressQThenQPThenP)
{
    KVCModal m(KVCBase::NONE, 3);
    Solver solver;
    ASSERT_TRUE(solver.ready(m));
    EXPECT_EQ(m.GetModes(), 3u);
    solver.send_doubles(ES_REGULAR_DATA, {1, 2, 3, 10, 20, 30});
    ASSERT_EQ(m.GetMotion(), 0);
    EXPECT_EQ(m.Q(1), 1);
    EXPECT_EQ(m.Q(3), 3);
    EXPECT_EQ(m.QP(2), 20);
    EXPECT_EQ(m.GetQP(), m.GetQ() + 3);
    // q, qp and p share one buffer, three doubles each, so p begins at 6.
    EXPECT_EQ(m.GetP(), m.GetQ() + 6);
    m.P(1) = -1;
    m.P(3) = -3;
    EXPECT_EQ(m.GetP()[2], -3);
    ASSERT_EQ(m.PutForces(false), 0);
    std::vector<uint8_t> sent = solver.recv(1 + 24);
    ASSERT_EQ(sent.size(), 25u);
    // P(2) was not written, so its 0 shows that the loads start at zero and that GetMotion did not
    // run over into them.
    EXPECT_EQ(kvcxx_test::as_doubles(sent, 1, 3), (std::vector<double>{-1, 0, -3}));
}

} // namespace
