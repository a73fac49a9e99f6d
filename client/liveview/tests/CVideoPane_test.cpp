// The video pane: layout geometry, live view in players (swaps, moves,
// streams, failures), single mode, recording, snapshots, audio and talk.

#include <QCoreApplication>
#include <QDate>

#include <memory>
#include <string>
#include <vector>

#include "client/liveview/CVideoPlayer.h"
#include "client/liveview/tests/LiveViewFixture.h"
#include "devicemodel/OperatorRights.h"
#include "ui/ShellOpen.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

void registerLiveViewTestResources();

namespace client::testing {
namespace {

struct GeometryCase {
    int count, entry;
    ui::Rect cell;
};

TEST(CVideoPaneGeometry, CellsOfEveryLayout)
{
    const GeometryCase cases[] = {
        {9, 0, {1, 1, 268, 201}},  // 803 x 602: 267 x 200 from (1, 1)
        {9, 8, {535, 401, 802, 601}},
        {4, 0, {0, 0, 401, 301}},  // 401 x 301 from (0, 0)
        {4, 3, {401, 301, 802, 602}},
        {6, 0, {1, 1, 535, 401}},  // one player of 2 x 2 cells
        {6, 1, {535, 1, 802, 201}},
        {6, 2, {535, 201, 802, 401}},
        {6, 5, {535, 401, 802, 601}},
        {8, 0, {1, 1, 601, 451}},  // one player of 3 x 3 cells
        {8, 3, {601, 301, 801, 451}},
        {8, 4, {1, 451, 201, 601}},
        {20, 19, {641, 451, 801, 601}},  // 5 x 4
        {72, 0, {1, 1, 90, 76}},         // 9 x 8
        {72, 71, {713, 526, 802, 601}},
        {1, 0, {0, 0, 803, 602}},
    };
    for (const GeometryCase& c : cases) {
        const ui::Rect r = CVideoPane::CellRect(c.count, c.entry, 803, 602);
        EXPECT_EQ(r, c.cell) << "layout " << c.count << " entry " << c.entry;
    }
    EXPECT_EQ(CVideoPane::Columns(20), 5);
    EXPECT_EQ(CVideoPane::Rows(20), 4);
    EXPECT_EQ(CVideoPane::Columns(72), 9);
    EXPECT_EQ(CVideoPane::Rows(72), 8);
}

class PaneTest : public LiveViewTest {
protected:
    void SetUp() override
    {
        LiveViewTest::SetUp();
        MakePanes(1);
        Pane().moveWindow(0, 0, 803, 602);
    }
    ui::Rect PlayerRect(int entry) { return Pane().screenToClient(Pane().PlayerAt(entry)->getWindowRect()); }
};

TEST_F(PaneTest, PlayersAreLaidOutInTheGridOfTheLayout)
{
    ASSERT_EQ(Pane().getClientRect(), (ui::Rect{0, 0, 803, 602}));
    EXPECT_EQ(Pane().WindowCount(), 9);
    EXPECT_EQ(PlayerRect(0), (ui::Rect{1, 1, 268, 201}));
    EXPECT_TRUE(Pane().PlayerAt(8)->isWindowVisible());
    EXPECT_FALSE(Pane().PlayerAt(9)->isWindowVisible());
    Pane().SetPaneLayout(4, false);
    EXPECT_EQ(PlayerRect(0), (ui::Rect{0, 0, 401, 301}));
    EXPECT_FALSE(Pane().PlayerAt(4)->isWindowVisible());
    EXPECT_EQ(Pane().SelectedPlayer(), Pane().PlayerAt(0));
}

TEST_F(PaneTest, SwapInsideThePaneAndMoveFromAnotherPaneReconnectNothing)
{
    FakeDevice& a = AddDevice(1, u"gate");
    EXPECT_EQ(Pane().StartLiveView(&a, Pane().PlayerAt(0)), 1);
    EXPECT_EQ(a.starts, 1);
    CVideoPlayer* first = Pane().PlayerAt(0);
    EXPECT_EQ(first->Device(), &a);
    EXPECT_EQ(a.window, first->SurfaceWindow());
    const ui::Rect cell0 = PlayerRect(0), cell4 = PlayerRect(4);

    // The same device into entry 4: the two players trade places.
    EXPECT_EQ(Pane().StartLiveView(&a, Pane().PlayerAt(4)), 1);
    EXPECT_EQ(a.starts, 1);
    EXPECT_EQ(a.stops, 0);
    EXPECT_EQ(Pane().PlayerAt(4), first);
    EXPECT_EQ(PlayerRect(4), cell4);
    EXPECT_EQ(PlayerRect(0), cell0);
    EXPECT_EQ(Pane().SelectedPlayer(), Pane().PlayerAt(0));

    // Into another pane: the first pane's player empties without a stop.
    set.reset();
    set = std::make_unique<CVideoPaneSet>(frame);
    MakePanes(2);
    CVideoPane& p0 = Pane(0);
    CVideoPane& p1 = Pane(1);
    FakeDevice& b = AddDevice(2, u"yard");
    p0.StartLiveView(&b, p0.PlayerAt(2));
    ASSERT_EQ(p0.PlayerAt(2)->Device(), &b);
    p1.StartLiveView(&b, p1.PlayerAt(0));
    EXPECT_EQ(b.stops, 0);
    EXPECT_EQ(p0.PlayerAt(2)->Device(), nullptr);
    EXPECT_EQ(p1.PlayerAt(0)->Device(), &b);
    EXPECT_EQ(b.GetMonitorIndex(), 1);
    EXPECT_EQ(set->FindPlayerOfDevice(&b), p1.PlayerAt(0));
}

TEST_F(PaneTest, StreamFollowsTheGridLimitAndSingleMode)
{
    frame.gridLimit = 4;
    FakeDevice& a = AddDevice(1, u"gate");
    Pane().StartLiveView(&a, Pane().PlayerAt(0));  // 9 players: sub stream
    EXPECT_EQ(a.stream, 1);
    Pane().SetPaneLayout(4, true);  // at the limit: main
    EXPECT_EQ(a.stream, 0);
    EXPECT_EQ(a.starts, 2);
    Pane().SetPaneLayout(16, true);
    EXPECT_EQ(a.stream, 1);
    // A double click maximises the player and asks for the main stream;
    // another one goes back to the grid and the sub stream.
    Pane().sendMessage(kMsgPlayerDblClk, reinterpret_cast<ui::WParam>(Pane().PlayerAt(0)), 0);
    EXPECT_TRUE(Pane().SingleMode());
    EXPECT_EQ(a.stream, 0);
    EXPECT_EQ(Pane().PlayerAt(0)->getClientRect(), Pane().getClientRect());
    EXPECT_TRUE(Pane().PlayerAt(0)->Surface().getStyle() & ui::SS_NOTIFY);
    Pane().sendMessage(kMsgPlayerDblClk, reinterpret_cast<ui::WParam>(Pane().PlayerAt(0)), 0);
    EXPECT_FALSE(Pane().SingleMode());
    EXPECT_FALSE(Pane().PlayerAt(0)->Surface().getStyle() & ui::SS_NOTIFY);
    EXPECT_EQ(a.stream, 1);
}

TEST_F(PaneTest, AFailedStartWritesTheStateOnTheSurface)
{
    FakeDevice& a = AddDevice(1, u"gate");
    a.failStart = true;
    CVideoPlayer* player = Pane().PlayerAt(1);
    EXPECT_EQ(Pane().StartLiveView(&a, player), 1);
    EXPECT_EQ(player->Device(), &a);  // the player keeps the device
    EXPECT_EQ(player->Bar().Caption(), QStringLiteral(" gate"));
    const ui::Rect r = player->Surface().getClientRect();
    const auto text = ui::Rect{r.width() / 2 - 40, r.height() / 2, r.width() / 2 + 40, r.height() / 2 + 14};
    using ui::testing::Pixels;
    EXPECT_GT(Pixels::ofClient(player->Surface().handle()).colours(text), 1);  // "重连中..."
    // The selected player is framed in red, the others in the pane colour.
    const Pixels selected = Pixels::ofClient(Pane().PlayerAt(0)->handle());
    EXPECT_EQ(selected.at(0, 0), ui::ColorRef(0x0000FF));
    EXPECT_EQ(Pixels::ofClient(Pane().PlayerAt(2)->handle()).at(0, 0), kPaneColour);
    EXPECT_EQ(Pixels::ofClient(Pane().PlayerAt(2)->Surface().handle()).solid({0, 0, 20, 20}), kEmptyColour);
    a.failStart = false;
    a.state = devicemodel::kClientRunning;
    Pane().StartLiveView(&a, Pane().PlayerAt(2));  // a swap, no new start
    EXPECT_EQ(a.starts, 1);
}

TEST_F(PaneTest, StopFromTheBarNeedsTheRightButSystemStopsDoNot)
{
    FakeDevice& a = AddDevice(1, u"gate");
    Pane().StartLiveView(&a, Pane().PlayerAt(0));
    frame.rights = 0;
    Pane().sendMessage(kMsgBarStop, reinterpret_cast<ui::WParam>(&a), 0);
    EXPECT_EQ(a.stops, 0);
    EXPECT_EQ(frame.messages, std::vector<int32_t>{191});
    // A device change or deletion stops it whatever the operator's rights.
    set->StopDevice(&a, 1);
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(Pane().PlayerAt(0)->Device(), nullptr);
    EXPECT_EQ(Pane().PlayerAt(0)->LastDevice(), nullptr);
}

TEST_F(PaneTest, TalkBringsAudioAndOnlyOnePaneDeviceTalks)
{
    FakeDevice& a = AddDevice(1, u"gate");
    FakeDevice& b = AddDevice(2, u"yard");
    Pane().StartLiveView(&a, Pane().PlayerAt(0));
    Pane().StartLiveView(&b, Pane().PlayerAt(1));
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&a), 0);
    EXPECT_EQ(a.talk, 1);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return a.audio == 1; }));
    EXPECT_EQ(Pane().AudioDevice(), &a);
    EXPECT_EQ(Pane().PlayerAt(0)->Bar().ButtonState(CPlayerBar::kTalk), 1);
    // Talking to another device ends the first talk; its audio stays with it.
    EXPECT_EQ(Pane().StartTalk(&b), 1);
    EXPECT_EQ(a.talk, 0);
    EXPECT_EQ(Pane().TalkDevice(), &b);
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&b), 0);
    EXPECT_EQ(b.talk, 0);
    EXPECT_EQ(b.audio, 0);  // audio was off: it stays off
    // Stopping a device's view stops its audio.
    Pane().StopLiveView(&a, false);
    EXPECT_EQ(a.audio, 0);
    EXPECT_EQ(Pane().AudioDevice(), nullptr);
}

