// Alarm linkages: loading [Trigger] rows, new IDs that never collide, and
// saving the map (inserts, updates, deletes) in one transaction.

#include <gtest/gtest.h>

#include "devicemodel/TriggerMap.h"
#include "devicemodel/tests/TableTestDb.h"

namespace devicemodel {
namespace {

using testing::TableTestDb;

// Moves alarm linkages between the Trigger table and a TriggerMap keyed by ID. Tests insert rows,
// Load them, change records through FindTrigger, AddTrigger and RemoveTrigger, and Save. These
// changes stay in memory until Save, which writes inserts, updates and deletes as one unit. A
// failed save leaves the table as it was and keeps the edits, so calling Save again completes
// them.
class TriggerMapTest : public TableTestDb {
protected:
    // SoundType 1, RingTime 60 and RecSpan 120 are fixed here, and RowsLoadWithTheirLimits expects
    // these same values.
    void InsertRow(int32_t id, int32_t proc, const std::string& soundFile, const std::string& name)
    {
        Exec("INSERT INTO [Trigger] ([ID], [TriggerProc], [SoundType], [RingTime], [RecSpan], [SoundFile], [Name]) "
             "VALUES (?, ?, 1, 60, 120, ?, ?)",
             {id, proc, soundFile, name});
    }
};

TEST_F(TriggerMapTest, EmptyTableGivesEmptyMap)
{
    TriggerMap map;
    ASSERT_EQ(map.Load(m_conn), 1);
    EXPECT_TRUE(map.Records().empty());
    EXPECT_EQ(map.FindTrigger(1), nullptr);
}

TEST_F(TriggerMapTest, RowsLoadWithTheirLimits)
{
    struct Case {
        int32_t id;
        std::string soundFile, name;
        std::u16string expectedFile, expectedName;
    };
    // SoundFile holds up to 63 characters and Name up to 31. The first case fits exactly and the
    // second is cut to the same result.
    const Case cases[] = {
        {1, std::string(63, 'f'), std::string(31, 'n'), std::u16string(63, u'f'), std::u16string(31, u'n')},
        {2, std::string(70, 'f'), std::string(40, 'n'), std::u16string(63, u'f'), std::u16string(31, u'n')},
        {3, "/snd/a.wav", "it's", u"/snd/a.wav", u"it's"},
        {4, "\xe5\xa3\xb0.wav", "\xe6\xa5\xbc", u"\u58f0.wav", u"\u697c"},
    };
    // 0x14 has two bits set, 0x10 and 0x04, which are the sound and popup flags expected below.
    for (const Case& c : cases) InsertRow(c.id, 0x14, c.soundFile, c.name);
    Exec("INSERT INTO [Trigger] ([ID], [SoundFile], [Name]) VALUES (5, NULL, NULL)");
    TriggerMap map;
    ASSERT_EQ(map.Load(m_conn), 1);
    ASSERT_EQ(map.Records().size(), 5u);
    for (const Case& c : cases) {
        const TriggerRecord* rec = map.FindTrigger(static_cast<uint32_t>(c.id));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->TriggerProc, kTriggerSound | kTriggerPopup);
        EXPECT_EQ(rec->SoundType, 1);
        EXPECT_EQ(rec->RingTime, 60);
        EXPECT_EQ(rec->RecSpan, 120);
        EXPECT_EQ(rec->SoundFile, c.expectedFile) << c.id;
        EXPECT_EQ(rec->Name, c.expectedName) << c.id;
    }
    EXPECT_EQ(map.FindTrigger(5)->SoundFile, u"");
    EXPECT_EQ(map.FindTrigger(5)->Name, u"");
}

TEST_F(TriggerMapTest, NewIdsNeverCollideWithRecordsOrRows)
{
    InsertRow(3, 0, "", "three");
    InsertRow(7, 0, "", "seven");
    TriggerMap map;
    ASSERT_EQ(map.Load(m_conn), 1);
    // The record of row 7 is removed, but the row stays until the save.
    ASSERT_TRUE(map.RemoveTrigger(7));
    // The highest ID known from records and rows is 7, so the next is 8. Taking 7 again would
    // clash with the row that is still in the table.
    TriggerRecord* a = map.AddTrigger();
    EXPECT_EQ(a->ID, 8u);
    EXPECT_EQ(map.AddTrigger()->ID, 9u);
    // This save deletes row 7 and inserts 8 and 9.
    ASSERT_EQ(map.Save(m_conn), 1);
    EXPECT_EQ(Dump("SELECT [ID] FROM [Trigger] ORDER BY [ID]"), "3\n8\n9\n");

    TriggerMap first;
    ASSERT_EQ(first.AddTrigger()->ID, 1u);  // an empty installation starts at 1

    // At the top of the range the lowest free ID is taken.
    Exec("INSERT INTO [Trigger] ([ID]) VALUES (-1)");  // 0xFFFFFFFF as the column holds it
    ASSERT_EQ(map.Load(m_conn), 1);
    // The column is signed and the map's IDs are unsigned, so -1 reads as 0xFFFFFFFF.
    ASSERT_NE(map.FindTrigger(0xFFFFFFFFu), nullptr);
    // One above the highest ID would wrap to 0, so the search starts from 1 instead. IDs 3, 8 and
    // 9 are taken, which gives 1, then 2, then 4.
    EXPECT_EQ(map.AddTrigger()->ID, 1u);
    EXPECT_EQ(map.AddTrigger()->ID, 2u);
    EXPECT_EQ(map.AddTrigger()->ID, 4u);
}

TEST_F(TriggerMapTest, SavedMapSurvivesARestart)
{
    InsertRow(1, 0x1, "", "one");
    InsertRow(2, 0x2, "", "two");
    TriggerMap map;
    ASSERT_EQ(map.Load(m_conn), 1);
    {
        // The lock covers all the edits together, including the use of the record pointers, and
        // the block releases it before Save is called.
        JMutexAutoLock lock(map.Lock());
        TriggerRecord* one = map.FindTrigger(1);
        one->TriggerProc = kTriggerRecord | kTriggerMapPrompt;
        one->SoundType = 1;
        one->RingTime = 999999;
        one->RecSpan = 1200;
        one->SoundFile = u"/home/op/Sound/\u8b66\u62a5.wav";
        one->Name = u"gate's alarm";
        map.RemoveTrigger(2);
        // It gets ID 3, not the 2 just removed, because row 2 is still in the table.
        TriggerRecord* added = map.AddTrigger();
        added->Name = u"new";
        added->TriggerProc = kTriggerWriteAlarm;
    }
    ASSERT_EQ(map.Save(m_conn), 1);

    Reopen();
    TriggerMap again;
    ASSERT_EQ(again.Load(m_conn), 1);
    ASSERT_EQ(again.Records().size(), 2u);
    const TriggerRecord* one = again.FindTrigger(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->TriggerProc, kTriggerRecord | kTriggerMapPrompt);
    EXPECT_EQ(one->SoundType, 1);
    EXPECT_EQ(one->RingTime, 999999);
    EXPECT_EQ(one->RecSpan, 1200);
    EXPECT_EQ(one->SoundFile, u"/home/op/Sound/\u8b66\u62a5.wav");
    EXPECT_EQ(one->Name, u"gate's alarm");
    ASSERT_NE(again.FindTrigger(3), nullptr);
    EXPECT_EQ(again.FindTrigger(3)->Name, u"new");

    // TRIGGER is an SQL keyword, so the table name needs quotes.
    std::string out = Cli("SELECT ID, TriggerProc, RingTime, Name FROM \"Trigger\" ORDER BY ID;");
    // 9 is the record flag combined with the map prompt flag, and 2 is the write alarm flag. The
    // new record never set a RingTime and is saved with 0.
    EXPECT_NE(out.find("1|9|999999|gate's alarm\n3|2|0|new\n"), std::string::npos) << out;
}

TEST_F(TriggerMapTest, FailedSaveChangesNoRowAndIsRetriedWhole)
{
    InsertRow(1, 0, "", "one");
    InsertRow(2, 0, "", "two");
    TriggerMap map;
    ASSERT_EQ(map.Load(m_conn), 1);
    const std::string before = Dump("SELECT * FROM [Trigger] ORDER BY [ID]");
    // The delete, the last statement of the save, is refused.
    Exec("CREATE TRIGGER refuse BEFORE DELETE ON \"Trigger\" BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // The rename and the added record are written before the refused delete, so they would remain
    // in the table if the save were not one transaction.
    map.FindTrigger(1)->Name = u"renamed";
    map.AddTrigger()->Name = u"added";
    map.RemoveTrigger(2);
    EXPECT_EQ(map.Save(m_conn), 0);
    EXPECT_EQ(Dump("SELECT * FROM [Trigger] ORDER BY [ID]"), before);
    // The failed save does not reload or reset the map, so the edit is still there for the retry.
    EXPECT_EQ(map.FindTrigger(1)->Name, u"renamed");

    Exec("DROP TRIGGER refuse");
    ASSERT_EQ(map.Save(m_conn), 1);
    // The retry carries out all three changes: the rename, the new row 3 and the delete of row 2.
    EXPECT_EQ(Dump("SELECT [ID], [Name] FROM [Trigger] ORDER BY [ID]"), "1|renamed\n3|added\n");
}

TEST_F(TriggerMapTest, SaveOnAClosedConnectionFailsAndFreeEmptiesTheMap)
{
    InsertRow(1, 0, "", "one");
    TriggerMap map;
    ASSERT_EQ(map.Load(m_conn), 1);
    map.FindTrigger(1)->Name = u"renamed";
    // Closing goes through a copy of the handle, so m_conn still refers to the connection object,
    // now closed. Save has to notice that state, as the handle itself is not null.
    tarvo::store::ConnectionHandle closed = m_conn;
    tarvo::store::CloseDatabaseConnection(closed);
    EXPECT_EQ(map.Save(m_conn), 0);
    Reopen();
    EXPECT_EQ(Dump("SELECT [Name] FROM [Trigger]"), "one\n");
    // Free drops the records without saving them, so the unsaved rename is lost with them.
    map.Free();
    EXPECT_TRUE(map.Records().empty());
}

}  // namespace
}  // namespace devicemodel
