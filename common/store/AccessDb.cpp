#include "store/AccessDb.h"

#include "store/StoreSettings.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tarvo::store {

namespace fs = std::filesystem;
using tarvo::db::Database;
using tarvo::db::Statement;

namespace {

thread_local std::string t_lastError;

int Fail(const std::string& what) {
    t_lastError = what;
    DebugOutput(what);
    return 0;
}

const char* FileName(StoreDb db) {
    switch (db) {
        case StoreDb::Alarm: return "Data/Alarm.accdb";
        case StoreDb::Server: return "Data/Server data.accdb";
        case StoreDb::System: break;
    }
    return "Data/system data.accdb";
}

const char* BackupName(StoreDb db) {
    switch (db) {
        case StoreDb::Alarm: return "Data/alarm_backup.accdb";
        case StoreDb::Server: return "Data/Server data_backup.accdb";
        case StoreDb::System: break;
    }
    return "Data/system data_backup.accdb";
}

const StoreSchema& SchemaOf(StoreDb db) {
    switch (db) {
        case StoreDb::Alarm: return StoreSchema::Get(StoreSchema::Kind::Alarm);
        case StoreDb::Server: return StoreSchema::Get(StoreSchema::Kind::Server);
        case StoreDb::System: break;
    }
    return StoreSchema::Get(StoreSchema::Kind::System);
}

// The process-wide connection that holds `db`, or null when none does.
ConnectionHandle* HandleOf(StoreDb db) {
    ConnectionHandle& c = db == StoreDb::Alarm ? AlarmDatabase() : SystemDatabase();
    return c && c->Db().IsOpen() && c->Db().Path() == DatabasePath(db) ? &c : nullptr;
}

int OpenNamed(ConnectionHandle& conn, StoreDb db) {
    return OpenDatabaseConnection(conn, DatabasePath(db), GetStoreSettings().password, &SchemaOf(db));
}

}  // namespace

void DebugOutput(const std::string& text) { std::fprintf(stderr, "[store] %s\n", text.c_str()); }

const std::string& LastDatabaseError() { return t_lastError; }

std::string DatabasePath(StoreDb db) { return StorePath(FileName(db)); }
std::string BackupPath(StoreDb db) { return StorePath(BackupName(db)); }

int OpenDatabaseConnection(ConnectionHandle& conn, const std::string& path, const std::string& password,
                           const StoreSchema* createWith) {
    conn = std::make_shared<DbConnection>();
    Database& db = conn->Db();
    std::error_code ec;
    if (createWith && !fs::exists(path, ec)) {
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (!db.Open(path, password, Database::Mode::CreateIfMissing)) return Fail(db.LastError());
        if (!createWith->Create(db)) {
            std::string why = "cannot create the tables of " + path + ": " + db.LastError();
            db.Close();
            tarvo::db::RemoveDatabaseFiles(path);
            return Fail(why);
        }
        return 1;
    }
    if (!db.Open(path, password)) return Fail(db.LastError());
    return 1;
}

int ExecuteSql(const ConnectionHandle& conn, const std::string& sql, const DbParams& params) {
    if (!conn) return Fail("no connection: " + sql);
    std::lock_guard<std::mutex> lock(conn->Lock());
    std::string error;
    Statement* st = conn->Prepare(sql, params, error);
    if (!st) return Fail(error + ": " + sql);
    bool ok = st->Run();
    if (!ok) error = conn->Db().LastError();
    st->Reset();
    return ok ? 1 : Fail(error + ": " + sql);
}

int OpenRecordset(const ConnectionHandle& conn, Recordset& rs, const std::string& sql, const DbParams& params) {
    rs.Close();
    if (!conn) return Fail("no connection: " + sql);
    std::lock_guard<std::mutex> lock(conn->Lock());
    std::string error;
    Statement* st = conn->Prepare(sql, params, error);
    if (!st) return Fail(error + ": " + sql);
    std::vector<std::string> names;
    for (int i = 0; i < st->ColumnCount(); ++i) names.push_back(st->ColumnName(i));
    std::vector<std::vector<FieldValue>> rows;
    Statement::Step step;
    while ((step = st->Next()) == Statement::Step::Row) {
        std::vector<FieldValue> row;
        row.reserve(names.size());
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            switch (st->ColumnType(i)) {
                case 1: row.emplace_back(st->ColumnInt(i)); break;     // SQLITE_INTEGER
                case 2: row.emplace_back(st->ColumnDouble(i)); break;  // SQLITE_FLOAT
                case 5: row.emplace_back(); break;                     // SQLITE_NULL
                default: row.emplace_back(st->ColumnText(i)); break;
            }
        }
        rows.push_back(std::move(row));
    }
    if (step == Statement::Step::Error) error = conn->Db().LastError();
    st->Reset();
    if (step == Statement::Step::Error) return Fail(error + ": " + sql);
    rs.Open(std::move(names), std::move(rows));
    return 1;
}

