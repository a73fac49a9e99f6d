// Players: the surface's area zoom, aspect bars, the bar's buttons and
// drops of devices from this process and from elsewhere.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "client/liveview/CVideoPlayer.h"
#include "client/liveview/tests/LiveViewFixture.h"
#include "devicemodel/CNVR.h"
#include "ui/DeviceDrag.h"
#include "ui/testing/Input.h"

namespace client::testing {
namespace {

class PlayerTest : public LiveViewTest {
protected:
    void SetUp() override
    {
        LiveViewTest::SetUp();
        MakePanes(1);
        Pane().moveWindow(0, 0, 803, 602);
    }
    void Drag(CMyStatic& surface, ui::Point from, ui::Point to)
    {
        surface.sendMessage(ui::WM_LBUTTONDOWN, 0, ui::lParamFromPoint(from));
        surface.sendMessage(ui::WM_MOUSEMOVE, 0, ui::lParamFromPoint(to));
        surface.sendMessage(ui::WM_LBUTTONUP, 0, ui::lParamFromPoint(to));
    }
};

TEST_F(PlayerTest, AreaZoomNeedsAtLeast21PixelsEachWay)
{
    FakeDevice& a = AddDevice(1, u"gate");
    CVideoPlayer* player = Pane().PlayerAt(0);
    Pane().StartLiveView(&a, player);
    Pane().MaximizePlayer(player);
    CMyStatic& surface = player->Surface();
    Drag(surface, {10, 10}, {30, 210});  // 20 x 200
    EXPECT_FALSE(surface.IsZoomed());
    EXPECT_EQ(a.localShown, 0);
    EXPECT_EQ(a.localRect[2], 20);
    EXPECT_EQ(a.localRect[3], 200);
    Drag(surface, {10, 10}, {31, 31});  // 21 x 21
    EXPECT_TRUE(surface.IsZoomed());
    EXPECT_EQ(a.localShown, 1);
    // Escape in the maximised player cancels it.
    ui::Msg escape;
    escape.hwnd = player->handle();
    escape.message = ui::WM_KEYDOWN;
    escape.wParam = ui::WParam(ui::VK_ESCAPE);
    player->preTranslateMessage(escape);
    EXPECT_FALSE(surface.IsZoomed());
    EXPECT_EQ(a.localShown, 0);
    // So does leaving single mode.
    Drag(surface, {10, 10}, {40, 40});
    ASSERT_TRUE(surface.IsZoomed());
    Pane().SetPaneLayout(9, false);
    EXPECT_FALSE(surface.IsZoomed());
    EXPECT_EQ(a.localShown, 0);
    // The surface takes the mouse only while its player is maximised.
    EXPECT_EQ(surface.sendMessage(ui::WM_NCHITTEST, 0, 0), ui::HTTRANSPARENT);
}

TEST_F(PlayerTest, DefaultAspectCentresThePictureBetweenBars)
{
    FakeDevice& a = AddDevice(1, u"gate");
    a.pictureWidth = 640;
    a.pictureHeight = 480;
    CVideoPlayer* player = Pane().PlayerAt(0);
    Pane().SetPaneLayout(1, false);
    player->moveWindow(0, 0, 642, 382);  // area 640 x 360 (16:9) with the bar
    Pane().StartLiveView(&a, player);
    const auto surfaceRect = [&] { return player->screenToClient(player->Surface().getWindowRect()); };
    EXPECT_EQ(surfaceRect(), (ui::Rect{1, 1, 641, 361}));
    Pane().SetDefaultAspect(true);
    // 4:3 in 640 x 360: 480 wide, 80 on each side.
    EXPECT_EQ(surfaceRect(), (ui::Rect{81, 1, 561, 361}));
    EXPECT_EQ(player->screenToClient(player->Bar().getWindowRect()), (ui::Rect{81, 361, 561, 381}));
    // Without the bar the surface has everything but the frame.
    Pane().SetDefaultAspect(false);
    Pane().ShowPlayerBars(false);
    EXPECT_EQ(surfaceRect(), (ui::Rect{1, 1, 641, 381}));
}

// A drop of the data on the window through Qt's drag events; true when taken.
bool DropData(ui::WindowHandle h, const QMimeData& mime)
{
    QWidget* w = ui::Wnd::fromHandle(h)->widget();
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

TEST_F(PlayerTest, DropsTakeCamerasAndChannelsOfThisProcessOnly)
{
    FakeDevice& camera = AddDevice(1, u"gate");
    FakeDevice& channel = AddDevice(2, u"door", devicemodel::kDeviceChannel);
    FakeDevice& encoder = AddDevice(3, u"box", devicemodel::kDeviceDvs);
    devicemodel::DeviceRecord recorderRow;
    recorderRow.Type = devicemodel::kDeviceRecorder;
    recorderRow.ID = 4;
    frame.devices[4] = std::make_unique<devicemodel::CNVR>(recorderRow);
    CVideoPlayer* player = Pane().PlayerAt(3);
    EXPECT_TRUE(ui::testing::Input::dropDevice(player->handle(), 2, {20, 20}));
    EXPECT_EQ(player->Device(), &channel);
    EXPECT_FALSE(ui::testing::Input::dropDevice(player->handle(), 3, {20, 20}));   // an encoder
    EXPECT_FALSE(ui::testing::Input::dropDevice(player->handle(), 4, {20, 20}));   // a recorder
    EXPECT_FALSE(ui::testing::Input::dropDevice(player->handle(), 99, {20, 20}));  // no such device
    EXPECT_EQ(encoder.starts, 0);
    EXPECT_EQ(player->Device(), &channel);

    // The drag data of another process (another token) is refused.
    std::unique_ptr<QMimeData> mine(ui::makeDeviceMime(1));
    QByteArray bytes = mine->data(QString::fromLatin1(ui::kDeviceMimeType));
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(ui::kDeviceMimeType), bytes);
    EXPECT_FALSE(DropData(Pane().PlayerAt(4)->handle(), foreign));
    QMimeData text;  // the old form: bytes 0xF8 0xF8 and a pointer, as text
    text.setData(QStringLiteral("text/plain"), QByteArray("\xF8\xF8\x01\x02\x03\x04", 6));
    EXPECT_FALSE(DropData(Pane().PlayerAt(4)->handle(), text));
    EXPECT_EQ(Pane().PlayerAt(4)->Device(), nullptr);
    EXPECT_EQ(camera.starts, 0);

    // In patrol drops are refused with 211.
    frame.playMode = kPlayPatrolPlayer;
    EXPECT_FALSE(player->DropTarget().Drop(1));
    EXPECT_EQ(frame.messages, std::vector<int32_t>{211});
    EXPECT_EQ(camera.starts, 0);
}

TEST_F(PlayerTest, TheStopButtonActsOnReleaseEvenOffTheButton)
{
    FakeDevice& a = AddDevice(1, u"gate");
    CVideoPlayer* player = Pane().PlayerAt(0);
    Pane().StartLiveView(&a, player);
    CPlayerBar& bar = player->Bar();
    bar.sendMessage(ui::WM_LBUTTONDOWN, 0, ui::makeLParam(8, 8));
    bar.sendMessage(ui::WM_LBUTTONUP, 0, ui::makeLParam(200, 30));
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(player->Device(), nullptr);
    EXPECT_EQ(player->LastDevice(), &a);
    // With only a last device the same button plays it again.
    bar.sendMessage(ui::WM_LBUTTONDOWN, 0, ui::makeLParam(8, 8));
    bar.sendMessage(ui::WM_LBUTTONUP, 0, ui::makeLParam(8, 8));
    EXPECT_EQ(a.starts, 2);
    EXPECT_EQ(player->Device(), &a);
}

TEST_F(PlayerTest, PatrolOfOneMemberKeepsItsDeviceWithoutReconnecting)
{
    FakeDevice& a = AddDevice(1, u"gate");
    devicemodel::GroupSlot group;
    group.members = {1};
    group.PatrolDelay = 5;
    CVideoPlayer* player = Pane().PlayerAt(0);
    player->StartPlayerPatrol(&group);
    EXPECT_EQ(player->Device(), &a);
    EXPECT_EQ(a.starts, 1);
    EXPECT_EQ(a.stream, 0);
    EXPECT_EQ(player->PatrolPlayerStep(1), 0);
    EXPECT_EQ(a.starts, 1);
    player->StopPlayerPatrol();
    EXPECT_EQ(player->PatrolState(), -1);
}

}  // namespace
}  // namespace client::testing
