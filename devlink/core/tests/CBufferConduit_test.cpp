#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/CBufferConduit.h"
#include "paths/Paths.h"

namespace fs = std::filesystem;
using devlink::CBufferConduit;
using devlink::ConduitFrameInfo;

namespace {

// The bytes of frame `seq`: its length and number up front, then a pattern
// that depends on both, so a frame that is torn, shifted or mixed with
// another fails the check.
std::vector<uint8_t> MakeFrame(uint32_t seq, uint32_t len)
{
    std::vector<uint8_t> f(len);
    for (uint32_t i = 0; i < len; ++i)
        f[i] = uint8_t((seq * 131u + i * 7u + (i >> 8)) ^ (len >> 3));
    if (len >= 8) {
        std::memcpy(f.data(), &seq, 4);
        std::memcpy(f.data() + 4, &len, 4);
    }
    return f;
}

bool FrameIsWhole(const uint8_t* data, uint32_t len, uint32_t seq)
{
    const std::vector<uint8_t> want = MakeFrame(seq, len);
    return std::memcmp(data, want.data(), len) == 0;
}

class ConduitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::temp_directory_path() / ("devlink_conduit_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home_); }

    static bool PutFrame(CBufferConduit& c, const std::vector<uint8_t>& f, uint32_t a,
                         uint32_t b = 0)
    {
        return c.PutData(f.data(), uint32_t(f.size()), 1, a, b);
    }

    fs::path home_;
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(1 << 20);
    ConduitFrameInfo info_;
    int count_ = -1;
};

// One producer and one consumer move thousands of frames of random sizes,
// each put in random pieces, through a ring small enough to wrap often. The
// producer waits for room, so every frame must arrive, whole and in order.
TEST_F(ConduitTest, ProducerAndConsumerMoveFramesWholeAndInOrder)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(256 * 1024, false, 8192, true));
    constexpr uint32_t kFrames = 4000;

    std::thread producer([&] {
        std::mt19937 rng(102);
        for (uint32_t seq = 0; seq < kFrames; ++seq) {
            const uint32_t len = 1 + rng() % (rng() % 8 == 0 ? 120000 : 6000);
            const std::vector<uint8_t> f = MakeFrame(seq, len);
            while (c.GetDataSize() + len > 256 * 1024)
                std::this_thread::yield();
            uint32_t at = 0;
            while (at < len) {
                const uint32_t piece = std::min(len - at, 1 + uint32_t(rng() % (len / 2 + 1)));
                const bool end = at + piece == len;
                ASSERT_TRUE(c.PutData(f.data() + at, piece, end ? 1 : 0, seq, seq ^ 0x5a5a));
                at += piece;
            }
        }
    });

    uint32_t next = 0;
    while (next < kFrames) {
        const int n = c.WaitFrame(buf_.data(), uint32_t(buf_.size()), &count_, &info_, 5000);
        ASSERT_GT(n, 0) << "consumer starved at frame " << next;
        ASSERT_EQ(info_.wordA, next);
        ASSERT_EQ(info_.wordB, next ^ 0x5a5a);
        ASSERT_EQ(uint32_t(n), info_.length);
        ASSERT_TRUE(FrameIsWhole(buf_.data(), uint32_t(n), next)) << "frame " << next;
        ++next;
    }
    producer.join();
    EXPECT_EQ(c.GetDataSize(), 0u);
    EXPECT_EQ(c.GetFrameCount(), 0);
}

