#include "PacketRing.h"

#include <gtest/gtest.h>

namespace castlib {
namespace {

PacketPtr Make(int value) { return std::make_shared<const std::vector<uint8_t>>(1, uint8_t(value)); }

int Value(const PacketPtr& p) { return p ? (*p)[0] : -1; }

// Writes packets 0..count-1, every `gop`-th one a key packet.
void Fill(PacketRing& ring, int from, int count, int gop)
{
    for (int i = from; i < from + count; ++i)
        ring.Write(Make(i % 256), gop > 0 && i % gop == 0);
}

TEST(PacketRingTest, NewReaderStartsAtTheNewestKeyPacketAndReadsInOrder)
{
    PacketRing ring(16, true);
    PacketRing::Reader reader;
    EXPECT_EQ(ring.Read(reader), nullptr);  // empty
    ring.Write(Make(1), false);
    EXPECT_EQ(ring.Read(reader), nullptr);  // no key yet
    Fill(ring, 2, 10, 4);                   // keys at 4 and 8
    EXPECT_EQ(Value(ring.Read(reader)), 8);
    EXPECT_EQ(Value(ring.Read(reader)), 9);
    EXPECT_EQ(Value(ring.Read(reader)), 10);
    EXPECT_EQ(Value(ring.Read(reader)), 11);
    EXPECT_EQ(ring.Read(reader), nullptr);
}

TEST(PacketRingTest, ReaderWaitsForAKeyWrittenAfterItStarted)
{
    // Readers that start before any key, or whose key was overwritten, begin
    // with the next key packet and never with an older packet.
    PacketRing ring(8, true);
    PacketRing::Reader reader;
    ring.Write(Make(0), false);
    EXPECT_EQ(ring.Read(reader), nullptr);
    ring.Write(Make(1), false);
    ring.Write(Make(2), true);
    EXPECT_EQ(Value(ring.Read(reader)), 2);
}

TEST(PacketRingTest, LaggingReaderJumpsOnlyForwardToAKeyInsideTheRing)
{
    PacketRing ring(16, true);
    PacketRing::Reader reader;
    Fill(ring, 0, 2, 1);  // 0 and 1 are keys
    EXPECT_EQ(Value(ring.Read(reader)), 1);
    Fill(ring, 2, 10, 6);  // key at 6; reader at 2 is 10 behind (> half)
    EXPECT_EQ(Value(ring.Read(reader)), 6);
    EXPECT_EQ(Value(ring.Read(reader)), 7);
}

TEST(PacketRingTest, LongGopNeverMakesAReaderGoBackOrResend)
{
    // A GOP longer than the ring: the lagging reader finds no key ahead of
    // it, keeps its order while its packets are held, and once they are
    // overwritten waits for the next key instead of looping.
    PacketRing ring(16, true);
    PacketRing::Reader reader;
    ring.Write(Make(0), true);
    EXPECT_EQ(Value(ring.Read(reader)), 0);
    Fill(ring, 1, 10, 0);
    EXPECT_EQ(Value(ring.Read(reader)), 1);  // lag 9 > 8, no key ahead: go on in order
    Fill(ring, 11, 30, 0);                   // overwrites what the reader had left
    EXPECT_EQ(ring.Read(reader), nullptr);
    EXPECT_EQ(ring.Read(reader), nullptr);
    Fill(ring, 41, 3, 0);
    EXPECT_EQ(ring.Read(reader), nullptr);
    ring.Write(Make(44), true);
    EXPECT_EQ(Value(ring.Read(reader)), 44);
}

TEST(PacketRingTest, HeldPacketSurvivesItsSlotBeingOverwritten)
{
    PacketRing ring(4, false);
    PacketRing::Reader reader;
    ring.Write(Make(7), false);
    PacketPtr held = ring.Read(reader);
    Fill(ring, 0, 12, 0);
    EXPECT_EQ(Value(held), 7);
}

TEST(PacketRingTest, MessageRingStartsAtTheNewestAndSkipsAheadWhenBehind)
{
    PacketRing ring(8, false);
    PacketRing::Reader reader;
    Fill(ring, 0, 3, 0);
    EXPECT_EQ(Value(ring.Read(reader)), 2);
    Fill(ring, 3, 6, 0);  // reader 6 behind (> half of 8)
    EXPECT_EQ(Value(ring.Read(reader)), 8);
}

}  // namespace
}  // namespace castlib
