/*
** test_flagpeer_args.cpp: flagpeer_nodes' option reader run in process,
** with kv_exit turned into an exception as the fuzz targets turn it.
**
** A refusal must leave everything the reader allocated with the options
** record, which the caller releases; a reader that keeps an array in a
** local when it refuses loses it as soon as the refusal unwinds instead of
** ending the process (found by fuzzing: "-X 4 -w 2z5"), and one that frees
** an array before its replacement is had leaves the options holding a
** freed array when the allocation fails (found by fuzzing: "-X 3:7,8,9
** -X 700000000:1,2").  The programs themselves are tested end to end in
** test_flagpeer_cli.cpp.
**
** Under AddressSanitizer this binary runs as the fuzz targets do, on a
** machine that refuses single allocations beyond 1000 MiB, so that the
** failing allocation is the one taken; elsewhere that allocation (2.8 GB,
** never touched) is had and the refusal comes from the labels.
*/
#include "flagpeer_args.h"
#include "flagpeer_edge.h"
#include "kvexit.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Refused {
    int status; /* what kv_exit was given */
};

[[noreturn]] void refuse_by_throwing(int status)
{
    throw Refused{status};
}

/* Reads args (after the program name) into o; the status of a refusal, or
** -1 when the command line was taken. */
int parse(const std::vector<std::string> &args, flagpeer_opts *o)
{
    std::vector<std::string> copy = args;
    std::vector<char *> argv = {const_cast<char *>(FLAGPEER_NAME)};
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const kv_exit_hook_t old = kv_set_exit_hook(refuse_by_throwing);
    optind = 0;
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        flagpeer_parse(static_cast<int>(argv.size()) - 1, argv.data(), o);
    } catch (const Refused &r) {
        status = r.status;
    }
    testing::internal::GetCapturedStderr();
    kv_set_exit_hook(old);
    return status;
}

} // namespace

extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1000";
}

TEST(FlagpeerOptionReader, RelabellingThatIsRefusedLeavesTheOptionsAValidArray)
{
    flagpeer_opts o;
    EXPECT_EQ(parse({"-X", "3:7,8,9", "-X", "700000000:1,2"}, &o), 1);
    ASSERT_NE(o.ul, nullptr);
    /* The earlier labels when the new ones could not be had, else the new
    ** ones as far as they were read: either way an array of the options'
    ** own, released once. */
    EXPECT_TRUE(o.ul[0] == 7 || o.ul[0] == 1) << o.ul[0];
    delete[] o.ul;
    delete[] o.fg;
}

TEST(FlagpeerOptionReader, RefusedLoadsLeaveTheirArrayWithTheOptions)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-X", "4", "-w", "2z5"},           /* first value followed by cruft */
        {"-X", "3:7,8,9", "-w", "1,2,"},    /* no second value */
        {"-X", "3", "-w", "1,2,3,4"},       /* a node's values cut short */
        {"-X", "2", "-w", "1,2,3,4,5,6,7"}, /* one value too many */
        {"-X", "2", "-w", "x"},             /* no first value */
    };
    for (const auto &args : cases) {
        flagpeer_opts o;
        EXPECT_EQ(parse(args, &o), 1) << args.back();
        EXPECT_NE(o.fg, nullptr) << args.back() << ": the loads array was lost";
        delete[] o.fg;
        delete[] o.ul;
    }
}

TEST(FlagpeerOptionReader, AcceptedLoadsAreInTheOptions)
{
    flagpeer_opts o;
    EXPECT_EQ(parse({"-x", "flag=n.flag", "-x", "data=n.dat", "-X", "2:7,8", "-w", "1,2,3,4,5,6"}, &o), -1);
    ASSERT_NE(o.fg, nullptr);
    ASSERT_NE(o.ul, nullptr);
    EXPECT_EQ(o.nodes, 2);
    /* held component by component: fx of both nodes, then fy, then fz */
    const double want[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(o.fg[i], want[i]) << i;
    EXPECT_EQ(o.ul[0], 7);
    EXPECT_EQ(o.ul[1], 8);
    delete[] o.fg;
    delete[] o.ul;
}
