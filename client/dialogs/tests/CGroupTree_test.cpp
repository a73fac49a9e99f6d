// The group tree over group slots of a real database: filling, drops of
// cameras, member drags, the context menu's commands, double-clicks, and
// refusals without the group right.

#include "client/dialogs/CGroupTree.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>
#include <set>

#include "client/dialogs/tests/DevicePaneFixture.h"
#include "ui/DeviceDrag.h"
#include "ui/MessageBox.h"
#include "ui/controls/TreeViewWidget.h"
#include "ui/testing/Input.h"

namespace client {
namespace {

using testing::DevicePaneTest;

class FakeGroupFrame : public IGroupTreeFrame {
public:
    // Tests treat 1 as the mode that allows editing and 2 and 3 as the patrol modes. It is read
    // from the field at each call, so a test can switch modes on a tree that is already built.
    int PlayMode() override { return playMode; }
    int PaneCount() override { return panes; }
    // IDs 1 to 999 count as known without a look at the database, and 0 is unknown.
    bool HasDevice(uint32_t id) override { return id >= 1 && id < 1000; }
    // Members() depends on this form: it cuts the three letters off "cam7" and reads 7 back as the
    // device ID.
    std::u16string GetDeviceName(uint32_t id) override { return u"cam" + QString::number(id).toStdU16String(); }
    // One shared bit is enough to pass. Each refusal is counted, so a test can tell that an action
    // asked for the right and not merely that nothing changed.
    bool CheckRight(uint32_t right, bool) override
    {
        if (rights & right) return true;
        ++refusals;
        return false;
    }
    void OpenGroup(uintptr_t slot) override { opened.push_back(static_cast<int>(slot)); }
    void SelectPaneGroup(int direction, int value) override { selected.push_back({direction, value}); }
    // Without a callback this acts like a cancelled dialog. With one, the callback writes straight
    // into the slot it is handed and the edit counts as confirmed.
    bool EditGroupProperties(devicemodel::GroupSlot& slot) override
    {
        if (!edit) return false;
        edit(slot);
        return true;
    }
    void LogGroupChange(const std::u16string& name) override { logged.push_back(name); }

