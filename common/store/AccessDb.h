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

// The suite's database files below the home folder, and their backups: the
// newest ("_backup") and the one before it ("_backup_previous").
enum class StoreDb { System,
                     Alarm,
                     Server };
std::string DatabasePath(StoreDb db);
std::string BackupPath(StoreDb db);
std::string PreviousBackupPath(StoreDb db);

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
// Whether that failure may pass by itself (a file locked by another
// program, an I/O error for the moment), so that trying again may help;
// false for a file that is no database, a wrong key or a damaged file.
bool LastDatabaseErrorMayPass();
// Records a failure of this layer (debug output, LastDatabaseError); 0.
int ReportDatabaseError(const std::string& what);

// Process-wide connections: the system database (for the relay server its
// own "Server data" file) and the Client's alarm database.
ConnectionHandle& SystemDatabase();
ConnectionHandle& AlarmDatabase();
// Guards every use of the alarm connection, here and in all callers.
JMutex& AlarmDatabaseLock();

// Open the named file into its connection. The Client's two databases must
// exist (a new installation makes them, see ClientDatabases.h); the relay
// server's is created with its schema when missing and tried twice.
int OpenSystemDatabase();
int OpenAlarmDatabase();
int OpenServerDatabase();
// Under the alarm lock: close, compact, reopen. The connection is opened
// again also when the compaction failed; 1 only when both succeeded.
int CompactAlarmDatabase();
// Backup: the database must pass a full integrity check; then an online copy
// (through its open connection when there is one) becomes the newest
// backup, and the newest one before it, when it still opens, the previous
// one. A database that fails the check leaves both backups as they were.
// Restore: the newest backup that opens and passes the integrity check is
// written over the database file (with its journal files removed); refused
// while that database is open here or while another process has the file
// open.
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
// The backup RestoreDatabase would take: the newest of the two that opens
// and passes the integrity check; empty when neither does.
std::string FindUsableBackup(StoreDb db);
// Closes both process-wide connections (at process exit).
void CloseDatabases();

// True when another process of this machine has the file open (as far as
// /proc shows this user); false for a file that does not exist.
bool IsFileOpenElsewhere(const std::string& path);

// Writes a line to the debug output (standard error).
void DebugOutput(const std::string& text);

}  // namespace tarvo::store
