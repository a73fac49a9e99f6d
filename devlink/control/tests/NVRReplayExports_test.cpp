// Recorder replay through DURED_ClientNVRReplay against the record file
// server's RTSP replay: the speed export asks for the RTSP Scale (frames
// arrive faster), pause holds the picture, and a step shows one more frame.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CVaultlib_i.h"
#include "FakeHost.h"
#include "RecordFileNames.h"
#include "RecordSearch.h"
#include "VaultTestMedia.h"
#include "devlink/devlink.h"
#include "media/tests/TestVideoSink.h"
#include "support/WaitFor.h"
#include "vault/CVaultlib.h"

using devlink::testing::RegisteredSink;
using tarvo::testsupport::WaitFor;

namespace {

constexpr uintptr_t kWindow = 0x7C21;

std::mutex g_lock;
std::vector<int> g_streamEvents;

void OnEvent(intptr_t, int code, int value, intptr_t)
{
    if (code != EVENT_STREAM)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    g_streamEvents.push_back(value);
}

bool Seen(int value)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (int v : g_streamEvents)
        if (v == value)
            return true;
    return false;
}

// Distinct pictures drawn so far: a redraw of the held picture (pause,
// step) presents the same content again and is not counted.
size_t Pictures(const devlink::testing::TestVideoSink& sink)
{
    size_t count = 0;
    const video::Frame* previous = nullptr;
    for (const auto& frame : sink.Frames()) {
        const size_t bytes = size_t(frame->strides[0]) * size_t(frame->height);
        if (!previous || previous->strides[0] != frame->strides[0] || previous->height != frame->height ||
            std::memcmp(previous->planes[0], frame->planes[0], bytes) != 0)
            ++count;
        previous = frame.get();
    }
    return count;
}

// Distinct pictures drawn during `ms`.
size_t DrawnDuring(const devlink::testing::TestVideoSink& sink, int ms)
{
    const size_t before = Pictures(sink);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Pictures(sink) - before;
}

TEST(NVRReplayExports, SpeedPauseAndStepAgainstTheRecordFileServer)
{
    vaulttest::TempRecordRoot root{"nvr_replay"};
    vaulttest::FakeHost host;
    CVaultlib server;
    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
    host.devices = {{1000, 1, "cam"}};
    server.SetClientLoginCB(&host);
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    const int port = server.Impl()->ListenPort();
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    ASSERT_TRUE(vaulttest::WriteRecording(path, {12, 25, 320, 240, false, 255}));
    vaulttest::SetModified(path, begin + 12);

    DURED_SetWaitTime(2, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    RegisteredSink sink(kWindow);
    ClientStartParams p;
    std::memset(&p, 0, sizeof p);
    p.transport = TRANSPORT_RTSP_TCP;
    p.deviceKind = DEVICE_RECORDER;
    p.channelCode = 1001;
    std::strcpy(p.address, ("127.0.0.1:" + std::to_string(port)).c_str());
    std::tm tm{};
    localtime_r(&begin, &tm);
    char stime[32];
    std::strftime(stime, sizeof stime, "%Y%m%d%H%M%S", &tm);
    const intptr_t h = DURED_ClientNVRReplay(&p, stime, 10 * 3600 * 100 + 10, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    ASSERT_TRUE(WaitFor([] { return Seen(STREAM_RUNNING); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return sink->FrameCount() >= 3; }, 5000));

    const size_t normal = DrawnDuring(*sink, 1000);
    // Scale 2: every picture is still drawn, twice as many per second.
    EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t fast = DrawnDuring(*sink, 1000);
    EXPECT_GT(fast * 2, normal * 3) << normal << " pictures at normal speed, " << fast << " at Scale 2";
    EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 5), 0);
    EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 0), 1);

    EXPECT_EQ(DURED_ClientNVRReplayPause(h, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(DrawnDuring(*sink, 500), 0u);
    const size_t held = Pictures(*sink);
    EXPECT_EQ(DURED_ClientNVRReplayStepByStep(h), 1);
    EXPECT_TRUE(WaitFor([&] { return Pictures(*sink) > held; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pictures(*sink), held + 1);
    EXPECT_EQ(DURED_ClientNVRReplayPause(h, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return Pictures(*sink) > held + 3; }, 3000));

    EXPECT_EQ(DURED_ClientNVRReplayPause(0, 1), 0);
    EXPECT_EQ(DURED_ClientNVRReplayStepByStep(0), 0);
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
    server.StopService();
    server.SetClientLoginCB(nullptr);
}

}  // namespace
