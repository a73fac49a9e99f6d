#pragma once
// The tables of the suite's three databases, with the defaults and seed rows
// a program needs on its first start. A database file that does not exist
// is created with its schema.
//
// Column kinds: integers are 32-bit values (stored as SQLite integers);
// texts are UTF-8; a Day column holds "YYYY-MM-DD" and a TimeOfDay column
// "HH:MM:SS" (see DbDate), so that DATE || ' ' || TIME orders by time.

#include "db/Database.h"

#include <string>
#include <vector>

namespace tarvo::store {

enum class ColumnKind { Integer,
                        Text,
                        Day,
                        TimeOfDay };

struct ColumnDef {
    std::string name;
    ColumnKind kind;
    std::string defaultSql;  // SQL literal of the default; empty: 0 or ''
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    // "ID" is the row key; `autoId`: the database numbers new rows.
    bool hasId = false;
    bool autoId = false;

    const ColumnDef* FindColumn(const std::string& column) const;  // without regard to case
};

class StoreSchema {
public:
    enum class Kind { System,
                      Alarm,
                      Server };

    static const StoreSchema& Get(Kind kind);

    Kind GetKind() const { return m_kind; }
    const std::vector<TableDef>& Tables() const { return m_tables; }
    const TableDef* FindTable(const std::string& table) const;  // without regard to case

    // Creates every table and index and writes the seed rows, in one
    // transaction; false (nothing written) on failure with db.LastError().
    bool Create(tarvo::db::Database& db) const;

private:
    explicit StoreSchema(Kind kind);
    bool Seed(tarvo::db::Database& db) const;

    Kind m_kind;
    std::vector<TableDef> m_tables;
};

// The administrator row that a new system or relay server database holds:
// the name, and the first password, which is stored in its hashed form
// (PasswordHash). An empty password is stored as the empty text, the older
// form the login still accepts and rehashes at the first success.
struct AdminSeed {
    std::string userName = "admin";
    std::string password;
};
// Sets the row for the databases created from now on in this process.
void SetAdminSeed(const AdminSeed& seed);
const AdminSeed& GetAdminSeed();

}  // namespace tarvo::store
