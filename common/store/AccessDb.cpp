/*
 * Opens, queries, compacts, backs up and restores the suite's database files. Statements run on a
 * shared connection under that connection's own lock, and failures end in Fail, which keeps the
 * text for the calling thread and gives the 0 that callers pass on. Two process-wide handles
 * exist: one for the alarm database, and one that holds either the system or the server database.
 * Where both locks are needed, the alarm lock is taken before the connection's lock; keep that
 * order, or two threads can block each other. A backup is copied beside the old ones first and
 * rotated in only when complete.
 */
#include "store/AccessDb.h"
#include "store/ReadRecords.h"

#include "store/StoreSettings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace tarvo::store {

namespace fs = std::filesystem;
using tarvo::db::Database;
using tarvo::db::Statement;

namespace {

// Kept per thread, so a failure on one thread does not replace the text another is about to read.
// Success does not clear it: read it only after a call returned 0.
thread_local std::string t_lastError;
thread_local bool t_lastErrorMayPass = false;

// Returns 0 so that a caller can record and return in one statement. It also clears the retry
// flag, which FailOpen then sets again from the database.
int Fail(const std::string& what)
{
    t_lastError = what;
    t_lastErrorMayPass = false;
    DebugOutput(what);
    return 0;
}

// A file that did not open, with whether trying again may help.
int FailOpen(const Database& db)
{
    // Fail must come first, as it resets the flag set on the next line.
    Fail(db.LastError());
    t_lastErrorMayPass = db.LastFailureMayPass();
    return 0;
}

// System leaves the switch for the final return, so there is a result on every path without a
// default label, and a compiler can still warn about a new enumerator left out.
const char* FileName(StoreDb db)
{
    switch (db) {
    case StoreDb::Alarm: return "Data/Alarm.accdb";
    case StoreDb::Server: return "Data/Server data.accdb";
    case StoreDb::System: break;
    }
    return "Data/system data.accdb";
}

const char* BackupName(StoreDb db)
{
    switch (db) {
    case StoreDb::Alarm: return "Data/alarm_backup.accdb";
    case StoreDb::Server: return "Data/Server data_backup.accdb";
    case StoreDb::System: break;
    }
    return "Data/system data_backup.accdb";
}

const char* PreviousBackupName(StoreDb db)
{
    switch (db) {
    case StoreDb::Alarm: return "Data/alarm_backup_previous.accdb";
    case StoreDb::Server: return "Data/Server data_backup_previous.accdb";
    case StoreDb::System: break;
    }
    return "Data/system data_backup_previous.accdb";
}

const StoreSchema& SchemaOf(StoreDb db)
{
    switch (db) {
    case StoreDb::Alarm: return StoreSchema::Get(StoreSchema::Kind::Alarm);
    case StoreDb::Server: return StoreSchema::Get(StoreSchema::Kind::Server);
    case StoreDb::System: break;
    }
    return StoreSchema::Get(StoreSchema::Kind::System);
}

// The process-wide connection that holds `db`, or null when none does.
ConnectionHandle* HandleOf(StoreDb db)
{
    // The system and the server database share one handle, so the path is compared as well.
    // Without that, a backup of the server database could copy an open system database.
    ConnectionHandle& c = db == StoreDb::Alarm ? AlarmDatabase() : SystemDatabase();
    return c && c->Db().IsOpen() && c->Db().Path() == DatabasePath(db) ? &c : nullptr;
}

// Opens the file of `db` into `conn`; a missing file is created with its
// schema only with `create`.
int OpenNamed(ConnectionHandle& conn, StoreDb db, bool create)
{
    return OpenDatabaseConnection(conn, DatabasePath(db), GetStoreSettings().password,
                                  create ? &SchemaOf(db) : nullptr);
}

// Runs `use` on the database: on its open process-wide connection under
// that connection's lock, else on the file opened for the call. The caller
// holds the alarm lock. 0 when the file cannot be opened.
template <class Use>
int UseDatabase(StoreDb db, Use use)
{
    // The connection's lock is held for the whole of `use`, so `use` must not call ExecuteSql or
    // ReadRecords on this connection: the mutex is not recursive.
    if (ConnectionHandle* open = HandleOf(db)) {
        std::lock_guard<std::mutex> lock((*open)->Lock());
        return use((*open)->Db());
    }
    Database file;
    if (!file.Open(DatabasePath(db), GetStoreSettings().password)) return Fail("backup: " + file.LastError());
    return use(file);
}

// Makes the copy at `fresh` the newest backup. The newest one before it
// becomes the previous one when it still opens and is dropped otherwise, so
// a damaged newest backup never pushes out a good previous one.
int RotateBackups(StoreDb db, const std::string& fresh)
{
    const std::string newest = BackupPath(db), previous = PreviousBackupPath(db);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(newest, ec))) {
        Database check;
        const bool usable = check.Open(newest, GetStoreSettings().password);
        // The test connection is closed before the file is renamed or removed.
        check.Close();
        if (usable) {
            // The older backup is given up only now, when the newest one has proved that it opens.
            tarvo::db::RemoveDatabaseFiles(previous);
            fs::rename(newest, previous, ec);
        } else {
            fs::remove(newest, ec);
        }
    }
    fs::rename(fresh, newest, ec);
    if (ec) {
        // The newest backup may already have become the previous one at this point;
        // FindUsableBackup looks there too.
        tarvo::db::RemoveDatabaseFiles(fresh);
        return Fail("backup: cannot replace " + newest + ": " + ec.message());
    }
    return 1;
}

}  // namespace

