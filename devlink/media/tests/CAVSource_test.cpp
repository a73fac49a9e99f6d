// The source base through a test source: thread, records fed by its run
// loop, the shared stop, the indicators, and a client context driving it.

#include "media/CAVSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/ClientContext.h"
#include "core/ClientSourceFactory.h"
#include "media/RecordFileReader.h"
#include "media/RecordPath.h"
#include "media/tests/RecordFileTestStream.h"
#include "media/tests/TestStreamSource.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;
using testing::FedFrame;
using testing::TestStreamSource;

// Feeds synthetic frames to a TestStreamSource and checks what comes out: the events in order, the
// counters, and the record files read back from disk. The fixture starts the library with OnEvent
// as callback, so events land in globals, behind a lock because another thread may report them.
// Tests using the fixture's context also pass a clock that reads now_, so record time moves only
// when a test moves it. Feed is followed by Drain before counts or files are checked.
std::mutex g_eventsLock;
std::vector<std::pair<int, int>> g_events;  // (code, value) in order
// Tests read this without the lock, and only after a stop has returned.
intptr_t g_lastHandle = 0;

void OnEvent(intptr_t handle, int code, int value, intptr_t)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.emplace_back(code, value);
    g_lastHandle = handle;
}

std::vector<std::pair<int, int>> Events()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    return g_events;
}

constexpr const char* kNormalPath = "D:\\Record\\Normal\\2026-12-14\\cam(10.0.0.5_554)_1_120000.h264";
constexpr const char* kAlarmPath = "D:\\Record\\Alarm\\2026-12-14\\cam(10.0.0.5_554)_1_120000.h264";

FedFrame Fed(std::uint32_t i)
{
    const testing::TestFrame f = testing::SyntheticFrame(i);
    return {f.header.IsVideo(), f.header.type, f.header.timeStamp, f.payload};
}

// Counts frames up to the first read that is not a frame. When the file cannot be opened it
// returns 0 and leaves hasTrailer as the caller set it.
std::size_t FramesIn(const fs::path& path, bool* hasTrailer)
{
    RecordFileReader reader;
    if (reader.Open(path) != RecordFileReader::OpenResult::kOk)
        return 0;
    *hasTrailer = reader.HasTrailer();
    RecordFrameHeader header;
    std::vector<std::uint8_t> payload;
    std::size_t n = 0;
    while (reader.ReadFrame(header, payload) == RecordFileReader::ReadResult::kFrame)
        ++n;
    return n;
}

// Each test runs in its own process: the callback slot starts empty.
class CAVSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's files.
        home_ = fs::temp_directory_path() / ("devlink_avsource_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
        DURED_Startup(0, 0, &OnEvent, 0);
        context_.self = 0x5150;
        context_.videoPayloadType = kVideoH264;
        context_.audioType = testing::kAlawType;
        context_.width = 320;
        context_.height = 240;
        context_.frameRate = 25;
        context_.ownVideoConduit = std::make_unique<CBufferConduit>();
        ASSERT_TRUE(context_.ownVideoConduit->Init(4194304, false, 8192, true));
        // Borrowed from ownVideoConduit, so it stays valid only as long as that owner keeps the
        // object.
        context_.videoConduit = context_.ownVideoConduit.get();
    }
    void TearDown() override
    {
        DURED_Cleanup();
        fs::remove_all(home_);
    }

    IRecord::TickClock Clock()
    {
        // The lambda captures the fixture, so a source holding this clock must not outlive it.
        return [this] { return now_.load(); };
    }

    fs::path home_;
    ClientContext context_;
    // Atomic because a test advances it while the source's thread may be reading it.
    std::atomic<std::uint32_t> now_{5000};
};

TEST_F(CAVSourceTest, RunLoopRecordsUntilTheSharedStopClosesEverythingOnce)
{
    TestStreamSource source(context_, {}, Clock());
    ASSERT_EQ(source.Open(), 1);
    ASSERT_EQ(source.Start(), 0);
    ASSERT_EQ(source.StartRecord(kNormalPath, 0), 1);
    ASSERT_EQ(source.StartAlarmRecord(kAlarmPath, 60), 1);
    for (std::uint32_t i = 0; i < 100; ++i)
        source.Feed(Fed(i));
    source.Drain();
    EXPECT_EQ(source.Handled(), 100);
    // Of the 100 frames 50 are video, and the test takes none out of the conduit. With stamps from
    // 0 in steps of 40, the 50th is at 49 * 40 = 1960.
    EXPECT_EQ(context_.videoConduit->GetFrameCount(), 50);
    EXPECT_EQ(source.LatestVideoTimeStamp(), 49u * 40);

    EXPECT_EQ(source.Stop(), 0);
    EXPECT_EQ(source.IsRecording() + source.IsAlarmRecording(), 0);
    // Both records must report their stop before the stream is reported lost, the normal one
    // first.
    const std::vector<std::pair<int, int>> expected = {
        {EVENT_STREAM, STREAM_RUNNING},
        {EVENT_RECORD, RECORD_STARTED},
        {EVENT_RECORD, ALARM_RECORD_STARTED},
        {EVENT_RECORD, RECORD_STOPPED},
        {EVENT_RECORD, ALARM_RECORD_STOPPED},
        {EVENT_STREAM, STREAM_LOST},
    };
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(g_lastHandle, 0x5150);
    EXPECT_EQ(context_.connectionState.load(), STREAM_LOST);
    source.Stop();  // a second stop says nothing more
    EXPECT_EQ(Events().size(), expected.size());

    for (const char* path : {kNormalPath, kAlarmPath}) {
        bool trailer = false;
        EXPECT_EQ(FramesIn(NativeRecordPath(path), &trailer), 100u) << path;
        EXPECT_TRUE(trailer) << path;
    }
}

