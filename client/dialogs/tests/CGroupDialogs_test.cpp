// The group property and group configuration dialogs over group slots of a
// real database, driven inside their modal runs.

#include <QComboBox>

#include "client/dialogs/CGroupConfig.h"
#include "client/dialogs/CGroupProperty.h"
#include "client/dialogs/tests/DevicePaneFixture.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"

// Declared at global scope, outside the client namespace, so that the call in SetUp resolves to
// the global function.
void registerClientDialogs();

namespace client {
namespace {

using testing::DevicePaneTest;

// Fixture for modal dialogs. Run plays a test's steps inside the modal loop, where the controls
// exist, and message boxes are recorded instead of shown, so no step waits for a user.
class GroupDialogTest : public DevicePaneTest {
public:
    void SetUp() override
    {
        DevicePaneTest::SetUp();
        registerClientDialogs();
        // Answers each box with OK at once and keeps its text. The hook that was there before is
        // stored, so that TearDown can put it back.
        m_boxes = ui::setMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return ui::IDOK;
        });
    }
    void TearDown() override
    {
        // The open hook still holds the last function given to Run, which may refer to locals of a
        // finished test.
        ui::Dialog::setOpenHook(nullptr);
        ui::setMessageBoxHook(m_boxes);
        DevicePaneTest::TearDown();
    }
    // Runs the dialog with `act` inside its modal loop; the result.
    int Run(ui::Dialog& dialog, std::function<void(ui::Dialog&)> act)
    {
        // The hook must be in place first, because doModal returns only when the dialog has ended.
        // For that reason the steps in act have to end the dialog themselves, as the tests do with
        // a click on OK.
        ui::Dialog::setOpenHook(std::move(act));
        return dialog.doModal();
    }
    // Sends only the notification of a click. It does not turn a check box, so tests set the check
    // first and then call this to let the dialog react.
    static void Click(ui::Dialog& d, int id) { ui::sendMessage(d.handle(), ui::WM_COMMAND, static_cast<ui::WParam>(id), 0); }

    std::vector<std::string> boxes;

private:
    ui::MessageBoxHook m_boxes;
};

TEST_F(GroupDialogTest, PropertiesKeepAnUnofferedLayoutAndExcludeThePatrolKinds)
{
    devicemodel::GroupSlot slot;
    slot.GroupName = u"Hall";
    slot.PatrolDelay = 12;
    // Not among the eight layouts on offer, so the box shows no selection. Pressing OK in that
    // state must keep 20.
    slot.Layout = 20;
    // One member is enough to enable the patrol boxes; the next test shows them disabled for a
    // group without members.
    slot.members = {1};
    slot.Is_Patrol = 1;
    CGroupProperty dialog(parent.handle(), slot);
    const int result = Run(dialog, [](ui::Dialog& d) {
        EXPECT_EQ(ui::ComboBox(d.getDlgItem(CGroupProperty::kLayout)).getCurSel(), -1);
        EXPECT_EQ(ui::ComboBox(d.getDlgItem(CGroupProperty::kLayout)).getCount(), 8);
        EXPECT_TRUE(ui::controlWidget(d.getDlgItem(CGroupProperty::kPatrolBetween))->isEnabled());
        // Each kind is checked in turn and must clear the other. The run ends with kPatrolBetween
        // checked, which CopyTo writes as Is_Patrol 1 with Field6 0.
        d.checkDlgButton(CGroupProperty::kPatrolWithin, true);
        Click(d, CGroupProperty::kPatrolWithin);
        EXPECT_FALSE(d.isDlgButtonChecked(CGroupProperty::kPatrolBetween));
        d.checkDlgButton(CGroupProperty::kPatrolBetween, true);
        Click(d, CGroupProperty::kPatrolBetween);
        EXPECT_FALSE(d.isDlgButtonChecked(CGroupProperty::kPatrolWithin));
        d.setDlgItemText(CGroupProperty::kName, QStringLiteral("Main hall"));
        Click(d, ui::IDOK);
    });
    ASSERT_EQ(result, ui::IDOK);
    devicemodel::GroupSlot out = slot;
    dialog.CopyTo(out);
    EXPECT_EQ(out.Layout, 20);
    EXPECT_EQ(out.GroupName, u"Main hall");
    EXPECT_EQ(out.Is_Patrol, 1);
    EXPECT_EQ(out.Field6, 0);
    EXPECT_EQ(out.PatrolDelay, 12);
}

