/*
 * Runs statements, purges, backups, restores and compactions of the System and Alarm databases
 * against real encrypted files in a test home. Each test makes the installation first and then
 * opens the database it needs; the open connections and the text of the last error are shared
 * state reached through free functions. Backups and compacted files are also read with the
 * sqlcipher shell, so their content is judged independently of the store's own connection. Calls
 * report success as 1 and failure as 0, with the reason in LastDatabaseError.
 */
#include "store/AccessDb.h"
#include "store/StoreSql.h"

#include "db/tests/SqlcipherCli.h"
#include "store/tests/StoreTestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace tarvo::store;
using tarvo::db::testing::RunSqlcipher;

namespace {

class AccessDbTest : public tarvo::store::testing::StoreTestHome {
protected:
    static int InsertLog(const ConnectionHandle& c, const std::string& day, const std::string& time,
                         const std::string& detail)
    {
        return ExecuteSql(c, sql::kInsertLog, {day, time, std::string("admin"), std::string("op"), detail});
    }
    // Gives -1 when the query fails, so that a failed read cannot pass for an empty table. The
    // table name is spliced into the text because SQL parameters can stand for values but not for
    // identifiers.
    static long Count(const ConnectionHandle& c, const std::string& table)
    {
        Recordset rs;
        if (!OpenRecordset(c, rs, "SELECT count(*) AS n FROM [" + table + "]")) return -1;
        // The query names the column n and the lookup asks for N: field names are matched without
        // regard to case.
        return rs.GetField("N").AsInt32();
    }
};

TEST_F(AccessDbTest, ExecuteAndQueryWithParameters)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1) << LastDatabaseError();
    auto& c = SystemDatabase();
    // The name holds quotes, a semicolon and a comment marker. It comes back unchanged because it
    // is bound as a value; spliced into the text it would end the string early. RingTime is left
    // out so that the schema default shows up below.
    ASSERT_EQ(ExecuteSql(c, "INSERT INTO [Trigger] ([ID], [Name], [SoundFile], [TriggerProc]) VALUES (?, ?, NULL, ?)",
                         {std::int32_t{7}, std::string("it's 'quoted'; --"), std::int32_t{0x14}}),
              1)
        << LastDatabaseError();

    Recordset rs;
    ASSERT_EQ(OpenRecordset(c, rs, "SELECT * FROM [Trigger] WHERE [ID] = ?", {std::int32_t{7}}), 1);
    ASSERT_EQ(rs.GetRecordCount(), 1);
    EXPECT_EQ(GetFieldText(rs.GetField("name")), "it's 'quoted'; --");
    EXPECT_EQ(GetFieldText(rs.GetField("SoundFile")), "");  // NULL reads as empty text
    EXPECT_EQ(rs.GetField("TriggerProc").AsInt32(), 0x14);
    EXPECT_EQ(rs.GetField("RingTime").AsInt32(), 10);  // schema default

    // The buffer of GetFieldText is overwritten by the next call.
    const std::string& first = GetFieldText(rs.GetField("Name"));
    // The variable first is a reference, not a copy, so after this call it reads as the ID, 7.
    // Code that needs two field texts at once has to copy the first before it fetches the second.
    GetFieldText(rs.GetField("ID"));
    EXPECT_EQ(first, "7");

    // The single row is passed here. Beyond the last row a field reads as null instead of failing.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_TRUE(rs.GetField("Name").IsNull());
}

TEST_F(AccessDbTest, FailuresReturnZeroWithAReason)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    struct Case {
        const char* sql;
        DbParams params;
    } cases[] = {
        {"SELECT * FROM [NoSuchTable]", {}},
        {"INSERT INTO [LOG] ([USER]) VALUES (?)", {}},                                  // too few parameters
        {"INSERT INTO [LOG] ([USER]) VALUES (?)", {std::int32_t{1}, std::int32_t{2}}},  // too many
        {"INSERT INTO [Device] ([ID]) VALUES (10); DROP TABLE [Device]", {}},           // only one statement runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ExecuteSql(SystemDatabase(), c.sql, c.params), 0);
        EXPECT_FALSE(LastDatabaseError().empty());
    }
    // A failed open leaves the recordset closed, so a caller can test either the result or IsOpen.
    Recordset rs;
    EXPECT_EQ(OpenRecordset(SystemDatabase(), rs, "SELECT * FROM [NoSuchTable]"), 0);
    EXPECT_FALSE(rs.IsOpen());
    // A handle without a connection is answered with 0 like any other failure.
    ConnectionHandle none;
    EXPECT_EQ(ExecuteSql(none, "DELETE FROM [LOG]"), 0);
}