// A recorder whose talk channel requests are noted ("get 2", "set 2 1")
// and answered as scripted.
class TalkRecorder : public devicemodel::CIDevice {
public:
    TalkRecorder() : devicemodel::CIDevice(Record()) {}
    static devicemodel::DeviceRecord Record()
    {
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceRecorder;
        r.ID = 50;
        r.Host = u"127.0.0.1";
        return r;
    }
    int32_t GetTalkChannels(int32_t channel) override
    {
        requests.push_back("get " + std::to_string(channel));
        return free;
    }
    int32_t SetTalkChannel(int32_t channel, int32_t on) override
    {
        requests.push_back("set " + std::to_string(channel) + " " + std::to_string(on));
        return 1;
    }
    int32_t free = 1;
    std::vector<std::string> requests;
};

// Talk to a channel of a recorder: the recorder is asked for the talk
// channel off the GUI thread (the frame's command lane), and the talk
// starts with the answer, in the order asked for; a start withdrawn
// meanwhile gives the granted channel back, and a refused one starts
// nothing.
TEST_F(PaneTest, TalkThroughARecorderStartsOnceTheRecorderGrantsTheChannel)
{
    auto owned = std::make_unique<TalkRecorder>();
    TalkRecorder& recorder = *owned;
    frame.devices[recorder.GetID()] = std::move(owned);
    FakeDevice& a = AddDevice(1, u"hall", devicemodel::kDeviceChannel);
    FakeDevice& b = AddDevice(2, u"yard", devicemodel::kDeviceChannel);
    a.parent = b.parent = &recorder;
    a.SetChannelNum(2);
    b.SetChannelNum(3);
    Pane().StartLiveView(&a, Pane().PlayerAt(0));
    Pane().StartLiveView(&b, Pane().PlayerAt(1));
    using Strings = std::vector<std::string>;

    // Asked for, not yet answered: nothing talks; a second press waits too.
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&a), 0);
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&a), 0);
    EXPECT_TRUE(recorder.requests.empty());
    EXPECT_EQ(a.talk, 0);
    EXPECT_EQ(frame.RunCommands(), 1);
    EXPECT_EQ(recorder.requests, (Strings{"get 2", "set 2 1"}));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return a.talk == 1 && a.audio == 1; }));
    EXPECT_EQ(Pane().TalkDevice(), &a);
    EXPECT_EQ(Pane().PlayerAt(0)->Bar().ButtonState(CPlayerBar::kTalk), 1);

    // Talk moves to the other channel: the first channel is given back first.
    recorder.requests.clear();
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&b), 0);
    EXPECT_EQ(a.talk, 0);
    EXPECT_EQ(frame.RunCommands(), 2);
    EXPECT_EQ(recorder.requests, (Strings{"set 2 0", "get 3", "set 3 1"}));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return b.talk == 1; }));

    // The view stops before the recorder answers: no talk, the channel goes back.
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&b), 0);
    EXPECT_EQ(frame.RunCommands(), 1);
    recorder.requests.clear();
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&a), 0);
    Pane().StopLiveView(&a, false);
    EXPECT_EQ(frame.RunCommands(), 1);
    EXPECT_EQ(recorder.requests, (Strings{"get 2", "set 2 1"}));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.commands.empty(); }));
    EXPECT_EQ(frame.RunCommands(), 1);
    EXPECT_EQ(recorder.requests, (Strings{"get 2", "set 2 1", "set 2 0"}));
    EXPECT_EQ(a.talk, 0);
    EXPECT_EQ(Pane().TalkDevice(), nullptr);

    // The recorder has no talk channel free: nothing starts and nothing is
    // given back; a press once it has answered asks again.
    recorder.free = 0;
    recorder.requests.clear();
    Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&b), 0);
    EXPECT_EQ(frame.RunCommands(), 1);
    recorder.free = 1;
    ASSERT_TRUE(ui::testing::pumpUntil([&] {
        Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&b), 0);
        return frame.RunCommands() == 1;
    }));
    EXPECT_EQ(recorder.requests, (Strings{"get 3", "get 3", "set 3 1"}));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return b.talk == 1; }));
}

