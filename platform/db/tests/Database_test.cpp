/*
 * Tests the database layer on real files and cross-checks several of them through RunSqlcipher, so
 * that a file is not judged just by the code that wrote it. The fixture gives each test an empty
 * directory of its own. MakeDb closes its connection on return, so the file is complete before a
 * test reads, damages or reopens it.
 */
#include "db/Database.h"
#include "db/Statement.h"

#include "db/tests/SqlcipherCli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using tarvo::db::Database;
using tarvo::db::Statement;
using tarvo::db::testing::RunSqlcipher;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes that run side by side apart. A
        // directory left under the same name is wiped first, otherwise MakeDb could meet an
        // existing table T and fail in CREATE TABLE.
        m_dir = fs::temp_directory_path() /
                ("tarvo_db_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    // A file with table T of `rows` rows (id, text with a quote).
    void MakeDb(const std::string& path, const std::string& password, int rows)
    {
        Database db;
        ASSERT_TRUE(db.Open(path, password, Database::Mode::CreateIfMissing)) << db.LastError();
        // BEGIN leaves a transaction open until the COMMIT below, so the rows are written together
        // instead of with one commit each.
        ASSERT_TRUE(db.Exec("CREATE TABLE T(id INTEGER, name TEXT); BEGIN;"));
        Statement ins = db.Prepare("INSERT INTO T(id, name) VALUES(?, ?)");
        for (int i = 0; i < rows; ++i) {
            // A statement that has been stepped must be reset before SQLite accepts new bindings;
            // on the first pass this changes nothing.
            ins.Reset();
            ins.BindInt(1, i);
            // The 200 filler bytes give the file its size: 2000 rows make more than 400,000 bytes
            // over many pages, so cutting it in half loses data.
            ins.BindText(2, "row 'quoted' " + std::to_string(i) + std::string(200, 'x'));
            ASSERT_TRUE(ins.Run()) << db.LastError();
        }
        ASSERT_TRUE(db.Exec("COMMIT"));
    }

    static std::string Head(const std::string& path, size_t n)
    {
        std::ifstream f(path, std::ios::binary);
        std::string s(n, '\0');
        f.read(s.data(), static_cast<std::streamsize>(n));
        return s;
    }

    fs::path m_dir;
};

TEST_F(DatabaseTest, LinkedLibraryIsSqlcipher) { EXPECT_FALSE(Database::CipherVersion().empty()); }

TEST_F(DatabaseTest, EncryptedFileOpensInCliOnlyWithPassword)
{
    const std::string path = PathOf("system data.accdb");
    MakeDb(path, "qarfeno", 50);
    // A plain SQLite file starts with 15 characters and a zero byte. The length 16 is passed
    // because the string would otherwise end before that zero.
    EXPECT_NE(Head(path, 16), std::string("SQLite format 3\0", 16)) << "file written in plain text";

    auto ok = RunSqlcipher(path, "qarfeno", "PRAGMA integrity_check; SELECT count(*) FROM T;");
    EXPECT_EQ(ok.output, "ok\n50\n");

    auto wrong = RunSqlcipher(path, "nope", "SELECT count(*) FROM T;");
    EXPECT_NE(wrong.output.find("file is encrypted or is not a database"), std::string::npos) << wrong.output;
}

