/*
** test_late_reader.cpp: a live solver that reads the loads queued for it
** long after they were sent keeps its connection.
**
** When the loads exceed the socket buffers, the sender's last bytes wait in
** its own queue while the solver's window is shut, and the solver's host
** answers every window probe until the solver reads.  Such a solver is slow,
** not gone, and keep-alive must not end its connection, however long it
** takes: the test stays silent for more than two minutes (an earlier
** version's bound on unacknowledged data was one minute), then reads every
** byte and ends the run in order.  It takes that long by nature; it has the
** label long and starts first, beside the rest of the suite.
*/
#include "kvc.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/* Silence longer than the defaults' minute of probes, with a margin. */
const auto silence = std::chrono::seconds(130);
/* A million nodes without orientation: 24 MB of forces, many times what
** the loopback buffers hold. */
const unsigned nodes = 1000000;

} // namespace

TEST(LateReader, SolverReadingQueuedLoadsAfterTwoMinutesKeepsTheConnection)
{
    korvo_test::Listener listener;
    kvc_nodal_t rec;
    std::memset(&rec, 0, sizeof rec);
    ASSERT_EQ(kvc_nodal_init(&rec, 0, nodes, 0, KVC_ROT_NONE, 0), 0);
    testing::internal::CaptureStdout();
    const int rc = kvc_inet_init(&rec.kvc, "127.0.0.1", listener.port());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    const int solver = listener.accept();
    ASSERT_GE(solver, 0);
    ASSERT_EQ(kvc_keepalive(&rec.kvc, 0, 0, 0), 0);
    for (unsigned i = 0; i < 3 * nodes; ++i)
        rec.n_d_f[i] = i * 0.5;

    /* The loads go out while the solver computes and reads nothing. */
    int sent = 1;
    std::thread sender([&] { sent = kvc_nodal_put_forces(&rec, 0); });
    std::this_thread::sleep_for(silence);

    uint8_t cmd = 0;
    std::vector<double> got(3 * static_cast<size_t>(nodes));
    const bool read = korvo_test::read_exact(solver, &cmd, 1) &&
                      korvo_test::read_exact(solver, got.data(), got.size() * sizeof got[0]);
    if (!read)
        close(solver); /* a failed send must not keep the sender waiting */
    sender.join();
    ASSERT_TRUE(read) << "the connection ended while the solver computed";
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(cmd, ES_REGULAR_DATA);
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        wrong += got[i] != i * 0.5;
    EXPECT_EQ(wrong, 0u) << "loads changed on the way";

    /* The connection still carries the solver's end of the run. */
    const uint8_t abort_cmd = ES_ABORT;
    ASSERT_TRUE(korvo_test::write_all(solver, &abort_cmd, 1));
    EXPECT_EQ(kvc_get_cmd(&rec.kvc), 0);
    EXPECT_EQ(rec.kvc.cmd, ES_ABORT);
    close(solver);
    kvc_nodal_destroy(&rec);
}
