// The pane set: panes per monitor, the live layout in config.ini and
// device-wide operations over every pane.

#include "client/liveview/tests/LiveViewFixture.h"
#include "profile/Profile.h"
#include "ui/Screens.h"

namespace client::testing {
namespace {

int Ini(const char* section, const char* key, int fallback = -7)
{
    return GetPrivateProfileInt(section, key, fallback, CVideoPaneSet::ConfigFile());
}

TEST_F(LiveViewTest, LiveLayoutRoundTripsThroughConfigIni)
{
    MakePanes(2);
    FakeDevice& a = AddDevice(10, u"gate");
    FakeDevice& b = AddDevice(20, u"yard");
    FakeDevice& c = AddDevice(30, u"door");
    FakeDevice& d = AddDevice(40, u"hall");
    Pane(1).SetPaneLayout(16, false);
    Pane(1).StartLiveView(&a, Pane(1).PlayerAt(5));
    Pane(0).StartLiveView(&b, Pane(0).PlayerAt(0));
    b.StartRecord(u"x", 0);
    c.viewing = 1;  // viewing outside every player
    d.viewing = 1;
    d.SetMonitorIndex(7);  // in a pane that no longer exists
    set->SaveLiveLayout(frame.devices, true);
    EXPECT_EQ(Ini("DISPLAY", "Layout0"), 9);
    EXPECT_EQ(Ini("DISPLAY", "Layout1"), 16);
    EXPECT_EQ(Ini("Device 1", "ID"), 10);
    EXPECT_EQ(Ini("Device 1", "Live view"), 1281);  // entry 5 of pane 1
    EXPECT_EQ(Ini("Device 2", "Live view"), 0);
    EXPECT_EQ(Ini("Device 2", "Manual record"), 1);
    EXPECT_EQ(Ini("Device 1", "Manual record"), -7);
    EXPECT_EQ(Ini("Device 3", "Live view"), 72 << 8);
    EXPECT_EQ(Ini("Device 4", "Live view"), -7);

    // Without record the manual-record keys stay as they are.
    b.StopRecord();
    set->SaveLiveLayout(frame.devices, false);
    EXPECT_EQ(Ini("Device 2", "Manual record"), 1);

    // A fresh pane set restores the layout, the players and the recording;
    // player 72 is skipped.
    for (auto& [id, device] : frame.devices)
        static_cast<FakeDevice&>(*device).viewing = 0;
    set = std::make_unique<CVideoPaneSet>(frame);
    MakePanes(2);
    set->RestoreLiveLayout(frame.devices, true);
    EXPECT_EQ(Pane(1).WindowCount(), 16);
    EXPECT_EQ(Pane(1).PlayerAt(5)->Device(), &a);
    EXPECT_EQ(Pane(0).PlayerAt(0)->Device(), &b);
    EXPECT_EQ(b.recording, 1);
    EXPECT_EQ(c.viewing, 0);
    EXPECT_EQ(set->FindPlayerOfDevice(&c), nullptr);
}

TEST_F(LiveViewTest, AFreshConfigGivesNineWindowsPerPane)
{
    MakePanes(1);
    Pane().SetPaneLayout(4, false);
    set->RestoreLiveLayout(frame.devices, true);
    EXPECT_EQ(Pane().WindowCount(), 9);
    EXPECT_EQ(Ini("MONITOR", "ShowMonitors"), 1);
}

// A stored count that is no layout (a huge one once reserved that many
// window positions and ended the program) gives the default of nine.
TEST_F(LiveViewTest, AStoredWindowCountThatIsNoLayoutGivesNineWindows)
{
    MakePanes(1);
    for (const char* stored : {"2000000000", "50", "-1", "0", "7", "4294967305", "nine"}) {
        SCOPED_TRACE(stored);
        Pane().SetPaneLayout(4, false);
        ASSERT_TRUE(WritePrivateProfileString("DISPLAY", "Layout0", stored, CVideoPaneSet::ConfigFile()));
        set->RestoreLiveLayout(frame.devices, true);
        EXPECT_EQ(Pane().WindowCount(), 9);
        for (int k = 0; k < CVideoPane::kPlayerCount; ++k)
            EXPECT_EQ(Pane().PlayerAt(k)->isWindowVisible(), k < 9) << k;
    }
    ASSERT_TRUE(WritePrivateProfileString("DISPLAY", "Layout0", "72", CVideoPaneSet::ConfigFile()));
    set->RestoreLiveLayout(frame.devices, true);
    EXPECT_EQ(Pane().WindowCount(), 72);
}

TEST_F(LiveViewTest, PanesFollowTheMonitorsAndFewerMonitorsKeepPaneZero)
{
    ui::setScreensForTesting({{{0, 0, 1024, 768}, {0, 0, 1024, 740}, true}, {{1024, 0, 2304, 1024}, {1024, 0, 2304, 1024}, false}});
    const std::vector<MonitorRecord> records = MonitorRecordsFromScreens();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[1].number, 2);
    EXPECT_EQ(records[1].left, 1024);
    ASSERT_EQ(set->CreatePanes(2, records.data()), 1);
    EXPECT_EQ(Ini("MONITOR", "ShowMonitors"), 2);
    ASSERT_NE(set->Host(1), nullptr);
    EXPECT_EQ(set->Host(1)->getWindowRect().left, 1024);
    EXPECT_EQ(Pane(1).getClientRect(), (ui::Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(Pane(1).MonitorIndex(), 1);
    // A set with two panes refuses to be created again.
    EXPECT_EQ(set->CreatePanes(1, records.data()), 0);

    FakeDevice& a = AddDevice(1, u"gate");
    FakeDevice& b = AddDevice(2, u"yard");
    CVideoPane* first = set->Pane(0);
    first->StartLiveView(&a, first->PlayerAt(3));
    Pane(1).StartLiveView(&b, Pane(1).PlayerAt(0));
    Pane(1).StartAudio(&b);
    ui::setScreensForTesting({{{0, 0, 1024, 768}, {0, 0, 1024, 740}, true}});
    // The device of the pane that goes stops: it would go on streaming into
    // a player that is gone.
    set->DestroyExtraPanes();
    EXPECT_EQ(b.stops, 1);
    EXPECT_EQ(b.viewing, 0);
    EXPECT_EQ(b.window, 0u);
    EXPECT_EQ(b.audio, 0);
    const std::vector<MonitorRecord> one = MonitorRecordsFromScreens();
    ASSERT_EQ(set->CreatePanes(1, one.data()), 1);
    EXPECT_EQ(set->PaneCount(), 1);
    EXPECT_EQ(set->Pane(0), first);
    EXPECT_EQ(set->Pane(1), nullptr);
    EXPECT_EQ(first->PlayerAt(3)->Device(), &a);
    EXPECT_EQ(a.stops, 0);
    ui::setScreensForTesting({});
}

TEST_F(LiveViewTest, RestartClosesTheSessionsOnceAndShowsAndRecordsAgain)
{
    MakePanes(2);
    FakeDevice& a = AddDevice(1, u"gate");
    Pane(1).StartLiveView(&a, Pane(1).PlayerAt(2));
    a.StartRecord(u"x", 0);
    set->RestartDevice(&a, 1, 1);
    EXPECT_EQ(a.sessionsStopped, 2);
    EXPECT_EQ(a.starts, 2);
    EXPECT_EQ(a.window, Pane(1).PlayerAt(2)->SurfaceWindow());
    EXPECT_EQ(a.recording, 1);
    // Neither viewing nor recording: nothing happens.
    FakeDevice& b = AddDevice(2, u"yard");
    set->RestartDevice(&b, 1, 1);
    EXPECT_EQ(b.sessionsStopped, 0);
}

TEST_F(LiveViewTest, PanePatrolOpensTheGroupAndStepsToTheNextPatrolledSlot)
{
    MakePanes(1);
    AddDevice(1, u"gate");
    FakeDevice& b = AddDevice(2, u"yard");
    FakeDevice& c = AddDevice(3, u"door");
    devicemodel::GroupSlot g0;
    g0.Is_Patrol = 1;
    g0.Layout = 4;
    g0.PatrolDelay = 10;
    g0.members = {1, 2};
    devicemodel::GroupSlot g3 = g0;
    g3.members = {3};
    frame.groups[{0, 0}] = g0;
    frame.groups[{0, 3}] = g3;
    frame.playMode = kPlayPatrolPane;
    set->StartPatrol(kPlayPatrolPane);
    EXPECT_EQ(Pane().CurrentGroup(), 0);
    EXPECT_EQ(Pane().WindowCount(), 4);
    EXPECT_EQ(Pane().PlayerAt(1)->Device(), &b);
    EXPECT_EQ(Pane().SelectPaneGroup(1, 0), 3);
    EXPECT_EQ(Pane().PlayerAt(0)->Device(), &c);
    EXPECT_EQ(Pane().PlayerAt(1)->Device(), nullptr);
    EXPECT_EQ(Pane().SelectPaneGroup(1, 0), 0);   // wraps round
    EXPECT_EQ(Pane().SelectPaneGroup(2, 5), -1);  // slot 5 is not patrolled
    set->StopPatrol(kPlayPatrolPane);
}

}  // namespace
}  // namespace client::testing