void DebugOutput(const std::string& text) { std::fprintf(stderr, "[store] %s\n", text.c_str()); }

const std::string& LastDatabaseError() { return t_lastError; }
bool LastDatabaseErrorMayPass() { return t_lastErrorMayPass; }

int ReportDatabaseError(const std::string& what) { return Fail(what); }

std::string DatabasePath(StoreDb db) { return StorePath(FileName(db)); }
std::string BackupPath(StoreDb db) { return StorePath(BackupName(db)); }
std::string PreviousBackupPath(StoreDb db) { return StorePath(PreviousBackupName(db)); }

int OpenDatabaseConnection(ConnectionHandle& conn, const std::string& path, const std::string& password,
                           const StoreSchema* createWith)
{
    // The handle is replaced before anything is opened. After a failure `conn` is therefore not
    // null but holds a connection that is not open, which is why HandleOf asks IsOpen as well.
    conn = std::make_shared<DbConnection>();
    Database& db = conn->Db();
    std::error_code ec;
    // Only a missing file is created. One that exists but is damaged goes to the plain open below
    // and fails there, and is not replaced by empty tables.
    if (createWith && !fs::exists(path, ec)) {
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (!db.Open(path, password, Database::Mode::CreateIfMissing)) return FailOpen(db);
        if (!createWith->Create(db)) {
            // The reason is read before the connection closes. The unfinished file must go, or the
            // next call would find it present and open it without its full set of tables.
            std::string why = "cannot create the tables of " + path + ": " + db.LastError();
            db.Close();
            tarvo::db::RemoveDatabaseFiles(path);
            return Fail(why);
        }
        return 1;
    }
    if (!db.Open(path, password)) return FailOpen(db);
    return 1;
}

int ExecuteSql(const ConnectionHandle& conn, const std::string& sql, const DbParams& params)
{
    if (!conn) return Fail("no connection: " + sql);
    std::lock_guard<std::mutex> lock(conn->Lock());
    std::string error;
    Statement* st = conn->Prepare(sql, params, error);
    if (!st) return Fail(error + ": " + sql);
    bool ok = st->Run();
    // The message is read before the reset and under the lock, while it still belongs to this
    // statement.
    if (!ok) error = conn->Db().LastError();
    st->Reset();
    return ok ? 1 : Fail(error + ": " + sql);
}

// Both callbacks run under the connection's lock, so they must not run SQL on the same connection,
// or the thread waits for itself. onColumns is called once even when no row follows. On an error
// partway, rows already handed out are not taken back; the caller must discard them on 0.
int ReadRecords(const ConnectionHandle& conn, const std::string& sql, const DbParams& params,
                const std::function<void(const std::vector<std::string>&)>& onColumns,
                const std::function<void(const std::vector<FieldValue>&)>& onRow)
{
    if (!conn) return Fail("no connection: " + sql);
    std::lock_guard<std::mutex> lock(conn->Lock());
    std::string error;
    Statement* st = conn->Prepare(sql, params, error);
    if (!st) return Fail(error + ": " + sql);
    std::vector<std::string> names;
    for (int i = 0; i < st->ColumnCount(); ++i) names.push_back(st->ColumnName(i));
    onColumns(names);
    // One vector serves all rows, so a callback must copy the values it wants to keep.
    std::vector<FieldValue> row(names.size());
    Statement::Step step;
    while ((step = st->Next()) == Statement::Step::Row) {
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            // The numbers are SQLite's column type codes, asked anew for each row because SQLite
            // types values, not columns. Text (3) and blobs (4) both take the default branch.
            switch (st->ColumnType(i)) {
            case 1: row[static_cast<size_t>(i)] = FieldValue(st->ColumnInt(i)); break;     // SQLITE_INTEGER
            case 2: row[static_cast<size_t>(i)] = FieldValue(st->ColumnDouble(i)); break;  // SQLITE_FLOAT
            case 5: row[static_cast<size_t>(i)] = FieldValue(); break;                     // SQLITE_NULL
            default: row[static_cast<size_t>(i)] = FieldValue(st->ColumnText(i)); break;
            }
        }
        onRow(row);
    }
    if (step == Statement::Step::Error) error = conn->Db().LastError();
    st->Reset();
    if (step == Statement::Step::Error) return Fail(error + ": " + sql);
    return 1;
}

