/*
 * Converts older .mdb databases into the current ones and checks which rows arrive, which files
 * disappear and which stay. MakeFile builds the sources with the SQLCipher command line,
 * ConvertLegacyDatabases does the work, and Cli reads the result back through the command line
 * instead of the store's own connection. Tests that fill the current databases first close them
 * before the conversion runs.
 */
#include "store/LegacyConversion.h"

#include "store/AccessDb.h"

#include "db/tests/SqlcipherCli.h"
#include "store/tests/StoreTestHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tarvo::store;
using tarvo::db::testing::RunSqlcipher;

namespace {

// Legacy files here are SQLCipher files with the legacy password standing
// in for the Access files of older installations.
class LegacyConversionTest : public tarvo::store::testing::StoreTestHome {
protected:
    // The script must print nothing: any output, such as an SQL error, fails the test. SELECT
    // therefore belongs in Cli, not here.
    std::string MakeFile(const std::string& relative, const std::string& password, const std::string& script)
    {
        std::string path = Home(relative);
        fs::create_directories(fs::path(path).parent_path());
        auto r = RunSqlcipher(path, password, script);
        EXPECT_EQ(r.output, "") << r.output;
        return path;
    }
    std::string Cli(StoreDb db, const std::string& script)
    {
        return RunSqlcipher(DatabasePath(db), "qarfeno", script).output;
    }

    // An older system database: no Performance column, an extra column and
    // a foreign table, values at the edges of 16 and 32 bits.
    std::string LegacySystem()
    {
        // Each odd value has a matching expectation: 65536 no longer fits 16 bits, ID 30 appears
        // twice, and Trigger has no rows. DATE carries a midnight time and TIME the day
        // 1899-12-30, the zero day of Access dates. The last table name contains a quote and a
        // DROP statement, so pasting it into SQL without escaping would remove Device.
        return MakeFile("Data/system data.mdb", "wopd",
                        "CREATE TABLE Device(ID INTEGER, Type INTEGER, Name TEXT, HttpPort INTEGER, Oddity TEXT);"
                        "INSERT INTO Device VALUES(10, 3, 'it''s cam', 65535, 'x');"
                        "INSERT INTO Device VALUES(20, 3, 'big', 65536, 'x');"
                        "INSERT INTO Device VALUES(30, 3, 'neg', -5, 'x');"
                        "INSERT INTO Device VALUES(30, 3, 'duplicate id', 1, 'x');"
                        "INSERT INTO Device VALUES(40, 3, NULL, 2147483647, 'x');"
                        "CREATE TABLE [User](ID INTEGER, UserName TEXT, Password TEXT, Right INTEGER, Operate INTEGER);"
                        "INSERT INTO [User] VALUES(1, 'boss', 'pw', 0, 32767);"
                        "CREATE TABLE LOG(ID INTEGER, DATE TEXT, TIME TEXT, USER TEXT, OPERATE TEXT, DETAIL TEXT);"
                        "INSERT INTO LOG VALUES(1, '2019-03-04 00:00:00', '1899-12-30 08:09:10', 'boss', 'op', 'd');"
                        "CREATE TABLE Trigger(ID INTEGER, Name TEXT);"
                        "CREATE TABLE [Evil\"; DROP TABLE Device; --](x INTEGER);"
                        "INSERT INTO [Evil\"; DROP TABLE Device; --] VALUES(1);");
    }
};

// Having no source counts as success, and no current database is created on the way.
TEST_F(LegacyConversionTest, NothingToConvert)
{
    EXPECT_EQ(ConvertLegacyDatabases(), 1);
    EXPECT_FALSE(fs::exists(DatabasePath(StoreDb::System)));
}

TEST_F(LegacyConversionTest, RowsAreCopiedWholeAndTheSourceRemoved)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    // The two rows show both outcomes for existing data: the legacy Trigger table is empty, so
    // 'kept' survives, while the legacy Device table has rows and 990 is replaced.
    ASSERT_EQ(ExecuteSql(SystemDatabase(), "INSERT INTO [Trigger] ([ID], [Name]) VALUES (5, 'kept')"), 1);
    ASSERT_EQ(ExecuteSql(SystemDatabase(), "INSERT INTO [Device] ([ID], [Name]) VALUES (990, 'replaced')"), 1);
    CloseDatabases();
    std::string legacy = LegacySystem();
    MakeFile("Data/alarm.mdb", "wopd",
             "CREATE TABLE ALARM(ID INTEGER, DATE TEXT, TIME TEXT, TYPE TEXT, DEVICE TEXT, USER TEXT);"
             "INSERT INTO ALARM VALUES(7, '2020-01-02', '03:04:05', '0', 'cam', 'boss');");

