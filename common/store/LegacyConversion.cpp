/*
 * Moves the rows of older database files into the store's current ones. ConvertLegacyDatabases
 * goes through the three pairs of files, creates a current file where none exists and hands both
 * to CopyDatabaseTables. That walks the source's tables, narrows each to the columns that the
 * schema and the destination share, and copies it in a transaction of its own. The source file is
 * deleted once no table has failed, so a failed conversion can be run again.
 */
#include "store/LegacyConversion.h"

#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"

#include "db/Database.h"
#include "db/Statement.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarvo::store {

namespace fs = std::filesystem;
using tarvo::db::Database;
using tarvo::db::Statement;

namespace {

// Quotes inside the name are not doubled, so pass only names from the schema, never names read
// from a source file.
std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// The names of the destination's own tables (from its catalogue).
std::vector<std::string> TablesOf(Database& db)
{
    std::vector<std::string> tables;
    Statement st = db.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (st.Next() == Statement::Step::Row) tables.push_back(st.ColumnText(0));
    return tables;
}

// The known table of that name in any of the suite's schemas, restricted
// to the columns the destination table really has.
std::optional<TableDef> KnownTable(Database& dest, const std::string& name)
{
    const TableDef* known = nullptr;
    // The first schema that has the table wins, in the order System, Alarm, Server.
    for (auto kind : {StoreSchema::Kind::System, StoreSchema::Kind::Alarm, StoreSchema::Kind::Server})
        if (!known) known = StoreSchema::Get(kind).FindTable(name);
    if (!known) return std::nullopt;
    // Column 1 of table_info is the column name. A table that the destination lacks gives no rows,
    // and the empty list below then makes the caller ignore it.
    Statement info = dest.Prepare("PRAGMA table_info(" + Quote(known->name) + ")");
    std::vector<std::string> destColumns;
    while (info.Next() == Statement::Step::Row) destColumns.push_back(info.ColumnText(1));
    if (destColumns.empty()) return std::nullopt;
    TableDef table{known->name, {}, known->hasId, known->autoId};
    for (const auto& c : known->columns)
        for (const auto& d : destColumns)
            if (strcasecmp(c.name.c_str(), d.c_str()) == 0) table.columns.push_back(c);
    return table;
}

// A date column's value in the form the store keeps (a day as
// "YYYY-MM-DD", a time of day as "HH:MM:SS"), taken from a stored date and
// time text; other texts stay as they are.
std::string DateText(const std::string& text, ColumnKind kind)
{
    // With "2024-05-01 08:30:00" (19 characters) a Day column gets "2024-05-01" and a TimeOfDay
    // column the text from position 11, "08:30:00".
    bool dateTime = text.size() == 19 && text[4] == '-' && text[10] == ' ';
    if (kind == ColumnKind::Day && dateTime) return text.substr(0, 10);
    if (kind == ColumnKind::TimeOfDay && dateTime) return text.substr(11);
    return text;
}

enum class TableResult { Copied,
                         Failed };

// Replaces the destination's rows with the source's, or leaves them as they were on failure.
TableResult CopyTable(Database& source, Database& dest, const TableDef& table, int& skippedRows)
{
    // Source columns are matched to the known ones; their own names never
    // reach a statement.
    Statement read = source.Prepare("SELECT * FROM " + Quote(table.name));
    if (!read.IsValid()) {
        DebugOutput("legacy copy: cannot read table " + table.name + ": " + source.LastError());
        return TableResult::Failed;
    }
    std::vector<std::pair<int, const ColumnDef*>> columns;  // source index, known column
    // Source columns unknown to the schema are dropped here. The stored index is the position in
    // the source row, which may differ from the parameter position.
    for (int i = 0; i < read.ColumnCount(); ++i)
        if (const ColumnDef* c = table.FindColumn(read.ColumnName(i))) columns.emplace_back(i, c);

    // The first row is fetched before the transaction begins, so that an empty or unreadable
    // source never reaches the DELETE.
    Statement::Step step = read.Next();
    if (step == Statement::Step::Done) return TableResult::Copied;  // no rows: destination keeps its rows
    if (step == Statement::Step::Error || columns.empty()) return TableResult::Failed;

    std::string names, marks;
    // For the columns ID and Name this builds "ID", "Name" in quotes and the marks ?, ? in the
    // same order, which the binding loop below must follow.
    for (const auto& [index, c] : columns) {
        names += (names.empty() ? "" : ", ") + Quote(c->name);
        marks += marks.empty() ? "?" : ", ?";
    }
    if (!dest.Exec("BEGIN")) return TableResult::Failed;
    Statement insert = dest.Prepare("INSERT INTO " + Quote(table.name) + " (" + names + ") VALUES (" + marks + ")");
    // The insert is prepared first, so a statement that does not fit the table fails before any
    // row is deleted.
    if (!insert.IsValid() || !dest.Exec("DELETE FROM " + Quote(table.name))) {
        dest.Exec("ROLLBACK");
        return TableResult::Failed;
    }
    for (; step == Statement::Step::Row; step = read.Next()) {
        insert.Reset();
        int p = 1;
        for (const auto& [index, c] : columns) {
            // Each column is bound in every row, NULL included, so no value of the previous row
            // can remain.
            switch (read.ColumnType(index)) {
            case 1: insert.BindInt(p, read.ColumnInt(index)); break;  // SQLITE_INTEGER, whole
            case 5: insert.BindNull(p); break;                        // SQLITE_NULL
            case 2:                                                   // SQLITE_FLOAT
                if (c->kind == ColumnKind::Integer) {
                    // The fraction is cut off: 2.7 is stored as 2.
                    insert.BindInt(p, static_cast<std::int64_t>(read.ColumnDouble(index)));
                    break;
                }
                [[fallthrough]];
            // Also takes reals meant for columns that are not Integer, which are stored as their
            // text.
            default: insert.BindText(p, DateText(read.ColumnText(index), c->kind)); break;
            }
            ++p;
        }
        if (!insert.Run()) {
            // A rejected row does not fail the table: it is counted and logged, and the remaining
            // rows are still copied.
            ++skippedRows;
            DebugOutput("legacy copy: row of " + table.name + " skipped: " + dest.LastError());
        }
    }
    // A read error part way must not be committed, as the DELETE would then stand with just some
    // of the rows copied. The rollback brings the old rows back.
    if (step == Statement::Step::Error || !dest.Exec("COMMIT")) {
        DebugOutput("legacy copy: table " + table.name + " left unchanged: " + source.LastError());
        dest.Exec("ROLLBACK");
        return TableResult::Failed;
    }
    return TableResult::Copied;
}

}  // namespace