    int playMode = 1;
    int panes = 1;
    uint32_t rights = 0xFFFFFFFF;
    int refusals = 0;
    std::vector<int> opened;
    std::vector<std::pair<int, int>> selected;
    std::function<void(devicemodel::GroupSlot&)> edit;
    std::vector<std::u16string> logged;
};

class MenuGroupTree : public CGroupTree {
public:
    using CGroupTree::CGroupTree;
    // The base class handles the message first, so the recorded items include whatever it did to
    // the menu. The cancel is queued rather than called here, so that it runs from the event loop
    // once the popup is up and the right click can return.
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        const ui::LResult r = CGroupTree::windowProc(m, w, l);
        if (m == ui::WM_INITMENUPOPUP) {
            menus.push_back(testing::MenuItems(*ui::Menu::fromHandle(static_cast<ui::MenuHandle>(w))));
            QTimer::singleShot(0, [] { ui::cancelPopupMenus(); });
        }
        return r;
    }
    // One entry for each popup opened, in order. A click that opens no menu adds nothing.
    std::vector<std::vector<std::string>> menus;
};

// The store's message box and texts: a shown string goes to the test's
// boxes as "string <number>".
class StoreMessages : public devicemodel::IMessageBox, public devicemodel::ITextSource {
public:
    // Keeps a reference, so the vector must outlive this object.
    explicit StoreMessages(std::vector<std::string>& boxes) : m_boxes(boxes) {}
    void ShowMessage(const std::u16string& text) override { m_boxes.push_back(QString::fromStdU16String(text).toStdString()); }
    std::u16string TranslateString(int id) override { return u"string " + QString::number(id).toStdU16String(); }

private:
    std::vector<std::string>& m_boxes;
};

class GroupTreeTest : public DevicePaneTest {
public:
    void SetUp() override
    {
        DevicePaneTest::SetUp();
        // The table-driven tests call SetUp again on the same fixture object, so texts from the
        // previous case must go.
        boxes.clear();
        // The hook reads the answer when a box is shown, so a test may change it between two
        // commands. The previous hook is kept and put back in TearDown.
        m_hook = ui::setMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return answer;
        });
    }
    void TearDown() override
    {
        ui::setMessageBoxHook(m_hook);
        // The tree works on the store and the store on the database connection, so they are
        // released in that order before the base class closes down.
        tree.reset();
        store.reset();
        DevicePaneTest::TearDown();
    }
    // Groups as "slot: members", then the tree is made over them.
    void Build(const std::map<int, std::vector<uint32_t>>& groups)
    {
        // Camera 9 gets a row in every build and serves as the ungrouped camera for drops. The set
        // keeps each ID once, so a device named in two groups is not inserted twice.
        std::set<uint32_t> devices = {9};
        for (const auto& [slot, members] : groups) devices.insert(members.begin(), members.end());
        for (uint32_t id : devices) Insert(static_cast<int32_t>(id), devicemodel::kDeviceIpCamera, 0, 1, "cam");
        // One object serves as both the store's message box and its text source, so a message
        // arrives in boxes as its string number.
        store = std::make_unique<devicemodel::GroupSlots>(m_conn, devicemodel::GroupSlots::Services{&storeMessages, &storeMessages});
        store->LoadGroups();
        for (const auto& [slot, members] : groups) {
            (*store)[slot].members = members;
            // The members are saved as well as set in memory, because Members() later compares the
            // slot with what the table holds.
            ASSERT_TRUE(store->SaveGroup(slot, false));
        }
        tree = std::make_unique<MenuGroupTree>(groupFrame, *store);
        ASSERT_TRUE(tree->Create(ui::Rect{0, 0, 400, 480}, parent.handle()));
        tree->FillGroupTree();
        // Drops and clicks aim at item rectangles, so the roots and groups are opened to give the
        // member rows a place in the view.
        for (ui::TreeItem r = tree->getRootItem(); r; r = tree->getNextSiblingItem(r)) {
            tree->expand(r, ui::TVE_EXPAND);
            for (ui::TreeItem g = tree->getChildItem(r); g; g = tree->getNextSiblingItem(g))
                tree->expand(g, ui::TVE_EXPAND);
        }
    }
    // What the slot holds, in memory, in the tree and in the file.
    std::vector<uint32_t> Members(int slot)
    {
        // A second store loaded over the same connection shows what was really written,
        // independent of the slots the tree works on.
        devicemodel::GroupSlots stored(m_conn, {});
        stored.LoadGroups();
        EXPECT_EQ(stored[slot].members, (*store)[slot].members) << "slot " << slot;
        std::vector<uint32_t> fromTree;
        std::uintptr_t position = 0;
        // Ten groups hang under each root, so slot 12 is group 2 under root 1.
        const ui::TreeItem group = tree->GetGroupItem(slot / 10, slot % 10);
        for (ui::TreeItem i = tree->getChildItem(group); i; i = tree->getNextSiblingItem(i)) {
            // Each member item carries its position as data. Counting up from 0 catches an edit
            // that moved or removed an item without renumbering those behind it.
            EXPECT_EQ(tree->getItemData(i), position++);
            fromTree.push_back(tree->getItemText(i).mid(3).toUInt());
        }
        EXPECT_EQ(fromTree, (*store)[slot].members) << "slot " << slot;
        // The caption counts groups from 1 over all roots: slot 0 with two members reads "Group 1
        // [2]". A renamed group would fail here, so this helper suits groups that keep their
        // default name.
        EXPECT_EQ(tree->getItemText(group).toStdString(),
                  "Group " + std::to_string(slot + 1) + " [" + std::to_string(fromTree.size()) + "]");
        return (*store)[slot].members;
    }
    // Gives the middle of the item's rectangle in the tree's coordinates: left 40 and width 60
    // give x = 70. The item must have a rectangle, or the expectation fails.
    ui::Point Centre(ui::TreeItem item)
    {
        ui::Rect r;
        EXPECT_TRUE(tree->getItemRect(item, r, true));
        return ui::Point{r.left + r.width() / 2, r.top + r.height() / 2};
    }
    // A drag of the device over the tree's viewport, dropped on the item.
    bool Drop(uint32_t id, ui::TreeItem item)
    {
        QWidget* viewport = tree->treeWidget()->viewport();
        const ui::Point c = Centre(item);
        const QPoint at = tree->treeWidget()->toViewport(c);
        // The drag events do not own the data, so it is held here until both have been delivered.
        const std::unique_ptr<QMimeData> mime(ui::makeDeviceMime(id));
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        // A target that refuses the enter event gets no drop, as in a real drag.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
    // A member dragged inside the tree onto the item.
    void DragMember(int slot, int position, ui::TreeItem onto)
    {
        const ui::TreeItem item = tree->GetMemberItem(slot, position);
        ASSERT_TRUE(item);
        // Begin and end bracket the drop, and that is how the tree tells a move from a new camera:
        // the same device dropped without them is refused as already grouped. A refused begin has
        // nothing to end.
        if (!tree->BeginMemberDrag(item)) return;
        // The ID is read before the drop, since the drop may change the order or content of this
        // vector.
        const uint32_t id = (*store)[slot].members[static_cast<size_t>(position)];
        Drop(id, onto);
        tree->EndMemberDrag();
    }
    void RightClick(ui::TreeItem item)
    {
        ui::testing::Input::click(tree->handle(), Centre(item), Qt::RightButton);
    }
    // The command acts on the item last given to SetClickedItem, so tests set that first. No menu
    // has to be opened.
    void Command(unsigned id) { ui::sendMessage(tree->handle(), ui::WM_COMMAND, id, 0); }

    FakeGroupFrame groupFrame;
    std::unique_ptr<devicemodel::GroupSlots> store;
    std::unique_ptr<MenuGroupTree> tree;
    std::vector<std::string> boxes;
    // Shares boxes with the message box hook, so confirmations and store errors land in one list
    // in the order they were shown.
    StoreMessages storeMessages{boxes};
    int answer = ui::IDOK;

private:
    ui::MessageBoxHook m_hook;
};

