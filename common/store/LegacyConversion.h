#pragma once
// Older databases of earlier installations and imported system databases of
// an older layout: the probe that tells them apart and the copy of their
// rows into the current files.
//
// The copy reads the source through the same SQLCipher layer. Files that
// layer cannot open (Access .mdb files above all) are reported as not
// openable and left in place.

#include <string>

namespace tarvo::store {

// 1 when the file exists, opens with the database password, has a Device
// table and no column of it is named "Performance" (exact case); else 0.
int IsLegacyDeviceSchema(const std::string& path);

// Copies the rows of every table of the source that the destination's
// schema knows, into the table of that name: per table, in one transaction,
// the destination's rows are replaced by the source's (a source table
// without rows leaves them). Only names of the known schema reach SQL; the
// source's other tables and columns are ignored; values are bound whole.
// A row the destination refuses is skipped. 1 when every table was copied,
// and then the source file is deleted; 0 when a file is missing or cannot
// be opened or a table could not be copied (the source then stays).
int CopyDatabaseTables(const std::string& source, const std::string& sourcePassword, const std::string& destination);

// Converts Data/system data.mdb, Data/alarm.mdb and Data/server data.mdb
// (legacy password) into the current files, each when its source exists;
// a missing current file is created with its schema first when the source
// opens. Always 1.
int ConvertLegacyDatabases();

}  // namespace tarvo::store
