// Live view of a simulated camera through the real Devlink in the panes'
// players: frames reach the player's surface, and rearranging players
// inside a pane or moving a device to another pane opens no new RTSP
// session.

#include "client/liveview/tests/LiveViewFixture.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/tests/CameraPeer.h"
#include "ui/WidgetVideoSink.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

constexpr int kWaitMs = 20000;

class PanePeerTest : public LiveViewTest, protected devicemodel::testing::CameraPeer {
protected:
    static void SetUpTestSuite() { WriteClip("liveview_peer"); }
    static void TearDownTestSuite() { RemoveClip(); }

    void SetUp() override
    {
        LiveViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartCamera());
        auto device = std::make_unique<devicemodel::CIPCamera>();
        PointAtCamera(*device);
        device->SetName(u"gate");
        camera = device.get();
        frame.devices[130] = std::move(device);
    }
    void TearDown() override
    {
        set.reset();
        frame.devices.clear();
        StopCamera();
        LiveViewTest::TearDown();
    }
    // True once the player's surface holds a picture.
    static bool Shows(CVideoPlayer* player)
    {
        return ui::testing::pumpUntil([&] { return !player->Surface().Sink()->newestImage().isNull(); }, kWaitMs);
    }

    devicemodel::CIPCamera* camera = nullptr;
};

TEST_F(PanePeerTest, SwapsAndMovesKeepTheOneRtspSession)
{
    MakePanes(2);
    CVideoPane& first = Pane(0);
    ASSERT_EQ(first.StartLiveView(camera, first.PlayerAt(0)), 1);
    CVideoPlayer* player = first.PlayerAt(0);
    ASSERT_TRUE(Shows(player));
    EXPECT_EQ(camera->GetClientState(camera->GetLiveStreamIndex()), devicemodel::kClientRunning);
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
