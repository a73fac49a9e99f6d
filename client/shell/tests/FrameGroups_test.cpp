// The frame's groups and maps offscreen on a real installation: the group
// tree filled at creation, the frame's group look-ups, a group opened in
// its pane by 0x45C, a deleted device leaving its group; the maps loaded
// into the map tree and view, and unzoomed and remembered at close.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QImage>

#include "client/liveview/CVideoPane.h"
#include "client/shell/AlarmMessages.h"
#include "client/shell/CMainFrame.h"
#include "client/shell/FrameLiveView.h"
#include "client/shell/tests/FrameTestHome.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "toolkit/Skin.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

// The tests write their rows, pictures and settings first and call Open() afterwards, because the
// frame fills its trees and picks the shown map while it is created.
class FrameGroupsTest : public FrameTestHome {
protected:
    static void Exec(const std::string& sql)
    {
        // A failed ASSERT here leaves Exec, not the test that called it: the failure is recorded
        // with the database's error text and the test runs on.
        ASSERT_EQ(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), sql), 1) << tarvo::store::LastDatabaseError();
    }
    std::unique_ptr<CMainFrame> Open()
    {
        CMainFrame::Options options;
        options.clock = &clock;
        auto frame = std::make_unique<CMainFrame>(app, std::move(options));
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(frame->Create(QStringLiteral("Tarvo_Pro")));
        frame->showWindow(ui::SW_SHOW);
        return frame;
    }

    ui::testing::ManualTimerService timers;
};

TEST_F(FrameGroupsTest, TheGroupTreeShowsTheStoredGroupsAndAGroupOpensInItsPane)
{
    // Cameras on a closed loopback port: the players try and fail.
    Exec("INSERT INTO [Device] ([ID], [Type], [Name], [Host], [RtspPort], [ParentGroupID], [GroupSeq]) VALUES "
         "(11, 3, 'Gate', '127.0.0.1', 9, 1, 1), (12, 3, 'Yard', '127.0.0.1', 9, 1, 0), "
         "(13, 3, 'Hall', '127.0.0.1', 9, 0, 0)");
    // Nine windows are what the pane must have once the group is opened. The members are stored
    // against their ID order: Yard (12) has GroupSeq 0 and Gate (11) has 1, so Yard comes first.
    // Hall has parent group 0 and belongs to no group.
    Exec("UPDATE [GroupInfo] SET [Layout] = 9, [GroupName] = 'Outside' WHERE [ID] = 1");
    auto frame = Open();
    client::CGroupTree& tree = frame->m_wndGroupTree;
    ASSERT_EQ(frame->m_paneCount, 1);
    EXPECT_EQ(tree.getItemText(tree.getRootItem()), QStringLiteral("视频监控"));
    EXPECT_EQ(tree.getItemText(tree.GetGroupItem(0, 0)), QStringLiteral("Outside [2]"));
    EXPECT_EQ(tree.getItemText(tree.GetMemberItem(0, 0)), QStringLiteral("Yard"));
    // The low part of the result is the member's place: Gate is second in group 0, which gives
    // 0x0001. A device in no group gives 0xFFFF.
    EXPECT_EQ(frame->FindDeviceGroup(11), 0x0001u);
    EXPECT_EQ(frame->FindDeviceGroup(13), 0xFFFFu);

    client::CVideoPane* pane = frame->LiveView()->Panes().Pane(0);
    ASSERT_TRUE(pane);
    // sendMessage returns after the message is handled, so the pane can be checked at once. Its
    // windows are filled in the order of the group, Yard and then Gate.
    frame->sendMessage(FrameGroups::kMsgOpenGroup, 0, 0);
    EXPECT_EQ(pane->WindowCount(), 9);
    EXPECT_EQ(pane->PlayerAt(0)->Device(), frame->FindDevice(12));
    EXPECT_EQ(pane->PlayerAt(1)->Device(), frame->FindDevice(11));
    // Ends the live view before camera 12, which the first player shows, is taken out of the
    // group.
    frame->StopPaneLiveView(0);

    frame->RemoveDeviceFromGroups(12);
    EXPECT_EQ(tree.getItemText(tree.GetGroupItem(0, 0)), QStringLiteral("Outside [1]"));
    EXPECT_EQ(tree.getItemText(tree.GetMemberItem(0, 0)), QStringLiteral("Gate"));
    // With Yard gone Gate moves up to the first place, so its result drops from 0x0001 to 0x0000.
    EXPECT_EQ(frame->FindDeviceGroup(11), 0x0000u);

    // A renamed member shows its new name in its group.
    devicemodel::CIDevice* gate = frame->FindDevice(11);
    // The name is changed through the device map and the test refreshes nothing itself, so the
    // tree has to learn of the change from the update.
    frame->m_devices.UpdateDevice(gate, [](devicemodel::CIDevice& d) { d.SetName(u"Front gate"); });
    EXPECT_EQ(tree.getItemText(tree.GetMemberItem(0, 0)), QStringLiteral("Front gate"));
    frame->destroyWindow();
}

