/*
 * Checks the descriptor count against five descriptors the test opens and closes itself.
 */
#include "sys/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

TEST(DescriptorLimitTest, CountsWhatTheProcessHoldsBelowItsLimit)
{
    // A baseline, because the runner may hold more than the three standard descriptors; later
    // checks compare with it.
    const int before = tarvo::sys::OpenDescriptorCount();
    EXPECT_GE(before, 3) << "standard input, output and error";
    std::vector<int> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(::dup(0));
    EXPECT_EQ(tarvo::sys::OpenDescriptorCount(), before + 5);
    for (int fd : held)
        ::close(fd);
    EXPECT_EQ(tarvo::sys::OpenDescriptorCount(), before);
    EXPECT_GT(tarvo::sys::RaiseDescriptorLimit(), before);
}

}  // namespace
