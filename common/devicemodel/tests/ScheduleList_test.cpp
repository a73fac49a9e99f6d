// Week schedules: loading day texts into cells, the schedule check, and
// saving the list (inserts, updates, deletes) in one transaction.

#include <gtest/gtest.h>

#include "devicemodel/ScheduleList.h"
#include "devicemodel/tests/TableTestDb.h"

namespace devicemodel {
namespace {

using testing::TableTestDb;

// Takes week schedules from the Schedule table into a ScheduleList and back. Load turns each day's
// text into cells, one digit per quarter hour, and IsInRecordSchedule looks up the cell for a
// weekday and time. Save writes the list and deletes loaded rows whose records are gone, all or
// nothing. The tests edit Records() directly between the two calls, then read the table or load a
// second list.
const char* kInsert =
    "INSERT INTO [Schedule] ([ID], [Name], [Sunday], [Monday], [Tuesday], [Wednesday], [Thursday], [Friday], "
    "[Saturday]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Fills only the weekday, with 0 for Sunday, and the time. The date fields stay 0, so the schedule
// check must not depend on them.
std::tm At(int wday, int hour, int minute)
{
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

class ScheduleListTest : public TableTestDb {
protected:
    // The other text goes into all six days besides Monday. Monday is the second day column, so it
    // lands in cells[1].
    void InsertRow(int32_t id, const std::string& name, const std::string& monday, const std::string& other = "")
    {
        Exec(kInsert, {id, name, other, monday, other, other, other, other, other});
    }
};

TEST_F(ScheduleListTest, EmptyTableGivesEmptyListAndNoRecording)
{
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    EXPECT_TRUE(list.Records().empty());
    EXPECT_FALSE(list.IsInRecordSchedule(0, At(1, 9, 0)));
}

TEST_F(ScheduleListTest, DayTextsLoadIntoCells)
{
    struct Case {
        const char* what;
        std::string monday;
        int cell;  // cell of day 1 to look at
        int32_t expected;
    };
    // A digit's position in the text is its cell index. A day has 100 cells, so the fourth case
    // puts its 3 at index 99 and the 20 digits after it are dropped. The last case gives 65 - 48 =
    // 17, since a character is only reduced by '0'.
    const Case cases[] = {
        {"a 3 at 36", std::string(36, '0') + "3", 36, 3},
        {"cells after a short text stay 0", std::string(36, '0') + "3", 37, 0},
        {"120 digits load their first 100", std::string(99, '0') + "3" + std::string(20, '3'), 99, 3},
        {"empty text is all zero", "", 0, 0},
        {"characters are taken without a test", "A", 0, 'A' - '0'},
    };
    // IDs follow the order of the cases, so that record i can be compared with cases[i] below.
    int32_t id = 1;
    for (const Case& c : cases) InsertRow(id++, c.what, c.monday);
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    ASSERT_EQ(list.Records().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const WeekScheduleRecord& rec = list.Records()[i];
        EXPECT_EQ(rec.ID, static_cast<int32_t>(i + 1));
        EXPECT_EQ(rec.cells[1][static_cast<size_t>(cases[i].cell)], cases[i].expected) << cases[i].what;
        EXPECT_EQ(rec.dayMarkers[3], -1);
    }
}

TEST_F(ScheduleListTest, NamesLoadWholeUpTo31CharactersAndAreCutBeyond)
{
    // The name has 31 characters but 33 bytes in UTF-8, so a limit counted in bytes would cut it.
    const std::string name31 = std::string(30, 'n') + "\xe4\xb8\xad";  // 30 letters and one CJK character
    InsertRow(1, name31, "");
    InsertRow(2, std::string(40, 'x'), "");
    Exec("INSERT INTO [Schedule] ([ID], [Name]) VALUES (3, NULL)");
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    EXPECT_EQ(list.Records()[0].Name, std::u16string(30, u'n') + u"\u4e2d");
    EXPECT_EQ(list.Records()[1].Name, std::u16string(31, u'x'));
    EXPECT_EQ(list.Records()[2].Name, u"");
}

TEST_F(ScheduleListTest, ScheduleCheckReadsTheCellOfTheWeekdayAndQuarterHour)
{
    // Cell 36 is 09:00, from hour * 4 + minute / 15. At 09:14 the index is still 36, and at 09:15
    // it becomes 37, which is 0 here.
    InsertRow(5, "monday 09:00", std::string(36, '0') + "3");
    // 96 digits cover the 24 hours of a day; 23:59 falls into cell 95.
    InsertRow(6, "always", std::string(96, '3'), std::string(96, '3'));
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    // A later record with the same ID is never read.
    WeekScheduleRecord shadow;
    // Every cell of this record is 3, so reading it instead of the first one would turn the false
    // cases for ID 5 into true.
    shadow.ID = 5;
    for (auto& day : shadow.cells) day.fill(3);
    list.Records().push_back(shadow);

    struct Case {
        int32_t id;
        std::tm at;
        bool records;
    };
    const Case cases[] = {
        {5, At(1, 9, 0), true},
        {5, At(1, 9, 14), true},
        {5, At(1, 9, 15), false},
        {5, At(1, 8, 59), false},
        {5, At(2, 9, 0), false},
        {6, At(0, 0, 0), true},
        {6, At(3, 23, 59), true},
        {6, At(6, 12, 30), true},
        {7, At(1, 9, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.IsInRecordSchedule(c.id, c.at), c.records)
            << "id " << c.id << " day " << c.at.tm_wday << " " << c.at.tm_hour << ":" << c.at.tm_min;
}

TEST_F(ScheduleListTest, SavedListSurvivesARestartWithAddsAndRemovals)
{
    // This text has 107 digits, 7 more than a day has cells, so the saved text comes back shorter,
    // with 100.
    InsertRow(1, "keep", std::string(36, '0') + "3" + std::string(70, '0'));
    InsertRow(2, "drop", "");
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    // The dialog: an edit, a removal and a new record.
    list.Records()[0].cells[1][37] = 3;
    list.Records()[0].Name = u"it's kept";
    // Only the record goes here. The row stays in the table until Save finds that a loaded ID is
    // no longer in the list.
    list.Records().erase(list.Records().begin() + 1);
    WeekScheduleRecord added;
    added.ID = 123456789;
    added.Name = u"\u591c\u95f4";
    // Saturday's last quarter hour, 23:45 to midnight.
    added.cells[6][95] = 3;
    list.Records().push_back(added);
    ASSERT_EQ(list.Save(m_conn), 1);

    Reopen();
    ScheduleList again;
    ASSERT_EQ(again.Load(m_conn), 1);
    ASSERT_EQ(again.Records().size(), 2u);
    EXPECT_EQ(again.Records()[0].Name, u"it's kept");
    EXPECT_EQ(again.Records()[0].cells, list.Records()[0].cells);
    EXPECT_EQ(again.Records()[1].ID, 123456789);
    EXPECT_EQ(again.Records()[1].Name, u"\u591c\u95f4");
    EXPECT_EQ(again.Records()[1].cells, added.cells);

    // Another reader of the file sees full day texts, the new schedule's
    // last four cells "0000", the loaded text's cells 96-99 kept.
    std::string out = Cli(
        "SELECT ID, length(Monday), length(Saturday), substr(Monday, 97) FROM Schedule ORDER BY ID;\n"
        "SELECT count(*) FROM Schedule WHERE Name = 'drop';");
    // Saturday was inserted as an empty text and comes back with 100 digits, because a save writes
    // every cell of a day. Searching the output instead of comparing it whole allows for other
    // lines from the shell.
    EXPECT_NE(out.find("1|100|100|0000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("123456789|100|100|0000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n0\n"), std::string::npos) << out;
}

// A statement that fails in the middle of the save: a check in the file
// refuses the row of one schedule.
TEST_F(ScheduleListTest, FailedSaveChangesNoRowAndIsRetriedWhole)
{
    InsertRow(1, "first", "");
    InsertRow(2, "second", "");
    InsertRow(3, "third", "");
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    const std::string before = Dump("SELECT * FROM [Schedule] ORDER BY [ID]");
    // The trigger watches inserts although row 3 already exists, so the failure relies on Save
    // writing existing rows through an insert statement too. RAISE(ABORT) takes back only that
    // statement; the change to row 1 needs the rollback.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON Schedule WHEN NEW.Name = 'refused' "
         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");

    list.Records()[0].Name = u"changed";               // written before the failure
    list.Records().erase(list.Records().begin() + 1);  // row 2 to delete
    list.Records()[1].Name = u"refused";               // row 3 fails
    const auto listBefore = list.Records();
    EXPECT_EQ(list.Save(m_conn), 0);
    EXPECT_EQ(Dump("SELECT * FROM [Schedule] ORDER BY [ID]"), before);
    EXPECT_EQ(list.Records().size(), listBefore.size());

    Exec("DROP TRIGGER refuse");
    // The retry must also delete row 2, so a failed save may not forget which rows are due for
    // deletion.
    ASSERT_EQ(list.Save(m_conn), 1);
    EXPECT_EQ(Dump("SELECT [ID], [Name] FROM [Schedule] ORDER BY [ID]"), "1|changed\n3|refused\n");
}

TEST_F(ScheduleListTest, SaveWithoutAnOpenConnectionFails)
{
    InsertRow(1, "first", "");
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    // With the list empty, row 1 is due for deletion, so a save that got through would show as a
    // missing row.
    list.Records().clear();
    tarvo::store::ConnectionHandle closed = m_conn;
    tarvo::store::CloseDatabaseConnection(closed);  // m_conn still holds the closed object
    EXPECT_EQ(list.Save(m_conn), 0);
    EXPECT_EQ(list.Save(nullptr), 0);
    Reopen();
    EXPECT_EQ(Dump("SELECT [ID] FROM [Schedule]"), "1\n");
    // The row is still due for deletion.
    ASSERT_EQ(list.Save(m_conn), 1);
    EXPECT_EQ(Dump("SELECT [ID] FROM [Schedule]"), "");
}

TEST_F(ScheduleListTest, OnlyTheFirstOfTwoRecordsWithOneIdIsSaved)
{
    ScheduleList list;
    ASSERT_EQ(list.Load(m_conn), 1);
    WeekScheduleRecord a, b;
    a.ID = b.ID = 9;
    a.Name = u"first";
    b.Name = u"second";
    // The first record wins here as it does in the schedule check, so what is saved agrees with
    // what was in effect before.
    list.Records() = {a, b};
    ASSERT_EQ(list.Save(m_conn), 1);
    EXPECT_EQ(Dump("SELECT [ID], [Name] FROM [Schedule]"), "9|first\n");
}

}  // namespace
}  // namespace devicemodel