TEST_F(AccessDbTest, PurgeRemovesRowsOlderThanTheCutoff)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    auto& c = SystemDatabase();
    // The rows tell a comparison of day and time together from one of each part alone: 2026-11-13
    // 23:59:59 has a later time than the cutoff but an earlier day, 2026-11-15 00:00:00 the
    // reverse, and 2025-12-31 a later month and day in an earlier year.
    const char* rows[][2] = {{"2026-11-13", "23:59:59"}, {"2026-11-14", "10:29:59"}, {"2026-11-14", "10:30:00"}, {"2026-11-14", "09:00:00"}, {"2026-11-15", "00:00:00"}, {"2025-12-31", "12:00:00"}};
    for (auto& r : rows) ASSERT_EQ(InsertLog(c, r[0], r[1], "x"), 1);
    // The cutoff 2026-11-14 10:30:00 goes in as two parameters, day and time, like the two columns
    // it is compared with. The row at 10:29:59 goes and the one at exactly 10:30:00 stays, so the
    // comparison is strict.
    ASSERT_EQ(ExecuteSql(c, sql::kPurgeLog,
                         {DbDate(DbDate::Kind::Day, 2026, 11, 14, 0, 0, 0),
                          DbDate(DbDate::Kind::TimeOfDay, 0, 0, 0, 10, 30, 0)}),
              1)
        << LastDatabaseError();
    Recordset rs;
    // With the year first and zero-padded parts, the text order of the joined column is also the
    // order in time.
    ASSERT_EQ(OpenRecordset(c, rs, "SELECT [DATE] || ' ' || [TIME] AS t FROM [LOG] ORDER BY t"), 1);
    std::vector<std::string> left;
    for (; !rs.IsEOF(); rs.MoveNext()) left.push_back(GetFieldText(rs.GetField("t")));
    EXPECT_EQ(left, (std::vector<std::string>{"2026-11-14 10:30:00", "2026-11-15 00:00:00"}));
}

TEST_F(AccessDbTest, BackupCopiesTheOpenDatabase)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(InsertLog(SystemDatabase(), "2026-12-01", "08:00:00", "d"), 1);
    ASSERT_EQ(BackupSystemDatabase(), 1) << LastDatabaseError();
    // The first output line is the verdict of the integrity check, the second the row count.
    // Together they show that the copy is a complete database which opens with the same password.
    auto cli = RunSqlcipher(BackupPath(StoreDb::System), "qarfeno",
                            "PRAGMA integrity_check; SELECT count(*) FROM LOG;");
    EXPECT_EQ(cli.output, "ok\n20\n");
    // A second backup becomes the newest; the first is kept as the previous one.
    ASSERT_EQ(InsertLog(SystemDatabase(), "2026-12-01", "08:00:01", "d"), 1);
    ASSERT_EQ(BackupSystemDatabase(), 1);
    EXPECT_EQ(RunSqlcipher(BackupPath(StoreDb::System), "qarfeno", "SELECT count(*) FROM LOG;").output, "21\n");
    EXPECT_EQ(RunSqlcipher(PreviousBackupPath(StoreDb::System), "qarfeno", "SELECT count(*) FROM LOG;").output,
              "20\n");
}

TEST_F(AccessDbTest, RestoreWithoutBackupChangesNothing)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    EXPECT_EQ(RestoreSystemDatabase(), 0);  // refused while open
    CloseDatabases();
    // With the database closed, the refusal for an open one no longer applies, so the next 0 comes
    // from the missing backup. The bytes are compared to show that the file was not touched on the
    // way.
    std::string before = ReadFile(DatabasePath(StoreDb::System));
    EXPECT_EQ(RestoreSystemDatabase(), 0);
    EXPECT_EQ(ReadFile(DatabasePath(StoreDb::System)), before);
}

// What the Client's start-up does: open fails on a damaged file, the backup
// is restored, the database opens with the rows of the backup.
TEST_F(AccessDbTest, DamagedDatabaseIsRestoredFromItsBackup)
{
    CreateInstallation();
    for (bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "garbage" : "truncated");
        ASSERT_EQ(OpenAlarmDatabase(), 1);
        // The second round starts with the 3000 rows restored in the first; without this the final
        // count would be 6000.
        ASSERT_EQ(ExecuteSql(AlarmDatabase(), "DELETE FROM [ALARM]"), 1);
        // One transaction around all the inserts saves a commit, with its disk writes, for each of
        // the 3000 rows.
        ASSERT_EQ(ExecuteSql(AlarmDatabase(), "BEGIN"), 1);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(ExecuteSql(AlarmDatabase(), sql::kInsertAlarm,
                                 {std::string("2026-12-01"), std::string("08:00:00"), std::string("0"),
                                  std::string("Camera ") + std::to_string(i), std::string("admin")}),
                      1);
        ASSERT_EQ(ExecuteSql(AlarmDatabase(), "COMMIT"), 1);
        ASSERT_EQ(BackupAlarmDatabase(), 1);
        CloseDatabases();

        const std::string path = DatabasePath(StoreDb::Alarm);
        if (garbage) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(100000, '\x5a');
        } else {
            // The rows spread over many pages, so cutting the file to a third loses real content
            // and not just spare room at the end.
            fs::resize_file(path, fs::file_size(path) / 3);
        }
        // SQLite pairs a journal with its database by file name. One left over from the damaged
        // file must not stay beside the restored copy, so the restore has to remove it.
        std::ofstream(path + "-journal", std::ios::binary) << "stale journal";
        EXPECT_EQ(OpenAlarmDatabase(), 0);
        ASSERT_EQ(RestoreAlarmDatabase(), 1) << LastDatabaseError();
        EXPECT_FALSE(fs::exists(path + "-journal"));
        ASSERT_EQ(OpenAlarmDatabase(), 1) << LastDatabaseError();
        EXPECT_EQ(Count(AlarmDatabase(), "ALARM"), 3000);
        CloseDatabases();
    }
}