// A producer that does not wait loses frames when the ring is full, but the
// consumer only ever sees whole frames in rising order: a refused piece drops
// its whole frame.
TEST_F(ConduitTest, OverrunLosesWholeFramesOnly)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(64 * 1024, false, 8192, true));
    constexpr uint32_t kFrames = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::mt19937 rng(7);
        for (uint32_t seq = 0; seq < kFrames; ++seq) {
            const uint32_t len = 8 + rng() % 9000;
            const std::vector<uint8_t> f = MakeFrame(seq, len);
            const uint32_t half = len / 2;
            c.PutData(f.data(), half, 0, 0, 0);
            c.PutData(f.data() + half, len - half, 1, seq, 0);
        }
        done = true;
    });
    int64_t last = -1;
    uint32_t got = 0;
    for (;;) {
        const int n = c.WaitFrame(buf_.data(), uint32_t(buf_.size()), &count_, &info_, 20);
        if (n == 0) {
            if (done && c.GetFrameCount() == 0)
                break;
            continue;
        }
        ASSERT_GT(int64_t(info_.wordA), last);
        ASSERT_TRUE(FrameIsWhole(buf_.data(), uint32_t(n), info_.wordA)) << info_.wordA;
        last = info_.wordA;
        ++got;
    }
    producer.join();
    EXPECT_GT(got, 0u);
}

TEST_F(ConduitTest, RefusedPieceDropsThePendingFrame)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(100, false, 8192, true));
    const auto a = MakeFrame(1, 30);
    const auto b = MakeFrame(2, 120);
    const auto d = MakeFrame(3, 20);
    ASSERT_TRUE(PutFrame(c, a, 1));
    ASSERT_TRUE(c.PutData(b.data(), 40, 0, 0, 0));        // 70 stored
    EXPECT_FALSE(c.PutData(b.data() + 40, 40, 0, 0, 0));  // would be 110: refused
    EXPECT_EQ(c.GetDataSize(), 30u) << "the frame's first piece must go too";
    EXPECT_FALSE(c.PutData(b.data() + 80, 10, 0, 0, 0));  // rest of the broken frame
    EXPECT_FALSE(c.PutData(b.data() + 90, 30, 1, 2, 0));  // its end: refused, queues nothing
    EXPECT_EQ(c.GetFrameCount(), 1);
    ASSERT_TRUE(PutFrame(c, d, 3));  // the next frame goes through
    EXPECT_EQ(c.GetFrameCount(), 2);

    EXPECT_EQ(c.GetFrame(buf_.data(), 1000, &count_, &info_, 0), 30);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 30, 1));
    EXPECT_EQ(c.GetFrame(buf_.data(), 1000, &count_, &info_, 0), 20);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 20, 3));
    EXPECT_EQ(info_.wordA, 3u);
    EXPECT_EQ(count_, 0);
}

TEST_F(ConduitTest, RefusedFrameEndPieceDropsTheFrameAndNextFrameIsClean)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(100, false, 8192, true));
    const auto b = MakeFrame(2, 150);
    ASSERT_TRUE(c.PutData(b.data(), 60, 0, 0, 0));
    EXPECT_FALSE(c.PutData(b.data() + 60, 90, 1, 2, 0));  // the end piece does not fit
    EXPECT_EQ(c.GetDataSize(), 0u);
    const auto d = MakeFrame(3, 50);
    ASSERT_TRUE(PutFrame(c, d, 3));  // not refused: the broken frame had ended
    EXPECT_EQ(c.GetFrame(buf_.data(), 1000, &count_, &info_, 0), 50);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 50, 3));
}

TEST_F(ConduitTest, WriteEndingAtRingEndWrapsToZero)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(100, false, 8192, true));
    ASSERT_TRUE(PutFrame(c, MakeFrame(1, 60), 1));
    ASSERT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 60);
    ASSERT_TRUE(PutFrame(c, MakeFrame(2, 40), 2));  // ends exactly at the ring's end
    ASSERT_TRUE(PutFrame(c, MakeFrame(3, 50), 3));
    ASSERT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 40);
    EXPECT_EQ(info_.ringOffset, 60u);
    ASSERT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 50);
    EXPECT_EQ(info_.ringOffset, 0u);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 50, 3));
}