TEST_F(DatabaseTest, EmptyPasswordMeansPlainFile)
{
    const std::string path = PathOf("plain.accdb");
    MakeDb(path, "", 3);
    EXPECT_EQ(Head(path, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(RunSqlcipher(path, "", "SELECT count(*) FROM T;").output, "3\n");
}

TEST_F(DatabaseTest, FileMadeByCliOpensHere)
{
    const std::string path = PathOf("cli.accdb");
    auto made = RunSqlcipher(path, "secret", "CREATE TABLE A(x INTEGER); INSERT INTO A VALUES(7);");
    ASSERT_EQ(made.output, "");
    Database db;
    ASSERT_TRUE(db.Open(path, "secret")) << db.LastError();
    Statement q = db.Prepare("SELECT x FROM A");
    ASSERT_EQ(q.Next(), Statement::Step::Row);
    EXPECT_EQ(q.ColumnInt(0), 7);
}

TEST_F(DatabaseTest, WrongPasswordAndMissingFileFailClearly)
{
    const std::string path = PathOf("a.accdb");
    MakeDb(path, "right", 1);
    Database db;
    EXPECT_FALSE(db.Open(path, "wrong"));
    EXPECT_NE(db.LastError().find("wrong password"), std::string::npos) << db.LastError();
    EXPECT_FALSE(db.IsOpen());
    // The same object is used again after a failed Open, which left it closed. The default mode is
    // OpenExisting, so the missing path must not be created.
    EXPECT_FALSE(db.Open(PathOf("missing.accdb"), "right"));
    EXPECT_NE(db.LastError().find("not found"), std::string::npos);
    EXPECT_FALSE(fs::exists(PathOf("missing.accdb")));
}

TEST_F(DatabaseTest, DamagedFilesAreRefused)
{
    struct Case {
        const char* name;
        const char* password;
        bool garbage;  // else truncated to half
    } cases[] = {{"truncated encrypted", "pw", false},
                 {"truncated plain", "", false},
                 {"garbage encrypted", "pw", true},
                 {"garbage plain", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(std::string(c.name) + ".accdb");
        MakeDb(path, c.password, 2000);
        auto size = fs::file_size(path);
        if (c.garbage) {
            // The fixed seed gives the same bytes in each run. The file keeps its length, so it is
            // refused for its content and not its size.
            std::mt19937 rng(7);
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            for (uintmax_t i = 0; i < size; ++i) f.put(static_cast<char>(rng()));
        } else {
            fs::resize_file(path, size / 2);
        }
        Database db;
        EXPECT_FALSE(db.Open(path, c.password));
        EXPECT_FALSE(db.LastError().empty());
    }
}

TEST_F(DatabaseTest, BackupCopiesRowsAndReplacesOldBackup)
{
    const std::string path = PathOf("Alarm.accdb");
    const std::string backup = PathOf("alarm_backup.accdb");
    // Ten rows against one tell the new copy from the old backup: a count of 1 below would mean
    // the old file was still in place.
    MakeDb(path, "pw", 10);
    MakeDb(backup, "pw", 1);  // an older backup to be replaced
    Database db;
    ASSERT_TRUE(db.Open(path, "pw"));
    ASSERT_TRUE(db.BackupTo(backup, "pw")) << db.LastError();
    EXPECT_FALSE(fs::exists(backup + ".part"));
    EXPECT_EQ(RunSqlcipher(backup, "pw", "PRAGMA integrity_check; SELECT count(*) FROM T;").output, "ok\n10\n");
}

TEST_F(DatabaseTest, BoundTextKeepsQuotesAndNulls)
{
    const std::string path = PathOf("p.accdb");
    Database db;
    ASSERT_TRUE(db.Open(path, "pw", Database::Mode::CreateIfMissing));
    ASSERT_TRUE(db.Exec("CREATE TABLE P(a TEXT, b INTEGER)"));
    Statement ins = db.Prepare("INSERT INTO P VALUES(?, ?)");
    // Pasted into the SQL, this value would end the string literal at its quote. Bound, it is
    // plain data, so table P is still there for the query below and the text comes back unchanged.
    ins.BindText(1, "O'Brien; DROP TABLE P; --");
    ins.BindNull(2);
    ASSERT_TRUE(ins.Run());
    Statement q = db.Prepare("SELECT a, b FROM P");
    ASSERT_EQ(q.Next(), Statement::Step::Row);
    EXPECT_EQ(q.ColumnText(0), "O'Brien; DROP TABLE P; --");
    EXPECT_EQ(q.ColumnType(1), 5 /* SQLITE_NULL */);
    EXPECT_EQ(q.ColumnName(0), "a");
    EXPECT_FALSE(db.Prepare("SELECT nothing FROM nowhere").IsValid());
    EXPECT_FALSE(db.LastError().empty());
}

}  // namespace
