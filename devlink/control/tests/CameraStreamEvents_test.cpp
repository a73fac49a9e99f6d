// Live camera streams against the simulated camera, which serves RTSP and
// MCTP on one port: once the stream plays, the RTSP sources ask for the zoom
// step (TCP) and open the event channel, whose alarms reach the callback;
// devices of kind DEVICE_OTHER get neither.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/tests/EventLog.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

using namespace devlink;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

namespace {

using devlink::testing::EventLog;

bool HasEvent(intptr_t handle, int code, int value)
{
    return EventLog::Has(handle, code, value);
}

constexpr int kChannel = 3;
constexpr int kWaitMs = 10000;

// Runs each test once per transport, which Start takes from GetParam.
class CameraStreamEventsTest : public ::testing::TestWithParam<uint16_t> {
protected:
    // Makes one clip for the whole suite: 25 frames at 25 per second, with a key frame every 5 and
    // no B-frames. The process id in the folder name keeps parallel runs apart.
    static void SetUpTestSuite()
    {
        s_dir =
            std::filesystem::temp_directory_path() / ("camera_events_" + std::to_string(getpid()));
        std::filesystem::create_directories(s_dir);
        s_file = (s_dir / "stream.h264").string();
        ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                              "-i", "testsrc=size=320x240:rate=25", "-frames:v", "25", "-c:v", "libx264",
                              "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", s_file}),
                  0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    // The stream is loaded and handed to the camera before the server starts, so the first client
    // already finds it.
    void SetUp() override
    {
        EventLog::Startup();
        auto stream = devsim::SimRtspStream::Load(s_file, {});
        ASSERT_TRUE(stream);
        camera.SetRtspStream(stream);
        ASSERT_TRUE(server.Start());
    }

    void TearDown() override
    {
        // A handle of 0 means that there is no client or that the test has stopped it itself. A
        // remaining client is stopped before the server and the library go.
        if (handle)
            DURED_ClientStop(handle);
        server.Stop();
        DURED_Cleanup();
    }

    // Starts a client and waits until video flows. ASSERT macros need a function returning void,
    // so the handle is passed on in a member.
    void Start(uint8_t deviceKind)
    {
        ClientStartParams p;
        std::memset(&p, 0, sizeof p);
        p.transport = GetParam();
        p.deviceKind = deviceKind;
        p.channelCode = kChannel;
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        std::strcpy(p.address, address.c_str());
        handle = DURED_ClientStart(&p);
        ASSERT_NE(handle, 0);
        ASSERT_TRUE(
            WaitFor([&] { return HasEvent(handle, EVENT_STREAM, STREAM_RUNNING); }, kWaitMs));
        // RTP arrives: the latest video time moves.
        const auto c = FindClient(handle);
        ASSERT_TRUE(WaitFor([&] { return c->latestVideoTimestamp.load() != 0; }, kWaitMs));
        // A non-zero time shows only that some video arrived; a second, different time shows that
        // the stream moves on.
        const int32_t first = c->latestVideoTimestamp.load();
        ASSERT_TRUE(WaitFor([&] { return c->latestVideoTimestamp.load() != first; }, kWaitMs));
    }

    bool AnyMctpRequest(const char* command) const
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and a request may go on after the given text.
        for (const std::string& r : camera.Requests())
            if (r.rfind(command, 0) == 0)
                return true;
        return false;
    }

    static inline std::filesystem::path s_dir;
    static inline std::string s_file;
    devsim::SimCamera camera;
    devsim::SimServer server{camera};
    intptr_t handle = 0;
};

TEST_P(CameraStreamEventsTest, CameraStreamOpensTheEventChannel)
{
    Start(DEVICE_CAMERA);
    // The channel opens some time after the stream starts to play, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return camera.EventChannels() == 1; }, kWaitMs));
    EXPECT_TRUE(AnyMctpRequest("CMD:ALIVE MCTP/1.0 CS\n@"));
    camera.PushEvent(devsim::SimCamera::AlarmBlock(2, 6));
    EXPECT_TRUE(WaitFor([&] { return HasEvent(handle, EVENT_CAMERA_ALARM_2, 6); }, kWaitMs));

    // The zoom step is asked for over TCP only.
    const bool tcp = GetParam() == TRANSPORT_RTSP_TCP;
    // The leading 3 is kChannel. This check does not wait, so it relies on the zoom request having
    // gone out before the event channel opened.
    EXPECT_EQ(AnyMctpRequest("CMD:PTZ MCTP/1.0\n@3@22@0\nEND\n"), tcp);
    EXPECT_EQ(DURED_ClientGetZoomStep(handle), tcp ? camera.State().zoomStep : -1);

    ASSERT_EQ(DURED_ClientStop(handle), 1);
    // Keeps TearDown from stopping the same handle again.
    handle = 0;
    EXPECT_TRUE(WaitFor([&] { return camera.EventChannels() == 0; }, kWaitMs));
}

TEST_P(CameraStreamEventsTest, OtherDevicesGetNoCommands)
{
    Start(DEVICE_OTHER);
    // Start has waited for moving video, so the point at which a camera would get its commands is
    // reached before their absence is checked.
    EXPECT_TRUE(camera.Requests().empty());
    EXPECT_EQ(camera.EventChannels(), 0);
    EXPECT_EQ(DURED_ClientGetZoomStep(handle), -1);
}

INSTANTIATE_TEST_SUITE_P(Transports, CameraStreamEventsTest,
                         ::testing::Values(TRANSPORT_RTSP_TCP, TRANSPORT_RTSP_UDP), [](const auto& p) {
                             return p.param == TRANSPORT_RTSP_TCP ? std::string("Tcp") : std::string("Udp");
                         });

}  // namespace
