/*
** test_rigid.cpp: the reference node's block layout.
**
** The byte layout is the wire format, so every size and index is checked
** against literal numbers rather than recomputed: all combinations of
** orientation, labels and accelerations, the two fully worked index
** layouts, and the orientation fallback with its two refusals.
*/
#include "exchange_support.h"

#include <gtest/gtest.h>

namespace {

// Every byte is 0x5a, so a field that kvc_rigid_init leaves unwritten shows up: an index would
// read 0x5a5a5a5a, a large positive number that fails a check for -1, and a size would match no
// expected value.
kvc_rigid_t fresh()
{
    kvc_rigid_t r;
    std::memset(&r, 0x5a, sizeof r); /* init must not rely on a zero record */
    return r;
}

TEST(RigidBuffer, ThreeViewsOfOneBufferWithTheLargestLayoutFillingIt)
{
    kvc_rigid_t r;
    EXPECT_EQ(sizeof r.r_ptr.char_r_ptr, 256u);
    EXPECT_EQ(sizeof r.r_ptr.uint32_t_r_ptr / sizeof r.r_ptr.uint32_t_r_ptr[0], 64u);
    EXPECT_EQ(sizeof r.r_ptr.double_r_ptr / sizeof r.r_ptr.double_r_ptr[0], 242u);
    EXPECT_EQ(static_cast<void *>(r.r_ptr.char_r_ptr), static_cast<void *>(r.r_ptr.double_r_ptr));
    EXPECT_EQ(static_cast<void *>(r.r_ptr.char_r_ptr), static_cast<void *>(r.r_ptr.uint32_t_r_ptr));

    unsigned rot = KVC_REF_NODE_ROT_MAT;
    ASSERT_EQ(kvc_rigid_init(&r, 1, 1, &rot, 1), 0);
    // 200 kinematics bytes plus 56 dynamics bytes reach the last byte of the buffer, so one more
    // element in the largest layout would not fit.
    EXPECT_EQ(r.k_size + r.d_size, 256u);
}

struct SizeRow {
    unsigned rot;    /* orientation word passed in */
    int labels;      /* labels on */
    int accels;      /* accelerations on */
    uint32_t k_size; /* expected kinematics bytes */
    uint32_t d_size; /* expected dynamics bytes */
};

TEST(RigidLayout, BlockSizesForEveryOrientationLabelsAndAccelerations)
{
    // The sizes add up in 8-byte doubles. x, theta, xp and omega take 3 each, so 12 * 8 = 96; the
    // matrix takes 9 in place of 3 and adds 48; accelerations add xpp and omegap, another 48; f
    // and m make the 48 dynamics bytes. Labels add 8 bytes to each block, which keeps the doubles
    // behind them on 8-byte boundaries.
    const SizeRow rows[] = {
        {KVC_REF_NODE_ROT_THETA, 0, 0, 96, 48},      {KVC_REF_NODE_ROT_THETA, 1, 0, 104, 56},
        {KVC_REF_NODE_ROT_THETA, 0, 1, 144, 48},     {KVC_REF_NODE_ROT_THETA, 1, 1, 152, 56},
        {KVC_REF_NODE_ROT_EULER_123, 0, 0, 96, 48},  {KVC_REF_NODE_ROT_EULER_123, 1, 0, 104, 56},
        {KVC_REF_NODE_ROT_EULER_123, 0, 1, 144, 48}, {KVC_REF_NODE_ROT_EULER_123, 1, 1, 152, 56},
        {KVC_REF_NODE_ROT_MAT, 0, 0, 144, 48},       {KVC_REF_NODE_ROT_MAT, 1, 0, 152, 56},
        {KVC_REF_NODE_ROT_MAT, 0, 1, 192, 48},       {KVC_REF_NODE_ROT_MAT, 1, 1, 200, 56},
    };
    for (const SizeRow &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "rot 0x" << row.rot << " labels " << row.labels << " accels "
                                        << row.accels);
        kvc_rigid_t r = fresh();
        unsigned rot = row.rot;
        ASSERT_EQ(kvc_rigid_init(&r, 1, row.labels, &rot, row.accels), 0);
        EXPECT_EQ(rot, row.rot);
        EXPECT_EQ(r.k_size, row.k_size);
        EXPECT_EQ(r.d_size, row.d_size);
        /* Whatever the combination, the elements tile the blocks without gaps:
        ** the moment ends the dynamics block exactly. */
        EXPECT_EQ(8u * static_cast<unsigned>(r.r_d_m + 3), r.k_size + r.d_size);
        // Exactly one of the three orientation indices may be set. Presence is tested as >= 0
        // because 0 is a real index: r_k_label is 0 when labels are on, and r_k_x is 0 when they
        // are off.
        EXPECT_EQ(r.r_k_theta >= 0, row.rot == KVC_REF_NODE_ROT_THETA);
        EXPECT_EQ(r.r_k_r >= 0, row.rot == KVC_REF_NODE_ROT_MAT);
        EXPECT_EQ(r.r_k_euler_123 >= 0, row.rot == KVC_REF_NODE_ROT_EULER_123);
        EXPECT_EQ(r.r_k_label >= 0, row.labels != 0);
        EXPECT_EQ(r.r_d_label >= 0, row.labels != 0);
        EXPECT_EQ(r.r_k_xpp >= 0, row.accels != 0);
        EXPECT_EQ(r.r_k_omegap >= 0, row.accels != 0);
    }
}

