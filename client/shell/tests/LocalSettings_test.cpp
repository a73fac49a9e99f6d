// The local settings record on real rows of a system database file, the
// system configuration's apply steps, and the purge of old log and alarm
// rows with the alarm database's compaction.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "client/shell/tests/HousekeepingDoubles.h"
#include "client/shell/tests/ShellTestHome.h"
#include "protectedstore/ProtectedStore.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/StoreInstallation.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using tarvo::store::AlarmDatabase;
using tarvo::store::ExecuteSql;
using tarvo::store::SystemDatabase;

// The tests read the mail password from the protected store under this key themselves, so a
// password that the load and the save merely hand to each other does not pass for a stored one.
constexpr tarvo::protectedstore::ProtectedKey kMailPassword{"LocalCfg", "Password"};

// A new installation under the test's root for each test, with the system and the alarm database
// open. The connections are reached through free functions, not members, so they stay open until
// TearDown closes them.
class StoreHome : public testing::ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        // A fatal failure inside OpenInstallation returns only from that helper. The wrapper makes
        // SetUp stop as well, so the alarm database is not opened on half an installation.
        ASSERT_NO_FATAL_FAILURE(tarvo::store::testing::OpenInstallation(m_root / "home"));
        ASSERT_EQ(tarvo::store::OpenAlarmDatabase(), 1) << tarvo::store::LastDatabaseError();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the databases lie under the root of the base
        // fixture, so they are closed before the base clears up.
        tarvo::store::CloseDatabases();
        ShellTestHome::TearDown();
    }
    // Sets columns of the LocalCfg row ("[A] = ?, [B] = ?").
    void SetRow(const std::string& assignments, const tarvo::store::DbParams& params)
    {
        // The result 1 means that the statement ran, not that one row changed: DROP TABLE and
        // CREATE TRIGGER are expected to give 1 too. There is no WHERE, so the update relies on
        // the table's single row. The column names are spliced into the text and only the values
        // are bound.
        ASSERT_EQ(ExecuteSql(SystemDatabase(), "UPDATE [LocalCfg] SET " + assignments, params), 1)
            << tarvo::store::LastDatabaseError();
    }
    // Reads the stored text past LoadLocalConfig and its repairs. A missing row gives "<no row>",
    // which cannot be mistaken for an empty column such as the cleared Password.
    std::string Column(const std::string& column)
    {
        tarvo::store::Recordset rs;
        EXPECT_EQ(tarvo::store::OpenRecordset(SystemDatabase(), rs, "SELECT [" + column + "] FROM [LocalCfg]"), 1);
        rs.MoveFirst();
        return rs.IsEOF() ? "<no row>" : rs.GetField(column).ToText();
    }
    // The tests take this file's presence as AutoRun 1 and its absence as AutoRun 0.
    fs::path AutostartEntry() const { return m_root / "config" / "autostart" / "Surveillance.desktop"; }
};

TEST_F(StoreHome, AFreshDatabaseKeepsTheDefaults)
{
    // The entry is put there first, since only an existing file can show whether a load removes
    // it.
    fs::create_directories(AutostartEntry().parent_path());
    std::ofstream(AutostartEntry()) << "[Desktop Entry]\n";
    LocalCfgRecord cfg;
    // A value that is not the default: finding 20 after the load proves that the record was filled
    // with the defaults and not left as it came.
    cfg.VolumeSize = 99;
    EXPECT_EQ(LoadLocalConfig(SystemDatabase(), cfg), LocalCfgSource::kDefaults);
    EXPECT_EQ(cfg.VolumeSize, 20);
    EXPECT_EQ(cfg.RecDrive, u"CDE");
    EXPECT_EQ(cfg.PicPath, u"E:\\Snapshot\\");
    EXPECT_EQ(cfg.ToName, u"vq");
    EXPECT_EQ(cfg.Field28, 16);
    EXPECT_TRUE(fs::exists(AutostartEntry())) << "the autostart entry is left alone";

    // The first save stores the row.
    EXPECT_EQ(Column("FirstRun"), "1");
    // The row exists from the start, but its FirstRun of 1 makes the load answer kDefaults. The
    // save sets FirstRun to 0, and from then on the same row loads as kTable.
    cfg.LockTime = 5;
    ASSERT_TRUE(SaveLocalConfig(SystemDatabase(), cfg));
    EXPECT_EQ(Column("FirstRun"), "0");
    EXPECT_EQ(LoadLocalConfig(SystemDatabase(), cfg), LocalCfgSource::kTable);
    EXPECT_EQ(cfg.LockTime, 5);
    EXPECT_FALSE(fs::exists(AutostartEntry())) << "a stored row applies AutoRun 0";

    // A database without the row gets one at the save.
    ASSERT_EQ(ExecuteSql(SystemDatabase(), "DELETE FROM [LocalCfg]"), 1);
    // A missing row counts as defaults just like FirstRun 1. The save then has to insert, because
    // an update would match no row and Column would give "<no row>".
    EXPECT_EQ(LoadLocalConfig(SystemDatabase(), cfg), LocalCfgSource::kDefaults);
    ASSERT_TRUE(SaveLocalConfig(SystemDatabase(), cfg));
    EXPECT_EQ(Column("FirstRun"), "0");
}