TEST_F(FrameGroupsTest, MapsLoadIntoTreeAndViewAndCloseUnzoomedAndRemembered)
{
    const std::filesystem::path mapDir = tarvo::paths::MapDir();
    QImage plan(400, 300, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    plan.fill(Qt::gray);
    ASSERT_TRUE(plan.save(QString::fromStdString((mapDir / "a-1.jpg").string()), "JPG"));
    Exec("INSERT INTO [Device] ([ID], [Type], [Name]) VALUES (11, 3, 'Gate')");
    // Block names Site as its parent and so becomes its child in the tree. Its picture does not
    // exist on the disk, which must not keep it from being listed.
    Exec("INSERT INTO [EMapInfo] ([ID], [ParentID], [OrgName], [GiveName]) VALUES "
         "(1073741825, 0, 'a-1.jpg', 'Site'), (1073741826, 1073741825, 'missing.jpg', 'Block')");
    Exec("INSERT INTO [EMapElementInfo] ([ParentMapID], [LinkObjID], [CX], [CY], [IocnName]) VALUES "
         "(1073741825, 11, 100, 60, 'Gate')");
    // Selects the map shown at creation, so it has to be written before Open().
    ASSERT_TRUE(WritePrivateProfileString("EMAP", "show map id", "1073741825", tarvo::paths::DataDir() / "config.ini"));
    auto frame = Open();
    client::CMapTree& tree = frame->m_wndMapTree;
    ASSERT_NE(tree.getRootItem(), 0u);
    EXPECT_EQ(tree.getItemText(tree.getRootItem()), QStringLiteral("Site"));
    EXPECT_EQ(tree.getItemText(tree.getChildItem(tree.getRootItem())), QStringLiteral("Block"));
    client::CElectroMapView& view = frame->m_wndMapView;
    ASSERT_TRUE(view.ShownMap());
    EXPECT_EQ(view.ShownMap()->ID, 1073741825u);
    // The picture is loaded in the background; the plan's size can be relied on once loading is
    // over, and events must be pumped for that to happen.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !view.LoadingPicture(); }, 60000));
    EXPECT_EQ(view.PlanSize(), (ui::Size{400, 300}));

    // Closing while zoomed is the point here: the icon's stored position must still be 100, 60 in
    // the plan's own pixels, not a scaled one.
    view.ToggleZoom();
    frame->PrepareExit();
    EXPECT_EQ(GetPrivateProfileInt("EMAP", "show map id", 0, tarvo::paths::DataDir() / "config.ini"), 1073741825);
    tarvo::store::Recordset rs;
    ASSERT_EQ(tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, "SELECT CX, CY FROM EMapElementInfo"), 1);
    rs.MoveFirst();
    EXPECT_EQ(rs.GetField("CX").AsInt32(), 100);
    EXPECT_EQ(rs.GetField("CY").AsInt32(), 60);
    rs.Close();
    frame->destroyWindow();
}