int OpenRecordset(const ConnectionHandle& conn, Recordset& rs, const std::string& sql, const DbParams& params)
{
    // Rows are gathered in local vectors and handed to `rs` only after the whole query succeeded,
    // so on failure the recordset is closed and not partly filled.
    rs.Close();
    std::vector<std::string> names;
    std::vector<std::vector<FieldValue>> rows;
    if (!ReadRecords(
            conn, sql, params, [&](const std::vector<std::string>& columns) { names = columns; },
            [&](const std::vector<FieldValue>& row) { rows.push_back(row); }))
        return 0;
    rs.Open(std::move(names), std::move(rows));
    return 1;
}

const std::string& GetFieldText(const FieldValue& value)
{
    // Two results on one thread are the same string: comparing GetFieldText(a) with
    // GetFieldText(b) compares the buffer with itself. Copy the first result before asking for the
    // second.
    thread_local std::string buffer;
    buffer = value.ToText();
    return buffer;
}

int CloseDatabaseConnection(ConnectionHandle& conn)
{
    if (conn) {
        // The guard ends with this block, before the reset below: the mutex lives in the
        // connection and must not be destroyed while locked.
        std::lock_guard<std::mutex> lock(conn->Lock());
        // Cached statements go first, since SQLite does not fully close a connection that still
        // has prepared ones.
        conn->ClearCache();
        conn->Db().Close();
    }
    conn.reset();
    return 1;
}

int CompactDatabase(const std::string& path, const std::string& password)
{
    const std::string temp = path + ".temp";
    // Clears what an interrupted run may have left under this name.
    tarvo::db::RemoveDatabaseFiles(temp);
    {
        // The block closes the source before the file is replaced; the copy gets a block of its
        // own for the same reason.
        Database source;
        if (!source.Open(path, password)) return Fail("compaction: " + source.LastError());
        if (!source.BackupTo(temp, password)) return Fail("compaction: " + source.LastError());
    }
    {
        Database copy;
        // VACUUM works on the copy, so a failure or a full disk leaves the original alone. The
        // chain stops at the first step that fails.
        if (!copy.Open(temp, password) || !copy.Exec("VACUUM") || !copy.IntegrityOk()) {
            std::string why = "compaction of " + path + " failed: " + copy.LastError();
            copy.Close();
            tarvo::db::RemoveDatabaseFiles(temp);
            return Fail(why);
        }
    }
    std::error_code ec;
    // Both names are in one folder, so the rename replaces the file in one step and a reader finds
    // either the old or the new one.
    fs::rename(temp, path, ec);
    if (ec) {
        tarvo::db::RemoveDatabaseFiles(temp);
        return Fail("compaction: cannot replace " + path + ": " + ec.message());
    }
    return 1;
}

// A static inside the function is built on first use, whatever the order in which source files are
// initialised. The reference lets the open and close functions change the shared handle itself.
ConnectionHandle& SystemDatabase()
{
    static ConnectionHandle handle;
    return handle;
}

ConnectionHandle& AlarmDatabase()
{
    static ConnectionHandle handle;
    return handle;
}

JMutex& AlarmDatabaseLock()
{
    static JMutex lock;
    return lock;
}

int OpenSystemDatabase() { return OpenNamed(SystemDatabase(), StoreDb::System, false); }

int OpenServerDatabase()
{
    // The second attempt runs only when the first returned 0.
    return OpenNamed(SystemDatabase(), StoreDb::Server, true) || OpenNamed(SystemDatabase(), StoreDb::Server, true);
}

int OpenAlarmDatabase()
{
    JMutexAutoLock lock(AlarmDatabaseLock());
    return OpenNamed(AlarmDatabase(), StoreDb::Alarm, false);
}

int CompactAlarmDatabase()
{
    JMutexAutoLock lock(AlarmDatabaseLock());
    // The rename puts a new file at the path; a connection left open would go on using the old
    // one.
    CloseDatabaseConnection(AlarmDatabase());
    int compacted = CompactDatabase(DatabasePath(StoreDb::Alarm), GetStoreSettings().password);
    // Calls OpenNamed and not OpenAlarmDatabase, as the alarm lock is already held. When only the
    // compaction failed, its message is still the last error, because a successful open does not
    // clear it.
    int reopened = OpenNamed(AlarmDatabase(), StoreDb::Alarm, false);
    return compacted && reopened;
}