struct Indices {
    // The two label indices count 4-byte words from the start of the buffer, the others count
    // 8-byte doubles, so numbers from the two groups cannot be compared directly.
    int32_t k_label, x, theta, r, euler, xp, omega, xpp, omegap, d_label, f, m; /* expected, -1 absent */
};

void expect_indices(const kvc_rigid_t &r, const Indices &e)
{
    EXPECT_EQ(r.r_k_label, e.k_label);
    EXPECT_EQ(r.r_k_x, e.x);
    EXPECT_EQ(r.r_k_theta, e.theta);
    EXPECT_EQ(r.r_k_r, e.r);
    EXPECT_EQ(r.r_k_euler_123, e.euler);
    EXPECT_EQ(r.r_k_xp, e.xp);
    EXPECT_EQ(r.r_k_omega, e.omega);
    EXPECT_EQ(r.r_k_xpp, e.xpp);
    EXPECT_EQ(r.r_k_omegap, e.omegap);
    EXPECT_EQ(r.r_d_label, e.d_label);
    EXPECT_EQ(r.r_d_f, e.f);
    EXPECT_EQ(r.r_d_m, e.m);
}

TEST(RigidLayout, IndicesOfTheLargestAndTheSmallestLayout)
{
    {
        SCOPED_TRACE("labels, accelerations, orientation matrix");
        kvc_rigid_t r = fresh();
        unsigned rot = KVC_REF_NODE_ROT_MAT;
        ASSERT_EQ(kvc_rigid_init(&r, 1, 1, &rot, 1), 0);
        EXPECT_EQ(r.k_size, 200u);
        EXPECT_EQ(r.d_size, 56u);
        // The dynamics block starts at byte 200, so its label is word 200 / 4 = 50. The label's 8
        // bytes move f to byte 208, double 26, and m follows at 29. The matrix fills doubles 4 to
        // 12, which puts xp at 13.
        expect_indices(r, {0, 1, -1, 4, -1, 13, 16, 19, 22, 50, 26, 29});
    }
    {
        SCOPED_TRACE("rotation vector only");
        kvc_rigid_t r = fresh();
        unsigned rot = KVC_REF_NODE_ROT_THETA;
        ASSERT_EQ(kvc_rigid_init(&r, 1, 0, &rot, 0), 0);
        EXPECT_EQ(r.k_size, 96u);
        EXPECT_EQ(r.d_size, 48u);
        // Without labels x starts at double 0 and f directly at the block boundary, 96 / 8 = 12. m
        // ends before double 18, which is byte 144 = 96 + 48.
        expect_indices(r, {-1, 0, 3, -1, -1, 6, 9, -1, -1, -1, 12, 15});
    }
}