TEST_F(GroupDialogTest, PropertiesRefuseABadDwellTimeAndGreyPatrolWithoutMembers)
{
    devicemodel::GroupSlot slot;
    slot.GroupName = u"Empty";
    slot.PatrolDelay = 10;
    slot.Layout = 16;
    CGroupProperty dialog(parent.handle(), slot);
    bool stayedOpen = false;
    const int result = Run(dialog, [&](ui::Dialog& d) {
        EXPECT_FALSE(ui::controlWidget(d.getDlgItem(CGroupProperty::kPatrolBetween))->isEnabled());
        EXPECT_EQ(ui::ComboBox(d.getDlgItem(CGroupProperty::kLayout)).getLBText(ui::ComboBox(d.getDlgItem(CGroupProperty::kLayout)).getCurSel()),
                  QStringLiteral("16"));
        d.setDlgItemText(CGroupProperty::kDelay, QStringLiteral("4"));
        Click(d, ui::IDOK);
        // Read inside the run, because after doModal has returned the dialog has ended in either
        // case. A dwell time of 4 is refused with one box, while 1000 passes on the second OK.
        stayedOpen = !d.hasEnded();
        // Index 1 of the list is the layout of 4, which CopyTo stores as the layout itself and not
        // as the index.
        ui::ComboBox(d.getDlgItem(CGroupProperty::kLayout)).setCurSel(1);
        d.setDlgItemText(CGroupProperty::kDelay, QStringLiteral("1000"));
        Click(d, ui::IDOK);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(result, ui::IDOK);
    dialog.CopyTo(slot);
    EXPECT_EQ(slot.PatrolDelay, 1000);
    EXPECT_EQ(slot.Layout, 4);
}

// Adds the installation and its group slots. The slots are indexed from 0 while the table's IDs
// start at 1, so slot 0 is the group with ID 1.
class GroupConfigTest : public GroupDialogTest {
public:
    void SetUp() override
    {
        GroupDialogTest::SetUp();
        InsertInstallation();
        groups = std::make_unique<devicemodel::GroupSlots>(m_conn, devicemodel::GroupSlots::Services{});
        groups->LoadGroups();
    }
    void TearDown() override
    {
        // The slots were built on m_conn, which belongs to the base fixture, so they go first.
        groups.reset();
        GroupDialogTest::TearDown();
    }
    // One string per row, with the first two columns joined by a bar, such as "NVR|Recorder R1".
    static std::vector<std::string> Rows(ui::Dialog& d, int id)
    {
        const ui::ListCtrl list(d.getDlgItem(id));
        std::vector<std::string> rows;
        for (int r = 0; r < list.getItemCount(); ++r)
            rows.push_back((list.getItemText(r, 0) + QLatin1Char('|') + list.getItemText(r, 1)).toStdString());
        return rows;
    }
    // Adds to the selection and leaves rows selected earlier as they are. The row numbers are
    // those of the moment, so they must be read again after a move.
    static void SelectRows(ui::Dialog& d, int id, std::vector<int> rows)
    {
        const ui::ListCtrl list(d.getDlgItem(id));
        for (int r : rows) list.setItemState(r, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    }
    std::unique_ptr<devicemodel::GroupSlots> groups;
};

TEST_F(GroupConfigTest, TheSelectorListsEveryGroupOfThePanes)
{
    for (int panes : {1, 2}) {
        CGroupConfig dialog(parent.handle(), Map(), *groups, panes);
        std::vector<std::string> texts;
        Run(dialog, [&](ui::Dialog& d) {
            const ui::ComboBox selector(d.getDlgItem(CGroupConfig::kGroup));
            for (int i = 0; i < selector.getCount(); ++i) texts.push_back(selector.getLBText(i).toStdString());
            Click(d, ui::IDOK);
        });
        // Ten groups per pane. With two panes the text also carries the pane number, and the group
        // number runs on to 20 instead of starting again at 1.
        ASSERT_EQ(texts.size(), size_t(10 * panes));
        EXPECT_EQ(texts[0], panes == 1 ? "视频监控-Group 1" : "视频监控-1-Group 1");
        EXPECT_EQ(texts.back(), panes == 1 ? "视频监控-Group 10" : "视频监控-2-Group 20");
    }
}

TEST_F(GroupConfigTest, AddAndRemoveMoveSourcesAndSaveTheGroup)
{
    (*groups)[15].members = {20};  // a group of pane 1: not offered with two panes
    (*groups)[0].members = {999};  // a device that is gone shows no row
    (*groups)[0].Is_Patrol = 1;
    CGroupConfig dialog(parent.handle(), Map(), *groups, 2);
    Run(dialog, [&](ui::Dialog& d) {
        // Seven of the eight sources: Yard is missing because slot 15 holds it, and a source that
        // is in one group is not offered to another.
        EXPECT_EQ(Rows(d, CGroupConfig::kAvailable),
                  (std::vector<std::string>{"IP摄像机|Gate", "DVS |Encoder E1", "DVS |Encoder E2", "NVR|Recorder R1",
                                            "NVR|Recorder R2", "RTSP 服务器|Relay T2", "RTSP 服务器|Relay T5"}));
        EXPECT_TRUE(Rows(d, CGroupConfig::kMembers).empty());
        // Gate, Encoder E2 and Relay T2. They reach the member list in this order, and 7 - 3
        // leaves 4 rows available.
        SelectRows(d, CGroupConfig::kAvailable, {0, 2, 5});
        Click(d, CGroupConfig::kAdd);
        EXPECT_EQ(Rows(d, CGroupConfig::kMembers),
                  (std::vector<std::string>{"IP摄像机|Gate", "DVS |Encoder E2", "RTSP 服务器|Relay T2"}));
        EXPECT_EQ(Rows(d, CGroupConfig::kAvailable).size(), 4u);
        SelectRows(d, CGroupConfig::kMembers, {0, 1, 2});
        Click(d, CGroupConfig::kRemove);
        Click(d, ui::IDOK);
    });
    // A saved move counts as a change, even though the Remove has undone the Add.
    EXPECT_TRUE(dialog.Changed());
    // Member 999 has no row, so it cannot be selected, and it survives both moves. The group is
    // therefore not empty and keeps its patrol flag.
    EXPECT_EQ((*groups)[0].members, (std::vector<uint32_t>{999}));
    EXPECT_EQ((*groups)[0].Is_Patrol, 1);

    CGroupConfig again(parent.handle(), Map(), *groups, 2);
    Run(again, [&](ui::Dialog& d) {
        SelectRows(d, CGroupConfig::kAvailable, {0});
        Click(d, CGroupConfig::kAdd);
        Click(d, ui::IDOK);
    });
    EXPECT_EQ((*groups)[0].members, (std::vector<uint32_t>{999, 10}));
    // GroupSeq is the position in the member list. 999 holds position 0 but has no Device row, so
    // camera 10 at position 1 is the only line.
    EXPECT_EQ(Dump("SELECT ID, GroupSeq FROM Device WHERE ParentGroupID = 1"), "10|1\n");
}

TEST_F(GroupConfigTest, RemovingTheLastMemberClearsPatrol)
{
    (*groups)[3].members = {10};
    (*groups)[3].Is_Patrol = 1;
    CGroupConfig dialog(parent.handle(), Map(), *groups, 1);
    Run(dialog, [&](ui::Dialog& d) {
        ui::ComboBox(d.getDlgItem(CGroupConfig::kGroup)).setCurSel(3);
        // Setting the selection from code sends no notification, so the change is announced by
        // hand. Without it the dialog would still show the first group.
        ui::sendMessage(d.handle(), ui::WM_COMMAND,
                        ui::makeWParam(CGroupConfig::kGroup, ui::CBN_SELCHANGE), 0);
        EXPECT_EQ(Rows(d, CGroupConfig::kMembers), std::vector<std::string>{"IP摄像机|Gate"});
        SelectRows(d, CGroupConfig::kMembers, {0});
        Click(d, CGroupConfig::kRemove);
        Click(d, ui::IDOK);
    });
    EXPECT_TRUE((*groups)[3].members.empty());
    // Slot 3 is the row with ID 4. With its last member gone the flag falls from 1 to 0, in the
    // slot's table row too.
    EXPECT_EQ(Dump("SELECT Is_Patrol FROM GroupInfo WHERE ID = 4"), "0\n");
}

// With the group's row refused, neither an Add nor a Remove stays: the slot,
// both lists and the table keep the group as it was, and the opener is not
// told of a change.
TEST_F(GroupConfigTest, ARefusedSaveLeavesTheGroupAsTheTableHasIt)
{
    (*groups)[0].members = {20};
    (*groups)[0].Is_Patrol = 1;
    // Saved before the trigger exists, so the table starts out with the same group as the slot.
    ASSERT_TRUE(groups->SaveGroup(0, false));
    // Makes SQLite abort every UPDATE on GroupInfo from here on, so each save started by the
    // dialog fails.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON GroupInfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string rows = Dump("SELECT * FROM GroupInfo ORDER BY ID");
    CGroupConfig dialog(parent.handle(), Map(), *groups, 1);
    Run(dialog, [&](ui::Dialog& d) {
        // Taken before the first move, as the state that both lists must return to after each
        // refused save.
        const std::vector<std::string> available = Rows(d, CGroupConfig::kAvailable);
        const std::vector<std::string> members = {"IP摄像机|Yard"};
        EXPECT_EQ(Rows(d, CGroupConfig::kMembers), members);
        SelectRows(d, CGroupConfig::kAvailable, {0, 1});
        Click(d, CGroupConfig::kAdd);
        EXPECT_EQ(Rows(d, CGroupConfig::kMembers), members);
        EXPECT_EQ(Rows(d, CGroupConfig::kAvailable), available);
        EXPECT_EQ((*groups)[0].members, std::vector<uint32_t>{20});

        // The Remove would empty the group and so clear its patrol flag. The check after the run
        // shows that the flag came back together with the member.
        SelectRows(d, CGroupConfig::kMembers, {0});
        Click(d, CGroupConfig::kRemove);
        EXPECT_EQ(Rows(d, CGroupConfig::kMembers), members);
        EXPECT_EQ(Rows(d, CGroupConfig::kAvailable), available);
        Click(d, ui::IDOK);
    });
    EXPECT_FALSE(dialog.Changed());
    EXPECT_EQ((*groups)[0].members, std::vector<uint32_t>{20});
    EXPECT_EQ((*groups)[0].Is_Patrol, 1);
    EXPECT_EQ(Dump("SELECT * FROM GroupInfo ORDER BY ID"), rows);
    // The member rows in Device must be untouched as well: camera 20 is still the only one in the
    // group, at position 0.
    EXPECT_EQ(Dump("SELECT ID, GroupSeq FROM Device WHERE ParentGroupID = 1"), "20|0\n");
}

TEST_F(GroupConfigTest, OneAddMovesFifteenHundredRows)
{
    // Adds 1500 rows with IDs 1001 to 2500, named cam1 to cam1500, before the dialog is built on
    // the device table.
    Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1500) "
         "INSERT INTO [Device] ([ID], [Type], [Name]) SELECT 1000 + x, 3, 'cam' || x FROM n");
    CGroupConfig dialog(parent.handle(), Map(), *groups, 1);
    Run(dialog, [&](ui::Dialog& d) {
        const ui::ListCtrl list(d.getDlgItem(CGroupConfig::kAvailable));
        std::vector<int> all;
        for (int r = 0; r < list.getItemCount(); ++r) all.push_back(r);
        SelectRows(d, CGroupConfig::kAvailable, all);
        Click(d, CGroupConfig::kAdd);
        // The list object wraps the window handle, so it reads the live count after the Add.
        EXPECT_EQ(list.getItemCount(), 0);
        Click(d, ui::IDOK);
    });
    // The 1500 new cameras plus the eight sources of the installation. The query below finds the
    // same number in the table, so each member was saved.
    EXPECT_EQ((*groups)[0].members.size(), 1508u);
    EXPECT_EQ(Dump("SELECT count(*) FROM Device WHERE ParentGroupID = 1"), "1508\n");
}

}  // namespace
}  // namespace client