int CopyOpenDatabase(StoreDb db, const std::string& destPath)
{
    JMutexAutoLock alarmLock(AlarmDatabaseLock());
    ConnectionHandle* open = HandleOf(db);
    // -1 counts as true in a condition, so callers must compare the result with 1.
    if (!open) return -1;
    std::lock_guard<std::mutex> lock((*open)->Lock());
    Database& source = (*open)->Db();
    return source.BackupTo(destPath, GetStoreSettings().password) ? 1 : Fail(source.LastError());
}

int BackupDatabase(StoreDb db)
{
    JMutexAutoLock alarmLock(AlarmDatabaseLock());
    // Written beside the backup, so that the later rename stays in one folder and a broken copy
    // does not touch the existing backups.
    const std::string fresh = BackupPath(db) + ".new";
    // The check and the copy run in one call under one lock, so no other user of an open
    // connection can write between them.
    const int copied = UseDatabase(db, [&](Database& source) {
        if (!source.IntegrityOk())
            return Fail("backup refused: " + DatabasePath(db) + " fails its integrity check; the backups are kept");
        return source.BackupTo(fresh, GetStoreSettings().password) ? 1 : Fail("backup: " + source.LastError());
    });
    return copied ? RotateBackups(db, fresh) : 0;
}

int RestoreDatabase(StoreDb db)
{
    JMutexAutoLock alarmLock(AlarmDatabaseLock());
    const std::string target = DatabasePath(db);
    // Both refusals are needed: this one knows only this process's connections, and
    // IsFileOpenElsewhere skips this process.
    if (HandleOf(db)) return Fail("restore refused: " + target + " is open");
    if (IsFileOpenElsewhere(target)) return Fail("restore refused: another process has " + target + " open");
    const std::string path = FindUsableBackup(db);
    // FindUsableBackup has already recorded why there is none.
    if (path.empty()) return 0;
    Database backup;
    if (!backup.Open(path, GetStoreSettings().password)) return Fail("restore: " + backup.LastError());
    return backup.BackupTo(target, GetStoreSettings().password) ? 1 : Fail("restore: " + backup.LastError());
}

std::string FindUsableBackup(StoreDb db)
{
    std::string reasons;
    // The newest comes first, so the previous one is used only when the newest fails. Each failure
    // adds its reason, and the final message lists both after the database's path.
    for (const std::string& path : {BackupPath(db), PreviousBackupPath(db)}) {
        Database backup;
        if (!backup.Open(path, GetStoreSettings().password)) {
            reasons += "; " + backup.LastError();
        } else if (!backup.IntegrityOk()) {
            reasons += "; " + path + " fails its integrity check";
        } else {
            return path;
        }
    }
    Fail("no usable backup of " + DatabasePath(db) + reasons);
    return {};
}

int BackupSystemDatabase() { return BackupDatabase(StoreDb::System); }
int BackupAlarmDatabase() { return BackupDatabase(StoreDb::Alarm); }
int BackupServerDatabase() { return BackupDatabase(StoreDb::Server); }
int RestoreSystemDatabase() { return RestoreDatabase(StoreDb::System); }
int RestoreAlarmDatabase() { return RestoreDatabase(StoreDb::Alarm); }
int RestoreServerDatabase() { return RestoreDatabase(StoreDb::Server); }

// Compares device and inode numbers and not names, so a file opened through a link or another
// spelling of its path is recognised too.
bool IsFileOpenElsewhere(const std::string& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return false;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    // Without /proc the answer is false, which here means only that no other user of the file was
    // found.
    if (!proc) return false;
    bool open = false;
    while (!open) {
        const dirent* process = ::readdir(proc);
        if (!process) break;
        const std::string pid = process->d_name;
        // Process folders have purely numeric names; entries such as "self" or "meminfo" are
        // passed over, as is this process.
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;  // gone, or another user's
        while (const dirent* fd = ::readdir(fds)) {
            struct stat held {};
            // stat follows the descriptor's link to the file it refers to. A descriptor closed in
            // the meantime makes it fail and is skipped.
            if (fd->d_name[0] == '.' || ::stat((fdDir + "/" + fd->d_name).c_str(), &held) != 0) continue;
            if (held.st_dev == file.st_dev && held.st_ino == file.st_ino) {
                open = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return open;
}

void CloseDatabases()
{
    {
        // The inner block releases the alarm lock before the system connection is closed, which
        // does not need it.
        JMutexAutoLock lock(AlarmDatabaseLock());
        CloseDatabaseConnection(AlarmDatabase());
    }
    CloseDatabaseConnection(SystemDatabase());
}

}  // namespace tarvo::store