// Having no reference node is a success, not a refusal. It overrides the labels and accelerations
// that are switched on here, and the orientation word keeps both of its codes.
TEST(RigidLayout, WithoutReferenceNodeNothingIsLaidOut)
{
    kvc_rigid_t r = fresh();
    unsigned rot = KVC_ROT_MAT | KVC_REF_NODE_ROT_THETA;
    ASSERT_EQ(kvc_rigid_init(&r, 0, 1, &rot, 1), 0);
    EXPECT_EQ(rot, static_cast<unsigned>(KVC_ROT_MAT | KVC_REF_NODE_ROT_THETA));
    EXPECT_EQ(r.k_size, 0u);
    EXPECT_EQ(r.d_size, 0u);
    expect_indices(r, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
}

struct OrientationRow {
    const char *what; /* the case */
    unsigned rot_in;  /* orientation word passed in */
    int rc;           /* expected result */
    unsigned rot_out; /* expected word afterwards */
    uint32_t k_size;  /* expected kinematics bytes (no labels, no accels) */
    const char *err;  /* expected standard error */
};

// A reference-node code in the word is used as it is, and any node code beside it stays. Without
// one, the node code is moved to the reference-node position and the word is rewritten, also when
// the call then fails: two node codes come back as 0x3000. An empty result is refused with its own
// message.
TEST(RigidLayout, ReferenceNodeOrientationFallsBackOnceToTheNodes)
{
    const OrientationRow rows[] = {
        {"nodes' rotation vector taken", KVC_ROT_THETA, 0, KVC_REF_NODE_ROT_THETA, 96, ""},
        {"nodes' matrix taken", KVC_ROT_MAT, 0, KVC_REF_NODE_ROT_MAT, 144, ""},
        {"nodes' Euler angles taken", KVC_ROT_EULER_123, 0, KVC_REF_NODE_ROT_EULER_123, 96, ""},
        {"own matrix, nodes without", KVC_REF_NODE_ROT_MAT, 0, KVC_REF_NODE_ROT_MAT, 144, ""},
        {"own code wins over the nodes'", KVC_REF_NODE_ROT_EULER_123 | KVC_ROT_MAT, 0,
         KVC_REF_NODE_ROT_EULER_123 | KVC_ROT_MAT, 96, ""},
        {"no orientation anywhere", KVC_ROT_NONE, -1, 0, 0, "rotation must be defined for reference node\n"},
        {"two reference-node codes", KVC_REF_NODE_ROT_THETA | KVC_REF_NODE_ROT_MAT, -1,
         KVC_REF_NODE_ROT_THETA | KVC_REF_NODE_ROT_MAT, 0, "unknown rotation mode 0x3000\n"},
        {"two node codes shifted", KVC_ROT_THETA | KVC_ROT_MAT, -1, 0x3000, 0, "unknown rotation mode 0x3000\n"},
    };
    for (const OrientationRow &row : rows) {
        SCOPED_TRACE(row.what);
        kvc_rigid_t r = fresh();
        unsigned rot = row.rot_in;
        xtest::Captured c = xtest::capture([&] { return kvc_rigid_init(&r, 1, 0, &rot, 0); });
        EXPECT_EQ(c.rc, row.rc);
        EXPECT_EQ(rot, row.rot_out);
        EXPECT_EQ(c.err, row.err);
        EXPECT_EQ(c.out, "");
        // The sizes are checked only after success; the 0 in the refused rows is a filler and
        // promises nothing about the record.
        if (row.rc == 0) {
            EXPECT_EQ(r.k_size, row.k_size);
        }
    }
}

} // namespace
