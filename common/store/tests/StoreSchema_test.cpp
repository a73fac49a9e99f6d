/*
 * Checks that databases made from the store's schema can be read outside the store and accept the
 * programs' own SQL. The first test lets the store make its databases, closes them and reads the
 * files back through the sqlcipher command line, so it judges what reached the disk. The other
 * tests run statements through the store's own calls and look up tables and columns in the schema
 * objects. The system and the server database are both reached through SystemDatabase(), so a test
 * closes one before it opens the other.
 */
#include "store/AccessDb.h"
#include "store/StoreSchema.h"

#include "db/tests/SqlcipherCli.h"
#include "store/tests/StoreTestHome.h"

#include <gtest/gtest.h>

using namespace tarvo::store;
using tarvo::db::testing::RunSqlcipher;

namespace {

class StoreSchemaTest : public tarvo::store::testing::StoreTestHome {};

TEST_F(StoreSchemaTest, NewDatabasesOpenInTheCliWithTheirSeedRows)
{
    CreateInstallation();
    ASSERT_EQ(OpenAlarmDatabase(), 1);
    ASSERT_EQ(OpenSystemDatabase(), 1);
    CloseDatabases();
    ASSERT_EQ(OpenServerDatabase(), 1);
    CloseDatabases();
    struct Case {
        StoreDb db;
        const char* script;
        // The tool prints one line per row with "|" between columns. "90\n1|90" is thus the row
        // count of GroupInfo followed by its lowest and highest ID, which leaves no gap in the
        // numbering when the IDs are distinct.
        const char* expected;
    } cases[] = {
        {StoreDb::System,
         "PRAGMA integrity_check; SELECT count(*) FROM GroupInfo; SELECT min(ID), max(ID) FROM GroupInfo;"
         "SELECT UserName, Right, Operate FROM USER; SELECT FirstRun, RecPacket, ToName FROM LocalCfg;"
         "SELECT count(*) FROM Vaulthost;",
         "ok\n90\n1|90\nadmin|0|32767\n1|30|vq\n1\n"},
        {StoreDb::Alarm, "PRAGMA integrity_check; SELECT count(*) FROM ALARM;", "ok\n0\n"},
        {StoreDb::Server, "PRAGMA integrity_check; SELECT UserName, Right, Operate FROM USER; "
                          "SELECT RTSPPort, TransPerChannel FROM Castlib;",
         "ok\nadmin|0|444\n554|0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(RunSqlcipher(DatabasePath(c.db), "qarfeno", c.script).output, c.expected);
        // SQLCipher accepts any key at first and fails only when a page is read, so the script
        // selects from sqlite_master to force that read.
        EXPECT_NE(RunSqlcipher(DatabasePath(c.db), "not the key", "SELECT 1 FROM sqlite_master;")
                      .output.find("file is encrypted or is not a database"),
                  std::string::npos);
    }
}

// The programs' own statements that need no rewriting run on the schema.
TEST_F(StoreSchemaTest, StatementsOfTheProgramsRun)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    // SQLite resolves table and column names when it prepares a statement, without regard to case.
    // The long column lists therefore fail on a single missing column, while "SELECT *" proves
    // only that the table exists.
    const char* systemStatements[] = {
        "SELECT * FROM [Device] ORDER BY [ID] ASC",
        "SELECT ID,GroupSeq FROM [Device] WHERE([ParentGroupID] = 1) ORDER BY [GroupSeq] ASC",
        "SELECT * FROM [DEVICE] WHERE ([ID] =10)",
        "SELECT * FROM [Schedule] ORDER BY [ID] ASC",
        "SELECT * FROM [Trigger] ORDER BY [ID] ASC",
        "SELECT * FROM [EMapInfo] ORDER BY [ParentID] ASC",
        "SELECT * FROM [GroupInfo] ORDER BY [ID] ASC",
        "SELECT * FROM [USER] ORDER BY [ID]",
        "SELECT * FROM [LocalCfg]",
        "SELECT * FROM [Vaulthost]",
        "SELECT ListenIP, ListenPort FROM [Vaulthost]",
        "SELECT IconType, ParentMapID, LinkObjID, TextRGB, Is_ShowName, CX, CY, IocnName, Describe "
        "FROM [EMapElementInfo]",
        "SELECT Performance, PTZSpeed, PTZPollInterval, PTZEnableAutoPoll, PTZPreset, Field36, Field37, "
        "TransChannelID, BackgroundRecord, TriggerID_md, TriggerID_input FROM [Device]",
        "SELECT AutoRun, StartWatchDog, LockTime, PriStreamGridLimit, ReconnectCount, AlarmLogReserved, "
        "OpLogReserved, RecPacket, RecProc_Full, RecSaveOfDay, AlarmRecSaveOfDay, RecDrive, PicPath, "
        "DriveReserved, VolumeSize, DelPro, EnableSMTP, SMTPPort, ServerAddress, ToName, ToAddress, FromName, "
        "FromAddress, User, Password, Field27, Field28 FROM [LocalCfg]",
    };
    for (const char* s : systemStatements) {
        Recordset rs;
        EXPECT_EQ(OpenRecordset(SystemDatabase(), rs, s), 1) << s << ": " << LastDatabaseError();
    }
    EXPECT_EQ(ExecuteSql(SystemDatabase(), "DELETE FROM [EmapElementInfo] WHERE([LinkObjID] = 5) "), 1);
    // The values are bound to the question marks in order: the text goes to ListenIP, the integer
    // to ListenPort.
    EXPECT_EQ(ExecuteSql(SystemDatabase(), "UPDATE [Vaulthost] SET [ListenIP] = ?, [ListenPort]=?",
                         {std::string("127.0.0.1"), std::int32_t{9000}}),
              1);
    CloseDatabases();

    ASSERT_EQ(OpenServerDatabase(), 1);
    for (const char* s : {"SELECT * FROM [Castlib]", "SELECT * FROM [DEVICE] WHERE ([ID] =1010)",
                          "SELECT OPERATE FROM [USER] WHERE USERNAME = 'admin'"}) {
        Recordset rs;
        // After OpenServerDatabase the same accessor yields the server database, which is why
        // Castlib is found here.
        EXPECT_EQ(OpenRecordset(SystemDatabase(), rs, s), 1) << s << ": " << LastDatabaseError();
    }
    EXPECT_EQ(ExecuteSql(SystemDatabase(), "DELETE FROM [Device] WHERE([ParentID] = 1010 OR [ID] = 1010) "), 1);
}

TEST_F(StoreSchemaTest, AutoNumberedIdsAndLookupWithoutCase)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    // The statement names no ID, so the database has to number the row itself. The seeded admin is
    // the only user so far, hence the 2 expected below.
    ASSERT_EQ(ExecuteSql(SystemDatabase(), "INSERT INTO [USER] ([USERNAME], [PASSWORD], [RIGHT], [OPERATE]) "
                                           "VALUES (?, ?, 1, 13312)",
                         {std::string("op"), std::string("x")}),
              1);
    Recordset rs;
    ASSERT_EQ(OpenRecordset(SystemDatabase(), rs, "SELECT ID FROM [USER] WHERE [USERNAME] = 'op'"), 1);
    EXPECT_EQ(rs.GetField("id").AsInt32(), 2);

    const StoreSchema& schema = StoreSchema::Get(StoreSchema::Kind::System);
    ASSERT_NE(schema.FindTable("device"), nullptr);
    EXPECT_NE(schema.FindTable("DEVICE")->FindColumn("performance"), nullptr);
    // Castlib belongs to the server schema alone, so the two kinds must not share one table list.
    EXPECT_EQ(schema.FindTable("Castlib"), nullptr);
    EXPECT_NE(StoreSchema::Get(StoreSchema::Kind::Server).FindTable("Castlib"), nullptr);
}

}  // namespace