// A pane that goes (the live view closes, the panes are made again) while
// the recorder is still asked for a talk channel: the channel the recorder
// grants is given back, whether the grant comes after the pane went or was
// on its way to it, so that the next operator may talk.
TEST_F(PaneTest, ATalkChannelGrantedToAPaneThatWentIsGivenBack)
{
    using Strings = std::vector<std::string>;
    const struct {
        const char* name;
        bool answeredFirst;  // the recorder answers before the pane goes
    } cases[] = {{"granted after the pane went", false}, {"grant on its way to the pane", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!set->Pane(0))
            MakePanes(1);
        auto owned = std::make_unique<TalkRecorder>();
        TalkRecorder& recorder = *owned;
        frame.devices[recorder.GetID()] = std::move(owned);
        FakeDevice& a = AddDevice(1, u"hall", devicemodel::kDeviceChannel);
        a.parent = &recorder;
        a.SetChannelNum(2);
        Pane().StartLiveView(&a, Pane().PlayerAt(0));
        Pane().sendMessage(kMsgBarTalk, reinterpret_cast<ui::WParam>(&a), 0);
        if (c.answeredFirst) {
            EXPECT_EQ(frame.RunCommands(), 1);  // the grant is posted, not yet delivered
        }
        set->DestroyPanes();
        ASSERT_EQ(set->Pane(0), nullptr);
        frame.RunCommands();
        QCoreApplication::sendPostedEvents();  // a grant posted to the pane is dropped
        frame.RunCommands();
        EXPECT_EQ(recorder.requests, (Strings{"get 2", "set 2 1", "set 2 0"}));
        EXPECT_EQ(a.talk, 0);
    }
}