    EXPECT_EQ(ConvertLegacyDatabases(), 1);
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_FALSE(fs::exists(Home("Data/alarm.mdb")));
    // The first row with ID 30 wins and the duplicate is dropped. The missing Performance column
    // reads -1, the NULL name prints as nothing, and 65536 and 2147483647 arrive unchanged.
    EXPECT_EQ(Cli(StoreDb::System, "PRAGMA integrity_check; SELECT ID, Name, HttpPort, Performance FROM Device ORDER BY ID;"),
              "ok\n10|it's cam|65535|-1\n20|big|65536|-1\n30|neg|-5|-1\n40||2147483647|-1\n");
    // [User] fills USER although the case differs. The date and time are cut to their own halves,
    // and the table unknown to the current schema is not created.
    EXPECT_EQ(Cli(StoreDb::System, "SELECT UserName, Right FROM USER; SELECT Name FROM Trigger;"
                                   "SELECT DATE, TIME FROM LOG; SELECT count(*) FROM sqlite_master WHERE name LIKE 'Evil%';"),
              "boss|0\nkept\n2019-03-04|08:09:10\n0\n");
    EXPECT_EQ(Cli(StoreDb::Alarm, "SELECT ID, DATE, TIME, DEVICE FROM ALARM;"), "7|2020-01-02|03:04:05|cam\n");
}

TEST_F(LegacyConversionTest, UnreadableSourcesStay)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    CloseDatabases();
    const std::string current = DatabasePath(StoreDb::System);
    // Read after closing, so the bytes can be compared with the file after each attempt.
    std::string before = ReadFile(current);
    struct Case {
        const char* what;
        std::string content;
        std::string password;
    } cases[] = {
        {"an Access file", std::string("\0\1\0\0Standard Jet DB\0", 19) + std::string(4000, '\0'), "wopd"},
        {"wrong legacy password", "", "not wopd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string legacy = Home("Data/system data.mdb");
        // A case without content is built as a real SQLCipher file under its own password; the
        // other is written as raw bytes that no password opens.
        if (c.content.empty()) {
            MakeFile("Data/system data.mdb", c.password, "CREATE TABLE Device(ID INTEGER); INSERT INTO Device VALUES(1);");
        } else {
            std::ofstream(legacy, std::ios::binary) << c.content;
        }
        // An unreadable source does not make the call fail: it still returns 1, but the source
        // stays and the current database keeps every byte.
        EXPECT_EQ(ConvertLegacyDatabases(), 1);
        EXPECT_TRUE(fs::exists(legacy));
        EXPECT_EQ(ReadFile(current), before);
        // Both cases use the same path. Without the removal, MakeFile would try to open the raw
        // bytes left by the first one.
        fs::remove(legacy);
    }
    // The destination itself must open with the database password.
    std::string legacy = LegacySystem();
    EXPECT_EQ(CopyDatabaseTables(legacy, "wopd", Home("Data/missing.accdb")), 0);
    EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(LegacyConversionTest, DeviceSchemaProbe)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    CloseDatabases();
    MakeFile("old.accdb", "qarfeno", "CREATE TABLE Device(ID INTEGER, Name TEXT);");
    MakeFile("lower.accdb", "qarfeno", "CREATE TABLE Device(ID INTEGER, performance INTEGER);");
    MakeFile("nodevice.accdb", "qarfeno", "CREATE TABLE Other(ID INTEGER);");
    // The probe answers 1 only for a readable Device table that lacks a column spelled exactly
    // Performance. No Device table and no file both give 0, so 0 does not prove that the schema is
    // current.
    struct Case {
        std::string path;
        int expected;
    } cases[] = {{DatabasePath(StoreDb::System), 0},
                 {Home("old.accdb"), 1},
                 {Home("lower.accdb"), 1},  // the name compares with case
                 {Home("nodevice.accdb"), 0},
                 {Home("missing.accdb"), 0}};
    for (const auto& c : cases) EXPECT_EQ(IsLegacyDeviceSchema(c.path), c.expected) << c.path;
}

}  // namespace
