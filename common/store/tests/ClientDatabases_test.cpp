// The Client's databases at its start, on real SQLCipher files in a
// temporary home: first run, restores from the backups, files another
// process holds, and the two backup generations.

#include "store/ClientDatabases.h"

#include "store/AccessDb.h"
#include "store/PasswordHash.h"
#include "store/StoreSql.h"

#include "db/tests/SqlcipherCli.h"
#include "store/tests/StoreTestHome.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace fs = std::filesystem;
using namespace tarvo::store;
using tarvo::db::testing::RunSqlcipher;

namespace {

constexpr const char* kKey = "qarfeno";

// The sqlcipher shell with a transaction open on a database: it holds the
// file (and its lock) until Release().
class HoldingShell {
public:
    explicit HoldingShell(const std::string& path)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::string program = "sqlcipher", batch = "-batch", file = path;
        char* argv[] = {program.data(), batch.data(), file.data(), nullptr};
        if (posix_spawnp(&m_pid, "sqlcipher", &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~HoldingShell() { Release(); }

    // Opens an exclusive transaction; true once the shell says it holds it.
    bool Lock()
    {
        const std::string script = std::string("PRAGMA key = '") + kKey +
                                   "';\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\nSELECT 'held';\n";
        if (write(m_in, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return false;
        std::string seen;
        while (seen.find("held\n") == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            char buffer[256];
            if (poll(&p, 1, 30000) <= 0) return false;
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Ends the shell; its transaction is rolled back.
    void Release()
    {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        if (m_out >= 0) close(m_out);
        m_in = m_out = -1;
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

class ClientDatabasesTest : public tarvo::store::testing::StoreTestHome {
protected:
    static DatabaseStartOptions Quick() { return {{std::chrono::milliseconds(10)}}; }

    // A fresh home with the installation; `rows` LOG and ALARM rows marked
    // "backed up" are in the backups (made by a start), one more row marked
    // "later" only in the databases.
    void Installed()
    {
        CloseDatabases();
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        CreateInstallation();
        AddRows("backed up");
        ClientDatabasesReport first = OpenClientDatabases(Quick());
        ASSERT_TRUE(first.Opened());
        ASSERT_TRUE(first.backedUp) << first.backupError;
        CloseDatabases();
        AddRows("later");
    }

    static void AddRows(const std::string& mark)
    {
        ASSERT_EQ(RunSqlcipher(DatabasePath(StoreDb::System), kKey,
                               "INSERT INTO LOG (DATE, TIME, USER, OPERATE, DETAIL) VALUES "
                               "('2026-12-14', '10:00:00', 'admin', 'op', '" +
                                   mark + "');")
                      .status,
                  0);
        ASSERT_EQ(RunSqlcipher(DatabasePath(StoreDb::Alarm), kKey,
                               "INSERT INTO ALARM (DATE, TIME, TYPE, DEVICE, USER) VALUES "
                               "('2026-12-14', '10:00:00', '2', '" +
                                   mark + "', 'admin');")
                      .status,
                  0);
    }

    // The marks of the rows of a database file, as the sqlcipher shell
    // reads them ("" when it cannot).
    static std::string Marks(const std::string& path, StoreDb db)
    {
        auto r = RunSqlcipher(path, kKey,
                              db == StoreDb::System ? "SELECT DETAIL FROM LOG ORDER BY ID;"
                                                    : "SELECT DEVICE FROM ALARM ORDER BY ID;");
        return r.status == 0 ? r.output : "";
    }

    static const DatabaseStart& Of(const ClientDatabasesReport& report, StoreDb db)
    {
        return db == StoreDb::System ? report.system : report.alarm;
    }
};

TEST_F(ClientDatabasesTest, OnlyAFirstRunMakesTheDatabases)
{
    EXPECT_TRUE(IsFirstRun());
    // Opening never creates: the start ends without a database.
    ClientDatabasesReport none = OpenClientDatabases(Quick());
    EXPECT_EQ(none.system.state, DatabaseState::NoBackup);
    EXPECT_EQ(none.alarm.state, DatabaseState::NotOpened);
    EXPECT_FALSE(none.Opened());
    EXPECT_FALSE(fs::exists(DatabasePath(StoreDb::System)));
    EXPECT_TRUE(IsFirstRun());

    EXPECT_EQ(CreateClientDatabases({"admin", ""}), 0);  // a password is required
    EXPECT_TRUE(IsFirstRun());
    ASSERT_EQ(CreateClientDatabases({"chief", "first password"}), 1) << LastDatabaseError();
    EXPECT_FALSE(IsFirstRun());
    auto admin = RunSqlcipher(DatabasePath(StoreDb::System), kKey, "SELECT UserName, Right, Password FROM USER;");
    ASSERT_EQ(admin.output.rfind("chief|0|pbkdf2-sha256$", 0), 0u) << admin.output;
    std::string stored = admin.output.substr(std::string("chief|0|").size());
    stored.pop_back();  // the line end
    EXPECT_TRUE(PasswordHash::Verify("first password", stored).matches);
    EXPECT_FALSE(PasswordHash::Verify("first password", stored).needsRehash);

    const std::string before = ReadFile(DatabasePath(StoreDb::System));
    EXPECT_EQ(CreateClientDatabases({"admin", "again"}), 0);
    EXPECT_EQ(ReadFile(DatabasePath(StoreDb::System)), before);

    ClientDatabasesReport opened = OpenClientDatabases(Quick());
    EXPECT_EQ(opened.system.state, DatabaseState::Opened);
    EXPECT_EQ(opened.alarm.state, DatabaseState::Opened);
    EXPECT_TRUE(opened.backedUp) << opened.backupError;
    EXPECT_TRUE(fs::exists(BackupPath(StoreDb::System)));
    EXPECT_TRUE(fs::exists(BackupPath(StoreDb::Alarm)));
}

TEST_F(ClientDatabasesTest, AnyDatabaseOrBackupMeansAnInstallation)
{
    for (StoreDb db : {StoreDb::System, StoreDb::Alarm})
        for (const std::string& path : {DatabasePath(db), BackupPath(db), PreviousBackupPath(db)}) {
            SCOPED_TRACE(path);
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "x";
            EXPECT_FALSE(IsFirstRun());
            EXPECT_EQ(CreateClientDatabases({"admin", "pw"}), 0);
            fs::remove(path);
            fs::create_directory(path);  // whatever stands there
            EXPECT_FALSE(IsFirstRun());
            fs::remove(path);
        }
    EXPECT_TRUE(IsFirstRun());
}

TEST_F(ClientDatabasesTest, MissingOrDamagedDatabasesComeBackFromTheirBackups)
{
    enum class Damage { Delete,
                        Garbage,
                        Truncate };
    enum class Backups { Good,
                         None,
                         NewestDamaged };
    struct Case {
        const char* what;
        StoreDb db;
        Damage damage;
        Backups backups;
        DatabaseState expected;
    } cases[] = {
        {"system deleted", StoreDb::System, Damage::Delete, Backups::Good, DatabaseState::Restored},
        {"system garbage", StoreDb::System, Damage::Garbage, Backups::Good, DatabaseState::Restored},
        {"alarm truncated", StoreDb::Alarm, Damage::Truncate, Backups::Good, DatabaseState::Restored},
        {"alarm deleted, newest backup damaged", StoreDb::Alarm, Damage::Delete, Backups::NewestDamaged,
         DatabaseState::Restored},
        {"system deleted, no backup", StoreDb::System, Damage::Delete, Backups::None, DatabaseState::NoBackup},
        {"alarm deleted, no backup", StoreDb::Alarm, Damage::Delete, Backups::None, DatabaseState::NoBackup},
        {"system garbage, no backup", StoreDb::System, Damage::Garbage, Backups::None, DatabaseState::NoBackup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installed();
        const std::string path = DatabasePath(c.db);
        if (c.backups == Backups::NewestDamaged) {
            // A second start makes the previous generation; then the newest goes bad.
            ASSERT_TRUE(OpenClientDatabases(Quick()).backedUp);
            CloseDatabases();
            std::ofstream(BackupPath(c.db), std::ios::binary | std::ios::trunc) << std::string(8192, '\x33');
        }
        if (c.backups == Backups::None) {
            fs::remove(BackupPath(c.db));
            fs::remove(PreviousBackupPath(c.db));
        }
        switch (c.damage) {
        case Damage::Delete: fs::remove(path); break;
        case Damage::Garbage: std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(50000, 'Z'); break;
        case Damage::Truncate: fs::resize_file(path, fs::file_size(path) / 2); break;
        }
        std::ofstream(path + "-journal", std::ios::binary) << "stale journal of the damaged file";
        const bool existed = fs::exists(path);
        const std::string damaged = existed ? ReadFile(path) : "";

        if (existed) {
            EXPECT_EQ(c.db == StoreDb::System ? OpenSystemDatabase() : OpenAlarmDatabase(), 0);
            EXPECT_FALSE(LastDatabaseErrorMayPass()) << LastDatabaseError();
            CloseDatabases();
        }
        // A file that is no database or is damaged is not tried again: a
        // pause of an hour would hold the test.
        ClientDatabasesReport report = OpenClientDatabases({{std::chrono::hours(1)}});
        const DatabaseStart& start = Of(report, c.db);
        EXPECT_EQ(start.state, c.expected) << start.error;
        if (c.expected == DatabaseState::Restored) {
            EXPECT_TRUE(report.Opened());
            // The newest backup that opens: the only one, or the previous
            // generation when the newest is damaged.
            EXPECT_EQ(Marks(path, c.db), "backed up\n");
            EXPECT_FALSE(fs::exists(path + "-journal"));
            if (existed) {
                // The damaged file is kept aside.
                EXPECT_EQ(ReadFile(start.movedAside), damaged);
                EXPECT_EQ(fs::path(start.movedAside).parent_path(), fs::path(path).parent_path());
            } else {
                EXPECT_EQ(start.movedAside, "");
            }
        } else {
            // The end: nothing is made in its place, the other database is closed.
            EXPECT_FALSE(report.Opened());
            EXPECT_EQ(fs::exists(path), existed);
            if (existed) {
                EXPECT_EQ(ReadFile(path), damaged);
            }
            EXPECT_FALSE(SystemDatabase());
            EXPECT_FALSE(AlarmDatabase());
        }
        CloseDatabases();
    }
}

TEST_F(ClientDatabasesTest, AFileAnotherProcessHoldsIsNeverRestoredOver)
{
    Installed();
    const std::string path = DatabasePath(StoreDb::System);
    {
        HoldingShell shell(path);
        ASSERT_TRUE(shell.Lock());
        const std::string before = ReadFile(path);
        // A locked file is worth trying again, a foreign one is not.
        EXPECT_EQ(OpenSystemDatabase(), 0);
        EXPECT_TRUE(LastDatabaseErrorMayPass()) << LastDatabaseError();
        ClientDatabasesReport report = OpenClientDatabases(Quick());
        EXPECT_EQ(report.system.state, DatabaseState::Held) << report.system.error;
        EXPECT_FALSE(report.Opened());
        EXPECT_EQ(report.system.movedAside, "");
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_EQ(RestoreSystemDatabase(), 0);
        EXPECT_EQ(ReadFile(path), before);
    }
    // Once the other process has let go, the database opens as it was.
    ClientDatabasesReport report = OpenClientDatabases(Quick());
    EXPECT_EQ(report.system.state, DatabaseState::Opened);
    EXPECT_EQ(Marks(path, StoreDb::System), "backed up\nlater\n");
}

TEST_F(ClientDatabasesTest, BackupsKeepTwoGoodGenerations)
{
    Installed();
    const std::string newest = BackupPath(StoreDb::System), previous = PreviousBackupPath(StoreDb::System);
    EXPECT_EQ(Marks(newest, StoreDb::System), "backed up\n");
    EXPECT_FALSE(fs::exists(previous));

    ClientDatabasesReport second = OpenClientDatabases(Quick());
    ASSERT_TRUE(second.backedUp) << second.backupError;
    CloseDatabases();
    EXPECT_EQ(Marks(newest, StoreDb::System), "backed up\nlater\n");
    EXPECT_EQ(Marks(previous, StoreDb::System), "backed up\n");

    // A damaged newest backup is dropped, never pushed over the good previous one.
    std::ofstream(newest, std::ios::binary | std::ios::trunc) << std::string(8192, '\x44');
    AddRows("third");
    ASSERT_TRUE(OpenClientDatabases(Quick()).backedUp);
    CloseDatabases();
    EXPECT_EQ(Marks(newest, StoreDb::System), "backed up\nlater\nthird\n");
    EXPECT_EQ(Marks(previous, StoreDb::System), "backed up\n");
}

TEST_F(ClientDatabasesTest, ACorruptDatabaseNeverReplacesAGoodBackup)
{
    Installed();
    ASSERT_TRUE(OpenClientDatabases(Quick()).backedUp);
    CloseDatabases();
    // Two indexes that point at each other's pages: every page is sound, so
    // the database opens, but the full integrity check fails.
    const std::string path = DatabasePath(StoreDb::System);
    ASSERT_EQ(RunSqlcipher(path, kKey,
                           "CREATE TABLE a(x); CREATE INDEX ia ON a(x); INSERT INTO a VALUES(1),(2),(3);"
                           "CREATE TABLE b(y); CREATE INDEX ib ON b(y); INSERT INTO b VALUES(100),(200);"
                           "CREATE TEMP TABLE r AS SELECT name, rootpage FROM sqlite_master WHERE name IN ('ia','ib');"
                           "PRAGMA writable_schema = ON;"
                           "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM r WHERE name = 'ib') WHERE name = 'ia';"
                           "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM r WHERE name = 'ia') WHERE name = 'ib';")
                  .status,
              0);
    ASSERT_EQ(RunSqlcipher(path, kKey, "PRAGMA quick_check;").output, "ok\n");
    ASSERT_NE(RunSqlcipher(path, kKey, "PRAGMA integrity_check;").output, "ok\n");
    const std::string newest = ReadFile(BackupPath(StoreDb::System));
    const std::string previous = ReadFile(PreviousBackupPath(StoreDb::System));

    ClientDatabasesReport report = OpenClientDatabases(Quick());
    EXPECT_TRUE(report.Opened());  // the start goes on
    EXPECT_FALSE(report.backedUp);
    EXPECT_NE(report.backupError.find("integrity"), std::string::npos) << report.backupError;
    EXPECT_EQ(ReadFile(BackupPath(StoreDb::System)), newest);
    EXPECT_EQ(ReadFile(PreviousBackupPath(StoreDb::System)), previous);
    // The alarm database was backed up all the same.
    EXPECT_EQ(Marks(BackupPath(StoreDb::Alarm), StoreDb::Alarm), "backed up\nlater\n");
}

TEST_F(ClientDatabasesTest, AFailedBackupIsReportedAndTheStartGoesOn)
{
    Installed();
    // A folder with content stands where the newest alarm backup belongs.
    const std::string newest = BackupPath(StoreDb::Alarm);
    fs::remove(newest);
    fs::create_directories(newest + "/blocker");

    ClientDatabasesReport report = OpenClientDatabases(Quick());
    EXPECT_TRUE(report.Opened());
    EXPECT_FALSE(report.backedUp);
    EXPECT_NE(report.backupError.find(newest), std::string::npos) << report.backupError;
    EXPECT_TRUE(fs::is_directory(newest + "/blocker"));
    EXPECT_FALSE(fs::exists(newest + ".new"));
    EXPECT_EQ(Marks(BackupPath(StoreDb::System), StoreDb::System), "backed up\nlater\n");
}

}  // namespace
