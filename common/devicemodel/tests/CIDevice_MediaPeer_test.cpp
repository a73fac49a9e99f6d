// Media, PTZ and alarm-output operations of a camera object through
// Devlink's real exports against the simulated camera: PTZ and picture
// settings over MCTP, the alarm output's text command, and a snapshot of
// the live stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "devicemodel/CIPCamera.h"
#include "devicemodel/tests/CameraPeer.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "support/WaitFor.h"
#include "video/VideoSink.h"

namespace devicemodel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingFrame;

constexpr uint32_t kWindow = 0x6d01;

// Counts the pictures drawn into the window.
class CountingSink : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame>) override { ++m_count; }
    bool redraw() override { return false; }
    video::SinkGeometry geometry() const override { return {320, 240, true}; }
    void clear() override {}
    int Count() const { return m_count; }

private:
    std::atomic<int> m_count{0};
};

using tarvo::testsupport::WaitFor;

class CameraMediaPeer : public ::testing::Test, protected testing::CameraPeer {
protected:
    static void SetUpTestSuite() { WriteClip("client_media"); }
    static void TearDownTestSuite() { RemoveClip(); }

    void SetUp() override
    {
        DeviceServices services;
        services.frame = &frame;
        SetDeviceServices(services);
        video::registerSink(kWindow, sink);
        ASSERT_NO_FATAL_FAILURE(StartCamera());

        camera = std::make_unique<CIPCamera>();
        PointAtCamera(*camera);
    }
    void TearDown() override
    {
        camera.reset();
        StopCamera();
        video::unregisterSink(kWindow);
        SetDeviceServices({});
    }

    RecordingFrame frame;
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    std::unique_ptr<CIPCamera> camera;
};

TEST_F(CameraMediaPeer, PtzZoomStepAndPictureSettingsReachTheCamera)
{
    ASSERT_NE(camera->StartView(kWindow, 1), 0);  // main stream, channel code 0

    EXPECT_EQ(camera->PTZControl(18, 5), 1);
    EXPECT_EQ(camera->IsPTZCentreOn(), 1);
    EXPECT_EQ(camera->PTZControl(22, 0), 1);  // the zoom-step query
    EXPECT_EQ(camera->GetZoomStep(), sim.State().zoomStep);
    // The stream source sends zoom-step queries of its own when its stream
    // starts, so only the presence of the centre command is certain.
    const auto commands = sim.State().ptzCommands;
    EXPECT_NE(std::find(commands.begin(), commands.end(), std::array<int, 3>{0, 18, 5}), commands.end());
    // Refused unsent. The stream's own queries may still arrive meanwhile,
    // so only a command of the refused kind would show it was sent.
    EXPECT_EQ(camera->PTZControl(3, -1), 0);
    const auto after = sim.State().ptzCommands;
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::array<int, 3>& c) { return c[1] == 3; }), 0);

    EXPECT_EQ(camera->SetVideoParam(10, 20, 30, 0), 1);
    EXPECT_EQ(sim.State().picture[0], (std::array<int, 3>{10, 20, 30}));
    uint8_t a = 0, b = 0, c = 0;
    EXPECT_EQ(camera->GetVideoParam(&a, &b, &c), 1);
    EXPECT_EQ(a * 10000 + b * 100 + c, 102030);
}

TEST_F(CameraMediaPeer, SnapshotOfTheLiveStreamIsAJpegFile)
{
    ASSERT_NE(camera->StartView(kWindow, 1), 0);
    ASSERT_TRUE(WaitFor([&] { return sink->Count() > 0; }, 8000));
    const fs::path picture = ClipFolder() / "snap" / "a.jpg";
    ASSERT_EQ(camera->CapturePicture(picture.u16string().c_str()), 1);
    std::error_code ec;
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(picture, ec) > 100 && !ec; }, 5000));
    std::ifstream in(picture, std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    EXPECT_EQ(uint8_t(head[0]), 0xFF);
    EXPECT_EQ(uint8_t(head[1]), 0xD8);
}

TEST_F(CameraMediaPeer, RelayedAlarmOutputSwitchesAndReportsTheAnswer)
{
    // The simulated camera answers the alarm output's text command as the
    // relay server would.
    camera->SetTransType(1);
    camera->SetTransSvrHost(u"127.0.0.1");
    camera->SetTransSvrPort(server.Port());
    camera->SetChannelNum(2);
    ASSERT_NE(camera->StartView(kWindow, 0), 0);

    EXPECT_EQ(camera->StartAlarmOut(), 1);
    EXPECT_EQ(sim.State().alarmOutputs[2], 1);
    EXPECT_EQ(camera->StopAlarmOut(), 1);
    EXPECT_EQ(sim.State().alarmOutputs[2], 0);

    // A relay that cannot be reached is reported as a failure.
    camera->SetTransSvrPort(1);
    EXPECT_EQ(camera->StartAlarmOut(), 0);
    EXPECT_EQ(sim.State().alarmOutputs[2], 0);
}

}  // namespace
}  // namespace devicemodel