TEST_F(FrameGroupsTest, AnAlarmsMapPromptShowsTheMapOfTheIconScrolledToItAndBlinking)
{
    const std::filesystem::path mapDir = tarvo::paths::MapDir();
    // Much larger than the plan of the test before, to leave the view room to scroll to an icon
    // far from the corner.
    QImage plan(2000, 1600, QImage::Format_RGB32);
    plan.fill(Qt::gray);
    ASSERT_TRUE(plan.save(QString::fromStdString((mapDir / "a-1.jpg").string()), "JPG"));
    ASSERT_TRUE(plan.save(QString::fromStdString((mapDir / "b-1.jpg").string()), "JPG"));
    Exec("INSERT INTO [Device] ([ID], [Type], [Name]) VALUES (11, 3, 'Gate'), (12, 3, 'Yard'), (13, 3, 'Hall')");
    Exec("INSERT INTO [EMapInfo] ([ID], [ParentID], [OrgName], [GiveName]) VALUES "
         "(1073741825, 0, 'a-1.jpg', 'Site'), (1073741826, 0, 'b-1.jpg', 'Depot')");
    // Gate lies on Site and Yard on Depot, while Hall has no icon. The view starts on Site, so the
    // alarm of Yard has to change the map.
    Exec("INSERT INTO [EMapElementInfo] ([ParentMapID], [LinkObjID], [CX], [CY], [IocnName]) VALUES "
         "(1073741825, 11, 100, 60, 'Gate'), (1073741826, 12, 1500, 1200, 'Yard')");
    ASSERT_TRUE(WritePrivateProfileString("EMAP", "show map id", "1073741825", tarvo::paths::DataDir() / "config.ini"));
    auto frame = Open();
    client::CElectroMapView& view = frame->m_wndMapView;
    ASSERT_TRUE(view.ShownMap());
    ASSERT_EQ(view.ShownMap()->ID, 1073741825u);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !view.LoadingPicture(); }, 60000));

    // A device on no map: nothing changes.
    frame->sendMessage(kMsgAlarmOnMap, 13, 0);
    EXPECT_EQ(view.ShownMap()->ID, 1073741825u);
    EXPECT_EQ(view.ScrollPosition(), (ui::Point{0, 0}));

    frame->sendMessage(kMsgAlarmOnMap, 12, 0);
    // The map changes within the message, but its picture arrives later, and the scroll position
    // is checked after that.
    ASSERT_EQ(view.ShownMap()->ID, 1073741826u);
    // The icon comes into view once the plan is in.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !view.LoadingPicture(); }, 60000));
    // The icon is centred as far as the plan's edges allow. For a client area of 800 by 600 that
    // is 1500 - 400 = 1100 and 1200 - 300 = 900, within the limits of 1200 and 1000. The inner max
    // keeps the upper limit from going below 0 when the area is larger than the plan, as
    // std::clamp needs ordered bounds.
    const ui::Rect client = view.getClientRect();
    const ui::Point expected{std::clamp(1500 - client.width() / 2, 0, std::max(0, 2000 - client.width())),
                             std::clamp(1200 - client.height() / 2, 0, std::max(0, 1600 - client.height()))};
    EXPECT_EQ(view.ScrollPosition(), expected);
    CDragIcon* icon = view.IconOf(*view.ShownMap(), 12);
    // Must be an ASSERT, because the next line dereferences the icon.
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->Blinking());
    // The icon of a device without an alarm, on the map shown before, must stay still.
    EXPECT_FALSE(view.IconOf(*frame->FindEMapOfElement(11), 11)->Blinking());

    frame->PrepareExit();
    frame->destroyWindow();
}

}  // namespace
}  // namespace client::testing