TEST_F(PaneTest, ManualRecordingNamesItsFileAndRespectsSchedulesAndFullDrives)
{
    FakeDevice& a = AddDevice(1, u"gate");
    Pane().StartLiveView(&a, Pane().PlayerAt(0));
    frame.drivesFull = true;
    Pane().ToggleRecord(&a, 1, false, false);
    EXPECT_EQ(a.recording, 0);
    EXPECT_TRUE(frame.messages.empty());
    frame.drivesFull = false;
    Pane().sendMessage(kMsgBarRecord, reinterpret_cast<ui::WParam>(&a), 0);
    ASSERT_EQ(a.recording, 1);
    EXPECT_EQ(a.recordSeconds, 30 * 60);
    const QString path = QString::fromStdU16String(a.recordPath);
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(path.startsWith(QStringLiteral("D:\\Record\\Manual\\") + date + QStringLiteral("\\gate(127.0.0.1_554)_1_")))
        << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".h264")));
    EXPECT_EQ(Pane().PlayerAt(0)->Bar().ButtonState(CPlayerBar::kRecord), 1);
    EXPECT_EQ(a.GetBackgroundRecord(), 1);
    // Recording by schedule: manual control is refused with 226.
    a.SetRecScheduleID(3);
    a.SetInRecordSchedule(1);
    Pane().sendMessage(kMsgBarRecord, reinterpret_cast<ui::WParam>(&a), 0);
    EXPECT_EQ(a.recording, 1);
    EXPECT_EQ(frame.messages, std::vector<int32_t>{226});
}