TEST_F(ConduitTest, FrameAcrossTheRingEndComesOutWhole)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(100, false, 8192, true));
    ASSERT_TRUE(PutFrame(c, MakeFrame(1, 70), 1));
    ASSERT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 70);
    const auto f = MakeFrame(2, 90);  // 30 bytes at the end, 60 from the start
    ASSERT_TRUE(c.PutData(f.data(), 45, 0, 0, 0));
    ASSERT_TRUE(c.PutData(f.data() + 45, 45, 1, 2, 0));
    ASSERT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 90);
    EXPECT_EQ(info_.ringOffset, 70u);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 90, 2));
}

// A frame larger than the reader's buffer would block the stream for good:
// it is dropped, counted and logged, and the next frame comes out.
TEST_F(ConduitTest, FrameLargerThanTheBufferIsDroppedAndReported)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(1000, false, 8192, true));
    ASSERT_TRUE(PutFrame(c, MakeFrame(1, 300), 1));
    ASSERT_TRUE(PutFrame(c, MakeFrame(2, 20), 2));
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 0);
    EXPECT_EQ(info_.length, 300u);
    EXPECT_EQ(c.DroppedFrameCount(), 1u);
    EXPECT_EQ(c.GetDataSize(), 20u);
    EXPECT_EQ(c.WaitFrame(buf_.data(), 100, &count_, &info_, 0), 20);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 20, 2));
    EXPECT_TRUE(fs::exists(tarvo::paths::LogDir() / "vq_log.txt"));
}

TEST_F(ConduitTest, StopWakesAWaitingConsumerAndResetRevives)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(1000, false, 8192, true));
    std::atomic<int> result{-1};
    const auto start = std::chrono::steady_clock::now();
    std::thread consumer([&] {
        std::vector<uint8_t> b(1000);
        int n = 0;
        ConduitFrameInfo i;
        result = c.WaitFrame(b.data(), 1000, &n, &i, 600000);  // beyond the ceiling below
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Stop();
    consumer.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));  // only a hang reaches it

    EXPECT_FALSE(PutFrame(c, MakeFrame(1, 10), 1));
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 0);
    EXPECT_EQ(c.WaitFrame(buf_.data(), 100, &count_, &info_, 0), 0);

    c.Reset();
    ASSERT_TRUE(PutFrame(c, MakeFrame(2, 10), 2));
    EXPECT_EQ(c.WaitFrame(buf_.data(), 100, &count_, &info_, 1000), 10);
    // Empty again: a wait now times out instead of returning at once.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(c.WaitFrame(buf_.data(), 100, &count_, &info_, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
}

