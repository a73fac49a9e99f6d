/*
 * Brings the two databases to a usable state, one after the other, and reports how each got there.
 * StartDatabase holds the decisions: it opens with retries, then looks for another holder of the
 * file, then for a backup, and only then moves the old file and restores. Creation is a separate
 * path through a connection of its own, closed again at once, so OpenClientDatabases must follow
 * to fill the process-wide ones. StartDatabase reads LastDatabaseError before it calls the store
 * again.
 */
#include "store/ClientDatabases.h"

#include "store/AccessDb.h"
#include "store/StoreSettings.h"

#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

namespace tarvo::store {

namespace fs = std::filesystem;

namespace {

constexpr StoreDb kClientDatabases[] = {StoreDb::System, StoreDb::Alarm};

// Anything at the path, even a link or a folder, counts.
bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

int OpenProcessWide(StoreDb db) { return db == StoreDb::System ? OpenSystemDatabase() : OpenAlarmDatabase(); }

// With the default pauses of 250, 500, 1000 and 2000 ms there are up to five tries and 3.75 s of
// waiting. An empty list means a single try.
bool OpenWithRetries(StoreDb db, const DatabaseStartOptions& options)
{
    for (std::size_t pause = 0;; ++pause) {
        if (OpenProcessWide(db)) return true;
        if (pause == options.retryPauses.size() || !Exists(DatabasePath(db)) || !LastDatabaseErrorMayPass())
            return false;
        std::this_thread::sleep_for(options.retryPauses[pause]);
    }
}

// Renames the file to a free name with ".damaged-<date>-<time>" added; the
// new name, or empty on failure. (The restore removes its journal files.)
std::string MoveAside(const std::string& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, ".damaged-%Y%m%d-%H%M%S", &local);
    std::string aside = path + stamp;
    // A taken name, as after a second move in the same second, gets "-2", then "-3", so the rename
    // replaces no earlier copy.
    for (int n = 2; Exists(aside); ++n) aside = path + stamp + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        ReportDatabaseError("cannot move " + path + " aside: " + ec.message());
        return {};
    }
    return aside;
}

DatabaseStart StartDatabase(StoreDb db, const DatabaseStartOptions& options)
{
    DatabaseStart start;
    if (OpenWithRetries(db, options)) {
        start.state = DatabaseState::Opened;
        return start;
    }
    const std::string path = DatabasePath(db);
    start.error = LastDatabaseError();
    if (IsFileOpenElsewhere(path)) {
        start.state = DatabaseState::Held;
        return start;
    }
    // The backup is looked for before the file is touched, so without one the file stays in place.
    // The open's error is already saved, and the search's own is added to it.
    if (FindUsableBackup(db).empty()) {
        start.state = DatabaseState::NoBackup;
        start.error += "; " + LastDatabaseError();
        return start;
    }
    // Holds until the restored copy opens: the early returns below carry this state.
    start.state = DatabaseState::Failed;
    if (Exists(path)) {
        start.movedAside = MoveAside(path);
        if (start.movedAside.empty()) {
            start.error += "; " + LastDatabaseError();
            return start;
        }
    }
    if (!RestoreDatabase(db) || !OpenWithRetries(db, options)) {
        start.error += "; " + LastDatabaseError();
        return start;
    }
    start.state = DatabaseState::Restored;
    return start;
}

}  // namespace

bool IsFirstRun()
{
    // Six paths are looked at; a single one left over, even a backup alone, makes the answer
    // false.
    for (StoreDb db : kClientDatabases)
        for (const std::string& path : {DatabasePath(db), BackupPath(db), PreviousBackupPath(db)})
            if (Exists(path)) return false;
    return true;
}

int CreateClientDatabases(const AdminSeed& seed)
{
    if (seed.password.empty()) return ReportDatabaseError("a new installation needs an administrator password");
    if (!IsFirstRun()) return ReportDatabaseError("not a first run: the databases or their backups exist");
    SetAdminSeed(seed);
    for (StoreDb db : kClientDatabases) {
        const StoreSchema& schema =
            StoreSchema::Get(db == StoreDb::System ? StoreSchema::Kind::System : StoreSchema::Kind::Alarm);
        ConnectionHandle created;
        const int ok = OpenDatabaseConnection(created, DatabasePath(db), GetStoreSettings().password, &schema);
        CloseDatabaseConnection(created);
        if (!ok) {
            // Both are removed, also the one already made, so that the next start can be a first
            // run again.
            for (StoreDb made : kClientDatabases) tarvo::db::RemoveDatabaseFiles(DatabasePath(made));
            return 0;
        }
    }
    return 1;
}

ClientDatabasesReport OpenClientDatabases(const DatabaseStartOptions& options)
{
    ClientDatabasesReport report;
    report.system = StartDatabase(StoreDb::System, options);
    if (report.system.Usable()) report.alarm = StartDatabase(StoreDb::Alarm, options);
    if (!report.Opened()) {
        CloseDatabases();
        return report;
    }
    // Each backup is run and its result kept before the two are combined, so a failed system
    // backup does not skip the alarm one.
    const int system = BackupSystemDatabase();
    if (!system) report.backupError = LastDatabaseError();
    const int alarm = BackupAlarmDatabase();
    if (!alarm) report.backupError += (report.backupError.empty() ? "" : "; ") + LastDatabaseError();
    report.backedUp = system && alarm;
    return report;
}

}  // namespace tarvo::store