TEST_F(PaneTest, SnapshotOpensItsFolderOnceADay)
{
    std::vector<QUrl> opened;
    const ui::ShellOpenHook previous = ui::setShellOpenHook([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    FakeDevice& a = AddDevice(1, u"gate");
    Pane().StartLiveView(&a, Pane().PlayerAt(0));
    Pane().sendMessage(kMsgBarSnapshot, reinterpret_cast<ui::WParam>(&a), 0);
    Pane().sendMessage(kMsgBarSnapshot, reinterpret_cast<ui::WParam>(&a), 0);
    EXPECT_EQ(a.pictures, 2);
    ASSERT_EQ(opened.size(), 1U);
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("/Picture/") + date)) << opened[0].toString().toStdString();
    EXPECT_TRUE(QString::fromStdU16String(a.picturePath).startsWith(QStringLiteral("Picture\\") + date + QStringLiteral("\\gate_")));
    // A failed capture says so and opens nothing.
    Pane().StopLiveView(&a, false);
    Pane().TakeSnapshot(&a);
    EXPECT_EQ(frame.messages, std::vector<int32_t>{332});
    EXPECT_EQ(opened.size(), 1U);
    ui::setShellOpenHook(previous);
}

TEST_F(PaneTest, DragOntoAnotherPlayerSwapsThem)
{
    FakeDevice& a = AddDevice(1, u"gate");
    Pane().StartLiveView(&a, Pane().PlayerAt(0));
    CVideoPlayer* first = Pane().PlayerAt(0);
    Pane().sendMessage(kMsgPlayerDown, reinterpret_cast<ui::WParam>(first), 0);
    const ui::Rect target = PlayerRect(5);
    Pane().sendMessage(ui::WM_LBUTTONUP, 0, ui::makeLParam(target.left + 10, target.top + 10));
    EXPECT_EQ(Pane().PlayerAt(5), first);
    EXPECT_EQ(a.starts, 1);
    EXPECT_EQ(a.stops, 0);
    // In patrol that is not paused no drag starts.
    frame.playMode = kPlayPatrolPane;
    Pane().sendMessage(kMsgPlayerDown, reinterpret_cast<ui::WParam>(first), 0);
    Pane().sendMessage(ui::WM_LBUTTONUP, 0, ui::makeLParam(PlayerRect(0).left + 10, PlayerRect(0).top + 10));
    EXPECT_EQ(Pane().PlayerAt(5), first);
}