// A frame completed by EndFrame wakes a consumer that already waits.
TEST_F(ConduitTest, EndFrameQueuesThePendingFrameAndWakesTheConsumer)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(1000, false, 8192, true));
    const auto f = MakeFrame(5, 64);
    ASSERT_TRUE(c.PutData(f.data(), 64, 0, 0, 0));
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 0);  // not complete yet
    std::atomic<int> result{-1};
    ConduitFrameInfo got;
    std::thread consumer([&] {
        std::vector<uint8_t> b(100);
        int n = 0;
        result = c.WaitFrame(b.data(), 100, &n, &got, 30000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.EndFrame(77, 88);
    consumer.join();
    EXPECT_EQ(result, 64);
    EXPECT_EQ(got.wordA, 77u);
    EXPECT_EQ(got.wordB, 88u);
    c.EndFrame(1, 1);  // no pending bytes: nothing queued
    EXPECT_EQ(c.GetFrameCount(), 0);
}

// WaitFrames sleeps through the frames before the wanted count, wakes on the
// one that reaches it and on Stop; afterwards the consumer's other waits see
// a single frame again. DropFrame takes the head frame uncopied.
TEST_F(ConduitTest, WaitFramesWakesAtTheWantedCountAndDropFrameSkipsTheHead)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(1000, false, 8192, true));
    EXPECT_EQ(c.DropFrame(&count_, &info_), 0);  // none queued
    std::atomic<int> result{-2};
    std::atomic<int> queuedAtWake{-1};
    std::thread consumer([&] {
        result = c.WaitFrames(3, 30000);
        queuedAtWake = c.GetFrameCount();
    });
    for (uint32_t seq = 1; seq <= 2; ++seq) {
        ASSERT_TRUE(PutFrame(c, MakeFrame(seq, 20), seq * 40));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(result, -2) << "woke at " << seq << " frames";
    }
    ASSERT_TRUE(PutFrame(c, MakeFrame(3, 30), 120));
    consumer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(queuedAtWake, 3);

    EXPECT_EQ(c.WaitFrames(3, 0), 1);  // already there
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(c.WaitFrames(4, 30), 0);  // times out
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));

    EXPECT_EQ(c.DropFrame(&count_, &info_), 20);
    EXPECT_EQ(count_, 2);
    EXPECT_EQ(info_.wordA, 40u);
    EXPECT_EQ(c.DropFrame(nullptr, nullptr), 20);
    // The frame behind the dropped ones comes out whole, and one queued
    // frame is enough for WaitFrame again.
    EXPECT_EQ(c.WaitFrame(buf_.data(), 100, &count_, &info_, 0), 30);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 30, 3));
    EXPECT_EQ(c.GetDataSize(), 0u);

    std::thread stopped([&] { result = c.WaitFrames(1, 30000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Stop();
    stopped.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(c.WaitFrames(1, 30000), -1);  // at once while stopped
    EXPECT_EQ(c.DropFrame(&count_, &info_), 0);
}

TEST_F(ConduitTest, ByteStreamReads)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(1000, false, 8192, false));
    const auto data = MakeFrame(9, 900);
    ASSERT_TRUE(c.PutData(data.data(), 600, 0, 0, 0));
    uint32_t remaining = 0;
    EXPECT_EQ(c.GetData(buf_.data(), 500, &remaining, 0), 500);
    EXPECT_EQ(remaining, 100u);
    EXPECT_EQ(c.GetFrameCount(), 0);                          // byte-stream mode keeps no frames
    ASSERT_TRUE(c.PutData(data.data() + 600, 300, 1, 0, 0));  // wraps
    EXPECT_EQ(c.GetData(buf_.data() + 500, 400, &remaining, 0), 400);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(std::memcmp(buf_.data(), data.data(), 900), 0);

    // Not enough bytes: wait, then 0; a waiting reader gets them when they come.
    EXPECT_EQ(c.GetData(buf_.data(), 10, &remaining, 20), 0);
    std::atomic<int> result{-1};
    std::thread reader([&] {
        std::vector<uint8_t> b(300);
        result = c.GetData(b.data(), 300, nullptr, 30000);
    });
    ASSERT_TRUE(c.PutData(data.data(), 100, 0, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(c.PutData(data.data(), 200, 0, 0, 0));
    reader.join();
    EXPECT_EQ(result, 300);

    // Raw reads would tear frames apart, so a frame-mode conduit refuses them.
    CBufferConduit framed;
    ASSERT_TRUE(framed.Init(1000, false, 8192, true));
    ASSERT_TRUE(PutFrame(framed, MakeFrame(1, 50), 1));
    EXPECT_EQ(framed.GetData(buf_.data(), 50, &remaining, 0), 0);
}

TEST_F(ConduitTest, BlockingProducerWaitsForRoom)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(100, true, 8192, true));
    ASSERT_TRUE(PutFrame(c, MakeFrame(1, 80), 1));
    std::atomic<int> put{-1};
    std::thread producer([&] { put = PutFrame(c, MakeFrame(2, 50), 2) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 80);
    producer.join();
    EXPECT_EQ(put, 1);
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 50);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 50, 2));
}

