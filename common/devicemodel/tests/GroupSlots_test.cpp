// Group slots over a real system database: loading, finding, removing and
// saving members, and a save that fails part-way.

#include <gtest/gtest.h>

#include "devicemodel/GroupSlots.h"
#include "devicemodel/tests/TableTestDb.h"

namespace devicemodel {
namespace {

using testing::TableTestDb;

// Tests group slots held in memory against the GroupInfo and Device tables. A test seeds rows,
// calls Load(), works on the slots, then checks either the slots or, through Dump, the rows. Slot
// s belongs to the GroupInfo row with ID s + 1, so tests use both numberings side by side. One
// recording object serves as message box and text source, which lets a test count the messages of
// a failed save.
struct RecordingMessages : IMessageBox, ITextSource {
    void ShowMessage(const std::u16string& text) override { shown.push_back(text); }
    // The text ends in the last decimal digit of the ID, so ID 1234 gives "text 4".
    std::u16string TranslateString(int id) override { return u"text " + std::u16string(1, u'0' + id % 10); }
    std::vector<std::u16string> shown;
};

class GroupSlotsTest : public TableTestDb {
protected:
    // group is a GroupInfo ID, which counts from 1, not a slot index; 0 puts the device in no
    // group.
    void AddDevice(int id, int group, int seq)
    {
        Exec("INSERT INTO [Device] ([ID], [Type], [Name], [ParentGroupID], [GroupSeq]) VALUES (?, 3, ?, ?, ?)",
             {id, "cam " + std::to_string(id), group, seq});
    }
    // Insert rows before calling this, because the slots are filled by LoadGroups here. The slots
    // are given pointers to the fixture's messages, which outlives any slots local to a test.
    GroupSlots Load()
    {
        GroupSlots slots(m_conn, {&messages, &messages});
        slots.LoadGroups();
        return slots;
    }
    RecordingMessages messages;
};

TEST_F(GroupSlotsTest, LoadsSlotsAndMembersAndFindsTheLowerSlot)
{
    // Slot 12 is GroupInfo ID 13; members out of row order.
    for (int seq : {3, 0, 2, 1}) AddDevice(100 + seq, 13, seq);
    AddDevice(200, 1, 0);
    AddDevice(300, 0, 0);  // in no group
    Exec("UPDATE [GroupInfo] SET [Field6] = 7, [Layout] = 16 WHERE [ID] = 1");
    GroupSlots slots = Load();

    EXPECT_EQ(slots[12].members, (std::vector<uint32_t>{100, 101, 102, 103}));
    // The result packs the slot into the high byte and the position into the low byte: slot 12 is
    // 0x0C and position 3 is 0x03.
    EXPECT_EQ(slots.FindDeviceGroup(103), 0x0C03u);
    EXPECT_EQ(slots.FindDeviceGroup(300), GroupSlots::kNoGroup);
    EXPECT_EQ(slots.FindDeviceGroup(999), GroupSlots::kNoGroup);
    EXPECT_EQ(slots[0].Field6, 0);  // anything but 0 or 1 reads as 0
    EXPECT_EQ(slots[0].Layout, 16);
    EXPECT_EQ(slots[0].GroupName, u"Group 1");
    EXPECT_EQ(slots[89].ID, 90u);

    // The same device in two slots: the lower slot wins, and only that
    // occurrence goes.
    slots[40].members = {200};
    // 0 is a real place, slot 0 at position 0, so callers must compare with kNoGroup and not test
    // for zero.
    EXPECT_EQ(slots.FindDeviceGroup(200), 0x0000u);
    auto place = slots.RemoveDeviceFromGroups(200);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->slot, 0);
    EXPECT_EQ(slots.FindDeviceGroup(200), 40u << 8);
}

TEST_F(GroupSlotsTest, ASlotWithoutItsRowTakesNoMembers)
{
    Exec("DELETE FROM [GroupInfo] WHERE [ID] > 2");
    // A slot without a row has ID 0, the same value as this device's ParentGroupID. Matching on
    // the ID alone would put the ungrouped device into the empty slots.
    AddDevice(300, 0, 0);
    AddDevice(301, 2, 0);
    GroupSlots slots = Load();
    EXPECT_EQ(slots[1].members, (std::vector<uint32_t>{301}));
    for (int s = 2; s < GroupSlots::kSlotCount; ++s) {
        EXPECT_EQ(slots[s].ID, 0u);
        EXPECT_TRUE(slots[s].members.empty()) << s;
    }
}

TEST_F(GroupSlotsTest, LongNamesAreCutAtACharacterBoundary)
{
    const std::u16string face = u"\U0001F600";  // two UTF-16 units
    const std::u16string name30 = std::u16string(30, u'x');
    Exec("UPDATE [GroupInfo] SET [GroupName] = ? WHERE [ID] = 1", {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xF0\x9F\x98\x80yz"});
    GroupSlots slots = Load();
    // The limit is 31 UTF-16 units, and the 31st here is the first half of the face's surrogate
    // pair. The whole pair is dropped, which leaves 30 units.
    EXPECT_EQ(slots[0].GroupName, name30);
    EXPECT_EQ(GroupSlots::CutName(std::u16string(40, u'a')), std::u16string(31, u'a'));
    // 29 letters and the two units of the face make exactly 31, so nothing is cut.
    EXPECT_EQ(GroupSlots::CutName(std::u16string(29, u'a') + face), std::u16string(29, u'a') + face);
}

TEST_F(GroupSlotsTest, RemovingTheLastMemberClearsAndStoresThePatrolFlag)
{
    AddDevice(100, 5, 0);
    Exec("UPDATE [GroupInfo] SET [Is_Patrol] = 1 WHERE [ID] = 5");
    GroupSlots slots = Load();
    ASSERT_EQ(slots[4].Is_Patrol, 1);
    auto place = slots.RemoveDeviceFromGroups(100);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->slot, 4);
    EXPECT_EQ(place->position, 0);
    EXPECT_EQ(slots[4].Is_Patrol, 0);
    // The row already holds 0 although SaveGroup was not called: the removal itself writes the
    // flag.
    EXPECT_EQ(Dump("SELECT Is_Patrol FROM GroupInfo WHERE ID = 5"), "0\n");
    EXPECT_FALSE(slots.RemoveDeviceFromGroups(100));
}

TEST_F(GroupSlotsTest, SavesTheRowAndTheMembersOrder)
{
    for (int id : {100, 101, 102}) AddDevice(id, 3, id - 100);
    GroupSlots slots = Load();
    GroupSlot& g = slots[2];
    // The quote would end a string literal if the name were pasted into the SQL text, so this
    // holds only while names are bound as parameters.
    g.GroupName = u"Gate '; DROP TABLE Device; --";
    g.Layout = 4;
    g.PatrolDelay = 30;
    g.Is_Patrol = 1;
    g.members = {102, 100};
    ASSERT_TRUE(slots.SaveGroup(2, false));
    EXPECT_EQ(Dump("SELECT GroupName, Layout, Is_Patrol, PatrolDelay FROM GroupInfo WHERE ID = 3"),
              "Gate '; DROP TABLE Device; --|4|1|30\n");
    // GroupSeq is the index in members, so 102 gets 0 and 100 gets 1. Device 101 was left out of
    // the list and goes back to group 0, sequence 0.
    EXPECT_EQ(Dump("SELECT ID, ParentGroupID, GroupSeq FROM Device ORDER BY ID"), "100|3|1\n101|0|0\n102|3|0\n");

    Reopen();
    GroupSlots again = Load();
    EXPECT_EQ(again[2].members, (std::vector<uint32_t>{102, 100}));
    EXPECT_EQ(again[2].GroupName, g.GroupName);

    // The row alone leaves the members' rows as they are.
    again[2].members.clear();
    ASSERT_TRUE(again.SaveGroup(2, true));
    EXPECT_EQ(Dump("SELECT count(*) FROM Device WHERE ParentGroupID = 3"), "2\n");
}

TEST_F(GroupSlotsTest, AFailingMemberWriteChangesNoRow)
{
    for (int id : {100, 101}) AddDevice(id, 3, id - 100);
    AddDevice(102, 0, 0);
    // RAISE(ABORT) undoes only the statement that hit it. Rows written earlier in the same save
    // return to their old values only if the whole save is rolled back.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON Device WHEN NEW.ID = 102 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    GroupSlots slots = Load();
    slots[2].GroupName = u"renamed";
    slots[2].members = {101, 102};
    const std::string before = Dump("SELECT ID, ParentGroupID, GroupSeq FROM Device ORDER BY ID");

    EXPECT_FALSE(slots.SaveGroup(2, false));
    EXPECT_EQ(Dump("SELECT ID, ParentGroupID, GroupSeq FROM Device ORDER BY ID"), before);
    EXPECT_EQ(Dump("SELECT GroupName FROM GroupInfo WHERE ID = 3"), "Group 3\n");
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(slots[2].members, (std::vector<uint32_t>{101, 102}));  // the slot as the caller left it
}

TEST_F(GroupSlotsTest, SlotsOfAPane)
{
    GroupSlots slots = Load();
    // The index is pane * 10 + position, so (1, 3) gives 13 and (8, 9) gives 89, the last slot.
    EXPECT_EQ(slots.Slot(1, 3), &slots[13]);
    EXPECT_EQ(slots.Slot(8, 9), &slots[89]);
    EXPECT_EQ(slots.Slot(9, 0), nullptr);
    // The sum would be 10, a valid index, so the position needs its own range check besides the
    // one on the result.
    EXPECT_EQ(slots.Slot(0, 10), nullptr);
    EXPECT_EQ(slots.Slot(-1, 0), nullptr);
    EXPECT_EQ(slots.IndexOf(slots[42]), 42);
}

}  // namespace
}  // namespace devicemodel
