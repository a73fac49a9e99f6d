#pragma once
// The Client's two databases at its start: the new installation of a first
// run, the opening with retries, the restore of a missing or damaged
// database from its backups, and the backups once both are open.
//
// A first run is a home whose Data/ folder holds neither database nor any
// of their backups. Only CreateClientDatabases makes database files, and
// only on a first run; no other start makes one, so a database that has
// gone never comes back empty. The Client's start runs, in this order:
// IsFirstRun (and on a first run the administrator's password is asked for
// and CreateClientDatabases called), then OpenClientDatabases.
//
// No window is shown here: the results say what the operator is to be told.
// GUI thread of the start, before any other thread uses the databases.

#include "store/StoreSchema.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarvo::store {

bool IsFirstRun();

// Creates both databases with their schemas; the administrator row holds
// seed.password in hashed form. 1 created; 0 when it is not a first run,
// the password is empty or a file could not be made (LastDatabaseError),
// and then no database file is left behind.
int CreateClientDatabases(const AdminSeed& seed);

enum class DatabaseState {
    // Not reached: the database before it ended the start.
    NotOpened,
    // Opened as found.
    Opened,
    // Missing, or not opening (damaged, wrong key): the file was moved aside,
    // a backup restored and opened. The operator is told (string 277).
    Restored,
    // Missing or not opening, and no backup that opens and passes its
    // integrity check: the file is left as it was (strings 277 and 192; the
    // start ends).
    NoBackup,
    // Not opening while another process has the file open: nothing was
    // restored over it (string 192; the start ends).
    Held,
    // The file could not be moved aside or the backup not written, or the
    // restored copy does not open (string 192; the start ends).
    Failed,
};

struct DatabaseStart {
    DatabaseState state = DatabaseState::NotOpened;
    // Where the file that did not open went (state Restored, when there was
    // one): its name with ".damaged-<date>-<time>" added, in Data/.
    std::string movedAside;
    // Why the database did not open as found, or why the restore failed.
    std::string error;

    bool Usable() const { return state == DatabaseState::Opened || state == DatabaseState::Restored; }
};

struct ClientDatabasesReport {
    DatabaseStart system;
    DatabaseStart alarm;
    // With both open: whether both backups were made, else what failed.
    // A failed backup is reported to the operator and the start goes on.
    bool backedUp = false;
    std::string backupError;

    // Both databases are open: the start goes on.
    bool Opened() const { return system.Usable() && alarm.Usable(); }
};

struct DatabaseStartOptions {
    // Pauses between the tries of an open that fails in a way that may pass
    // (a locked file, a file system that is slow to come up); there is one
    // try more than there are pauses. A missing file, a file that is no
    // database (or not with this key) and a damaged one are not retried.
    std::vector<std::chrono::milliseconds> retryPauses{std::chrono::milliseconds(250), std::chrono::milliseconds(500),
                                                       std::chrono::milliseconds(1000),
                                                       std::chrono::milliseconds(2000)};
};

// Opens the system database, then the alarm database, into the process-wide
// connections, restoring each as DatabaseState says; stops at the first
// that cannot be made usable, and then closes what it opened. With both
// open, backs up the system database, then the alarm database.
ClientDatabasesReport OpenClientDatabases(const DatabaseStartOptions& options = {});

}  // namespace tarvo::store