unsigned State(ui::Menu& menu, unsigned id) { return menu.getMenuState(id, ui::MF_BYCOMMAND); }

TEST_F(PaneTest, ContextMenuFollowsThePlayerRightsAndPlayMode)
{
    registerLiveViewTestResources();
    FakeDevice& a = AddDevice(1, u"gate");
    CVideoPlayer* player = Pane().PlayerAt(0);
    Pane().StartLiveView(&a, player);
    a.recording = 1;
    frame.rights = ~uint32_t(devicemodel::kRightStopView | devicemodel::kRightLayout);
    std::unique_ptr<ui::Menu> root;
    ui::Menu* menu = Pane().PrepareContextMenu(player, root);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(State(*menu, 33025), 0xFFFFFFFFU);  // "play" goes while a device shows
    EXPECT_TRUE(State(*menu, 32914) & ui::MF_CHECKED);
    EXPECT_TRUE(State(*menu, 32907) & ui::MF_GRAYED);
    EXPECT_TRUE(State(*menu, 32909) & ui::MF_GRAYED);
    EXPECT_TRUE(State(*menu, 32927) & ui::MF_CHECKED);                      // 9 windows
    EXPECT_TRUE(menu->getMenuState(8, ui::MF_BYPOSITION) & ui::MF_GRAYED);  // the layout submenu, after "play" went
    EXPECT_TRUE(frame.messages.empty());

    // An empty player with a last device offers "play" instead of "stop".
    Pane().StopLiveView(&a, false);
    menu = Pane().PrepareContextMenu(player, root);
    EXPECT_EQ(State(*menu, 32907), 0xFFFFFFFFU);
    EXPECT_NE(State(*menu, 33025), 0xFFFFFFFFU);
    EXPECT_TRUE(State(*menu, 32916) & ui::MF_GRAYED);

    // Pane patrol: the pause item comes first.
    frame.playMode = kPlayPatrolPane;
    menu = Pane().PrepareContextMenu(player, root);
    EXPECT_EQ(menu->getMenuItemId(0), 32891U);
    EXPECT_EQ(menu->getMenuString(0, ui::MF_BYPOSITION), QStringLiteral("暂停轮巡"));
    // Player patrol on a player without patrol: no pause item, no stepping.
    frame.playMode = kPlayPatrolPlayer;
    menu = Pane().PrepareContextMenu(player, root);
    EXPECT_EQ(menu->getMenuItemId(0), 32899U);
    EXPECT_TRUE(State(*menu, 32898) & ui::MF_GRAYED);
}

}  // namespace
}  // namespace client::testing