TEST_F(ConduitTest, PeekAndReplaceTheHeadDescriptor)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(1000, false, 8192, true));
    EXPECT_FALSE(c.PeekFrameInfo(&info_));
    EXPECT_FALSE(c.ReplaceFrameInfo(info_));
    ASSERT_TRUE(PutFrame(c, MakeFrame(1, 40), 11, 12));
    ASSERT_TRUE(c.PeekFrameInfo(&info_));
    EXPECT_EQ(info_.length, 40u);
    EXPECT_EQ(info_.wordA, 11u);
    ConduitFrameInfo replaced{999, 999, 21, 22};
    ASSERT_TRUE(c.ReplaceFrameInfo(replaced));
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 40);  // place and length kept
    EXPECT_EQ(info_.wordA, 21u);
    EXPECT_EQ(info_.wordB, 22u);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 40, 1));
}

// Each conduit has its own step file in the suite's temporary folder; one
// conduit's release deletes only its own.
TEST_F(ConduitTest, StepFilesArePerConduit)
{
    CBufferConduit a;
    CBufferConduit b;
    ASSERT_TRUE(a.Init(1000, false, 8192, true));
    ASSERT_TRUE(b.Init(1000, false, 8192, true));
    EXPECT_NE(a.StepFilePath(), b.StepFilePath());
    EXPECT_EQ(a.StepFilePath().filename(), "step_by_step.h264");
    EXPECT_TRUE(tarvo::paths::IsInside(tarvo::paths::TempDir(), a.StepFilePath()));

    const auto f1 = MakeFrame(1, 300);
    const auto f2 = MakeFrame(2, 50);
    ASSERT_TRUE(a.WriteStepFile(f1.data(), 300, 1000));
    ASSERT_TRUE(a.WriteStepFile(f2.data(), 50, 2000));
    ASSERT_TRUE(b.WriteStepFile(f2.data(), 50, 3000));

    // The 300-byte record does not fit the 100-byte buffer: skipped.
    EXPECT_EQ(a.ReadStepFile(buf_.data(), 100, &count_, &info_, 0), 0);
    EXPECT_EQ(info_.length, 300u);
    EXPECT_EQ(a.ReadStepFile(buf_.data(), 100, &count_, &info_, 0), 50);
    EXPECT_EQ(info_.wordA, 2000u);
    EXPECT_EQ(info_.ringOffset, 0u);
    EXPECT_EQ(info_.wordB, 0u);
    EXPECT_TRUE(FrameIsWhole(buf_.data(), 50, 2));
    EXPECT_EQ(a.ReadStepFile(buf_.data(), 100, &count_, &info_, 0), 0);  // at the end
    ASSERT_TRUE(a.WriteStepFile(f1.data(), 30, 4000));
    EXPECT_EQ(a.ReadStepFile(buf_.data(), 100, &count_, &info_, 0), 30);  // later record

    const fs::path bPath = b.StepFilePath();
    a.Release();
    EXPECT_FALSE(fs::exists(a.StepFilePath()));
    EXPECT_TRUE(fs::exists(bPath));
    EXPECT_EQ(b.ReadStepFile(buf_.data(), 100, &count_, &info_, 0), 50);
    EXPECT_EQ(info_.wordA, 3000u);
    b.Release();
    EXPECT_FALSE(fs::exists(bPath));
}

TEST_F(ConduitTest, ReadStepFileWithoutFileGivesZero)
{
    CBufferConduit c;
    ASSERT_TRUE(c.Init(100, false, 8192, true));
    EXPECT_EQ(c.ReadStepFile(buf_.data(), 100, &count_, &info_, 0), 0);
}

TEST_F(ConduitTest, UninitialisedOrEmptyConduitRefusesSafely)
{
    CBufferConduit c;
    EXPECT_FALSE(PutFrame(c, MakeFrame(1, 10), 1));
    EXPECT_EQ(c.GetFrame(buf_.data(), 100, &count_, &info_, 0), 0);
    EXPECT_EQ(c.WaitFrame(buf_.data(), 100, &count_, &info_, 1), 0);
    EXPECT_FALSE(c.Init(0, false, 8192, true));
    EXPECT_EQ(c.GetFrame(nullptr, 100, &count_, &info_, 0), 0);
}

}  // namespace
