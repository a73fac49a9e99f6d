#include "castlib/PacketRing.h"

#include <gtest/gtest.h>

namespace castlib {
namespace {

PacketPtr Make(int value) { return Packet::Copy(std::string(1, char(value))); }

int Value(const PacketPtr& p) { return p ? p->data()[0] : -1; }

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

TEST(PacketRingTest, ReadersOfAFollowerGetWhatReadersOfItsSourceGet)
{
    // Writes and reads interleaved, with gaps longer than the ring between
    // two follows: a reader of the follower and one of the source, reading
    // as much after each follow, take the same packets in the same order.
    struct Step {
        int written;  // packets written before the follow
        int gop;      // every gop-th of them a key (0: none)
        int read;     // packets each reader then reads at most
    };
    const Step steps[] = {{1, 0, 2}, {5, 4, 3}, {2, 0, 9}, {40, 0, 1}, {3, 0, 2}, {30, 7, 4}, {6, 3, 20}, {0, 0, 5}};
    PacketRing source(16, true), follower(16, true);
    PacketRing::Reader fromSource, fromFollower;
    int next = 0;
    for (const Step& step : steps) {
        Fill(source, next, step.written, step.gop);
        next += step.written;
        follower.Follow(source);
        EXPECT_EQ(follower.NewestSequence(), source.NewestSequence());
        for (int i = 0; i < step.read; ++i) {
            const PacketPtr a = source.Read(fromSource), b = follower.Read(fromFollower);
            ASSERT_EQ(a ? a->data() : nullptr, b ? b->data() : nullptr) << "after packet " << next << ", read " << i;
        }
    }
}

TEST(PacketRingTest, FollowerHoldsTheBytesWithCountsOfItsOwn)
{
    // Readers of the follower leave the source packet's count alone, and
    // what they hold outlives both rings' slots.
    PacketRing source(4, false), follower(4, false);
    source.Write(Make(7), false);
    follower.Follow(source);
    PacketRing::Reader reader, another, probe;
    const PacketPtr held = follower.Read(reader), also = follower.Read(another);
    EXPECT_EQ(source.Read(probe).use_count(), 3);  // the source's slot, the follower's and this probe
    Fill(source, 0, 12, 0);
    follower.Follow(source);
    EXPECT_EQ(Value(held), 7);
    EXPECT_EQ(held->data(), also->data());
}

TEST(PacketRingTest, FollowerThatCopiesHasTheSameBytesInPagesOfItsOwn)
{
    PacketRing source(8, true), follower(8, true);
    PacketWriter writer;
    Fill(source, 0, 5, 3);
    follower.Follow(source, &writer);
    Fill(source, 5, 20, 3);  // past the ring: the follower takes the newest it holds
    follower.Follow(source, &writer);
    EXPECT_EQ(follower.NewestSequence(), source.NewestSequence());
    PacketRing::Reader fromSource, fromFollower;
    for (int i = 0; i < 10; ++i) {
        const PacketPtr a = source.Read(fromSource), b = follower.Read(fromFollower);
        ASSERT_EQ(a == nullptr, b == nullptr) << "read " << i;
        if (!a)
            break;
        EXPECT_NE(a->data(), b->data());
        EXPECT_EQ(Value(a), Value(b));
        EXPECT_TRUE(b->FixedPages());
    }
}


// Runs of packets as a sender gathers them: packets written one after
// another make one range, and a send cut anywhere resumes where it stopped,
// inside the packet it cut, without losing or repeating a byte.
TEST(PacketRingTest, GatheredRunsGoAsOneRangeAndResumeWhereASendStopped)
{
    PacketRing ring(64, true);
    PacketWriter writer;
    std::string stream;  // every byte written, in order
    for (int i = 0; i < 20; ++i) {
        const std::string packet(10 + i, char('a' + i));
        stream += packet;
        ring.Write(writer.Make(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()), i == 0);
    }
    const struct {
        const char* what;
        size_t sends[4];  // bytes each send takes, 0 ends
    } cases[] = {
        {"all at once", {100000}},
        {"cut inside a packet, then the rest", {15, 100000}},
        {"cut at a packet's end", {10, 100000}},
        {"nothing, then cut twice", {0, 33, 7, 100000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacketRing::Reader reader;
        PacketPtr cut;
        size_t offset = 0;
        std::string got;
        for (size_t take : c.sends) {
            if (cut) {  // the rest of the packet a send cut goes first
                const size_t n = std::min(take, cut->size() - offset);
                got.append(reinterpret_cast<const char*>(cut->data()) + offset, n);
                take -= n;
                offset += n;
                if (offset < cut->size())
                    continue;
                cut.reset();
            }
            PacketRing::Run run;
            ring.Gather(reader, run);
            if (run.count == 0)
                break;
            EXPECT_EQ(run.rangeCount, 1u);
            size_t left = std::min(take, run.bytes);
            for (size_t r = 0; r < run.rangeCount && left > 0; ++r) {
                const size_t n = std::min(left, run.ranges[r].iov_len);
                got.append(static_cast<const char*>(run.ranges[r].iov_base), n);
                left -= n;
            }
            cut = ring.SentUpTo(reader, run, std::min(take, run.bytes), offset);
        }
        EXPECT_EQ(got, stream);
    }
}

}  // namespace
}  // namespace castlib