const std::string& GetFieldText(const FieldValue& value) {
    thread_local std::string buffer;
    buffer = value.ToText();
    return buffer;
}

int CloseDatabaseConnection(ConnectionHandle& conn) {
    if (conn) {
        std::lock_guard<std::mutex> lock(conn->Lock());
        conn->ClearCache();
        conn->Db().Close();
    }
    conn.reset();
    return 1;
}

int CompactDatabase(const std::string& path, const std::string& password) {
    const std::string temp = path + ".temp";
    tarvo::db::RemoveDatabaseFiles(temp);
    {
        Database source;
        if (!source.Open(path, password)) return Fail("compaction: " + source.LastError());
        if (!source.BackupTo(temp, password)) return Fail("compaction: " + source.LastError());
    }
    {
        Database copy;
        if (!copy.Open(temp, password) || !copy.Exec("VACUUM") || !copy.IntegrityOk()) {
            std::string why = "compaction of " + path + " failed: " + copy.LastError();
            copy.Close();
            tarvo::db::RemoveDatabaseFiles(temp);
            return Fail(why);
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        tarvo::db::RemoveDatabaseFiles(temp);
        return Fail("compaction: cannot replace " + path + ": " + ec.message());
    }
    return 1;
}

ConnectionHandle& SystemDatabase() {
    static ConnectionHandle handle;
    return handle;
}

ConnectionHandle& AlarmDatabase() {
    static ConnectionHandle handle;
    return handle;
}

JMutex& AlarmDatabaseLock() {
    static JMutex lock;
    return lock;
}

int OpenSystemDatabase() {
    return OpenNamed(SystemDatabase(), StoreDb::System) || OpenNamed(SystemDatabase(), StoreDb::System);
}

int OpenServerDatabase() {
    return OpenNamed(SystemDatabase(), StoreDb::Server) || OpenNamed(SystemDatabase(), StoreDb::Server);
}

int OpenAlarmDatabase() {
    JMutexAutoLock lock(AlarmDatabaseLock());
    return OpenNamed(AlarmDatabase(), StoreDb::Alarm);
}

int CompactAlarmDatabase() {
    JMutexAutoLock lock(AlarmDatabaseLock());
    CloseDatabaseConnection(AlarmDatabase());
    int compacted = CompactDatabase(DatabasePath(StoreDb::Alarm), GetStoreSettings().password);
    int reopened = OpenNamed(AlarmDatabase(), StoreDb::Alarm);
    return compacted && reopened;
}

int CopyOpenDatabase(StoreDb db, const std::string& destPath) {
    JMutexAutoLock alarmLock(AlarmDatabaseLock());
    ConnectionHandle* open = HandleOf(db);
    if (!open) return -1;
    std::lock_guard<std::mutex> lock((*open)->Lock());
    Database& source = (*open)->Db();
    return source.BackupTo(destPath, GetStoreSettings().password) ? 1 : Fail(source.LastError());
}

int BackupDatabase(StoreDb db) {
    const std::string& password = GetStoreSettings().password;
    JMutexAutoLock alarmLock(AlarmDatabaseLock());
    int copied = CopyOpenDatabase(db, BackupPath(db));
    if (copied >= 0) return copied;
    Database source;
    if (!source.Open(DatabasePath(db), password)) return Fail("backup: " + source.LastError());
    return source.BackupTo(BackupPath(db), password) ? 1 : Fail(source.LastError());
}

int RestoreDatabase(StoreDb db) {
    JMutexAutoLock alarmLock(AlarmDatabaseLock());
    if (HandleOf(db)) return Fail("restore refused: " + DatabasePath(db) + " is open");
    Database backup;
    if (!backup.Open(BackupPath(db), GetStoreSettings().password)) return Fail("restore: " + backup.LastError());
    return backup.BackupTo(DatabasePath(db), GetStoreSettings().password) ? 1 : Fail(backup.LastError());
}

int BackupSystemDatabase() { return BackupDatabase(StoreDb::System); }
int BackupAlarmDatabase() { return BackupDatabase(StoreDb::Alarm); }
int BackupServerDatabase() { return BackupDatabase(StoreDb::Server); }
int RestoreSystemDatabase() { return RestoreDatabase(StoreDb::System); }
int RestoreAlarmDatabase() { return RestoreDatabase(StoreDb::Alarm); }
int RestoreServerDatabase() { return RestoreDatabase(StoreDb::Server); }

void CloseDatabases() {
    {
        JMutexAutoLock lock(AlarmDatabaseLock());
        CloseDatabaseConnection(AlarmDatabase());
    }
    CloseDatabaseConnection(SystemDatabase());
}

}  // namespace tarvo::store
