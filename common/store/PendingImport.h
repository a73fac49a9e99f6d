#pragma once
// The configuration import an earlier run of the Client left in temp/
// (ImportConfigArchive, ConfigArchive.h), moved into place at the next
// start before any database is open.
//
// Every name of the list goes through ArchiveEntryPath: only the three
// databases, Map/<file> and Sound/<file>.wav are applied, always from
// temp/<Folder>/<file> to <home>/<Folder>/<file>. Folders and files that
// are symbolic links are never followed: such an entry is refused (a link
// in the target's place is replaced, not written through). Refusals are
// logged with the entry's name.
//
// GUI thread of the start; no window is shown here.

namespace tarvo::store {

// Results of ApplyImportedFiles.
enum ImportResult : int {
    kImportDone = 1,
    // [FILECOUNT] "count" missing or empty.
    kImportNoCount = -1,
    // A file in the way of an entry could not be removed.
    kImportDeleteFailed = -2,
    // An entry could not be moved (or its tables copied) into place.
    kImportMoveFailed = -3,
    // An applied entry could not be cleared from the list.
    kImportListFailed = -4,
    // A database entry was left for later: another of the suite's programs
    // is running and may have it open (string 303).
    kImportInUse = -5,
    // An entry, or the list itself, was refused (name, folder or link).
    kImportRefused = -6,
};

// Applies the entries of temp/import.ini in the order of their numbers.
// Each applied or refused entry is cleared from the list; an entry in use
// stays. With every entry done the list is marked complete "0" and removed.
// The others leave the import pending for the next start.
int ApplyImportedFiles();

enum class PendingImportOutcome {
    None,     // nothing pending
    Applied,  // done; the list is gone
    InUse,    // string 303: the start ends, the import stays pending
    Failed,   // string 326: the start goes on, the import stays pending
};

struct PendingImport {
    PendingImportOutcome outcome = PendingImportOutcome::None;
    int result = 0;  // what ApplyImportedFiles returned (0 when it did not run)
};

// Converts legacy databases (ConvertLegacyDatabases), then applies the
// import list when its [FLAG] "complete" begins with "1". A result other
// than kImportDone is logged as "Error return code : %d".
PendingImport ApplyPendingImport();

}  // namespace tarvo::store
