#pragma once
// The database layer of every program of the suite: connections by file and
// password, statements and queries with bound parameters, compaction,
// backup and restore, and the Client's process-wide system and alarm
// connections.
//
// Results are 1 for success and 0 for failure. Errors are written to the
// debug output and kept for the calling thread in LastDatabaseError(); the
// caller tells the operator. Values from operators, devices or files reach
// a statement only as parameters ("?" in the text, in list order).

#include "store/DbConnection.h"
#include "store/DbParam.h"
#include "store/FieldValue.h"
#include "store/Recordset.h"
#include "store/StoreSchema.h"

#include "threadkit/JMutex.h"

#include <string>

namespace tarvo::store {

// The suite's database files below the home folder, and their backups.
enum class StoreDb { System, Alarm, Server };
std::string DatabasePath(StoreDb db);
std::string BackupPath(StoreDb db);

// Opens the file with the password into `conn` (replacing what it held).
// A file that does not exist is created with `createWith`; without a schema
// a missing file fails. The file must prove sound (key fits, quick check).
int OpenDatabaseConnection(ConnectionHandle& conn, const std::string& path, const std::string& password,
                           const StoreSchema* createWith = nullptr);
// One INSERT, UPDATE or DELETE.
int ExecuteSql(const ConnectionHandle& conn, const std::string& sql, const DbParams& params = {});
// Opens `rs` on a SELECT, closing what it held first.
int OpenRecordset(const ConnectionHandle& conn, Recordset& rs, const std::string& sql, const DbParams& params = {});
// The value as text in a buffer of the calling thread, overwritten by the
// next call on that thread; NULL gives the empty text.
const std::string& GetFieldText(const FieldValue& value);
// Closes and releases the connection; `conn` becomes null. Always 1.
int CloseDatabaseConnection(ConnectionHandle& conn);
// Compacts a closed database file in place: the compacted copy is written
// to path + ".temp", verified, and only then renamed over the file. On 0
// the file is unchanged.
int CompactDatabase(const std::string& path, const std::string& password);

// The message of the calling thread's last failure of this layer.
const std::string& LastDatabaseError();

// Process-wide connections: the system database (for the relay server its
// own "Server data" file) and the Client's alarm database.
ConnectionHandle& SystemDatabase();
ConnectionHandle& AlarmDatabase();
// Guards every use of the alarm connection, here and in all callers.
JMutex& AlarmDatabaseLock();

// Open the named file into its connection (created with its schema when
// missing). The system and server forms try twice.
int OpenSystemDatabase();
int OpenAlarmDatabase();
int OpenServerDatabase();
// Under the alarm lock: close, compact, reopen. The connection is opened
// again also when the compaction failed; 1 only when both succeeded.
int CompactAlarmDatabase();
// Backup: an online copy of the database (through its open connection when
// there is one) written over the backup file. Restore: the backup, checked,
// written over the database file; refused while that database is open.
int BackupSystemDatabase();
int BackupAlarmDatabase();
int BackupServerDatabase();
int RestoreSystemDatabase();
int RestoreAlarmDatabase();
int RestoreServerDatabase();
int BackupDatabase(StoreDb db);
// An online copy of the database, while its process-wide connection is
// open, written to `destPath` (replaced only when the copy succeeded). 1
// copied; 0 failed; -1 the database is not open here.
int CopyOpenDatabase(StoreDb db, const std::string& destPath);
int RestoreDatabase(StoreDb db);
// Closes both process-wide connections (at process exit).
void CloseDatabases();

// Writes a line to the debug output (standard error).
void DebugOutput(const std::string& text);

}  // namespace tarvo::store
