/*
 * Wraps an SQLite handle so that Open ends with either a checked connection or a closed object and
 * an error text. Exec and Prepare work on that handle and refuse while it is null. Statement
 * reports its bind and step failures through Fail too, so m_error holds the latest recorded
 * failure, and a later Exec or Prepare that succeeds does not clear it. BackupTo uses a second
 * Database for the copy, which passes through the same Open.
 */
#include "db/Database.h"

#include "db/Statement.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tarvo::db {

namespace fs = std::filesystem;

namespace {

// Time a statement waits for a lock held by another connection.
constexpr int kBusyTimeoutMs = 2000;

}  // namespace

Database::~Database() { Close(); }

// Does nothing on a closed object. Unlike sqlite3_close, close_v2 accepts a connection with
// unfinalized statements and frees it after the last one goes. m_error is left alone, so Open can
// close after a failure and still report it.
void Database::Close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// Must run before Close, because SQLite's message is read from the open handle. Without a handle
// the text is `what` alone.
bool Database::Fail(const std::string& what)
{
    m_error = what;
    m_mayPass = false;
    if (m_db) {
        m_error += ": ";
        m_error += sqlite3_errmsg(m_db);
        switch (sqlite3_errcode(m_db)) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            m_mayPass = true;
            break;
        default:
            break;
        }
    }
    return false;
}

std::string Database::CipherVersion()
{
    static const std::string version = [] {
        std::string v;
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                if (const unsigned char* t = sqlite3_column_text(st, 0)) v = reinterpret_cast<const char*>(t);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return v;
    }();
    return version;
}

bool Database::Open(const std::string& path, const std::string& password, Mode mode)
{
    Close();
    m_error.clear();
    m_mayPass = false;
    m_path = path;
    std::error_code ec;
    if (mode == Mode::OpenExisting && !fs::is_regular_file(path, ec)) {
        m_error = "database file not found: " + path;
        return false;
    }
    if (CipherVersion().empty()) {
        m_error = "SQLCipher is not linked (PRAGMA cipher_version is empty); refusing to open " + path;
        return false;
    }
    int flags = SQLITE_OPEN_READWRITE | (mode == Mode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        Fail("cannot open " + path);
        Close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The key has to be set before anything reads the file. A wrong key is not noticed here, as
    // nothing has been decrypted yet.
    if (!password.empty() &&
        sqlite3_key(m_db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) {
        Fail("cannot set the key of " + path);
        Close();
        return false;
    }
    // The first read of the schema is where a wrong key or a foreign file shows.
    if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail("wrong password or not a database: " + path);
        Close();
        return false;
    }
    Statement check = Prepare("PRAGMA quick_check");
    if (!check.IsValid() || check.Next() != Statement::Step::Row || check.ColumnText(0) != "ok") {
        // Taken before `check` is released and m_error overwritten: the first problem row if the
        // statement was prepared, else the error Prepare left. Finalizing the statement first lets
        // Close free the connection at once.
        std::string detail = check.IsValid() ? check.ColumnText(0) : m_error;
        check = Statement();
        m_error = "database file is damaged: " + path + (detail.empty() ? "" : " (" + detail + ")");
        Close();
        return false;
    }
    return true;
}

bool Database::Exec(const std::string& sql)
{
    if (!m_db) {
        m_error = "database not open";
        return false;
    }
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        m_error = msg ? msg : "statement failed";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

Statement Database::Prepare(const std::string& sql)
{
    if (!m_db) {
        m_error = "database not open";
        return Statement();
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
        Fail("cannot prepare statement");
        sqlite3_finalize(stmt);
        return Statement();
    }
    // One statement per call: text after it is refused, not silently dropped.
    for (; tail && *tail; ++tail) {
        // Spare semicolons and blanks pass, so "SELECT 1; ;" is accepted, while "SELECT 1; SELECT
        // 2" stops at the second S. An SQL comment after the semicolon is refused too.
        if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n') {
            sqlite3_finalize(stmt);
            m_error = "more than one statement in: " + sql;
            return Statement();
        }
    }
    if (!stmt) {
        m_error = "no statement in: " + sql;
        return Statement();
    }
    return Statement(this, stmt);
}

bool Database::IntegrityOk()
{
    Statement st = Prepare("PRAGMA integrity_check");
    return st.IsValid() && st.Next() == Statement::Step::Row && st.ColumnText(0) == "ok";
}

long long Database::LastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

int Database::Changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

bool Database::BackupTo(const std::string& destPath, const std::string& password)
{
    if (!m_db) {
        m_error = "database not open";
        return false;
    }
    const std::string part = destPath + ".part";
    // A .part file left by an interrupted backup could have another key and make the Open below
    // fail.
    RemoveDatabaseFiles(part);
    {
        // The scope closes the copy's connection before the rename.
        Database dest;
        if (!dest.Open(part, password, Mode::CreateIfMissing)) {
            m_error = dest.LastError();
            RemoveDatabaseFiles(part);
            return false;
        }
        sqlite3_backup* backup = sqlite3_backup_init(dest.m_db, "main", m_db, "main");
        if (!backup) {
            m_error = std::string("backup failed: ") + sqlite3_errmsg(dest.m_db);
            dest.Close();
            RemoveDatabaseFiles(part);
            return false;
        }
        // -1 copies all remaining pages in one call; a result other than SQLITE_DONE ends the
        // backup without a retry. The finish call comes before the integrity check because the
        // backup occupies the destination until then.
        int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE || !dest.IntegrityOk()) {
            m_error = std::string("backup failed: ") + sqlite3_errstr(rc);
            dest.Close();
            RemoveDatabaseFiles(part);
            return false;
        }
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((destPath + suffix).c_str());
    std::error_code ec;
    fs::rename(part, destPath, ec);
    if (ec) {
        m_error = "cannot replace " + destPath + ": " + ec.message();
        RemoveDatabaseFiles(part);
        return false;
    }
    return true;
}

void RemoveDatabaseFiles(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

}  // namespace tarvo::db
