#pragma once
// A prepared statement of one Database. Parameters are numbered from 1.
// Valid only while its Database is open; used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace tarvo::db {

class Database;

class Statement {
public:
    enum class Step { Row,
                      Done,
                      Error };

    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool IsValid() const { return m_stmt != nullptr; }

    bool BindInt(int index, std::int64_t value);
    bool BindText(int index, std::string_view value);
    bool BindNull(int index);
    int ParameterCount() const;

    // Row: a result row is ready; Done: finished; Error: see the
    // Database's LastError().
    Step Next();
    // Back to before the first row; bindings stay.
    void Reset();
    // Runs a statement that returns no rows to its end.
    bool Run();

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int ColumnType(int column) const;
    std::int64_t ColumnInt(int column) const;
    double ColumnDouble(int column) const;
    std::string ColumnText(int column) const;

private:
    friend class Database;
    Statement(Database* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    bool Check(int rc);

    Database* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace tarvo::db