// Values as an imported or hand-edited row holds them, and what loads.
TEST_F(StoreHome, StoredValuesAreCheckedAndRepaired)
{
    // Longer than the limits checked below: ServerAddress keeps 127 of the 300 characters, and
    // PicPath keeps 126 of 303.
    const std::string longText(300, 'a');
    // Each case sets a few columns and checks the record that loads. RecDrive "d:\e,1" keeps its
    // letters in upper case and gives "DE". "XDE" loses X, which is not among the drives C, D and
    // E. "XY" keeps nothing and falls back to E.
    struct Case {
        const char* what;
        std::string assignments;
        tarvo::store::DbParams params;
        std::function<void(const LocalCfgRecord&)> check;
    } cases[] = {
        {"drives that are gone leave", "[RecDrive] = ?", {std::string("XDE")}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.RecDrive, u"DE"); }},
        {"no drive left: the last record drive", "[RecDrive] = ?", {std::string("XY")}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.RecDrive, u"E"); }},
        {"lower case and other characters", "[RecDrive] = ?", {std::string("d:\\e,1")}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.RecDrive, u"DE"); }},
        {"a snapshot folder on a drive that is gone", "[PicPath] = ?", {std::string("Q:\\Snap\\")}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.PicPath, u"E:\\Snap\\"); }},
        {"no snapshot folder", "[PicPath] = '', [RecDrive] = ?", {std::string("DE")}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.PicPath, u"D:\\Snapshot"); }},
        {"DelPro 3 loads as 4", "[DelPro] = 3", {}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.DelPro, 4); }},
        {"values out of range", "[SMTPPort] = 70000, [EnableSMTP] = 5, [Field27] = -1, [Field28] = 70000", {}, [](const LocalCfgRecord& c) {
             // A number out of range is replaced, not clamped: port 70000 gives 25 rather than
             // 65535, and Field28 goes back to its default 16. The cases after this one fix the
             // limits, where -25 is refused and 65535 is kept.
             EXPECT_EQ(c.SMTPPort, 25);
             EXPECT_EQ(c.EnableSMTP, 1);
             EXPECT_EQ(c.Field27, 1);
             EXPECT_EQ(c.Field28, 16);
         }},
        {"a negative port", "[SMTPPort] = -25", {}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.SMTPPort, 25); }},
        {"the highest port", "[SMTPPort] = 65535", {}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.SMTPPort, 65535); }},
        {"texts cut to fit", "[ServerAddress] = ?, [PicPath] = ?, [ToName] = ?", {longText, "C:\\" + longText, std::string("值班员😀值班员值班员值班员值班员值班员值班员值班员值班员值班员")}, [](const LocalCfgRecord& c) {
             EXPECT_EQ(c.ServerAddress.size(), 127u);
             EXPECT_EQ(c.PicPath.size(), 126u);
             // Sizes count UTF-16 units and the emoji takes two, so the first five units are three
             // characters and one pair. In the next case 30 characters stand before the pair: a
             // cut at 31 would keep half of it, so 30 units load.
             EXPECT_EQ(c.ToName.size(), 31u);
             EXPECT_EQ(c.ToName.substr(0, 5), u"值班员😀");
         }},
        {"a cut never splits a character", "[FromName] = ?", {std::string("值班员值班员值班员值班员值班员值班员值班员值班员值班员值班员😀")}, [](const LocalCfgRecord& c) { EXPECT_EQ(c.FromName.size(), 30u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new row for each case, or the columns set by the case before would still be there.
        // FirstRun has to be 0, since with 1 the load would answer kDefaults and ignore the
        // columns under test.
        ASSERT_EQ(ExecuteSql(SystemDatabase(), "DELETE FROM [LocalCfg]"), 1);
        ASSERT_EQ(ExecuteSql(SystemDatabase(), "INSERT INTO [LocalCfg] ([FirstRun]) VALUES (0)"), 1);
        SetRow(c.assignments, c.params);
        LocalCfgRecord cfg;
        ASSERT_EQ(LoadLocalConfig(SystemDatabase(), cfg), LocalCfgSource::kTable);
        c.check(cfg);
    }
}

// Names and mail settings go through a save and a load unchanged; the
// password never stands in the row.
TEST_F(StoreHome, MailSettingsAndThePassword)
{
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.ToName = u"值班员";
    cfg.FromName = u"监控中心";
    cfg.ToAddress = u"a@example.test; b@example.test";
    cfg.User = u"alarm";
    // A space and characters outside ASCII, to show the conversion both ways: the record holds
    // UTF-16, while the store gives the same text back as UTF-8.
    cfg.Password = u"s3cret 密码";
    ASSERT_TRUE(SaveLocalConfig(SystemDatabase(), cfg));
    EXPECT_EQ(Column("Password"), "");
    EXPECT_EQ(tarvo::protectedstore::ProtectedStore().Get(kMailPassword), "s3cret 密码");
    struct stat st {};
    ASSERT_EQ(::stat(tarvo::protectedstore::ProtectedStore().File().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. What remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second record, so that the values checked come from the row and the store and not from
    // what was just saved.
    LocalCfgRecord loaded;
    ASSERT_EQ(LoadLocalConfig(SystemDatabase(), loaded), LocalCfgSource::kTable);
    EXPECT_EQ(loaded.ToName, u"值班员");
    EXPECT_EQ(loaded.FromName, u"监控中心");
    EXPECT_EQ(loaded.ToAddress, cfg.ToAddress);
    EXPECT_EQ(loaded.Password, u"s3cret 密码");

    // An older row with the password in the clear: read as it is, moved
    // into the protected store at the next save.
    SetRow("[Password] = ?", {std::string("plain-old")});
    // The store still holds the password of the first save here. The row's own text wins over it,
    // and the next save replaces the stored one and empties the column.
    ASSERT_EQ(LoadLocalConfig(SystemDatabase(), loaded), LocalCfgSource::kTable);
    EXPECT_EQ(loaded.Password, u"plain-old");
    ASSERT_TRUE(SaveLocalConfig(SystemDatabase(), loaded));
    EXPECT_EQ(Column("Password"), "");
    EXPECT_EQ(tarvo::protectedstore::ProtectedStore().Get(kMailPassword), "plain-old");

    // No password: none kept anywhere.
    loaded.Password.clear();
    // An empty password removes the key instead of storing an empty text, so Get returns no value
    // at all.
    ASSERT_TRUE(SaveLocalConfig(SystemDatabase(), loaded));
    EXPECT_FALSE(tarvo::protectedstore::ProtectedStore().Get(kMailPassword));
}

// A refused row keeps the password that goes with the row, and a password
// that cannot be stored keeps the row: the two always agree.
TEST_F(StoreHome, ARefusedSaveKeepsTheRowAndThePasswordTogether)
{
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.User = u"alarm";
    cfg.Password = u"first";
    ASSERT_TRUE(SaveLocalConfig(SystemDatabase(), cfg));
    // The trigger aborts each UPDATE of LocalCfg inside the database. The row is already there
    // from the save above, so the next save has to update it and fails for real.
    ASSERT_EQ(ExecuteSql(SystemDatabase(),
                         "CREATE TRIGGER refuse BEFORE UPDATE ON LocalCfg BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              1);
    cfg.User = u"other";
    // Both ways to lose the old password: "second" would overwrite it and the empty text would
    // erase it. After either refusal the store must still hold "first", beside the row's old user.
    for (const char16_t* password : {u"second", u""}) {
        cfg.Password = password;
        EXPECT_FALSE(SaveLocalConfig(SystemDatabase(), cfg));
        EXPECT_EQ(Column("User"), "alarm");
        EXPECT_EQ(tarvo::protectedstore::ProtectedStore().Get(kMailPassword), "first");
    }
    // With the trigger gone the row alone could be written again, so the failure below can come
    // only from the password.
    ASSERT_EQ(ExecuteSql(SystemDatabase(), "DROP TRIGGER refuse"), 1);

    // A password the store cannot hold (a line break): the row stays too.
    cfg.Password = u"two\nlines";
    EXPECT_FALSE(SaveLocalConfig(SystemDatabase(), cfg));
    EXPECT_EQ(Column("User"), "alarm");
    EXPECT_EQ(tarvo::protectedstore::ProtectedStore().Get(kMailPassword), "first");
}

// Runs FrameHousekeeping on the real databases with a frame that records its calls as text lines.
// Comparing frame.calls as a whole checks the order of the steps and that nothing else was called.
// The settings object is shared with the housekeeping, so a snapshot of it shows what was applied.
class ApplyTest : public StoreHome {
protected:
    void SetUp() override
    {
        StoreHome::SetUp();
        FrameHousekeeping::Options options;
        options.clock = &clock;
        options.space = &RecordDriveSpace();
        housekeeping = std::make_unique<FrameHousekeeping>(
            FrameHousekeeping::Parts{devices, schedules, settings, mails}, frame.Services(), options);
        auto* camera = new testing::PaperCamera(10);
        // A running recording is what makes a restart visible, as "record 10 0 0 0" followed by
        // "record 10 1 0 0".
        camera->recording = 1;
        devices.Register(camera);
    }
    void TearDown() override
    {
        // The housekeeping works on the members below and on the open databases, so it goes before
        // StoreHome closes them.
        housekeeping.reset();
        StoreHome::TearDown();
    }

    // Built with an empty connection handle: the cameras are the ones a test registers, not rows
    // of the database.
    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle(), {}};
    devicemodel::ScheduleList schedules;
    LocalSettings settings;
    MailQueue mails;
    testing::RecordingHousekeepingFrame frame;
    std::unique_ptr<FrameHousekeeping> housekeeping;
};

TEST_F(ApplyTest, LoadShowsAFailedTable)
{
    housekeeping->LoadLocalConfig();
    EXPECT_EQ(frame.calls, Strings{"locktime 0"});
    // The first letter of the default "CDE".
    EXPECT_EQ(housekeeping->RecordDrive(), 'C');
    // Without the table the query itself fails. That is reported to the operator, while a missing
    // row quietly gives the defaults. The lock time is passed on in both cases.
    ASSERT_EQ(ExecuteSql(SystemDatabase(), "DROP TABLE [LocalCfg]"), 1);
    frame.calls.clear();
    housekeeping->LoadLocalConfig();
    EXPECT_EQ(frame.calls, (Strings{"message 操作数据库失败", "locktime 0"}));
    EXPECT_FALSE(housekeeping->SaveLocalConfig());
}

// The steps after the dialog's OK, in their order.
TEST_F(ApplyTest, SystemConfigurationSteps)
{
    // The load makes calls of its own, so they are cleared and the list below holds only the steps
    // of ApplySystemConfig.
    housekeeping->LoadLocalConfig();
    frame.calls.clear();
    LocalCfgRecord edited = settings.Snapshot();
    edited.LockTime = 5;
    edited.AutoRun = 1;
    edited.StartWatchDog = 1;
    edited.PriStreamGridLimit = 9;
    edited.RecDrive = u"DE";
    housekeeping->ApplySystemConfig(edited);
    // The new grid limit brings "streamlimit", and the change from "CDE" to "DE" stops and
    // restarts camera 10 and moves the record drive to D. The lock time and the log entry come
    // first.
    EXPECT_EQ(frame.calls, (Strings{"locktime 5", "oplog operator|修改 |修改  本地配置|2", "startwatchdog",
                                    "streamlimit", "record 10 0 0 0", "record 10 1 0 0"}));
    EXPECT_EQ(settings.Snapshot().PriStreamGridLimit, 9);
    EXPECT_EQ(Column("LockTime"), "5");
    EXPECT_EQ(Column("RecDrive"), "DE");
    EXPECT_EQ(Column("FirstRun"), "0");
    EXPECT_TRUE(fs::exists(AutostartEntry()));
    EXPECT_EQ(housekeeping->RecordDrive(), 'D');

    // Nothing that matters changed: no stream change, no restart.
    frame.calls.clear();
    // The edit keeps the grid limit and drives that were just applied and differs only in these
    // two switches. The lock time and the log entry still follow, as they do at an OK without
    // changes.
    edited.AutoRun = 0;
    edited.StartWatchDog = 0;
    housekeeping->ApplySystemConfig(edited);
    EXPECT_EQ(frame.calls, (Strings{"locktime 5", "oplog operator|修改 |修改  本地配置|2", "stopwatchdog"}));
    EXPECT_FALSE(fs::exists(AutostartEntry()));

    // Sub streams only: the streams are applied at every OK.
    frame.calls.clear();
    edited.ConnectBothStreams = 0;
    housekeeping->ApplySystemConfig(edited);
    // The second call changes nothing in the record, and yet it must apply the streams again,
    // which makes two in all.
    housekeeping->ApplySystemConfig(edited);
    EXPECT_EQ(frame.Calls("streamlimit").size(), 2u);
}

// A refused row: the settings in memory stay as they were, nothing of the
// edit is applied or logged, and the operator is told.
TEST_F(ApplyTest, ARefusedSaveKeepsTheSettingsAsTheyWere)
{
    housekeeping->LoadLocalConfig();
    const LocalCfgRecord before = settings.Snapshot();
    // The installation comes with a row, so this first save is an update and meets the trigger.
    ASSERT_EQ(ExecuteSql(SystemDatabase(),
                         "CREATE TRIGGER refuse BEFORE UPDATE ON LocalCfg BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              1);
    frame.calls.clear();
    LocalCfgRecord edited = before;
    edited.LockTime = 5;
    edited.AutoRun = 1;
    edited.StartWatchDog = 1;
    edited.RecDrive = u"DE";
    housekeeping->ApplySystemConfig(edited);
    // The whole list: no lock time, log entry, watchdog start or recording restart may stand
    // beside the message. This holds only if the row is saved before anything is applied.
    EXPECT_EQ(frame.calls, Strings{"message 操作数据库失败"});
    EXPECT_EQ(settings.Snapshot().LockTime, before.LockTime);
    EXPECT_EQ(settings.Snapshot().RecDrive, before.RecDrive);
    EXPECT_FALSE(fs::exists(AutostartEntry()));
    EXPECT_EQ(housekeeping->RecordDrive(), 'C');
}

// A new number of days to keep expires day folders at the next check,
// within the minute between two scans.
TEST_F(ApplyTest, NewDaysToKeepExpireAtOnce)
{
    housekeeping->LoadLocalConfig();
    MakeRecordFile('C', "Normal", "2026-05-01", "100000", kMiB);
    // Nothing has expired under the days kept so far. This check also starts the minute in which
    // no further scan is due.
    housekeeping->CheckRecordDisk();
    EXPECT_TRUE(QueuedPaths().empty());
    LocalCfgRecord edited = settings.Snapshot();
    edited.RecSaveOfDay = 3;
    housekeeping->ApplySystemConfig(edited);
    // Only four seconds pass, so the second check would skip its scan if the new number of days
    // did not cut the wait short.
    clock.Advance(4000);
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(QueuedPaths(), Strings{Day('C', "Normal", "2026-05-01").string()});
}

// Adds direct access to the LOG and ALARM rows. The text written into a row serves as its name in
// the expected lists.
class PurgeTest : public ApplyTest {
protected:
    void Insert(const tarvo::store::ConnectionHandle& conn, const std::string& table, const std::string& day,
                const std::string& time, const std::string& text)
    {
        const std::string column = table == "LOG" ? "DETAIL" : "DEVICE";
        ASSERT_EQ(ExecuteSql(conn, "INSERT INTO [" + table + "] ([DATE], [TIME], [" + column + "]) VALUES (?, ?, ?)",
                             {day, time, text}),
                  1)
            << tarvo::store::LastDatabaseError();
    }
    Strings Rows(const tarvo::store::ConnectionHandle& conn, const std::string& table)
    {
        const std::string column = table == "LOG" ? "DETAIL" : "DEVICE";
        tarvo::store::Recordset rs;
        // Sorted by ID and not by date, so the rows come back in the order of their insertion and
        // can be compared with a plain list.
        EXPECT_EQ(tarvo::store::OpenRecordset(conn, rs, "SELECT [" + column + "] FROM [" + table + "] ORDER BY [ID]"),
                  1);
        Strings rows;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) rows.push_back(rs.GetField(column).ToText());
        return rows;
    }
};

// Rows older than the days to keep go, to the second, across month and
// year ends; 0 days (or a count below 0) keeps every row.
TEST_F(PurgeTest, RowsAcrossDates)
{
    // February 2026 has 28 days, so 30 days before 1 March 00:30:00 is 30 January 00:30:00. The
    // row at that second stays and the one at 00:29:59 goes.
    clock.SetLocal(2026, 3, 1, 0, 30, 0);
    for (const auto& table : {"LOG", "ALARM"}) {
        const auto& conn = std::string(table) == "LOG" ? SystemDatabase() : AlarmDatabase();
        Insert(conn, table, "2025-12-31", "23:59:59", "last year");
        Insert(conn, table, "2026-01-30", "00:30:00", "cutoff");  // exactly 30 days before
        Insert(conn, table, "2026-01-30", "00:29:59", "a second before");
        Insert(conn, table, "2026-01-31", "00:00:00", "a day after");
        Insert(conn, table, "2026-02-28", "23:59:59", "yesterday");
    }
    // The cases run in sequence on the same rows, and each starts from what the last one left, so
    // their order matters. The case with -1 therefore expects the three rows that 30 days had
    // kept. One alarm day puts the cutoff at 28 February 00:30:00, which only "yesterday" at
    // 23:59:59 survives.
    struct Case {
        int opLogDays, alarmDays;
        Strings log, alarms;
    } cases[] = {
        {0, 0, {"last year", "cutoff", "a second before", "a day after", "yesterday"}, {"last year", "cutoff", "a second before", "a day after", "yesterday"}},
        {30, 0, {"cutoff", "a day after", "yesterday"}, {"last year", "cutoff", "a second before", "a day after", "yesterday"}},
        {-1, 0, {"cutoff", "a day after", "yesterday"}, {"last year", "cutoff", "a second before", "a day after", "yesterday"}},
        {30, 1, {"cutoff", "a day after", "yesterday"}, {"yesterday"}},
    };
    for (const Case& c : cases) {
        LocalCfgRecord cfg = settings.Snapshot();
        cfg.OpLogReserved = c.opLogDays;
        cfg.AlarmLogReserved = c.alarmDays;
        // PurgeOldLogs takes the days from the settings in memory, so no save is needed.
        settings.Replace(cfg);
        housekeeping->PurgeOldLogs();
        EXPECT_EQ(Rows(SystemDatabase(), "LOG"), c.log) << c.opLogDays;
        // Taken after the purge and released at the end of each pass, so the test does not hold it
        // while the next purge runs.
        JMutexAutoLock lock(tarvo::store::AlarmDatabaseLock());
        EXPECT_EQ(Rows(AlarmDatabase(), "ALARM"), c.alarms) << c.alarmDays;
    }
}

// The alarm queue writes rows while the purge deletes and compacts: every
// row written stays.
TEST_F(PurgeTest, CompactionDuringAlarmWritesLosesNoRow)
{
    // Old rows for the purge to delete while the other thread writes. They must all be gone at the
    // end, which relies on the default days for alarms being above 0.
    for (int i = 0; i < 200; ++i) Insert(AlarmDatabase(), "ALARM", "2025-01-01", "10:00:00", "old");
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::thread alarms([&] {
        // The upper limit bounds the table if the purges take long.
        while (!done && written < 2000) {
            JMutexAutoLock lock(tarvo::store::AlarmDatabaseLock());
            // The lock is taken anew for each row, which lets the purge in between two inserts,
            // and the connection is asked for under it each time. Only inserts that succeed are
            // counted, so a refused one is not taken for a lost row.
            if (ExecuteSql(AlarmDatabase(), "INSERT INTO [ALARM] ([DATE], [TIME], [DEVICE]) VALUES (?, ?, ?)",
                           {std::string("2026-05-12"), std::string("09:00:00"), std::string("new")}) == 1)
                ++written;
        }
    });
    for (int i = 0; i < 5; ++i) housekeeping->PurgeOldLogs();
    done = true;
    // The count and the table are final only once the thread has ended.
    alarms.join();
    JMutexAutoLock lock(tarvo::store::AlarmDatabaseLock());
    const Strings rows = Rows(AlarmDatabase(), "ALARM");
    EXPECT_EQ(rows, Strings(static_cast<size_t>(written.load()), "new"));
    // Without a single write the comparison above would hold for two empty lists and prove
    // nothing.
    EXPECT_GT(written.load(), 0);
}

}  // namespace
}  // namespace client