TEST_F(CAVSourceTest, RunLoopHandsAStalledRecordToTheKernel)
{
    TestStreamSource source(context_, {}, Clock());
    ASSERT_EQ(source.Start(), 0);
    ASSERT_EQ(source.StartRecord(kNormalPath, 0), 1);
    for (std::uint32_t i = 0; i < 10; ++i)
        source.Feed(Fed(i));
    source.Drain();
    const fs::path file = NativeRecordPath(kNormalPath);
    // The file already exists but stays empty: the ten frames are not written out until the clock
    // moves.
    EXPECT_EQ(fs::file_size(file), 0u);
    now_ += 2000;  // no frame for the flush interval
    // Starts as true so that the later false can only come from a file that was opened and read.
    bool trailer = true;
    std::size_t frames = 0;
    // The writes reach the file one after another: wait for all ten (a
    // loaded machine is slow, not wrong).
    for (int wait = 0; wait < 3000 && frames < 10; ++wait) {
        // At most 3000 waits of 10 ms, so 30 seconds of sleep. Each pass reads the file again from
        // its start.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frames = FramesIn(file, &trailer);
    }
    EXPECT_EQ(frames, 10u);
    // The flush leaves the record open, which is why no trailer is there yet.
    EXPECT_FALSE(trailer);
    EXPECT_EQ(source.IsRecording(), 1);
}

TEST_F(CAVSourceTest, IndicatorsAndAStopWithoutStart)
{
    TestStreamSource source(context_, {}, Clock());
    EXPECT_EQ(source.GetAlarmIndicator(), 0);
    EXPECT_EQ(source.GetRecordIndicator(), 0);
    EXPECT_EQ(source.SetAlarmIndicator(), 1);
    EXPECT_EQ(source.GetAlarmIndicator(), 1);
    EXPECT_EQ(source.ClearAlarmIndicator(), 1);
    EXPECT_EQ(source.GetAlarmIndicator(), 0);
    source.SetRecordIndicator(1);
    EXPECT_EQ(source.GetRecordIndicator(), 1);
    EXPECT_EQ(source.SetSpeed(2), 1);
    EXPECT_EQ(source.Stop(), 0);
    EXPECT_TRUE(Events().empty());  // a source that never ran was never lost
}

TestStreamSource* g_made = nullptr;

std::unique_ptr<IClientSource> MakeSource(ClientContext& context)
{
    // An empty TickClock is passed, so now_ has no effect on this source.
    auto source = std::make_unique<TestStreamSource>(context, IRecord::Settings{}, IRecord::TickClock{});
    // Borrowed: ownership goes to the caller, so g_made must not be used after the client is
    // stopped.
    g_made = source.get();
    return source;
}

TEST_F(CAVSourceTest, ClientContextDrivesTheSourceAndItsStopClosesTheRecord)
{
    SetClientSourceMaker(ClientSourceKind::RtspTcp, &MakeSource);
    ClientStartParams block{};
    block.transport = TRANSPORT_RTSP_TCP;
    block.userValue = 42;
    std::strcpy(block.address, "127.0.0.1:8554/live");
    const intptr_t handle = DURED_ClientStart(&block);
    ASSERT_NE(handle, 0);
    ASSERT_NE(g_made, nullptr);
    {
        // The inner block drops this reference before DURED_ClientStop runs.
        const auto client = FindClient(handle);
        ASSERT_TRUE(client);
        client->videoPayloadType = kVideoH264;
        ASSERT_EQ(g_made->StartRecord(kNormalPath, 0), 1);
    }
    for (std::uint32_t i = 0; i < 60; ++i)
        g_made->Feed(Fed(i));
    // Without this the count of 60 would depend on what a stop does with frames still waiting.
    g_made->Drain();
    ASSERT_EQ(DURED_ClientStop(handle), 1);
    const std::vector<std::pair<int, int>> expected = {
        {EVENT_STREAM, STREAM_RUNNING},
        {EVENT_RECORD, RECORD_STARTED},
        {EVENT_RECORD, RECORD_STOPPED},
        {EVENT_STREAM, STREAM_LOST},
    };
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(g_lastHandle, handle);
    bool trailer = false;
    EXPECT_EQ(FramesIn(NativeRecordPath(kNormalPath), &trailer), 60u);
    EXPECT_TRUE(trailer);
    SetClientSourceMaker(ClientSourceKind::RtspTcp, nullptr);
}

}  // namespace
}  // namespace devlink