// Gives 1 when the Device table can be queried and has no column spelled exactly "Performance". A
// file that does not open or has no such table gives 0, the same as a current one.
int IsLegacyDeviceSchema(const std::string& path)
{
    Database db;
    if (!db.Open(path, GetStoreSettings().password)) return 0;
    // Preparing is enough to learn the column names; no row is read.
    Statement st = db.Prepare("SELECT * FROM [Device] ORDER BY [ID] ASC");
    if (!st.IsValid()) return 0;
    for (int i = 0; i < st.ColumnCount(); ++i)
        if (st.ColumnName(i) == "Performance") return 0;
    return 1;
}

// Each table commits by itself, so after a failure some tables may already hold the new rows.
// Running it again is harmless to those, since CopyTable deletes before it inserts and makes no
// duplicates.
int CopyDatabaseTables(const std::string& source, const std::string& sourcePassword, const std::string& destination)
{
    std::error_code ec;
    if (!fs::is_regular_file(source, ec) || !fs::is_regular_file(destination, ec)) return 0;
    bool allCopied = true;
    {
        Database src;
        if (!src.Open(source, sourcePassword)) {
            DebugOutput("legacy copy: " + src.LastError());
            return 0;
        }
        Database dest;
        if (!dest.Open(destination, GetStoreSettings().password)) {
            DebugOutput("legacy copy: " + dest.LastError());
            return 0;
        }
        // The source's tables drive the copy; a table found only in the destination is not
        // touched.
        std::vector<std::string> sourceTables = TablesOf(src);
        int skipped = 0;
        for (const auto& name : sourceTables) {
            auto table = KnownTable(dest, name);
            if (!table) {
                DebugOutput("legacy copy: table not in the schema, ignored: " + name);
                continue;
            }
            if (CopyTable(src, dest, *table, skipped) != TableResult::Copied) allCopied = false;
        }
        if (skipped) DebugOutput("legacy copy: " + std::to_string(skipped) + " rows skipped from " + source);
    }
    // Both Database objects have ended with the block above, so the source is no longer in use
    // when it is removed.
    if (!allCopied) return 0;
    fs::remove(source, ec);
    return 1;
}

int ConvertLegacyDatabases()
{
    struct Pair {
        const char* legacy;
        StoreDb current;
    } pairs[] = {{"Data/system data.mdb", StoreDb::System},
                 {"Data/alarm.mdb", StoreDb::Alarm},
                 {"Data/server data.mdb", StoreDb::Server}};
    for (const auto& p : pairs) {
        const std::string legacy = StorePath(p.legacy);
        std::error_code ec;
        // After a successful copy the legacy file is gone, so later calls skip the pair here.
        if (!fs::is_regular_file(legacy, ec)) continue;
        const std::string current = DatabasePath(p.current);
        if (!fs::exists(current, ec)) {
            // A current file is made only for a source that opens: an
            // unreadable leftover must not turn into an empty installation.
            Database source;
            if (!source.Open(legacy, GetStoreSettings().legacyPassword)) {
                DebugOutput("legacy conversion: " + source.LastError());
                continue;
            }
            ConnectionHandle created;
            const StoreSchema& schema = StoreSchema::Get(p.current == StoreDb::Alarm    ? StoreSchema::Kind::Alarm
                                                         : p.current == StoreDb::Server ? StoreSchema::Kind::Server
                                                                                        : StoreSchema::Kind::System);
            // The connection serves just to create the file with its schema; it is closed at once
            // because CopyDatabaseTables opens the file itself.
            OpenDatabaseConnection(created, current, GetStoreSettings().password, &schema);
            CloseDatabaseConnection(created);
        }
        // The result is not needed: a failed copy keeps the legacy file, and the next call tries
        // it again.
        CopyDatabaseTables(legacy, GetStoreSettings().legacyPassword, current);
    }
    return 1;
}

}  // namespace tarvo::store
