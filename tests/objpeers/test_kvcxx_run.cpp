/*
** test_kvcxx_run.cpp: whole nodal and modal runs through the objects.
**
** The user's loop of a co-simulation, as the objects are meant to be used:
** Initialize, options, Init, Negotiate, then GetMotion / read / write loads
** / PutForces(last) until the solver ends the run, Close.  The scripted
** solver sends fresh kinematics every iteration, checks every load that
** comes back and ends with ES_ABORT after two steps of two iterations.
*/
#include <gtest/gtest.h>

#include <cstring>

#include "kvcxx.h"
#include "kvcxx_solver.h"

using kvcxx_test::as_doubles;
using kvcxx_test::Solver;

namespace {

TEST(WholeRun, NodalCouplingWithReferenceNode)
{
    KVCNodal n;
    ASSERT_EQ(n.Initialize(KVCBase::MAT, 2, false, KVCBase::EULER_123, false), 0);
    n.SetDataAndNext(true);
    Solver solver;
    ASSERT_TRUE(solver.ready(n));
    uint32_t request[2];
    std::memcpy(request, solver.request().data(), 8);
    EXPECT_EQ(request[0], unsigned(KVC_NODAL | KVC_REF_NODE | KVC_ROT_EULER_123 | KVC_REF_NODE_ROT_MAT));
    EXPECT_EQ(request[1], 2u);

    const unsigned ref_k = 18, node_k = 2 * 12; /* doubles of kinematics */
    int exchanges = 0;
    for (unsigned step = 0; step < 2; step++) {
        for (unsigned iter = 0; iter < 2; iter++) {
            SCOPED_TRACE(step * 10 + iter);
            const double base = 1000.0 * step + 100.0 * iter;
            std::vector<double> k(ref_k + node_k);
            for (size_t i = 0; i < k.size(); i++)
                k[i] = base + static_cast<double>(i);
            solver.send_doubles(ES_REGULAR_DATA, k);

            /* The user's side of one iteration. */
            ASSERT_EQ(n.GetMotion(), 0);
            exchanges++;
            for (uint8_t i = 1; i <= 3; i++) {
                n.F(i) = n.X(i) + n.R(i, i);
                n.M(i) = n.Omega(i);
                for (uint32_t node = 1; node <= n.GetNodes(); node++) {
                    n.F(node, i) = n.X(node, i);
                    n.M(node, i) = n.Euler123(node, i) + n.XP(node, i);
                }
            }
            ASSERT_EQ(n.PutForces(iter == 1), 0);

            /* What the solver received. */
            std::vector<uint8_t> sent = solver.recv(1 + 48 + 96);
            ASSERT_EQ(sent.size(), 145u);
            EXPECT_EQ(sent[0], iter == 1 ? ES_REGULAR_DATA_AND_GOTO_NEXT_STEP : ES_REGULAR_DATA);
            const double b = base;
            /* reference: x at 0, R at 3 (diagonal 3, 7, 11), omega at 15 */
            EXPECT_EQ(as_doubles(sent, 1, 6),
                      (std::vector<double>{2 * b + 3, 2 * b + 1 + 7, 2 * b + 2 + 11, b + 15, b + 16, b + 17}));
            /* nodes from 18: x at 0..5, euler at 6..11, xp at 12..17 */
            const double nb = b + ref_k;
            EXPECT_EQ(as_doubles(sent, 49, 12),
                      (std::vector<double>{nb, nb + 1, nb + 2, nb + 3, nb + 4, nb + 5, 2 * nb + 18, 2 * nb + 20,
                                           2 * nb + 22, 2 * nb + 24, 2 * nb + 26, 2 * nb + 28}));
        }
    }
    solver.send_cmd(ES_ABORT);
    EXPECT_NE(n.GetMotion(), 0);
    EXPECT_EQ(exchanges, 4);
    EXPECT_EQ(n.Close(), 0);
    EXPECT_EQ(n.GetStatus(), KVCBase::CLOSED);
    EXPECT_TRUE(solver.closed_by_peer());
}

TEST(WholeRun, ModalCouplingWithReferenceNode)
{
    KVCModal m(KVCBase::THETA, 2);
    Solver solver;
    ASSERT_TRUE(solver.ready(m));
    uint32_t request[2];
    std::memcpy(request, solver.request().data(), 8);
    EXPECT_EQ(request[0], unsigned(KVC_MODAL | KVC_REF_NODE | KVC_REF_NODE_ROT_MAT));
    EXPECT_EQ(request[1], 2u);

    for (unsigned step = 0; step < 2; step++) {
        for (unsigned iter = 0; iter < 2; iter++) {
            SCOPED_TRACE(step * 10 + iter);
            std::vector<double> k(18 + 4);
            for (size_t i = 0; i < k.size(); i++)
                k[i] = 10.0 * step + iter + 0.5 * static_cast<double>(i);
            solver.send_doubles(ES_REGULAR_DATA, k);
            ASSERT_EQ(m.GetMotion(), 0);
            for (uint8_t i = 1; i <= 3; i++) {
                m.F(i) = m.X(i);
                m.M(i) = m.R(1, i);
            }
            for (uint32_t q = 1; q <= m.GetModes(); q++)
                m.P(q) = -m.Q(q) - 2 * m.QP(q);
            ASSERT_EQ(m.PutForces(iter == 1), 0);

            /* Without data_and_next the last iteration sends the bare
            ** ES_GOTO_NEXT_STEP. */
            std::vector<uint8_t> cmd = solver.recv(1);
            ASSERT_EQ(cmd.size(), 1u);
            if (iter == 1) {
                EXPECT_EQ(cmd[0], ES_GOTO_NEXT_STEP);
                continue;
            }
            EXPECT_EQ(cmd[0], ES_REGULAR_DATA);
            std::vector<uint8_t> sent = solver.recv(48 + 16);
            ASSERT_EQ(sent.size(), 64u);
            EXPECT_EQ(as_doubles(sent, 0, 6), (std::vector<double>{k[0], k[1], k[2], k[3], k[6], k[9]}));
            EXPECT_EQ(as_doubles(sent, 48, 2), (std::vector<double>{-k[18] - 2 * k[20], -k[19] - 2 * k[21]}));
        }
    }
    solver.send_cmd(ES_ABORT);
    EXPECT_NE(m.GetMotion(), 0);
    EXPECT_EQ(m.Close(), 0);
    EXPECT_TRUE(solver.closed_by_peer());
}

} // namespace