TEST_F(GroupTreeTest, ThreePanesGiveThreeRootsOfTenGroups)
{
    // Must be set before Build, which fills the tree from the pane count.
    groupFrame.panes = 3;
    Build({{12, {7, 8}}});
    std::vector<std::string> roots;
    for (ui::TreeItem r = tree->getRootItem(); r; r = tree->getNextSiblingItem(r)) {
        roots.push_back(tree->getItemText(r).toStdString());
        int groups = 0;
        for (ui::TreeItem g = tree->getChildItem(r); g; g = tree->getNextSiblingItem(g)) ++groups;
        EXPECT_EQ(groups, 10);
    }
    EXPECT_EQ(roots, (std::vector<std::string>{"视频监控-1", "视频监控-2", "视频监控-3"}));
    EXPECT_EQ(Members(12), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(tree->GetGroupItem(1, 2), tree->getParentItem(tree->GetMemberItem(12, 1)));
    // Two members take positions 0 and 1, so position 2 is one past the end and gives no item. The
    // next two checks do the same for a fourth root and a negative group.
    EXPECT_EQ(tree->GetMemberItem(12, 2), 0u);
    EXPECT_EQ(tree->GetGroupItem(3, 0), 0u);
    EXPECT_EQ(tree->GetGroupItem(0, -1), 0u);
}

TEST_F(GroupTreeTest, DropsAndDragsPlaceMembers)
{
    // Each case starts from group 0 = 1, 2, 3, 4, 5 and group 1 = 6. Dropping on a member places
    // the device behind it: moving member 0 onto member 3 takes out 1, leaves 2, 3, 4, 5 and puts
    // 1 behind 4. On a group row, a new camera goes last but a dragged member goes first.
    struct Case {
        const char* what;
        std::function<void(GroupTreeTest&)> act;
        std::vector<uint32_t> group0, group1;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a camera on member 2 of five follows it",
         [](GroupTreeTest& t) { EXPECT_TRUE(t.Drop(9, t.tree->GetMemberItem(0, 2))); },
         {1, 2, 3, 9, 4, 5},
         {6},
         {}},
        {"a camera on a group goes last",
         [](GroupTreeTest& t) { t.Drop(9, t.tree->GetGroupItem(0, 1)); },
         {1, 2, 3, 4, 5},
         {6, 9},
         {}},
        {"a camera on a root is not added",
         [](GroupTreeTest& t) { t.Drop(9, t.tree->getRootItem()); },
         {1, 2, 3, 4, 5},
         {6},
         {}},
        {"a grouped camera is refused with its group",
         [](GroupTreeTest& t) { t.Drop(2, t.tree->GetGroupItem(0, 1)); },
         {1, 2, 3, 4, 5},
         {6},
         {"设备已经在分组 视频监控:Group 1 中"}},
        {"member 3 onto its group goes first",
         [](GroupTreeTest& t) { t.DragMember(0, 3, t.tree->GetGroupItem(0, 0)); },
         {4, 1, 2, 3, 5},
         {6},
         {}},
        {"member 0 onto its group stays",
         [](GroupTreeTest& t) { t.DragMember(0, 0, t.tree->GetGroupItem(0, 0)); },
         {1, 2, 3, 4, 5},
         {6},
         {}},
        {"member 0 onto member 3 goes behind it",
         [](GroupTreeTest& t) { t.DragMember(0, 0, t.tree->GetMemberItem(0, 3)); },
         {2, 3, 4, 1, 5},
         {6},
         {}},
        {"member 4 onto member 1 goes behind it",
         [](GroupTreeTest& t) { t.DragMember(0, 4, t.tree->GetMemberItem(0, 1)); },
         {1, 2, 5, 3, 4},
         {6},
         {}},
        {"member 1 onto the other group's member",
         [](GroupTreeTest& t) { t.DragMember(0, 1, t.tree->GetMemberItem(1, 0)); },
         {1, 3, 4, 5},
         {6, 2},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once, so each round closes that state before opening
        // a fresh database. What a case sets on groupFrame is not reset by this.
        TearDown();
        SetUp();
        Build({{0, {1, 2, 3, 4, 5}}, {1, {6}}});
        c.act(*this);
        EXPECT_EQ(Members(0), c.group0);
        EXPECT_EQ(Members(1), c.group1);
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Every edit of the tree with its group row refused: the slots, their
// items and the table stay as they were, and the operator is told.
TEST_F(GroupTreeTest, ARefusedWriteLeavesSlotsTreeAndTableAsTheyWere)
{
    // The boxes listed are those shown before the write is tried. The loop appends the store's own
    // error, which is the same for each case.
    struct Case {
        const char* what;
        std::function<void(GroupTreeTest&)> act;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a camera dropped on a group", [](GroupTreeTest& t) { t.Drop(9, t.tree->GetGroupItem(0, 1)); }, {}},
        {"a camera dropped on a member", [](GroupTreeTest& t) { t.Drop(9, t.tree->GetMemberItem(0, 1)); }, {}},
        {"a member dragged to the other group",
         [](GroupTreeTest& t) { t.DragMember(0, 0, t.tree->GetGroupItem(0, 1)); },
         {}},
        {"a member dragged inside its group",
         [](GroupTreeTest& t) { t.DragMember(0, 0, t.tree->GetMemberItem(0, 2)); },
         {}},
        {"a member removed",
         [](GroupTreeTest& t) {
             t.tree->SetClickedItem(t.tree->GetMemberItem(0, 1));
             t.Command(client::kCmdGroupRemoveMember);
         },
         {"确定移除设备吗?"}},
        {"all members removed",
         [](GroupTreeTest& t) {
             t.tree->SetClickedItem(t.tree->GetGroupItem(0, 0));
             t.Command(client::kCmdGroupRemoveAll);
         },
         {"确定移除所有设备吗"}},
        {"the properties edited",
         [](GroupTreeTest& t) {
             // The callback changes the slot before the save is refused, so this case shows that
             // the edited values do not stay in memory.
             t.groupFrame.edit = [](devicemodel::GroupSlot& g) {
                 g.GroupName = u"Renamed";
                 g.Layout = 16;
             };
             t.tree->SetClickedItem(t.tree->GetGroupItem(0, 0));
             t.Command(client::kCmdGroupProperties);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build({{0, {1, 2, 3}}, {1, {6}}});
        // Created after Build, because Build saves the groups with updates of its own that the
        // trigger would refuse.
        Exec("CREATE TRIGGER refuse BEFORE UPDATE ON GroupInfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const std::string rows = Dump("SELECT * FROM GroupInfo ORDER BY ID");
        c.act(*this);
        // Beyond the members, this also checks the caption, so a refused rename that still showed
        // in the tree would fail here.
        EXPECT_EQ(Members(0), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(Members(1), (std::vector<uint32_t>{6}));
        // Build leaves the layout at 4, so 16 here would mean the refused edit was kept.
        EXPECT_EQ((*store)[0].Layout, 4);
        EXPECT_EQ(Dump("SELECT * FROM GroupInfo ORDER BY ID"), rows);
        std::vector<std::string> expected = c.boxes;
        // The error comes last: the user confirms first, and only then does the write fail.
        expected.push_back("string 235");
        EXPECT_EQ(boxes, expected);
        EXPECT_TRUE(groupFrame.logged.empty());
    }
}

TEST_F(GroupTreeTest, TheOnlyMemberLeavingClearsThePatrolFlag)
{
    Build({{0, {1}}, {1, {6}}});
    (*store)[0].Is_Patrol = 1;
    // The flag is saved first so that the table really holds 1. Otherwise the final query would
    // find 0 even if the move never wrote it.
    ASSERT_TRUE(store->SaveGroup(0, true));
    DragMember(0, 0, tree->GetGroupItem(0, 1));
    EXPECT_EQ(Members(0), std::vector<uint32_t>{});
    // A member dragged onto another group's row goes first, ahead of 6, whereas a camera dropped
    // there from outside goes last.
    EXPECT_EQ(Members(1), (std::vector<uint32_t>{1, 6}));
    EXPECT_EQ((*store)[0].Is_Patrol, 0);
    // Row IDs start at 1, so slot 0 is the row with ID 1.
    EXPECT_EQ(Dump("SELECT Is_Patrol FROM GroupInfo WHERE ID = 1"), "0\n");
}

TEST_F(GroupTreeTest, AFullGroupTakesNoMore)
{
    std::vector<uint32_t> full;
    // 100 to 171 makes 72 members, the number at which the group refuses another. Camera 9 lies
    // outside the range, so it is turned away for lack of room and not as a duplicate.
    for (uint32_t i = 100; i < 172; ++i) full.push_back(i);
    Build({{0, full}});
    Drop(9, tree->GetGroupItem(0, 0));
    EXPECT_EQ((*store)[0].members.size(), 72u);
    EXPECT_EQ(boxes, (std::vector<std::string>{"分组已满"}));
}

TEST_F(GroupTreeTest, PatrolModesAllowNoDragNoMemberMenuAndGreyTheGroupCommands)
{
    Build({{0, {1, 2}}});
    for (int mode : {2, 3}) {
        groupFrame.playMode = mode;
        EXPECT_FALSE(tree->BeginMemberDrag(tree->GetMemberItem(0, 0)));
        tree->menus.clear();
        RightClick(tree->GetMemberItem(0, 0));
        EXPECT_TRUE(tree->menus.empty());
        RightClick(tree->GetGroupItem(0, 0));
        ASSERT_EQ(tree->menus.size(), 1u);
        // In the patrol modes the first three commands are grey and the last is enabled. In mode 1
        // it is the other way round, as checked below.
        EXPECT_EQ(tree->menus[0], (std::vector<std::string>{"32843 grey", "32845 grey", "32863 grey", "32901"}));
        Drop(9, tree->GetGroupItem(0, 0));
        EXPECT_EQ((*store)[0].members.size(), 2u);
    }
    groupFrame.playMode = 1;
    tree->menus.clear();
    RightClick(tree->GetMemberItem(0, 1));
    RightClick(tree->GetGroupItem(0, 0));
    RightClick(tree->getRootItem());
    // Three right clicks give two menus, because the root opens none.
    EXPECT_EQ(tree->menus, (std::vector<std::vector<std::string>>{
                               {"32842"}, {"32843", "32845", "32863", "32901 grey"}}));
}

TEST_F(GroupTreeTest, MenuCommandsRemoveOpenAndEditGroups)
{
    Build({{0, {1, 2, 3}}, {1, {6}}});
    (*store)[1].Is_Patrol = 1;
    tree->SetClickedItem(tree->GetMemberItem(0, 1));
    // Cancelling must leave the members alone and keep the clicked item, since the next command
    // runs without setting it again.
    answer = ui::IDCANCEL;
    Command(client::kCmdGroupRemoveMember);
    EXPECT_EQ(Members(0), (std::vector<uint32_t>{1, 2, 3}));
    answer = ui::IDOK;
    Command(client::kCmdGroupRemoveMember);
    EXPECT_EQ(Members(0), (std::vector<uint32_t>{1, 3}));

    tree->SetClickedItem(tree->GetGroupItem(0, 1));
    Command(client::kCmdGroupRemoveAll);
    EXPECT_EQ(Members(1), std::vector<uint32_t>{});
    // Emptying a group clears its patrol flag, just as dragging out its last member does.
    EXPECT_EQ((*store)[1].Is_Patrol, 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"确定移除设备吗?", "确定移除设备吗?", "确定移除所有设备吗"}));

    tree->SetClickedItem(tree->GetGroupItem(0, 0));
    Command(client::kCmdGroupPlay);
    groupFrame.edit = [](devicemodel::GroupSlot& g) {
        g.GroupName = u"Front door and the long corridor by the stairs";
        g.PatrolDelay = 25;
        g.Layout = 16;
    };
    Command(client::kCmdGroupProperties);
    EXPECT_EQ(groupFrame.opened, std::vector<int>{0});
    // The name is cut to its first 31 characters, and the slot, the tree, the table and the log
    // must all show the same cut form.
    EXPECT_EQ((*store)[0].GroupName, u"Front door and the long corrido");
    EXPECT_EQ(tree->getItemText(tree->GetGroupItem(0, 0)).toStdString(), "Front door and the long corrido [2]");
    EXPECT_EQ(Dump("SELECT GroupName, PatrolDelay, Layout FROM GroupInfo WHERE ID = 1"),
              "Front door and the long corrido|25|16\n");
    EXPECT_EQ(groupFrame.logged, std::vector<std::u16string>{u"Front door and the long corrido"});
}

TEST_F(GroupTreeTest, DoubleClicksOpenGroupsWithMembersOrTurnAPatrol)
{
    Build({{3, {1}}});
    // Group 0 has no members here, so this double-click must open nothing. The next one, on slot 3
    // with one member, does.
    ui::testing::Input::dblClick(tree->handle(), Centre(tree->GetGroupItem(0, 0)));
    ui::testing::Input::dblClick(tree->handle(), Centre(tree->GetGroupItem(0, 3)));
    groupFrame.playMode = 2;
    ui::testing::Input::dblClick(tree->handle(), Centre(tree->GetGroupItem(0, 3)));
    EXPECT_EQ(groupFrame.opened, std::vector<int>{3});
    // In patrol mode the double-click is passed on as direction 2 with group 3 and does not add to
    // the opened list.
    EXPECT_EQ(groupFrame.selected, (std::vector<std::pair<int, int>>{{2, 3}}));
}

TEST_F(GroupTreeTest, WithoutTheGroupRightNoEditChangesAnything)
{
    Build({{0, {1, 2}}});
    groupFrame.rights = 0;
    Drop(9, tree->GetGroupItem(0, 0));
    EXPECT_FALSE(tree->BeginMemberDrag(tree->GetMemberItem(0, 1)));
    tree->SetClickedItem(tree->GetMemberItem(0, 0));
    Command(client::kCmdGroupRemoveMember);
    tree->SetClickedItem(tree->GetGroupItem(0, 0));
    Command(client::kCmdGroupRemoveAll);
    // The callback is set so that the name would change if the command got past the right check.
    groupFrame.edit = [](devicemodel::GroupSlot& g) { g.GroupName = u"x"; };
    Command(client::kCmdGroupProperties);
    // One refusal for each attempt: the drop, the member drag, removing a member, removing all and
    // the properties.
    EXPECT_EQ(groupFrame.refusals, 5);
    EXPECT_EQ(Members(0), (std::vector<uint32_t>{1, 2}));
    // The right is checked before the user is asked, so no confirmation appears.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(GroupTreeTest, RemovingADeviceFromGroupsTakesItsItem)
{
    Build({{0, {1, 2, 3}}});
    auto place = store->RemoveDeviceFromGroups(2);
    ASSERT_TRUE(place);
    // The store has already dropped the device, and the tree is told separately. The position is
    // the one the device held before removal, here 1 for device 2.
    tree->RemoveMemberItem(place->slot, place->position);
    EXPECT_EQ(tree->getItemText(tree->GetGroupItem(0, 0)), QStringLiteral("Group 1 [2]"));
    EXPECT_EQ(tree->getItemText(tree->GetMemberItem(0, 1)), QStringLiteral("cam3"));
    // Device 3 moves up from position 2 to 1, and its item data must follow.
    EXPECT_EQ(tree->getItemData(tree->GetMemberItem(0, 1)), 1u);
    tree->SetMemberText(0, 1, u"cam33");
    EXPECT_EQ(tree->getItemText(tree->GetMemberItem(0, 1)), QStringLiteral("cam33"));
}

}  // namespace
}  // namespace client
