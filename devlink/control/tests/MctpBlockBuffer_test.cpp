/*
 * Feeds MctpBlockBuffer pieces of text as a channel would and checks which whole blocks, from
 * "CMD:" to the END line, come out and what stays buffered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/MctpBlockBuffer.h"

using devlink::MctpBlockBuffer;

namespace {

void Put(MctpBlockBuffer& b, const std::string& s)
{
    ASSERT_EQ(b.Append(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
}

TEST(MctpBlockBuffer, HandsOutCompleteBlocksAndKeepsTheRest)
{
    MctpBlockBuffer b;
    Put(b, "noise CMD:MD MCTP/1.0\n@1@2\nEND\nCMD:ALA");
    std::string block;
    ASSERT_TRUE(b.NextBlock(block));
    EXPECT_EQ(block, "CMD:MD MCTP/1.0\n@1@2\nEND\n");
    EXPECT_FALSE(b.NextBlock(block));
    // The noise before the first block is gone and only the 7 characters of "CMD:ALA" wait for
    // their rest.
    EXPECT_EQ(b.Used(), 7);
    Put(b, "RM MCTP/1.0\n@2@5\nEND\n");
    ASSERT_TRUE(b.NextBlock(block));
    EXPECT_EQ(block, "CMD:ALARM MCTP/1.0\n@2@5\nEND\n");
    EXPECT_EQ(b.Used(), 0);
}

TEST(MctpBlockBuffer, AFullBufferWithoutABlockIsDropped)
{
    MctpBlockBuffer b;
    const std::string head = "CMD:MD MCTP/1.0\n";
    Put(b, head);
    // Sized so that head and filler together reach kSize exactly, with no END line.
    const std::string filler(MctpBlockBuffer::kSize - head.size(), '@');
    Put(b, filler);
    std::string block;
    EXPECT_FALSE(b.NextBlock(block));
    EXPECT_EQ(b.Space(), MctpBlockBuffer::kSize);  // dropped: the channel goes on
    Put(b, "CMD:MD MCTP/1.0\nEND\n");
    EXPECT_TRUE(b.NextBlock(block));
    // A negative length adds nothing.
    EXPECT_EQ(b.Append("x", -3), 0);
}

}  // namespace