TEST_F(AccessDbTest, CompactionShrinksAndKeepsRows)
{
    CreateInstallation();
    ASSERT_EQ(OpenAlarmDatabase(), 1);
    ASSERT_EQ(ExecuteSql(AlarmDatabase(), "BEGIN"), 1);
    // The first 100 rows are dated December and the other 4900 January, so the purge with a cutoff
    // of 1 June leaves exactly 100.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(ExecuteSql(AlarmDatabase(), sql::kInsertAlarm,
                             {std::string(i < 100 ? "2026-12-01" : "2026-01-01"), std::string("08:00:00"),
                              std::string("1"), std::string(100, 'd'), std::string("admin")}),
                  1);
    ASSERT_EQ(ExecuteSql(AlarmDatabase(), "COMMIT"), 1);
    ASSERT_EQ(ExecuteSql(AlarmDatabase(), sql::kPurgeAlarm, {std::string("2026-06-01"), std::string("00:00:00")}), 1);
    const std::string path = DatabasePath(StoreDb::Alarm);
    // SQLite normally keeps the pages of deleted rows in the file for reuse, so this size still
    // reflects 5000 rows. A fiftieth of them remains; the limit of a quarter leaves room for the
    // schema and partly filled pages.
    auto before = fs::file_size(path);
    // A leftover copy must neither stop the next compaction nor survive it.
    std::ofstream(path + ".temp", std::ios::binary) << "left by an interrupted compaction";

    ASSERT_EQ(CompactAlarmDatabase(), 1) << LastDatabaseError();
    EXPECT_LT(fs::file_size(path), before / 4);
    EXPECT_FALSE(fs::exists(path + ".temp"));
    EXPECT_EQ(Count(AlarmDatabase(), "ALARM"), 100);  // reopened with its rows
    EXPECT_EQ(RunSqlcipher(path, "qarfeno", "PRAGMA integrity_check;").output, "ok\n");
}

TEST_F(AccessDbTest, FailedCompactionLeavesTheFileAndReopens)
{
    CreateInstallation();
    ASSERT_EQ(OpenAlarmDatabase(), 1);
    ASSERT_EQ(ExecuteSql(AlarmDatabase(), sql::kInsertAlarm,
                         {std::string("2026-12-01"), std::string("08:00:00"), std::string("1"), std::string("cam"),
                          std::string("admin")}),
              1);
    const std::string path = DatabasePath(StoreDb::Alarm);
    // A folder in the place of the compacted copy makes the compaction fail.
    fs::create_directories(path + ".temp/blocker");
    // The reference bytes are read while no connection has the file open. It is opened again
    // afterwards because the compaction is to start from an open database and leave it open.
    CloseDatabaseConnection(AlarmDatabase());
    std::string before = ReadFile(path);
    ASSERT_EQ(OpenAlarmDatabase(), 1);

    EXPECT_EQ(CompactAlarmDatabase(), 0);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Count(AlarmDatabase(), "ALARM"), 1);  // open again despite the failure
    EXPECT_EQ(CompactDatabase(path, "wrong password"), 0);
    fs::remove_all(path + ".temp");
}

TEST_F(AccessDbTest, AlarmWritersAndCompactionShareTheLock)
{
    CreateInstallation();
    ASSERT_EQ(OpenAlarmDatabase(), 1);
    std::thread writer([] {
        for (int i = 0; i < 60; ++i) {
            // The lock is taken for each insert and not around the loop, so that compactions can
            // come in between. The connection is fetched under the lock as well, because a
            // compaction closes and reopens it.
            JMutexAutoLock lock(AlarmDatabaseLock());
            ExecuteSql(AlarmDatabase(), sql::kInsertAlarm,
                       {std::string("2026-12-01"), std::string("08:00:00"), std::string("0"), std::string("cam"),
                        std::string("admin")});
        }
    });
    // EXPECT and not ASSERT: a failed ASSERT would leave the test before the join, and destroying
    // a thread that is still joinable ends the whole process.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(CompactAlarmDatabase(), 1);
    writer.join();
    JMutexAutoLock lock(AlarmDatabaseLock());
    // The writer ignores its results, so this count is what shows that no insert failed and no
    // compaction lost a row.
    EXPECT_EQ(Count(AlarmDatabase(), "ALARM"), 60);
}

}  // namespace
