// Live view of a simulated camera through the real Devlink in the panes'
// players: frames reach the player's surface, and rearranging players
// inside a pane or moving a device to another pane opens no new RTSP
// session.

#include <unistd.h>

#include <filesystem>

#include "H264TestFile.h"
#include "LiveViewFixture.h"
#include "SimCamera.h"
#include "SimServer.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devlink/devlink.h"
#include "testing/PumpUntil.h"
#include "ui/WidgetVideoSink.h"

namespace client::testing {
namespace {

namespace fs = std::filesystem;
constexpr int kWaitMs = 20000;

class PanePeerTest : public LiveViewTest {
protected:
    static void SetUpTestSuite()
    {
        s_root = fs::temp_directory_path() / ("liveview_peer_" + std::to_string(::getpid()));
        fs::create_directories(s_root);
        rtsptest::H264TestFile file;
        file.width = 176;
        file.height = 144;
        file.seconds = 2;
        ASSERT_TRUE(file.Write(s_root / "cam.h264"));
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override
    {
        LiveViewTest::SetUp();
        DURED_SetWaitTime(2, -1, 2);
        DURED_Startup(0, 0, &DeviceEventCallback, 0);
        auto stream = devsim::SimRtspStream::Load((s_root / "cam.h264").string(), {});
        ASSERT_TRUE(stream);
        sim.SetRtspStream(stream);
        ASSERT_TRUE(server.Start());
        auto device = std::make_unique<CIPCamera>();
        device->SetID(130);
        device->SetName(u"gate");
        device->SetHost(u"127.0.0.1");
        device->SetRtspPort(server.Port());
        device->SetChannelNum(1);
        device->SetProtocol(TRANSPORT_RTSP_TCP);
        camera = device.get();
        frame.devices[130] = std::move(device);
    }
    void TearDown() override
    {
        set.reset();
        frame.devices.clear();
        server.Stop();
        DURED_Cleanup();
        LiveViewTest::TearDown();
    }
    // True once the player's surface holds a picture.
    static bool Shows(CVideoPlayer* player)
    {
        return ui::testing::pumpUntil([&] { return !player->Surface().Sink()->newestImage().isNull(); }, kWaitMs);
    }

    static inline fs::path s_root;
    devsim::SimCamera sim;
    devsim::SimServer server{sim};
    CIPCamera* camera = nullptr;
};

TEST_F(PanePeerTest, SwapsAndMovesKeepTheOneRtspSession)
{
    MakePanes(2);
    CVideoPane& first = Pane(0);
    ASSERT_EQ(first.StartLiveView(camera, first.PlayerAt(0)), 1);
    CVideoPlayer* player = first.PlayerAt(0);
    ASSERT_TRUE(Shows(player));
    EXPECT_EQ(camera->GetClientState(camera->GetLiveStreamIndex()), kClientRunning);
    const int sessions = sim.RtspConnections();
    EXPECT_GE(sessions, 1);

    first.StartLiveView(camera, first.PlayerAt(4));  // a swap inside the pane
    EXPECT_EQ(first.PlayerAt(4), player);
    EXPECT_TRUE(camera->IsViewing());

    CVideoPane& second = Pane(1);
    second.StartLiveView(camera, second.PlayerAt(0));  // a move to the other pane
    EXPECT_EQ(player->Device(), nullptr);
    player->Surface().Sink()->clear();
    ASSERT_TRUE(Shows(second.PlayerAt(0)));
    EXPECT_TRUE(player->Surface().Sink()->newestImage().isNull());
    EXPECT_EQ(sim.RtspConnections(), sessions);

    second.StopLiveView(camera, false);
    EXPECT_FALSE(camera->IsViewing());
}

}  // namespace
}  // namespace client::testing
