// Capture on SDL's headless drivers: blocks of the requested size in the
// order the disk driver reads them from its input file, the oldest dropped
// when nobody reads.

#include <gtest/gtest.h>

#include "audio/AudioIn.h"
#include "audio/tests/HeadlessAudio.h"

using namespace tarvo::audio;
using namespace tarvo::audio::testing;

namespace {

constexpr size_t kBlock = AudioIn::kDefaultBlockBytes;

// Input of `blocks` blocks, block k made by MarkedPcm(160, k).
std::vector<uint8_t> BlockInput(int blocks)
{
    std::vector<uint8_t> all;
    for (int k = 0; k < blocks; ++k) {
        const auto b = MarkedPcm(kBlock / 2, k);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

int BlockIndex(const std::vector<uint8_t>& block, int blocks)
{
    for (int k = 0; k < blocks; ++k)
        if (block == MarkedPcm(kBlock / 2, k)) return k;
    return -1;
}

TEST(AudioIn, DiskCaptureDeliversTheInputFileInBlocks)
{
    HeadlessAudio env("disk");
    env.WriteInput(BlockInput(40));
    AudioIn in;
    ASSERT_TRUE(in.Open(8000)) << in.Error();
    std::vector<uint8_t> block(kBlock);
    for (int k = 0; k < 10; ++k) {
        ASSERT_TRUE(in.ReadBlock(block.data(), 2000)) << k;
        EXPECT_EQ(BlockIndex(block, 40), k);
    }
    in.Close();
    EXPECT_FALSE(in.ReadBlock(block.data(), 10));
}

TEST(AudioIn, UnreadCaptureDropsTheOldestBlocks)
{
    HeadlessAudio env("disk");
    env.WriteInput(BlockInput(200));
    AudioIn in;
    ASSERT_TRUE(in.Open(16000)) << in.Error();  // 10 ms per block
    ASSERT_TRUE(WaitFor([&] { return in.DroppedBlocks() >= 3; }, 5000));
    EXPECT_LE(in.FilledBlocks(), AudioIn::kDefaultBlocks);
    std::vector<uint8_t> block(kBlock);
    ASSERT_TRUE(in.ReadBlock(block.data(), 0));
    const int first = BlockIndex(block, 200);
    EXPECT_GE(first, 3);
    for (int k = 1; k < 8; ++k) {
        ASSERT_TRUE(in.ReadBlock(block.data(), 2000));
        EXPECT_EQ(BlockIndex(block, 200), first + k);
    }
}

TEST(AudioIn, DummyCaptureGivesSilence)
{
    HeadlessAudio env("dummy");
    AudioIn in;
    EXPECT_FALSE(in.Open(8000, 321));  // odd block
    ASSERT_TRUE(in.Open(8000)) << in.Error();
    std::vector<uint8_t> block(kBlock, 0x55);
    ASSERT_TRUE(in.ReadBlock(block.data(), 2000));
    EXPECT_EQ(block, std::vector<uint8_t>(kBlock, 0));
}

}  // namespace
