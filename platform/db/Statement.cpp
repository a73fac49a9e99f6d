/*
 * Owns one compiled SQLite statement and steps it: bind, call Next for each row or Run to the end,
 * then Reset before binding again. Without a statement the calls return defaults such as false,
 * Step::Error or 0, so a failed Prepare shows at the first bind or step and its message stays in
 * the Database. Bind and step failures are recorded there through Fail.
 */
#include "db/Statement.h"

#include "db/Database.h"

#include <sqlite3.h>

#include <utility>

namespace tarvo::db {

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-move would finalize the handle and then keep it.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

bool Statement::Check(int rc)
{
    if (rc == SQLITE_OK) return true;
    if (m_db) m_db->Fail("cannot bind parameter");
    return false;
}

bool Statement::BindInt(int index, std::int64_t value)
{
    return m_stmt && Check(sqlite3_bind_int64(m_stmt, index, value));
}

bool Statement::BindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point to a temporary that dies
    // right after the call.
    return m_stmt && Check(sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8));
}

bool Statement::BindNull(int index) { return m_stmt && Check(sqlite3_bind_null(m_stmt, index)); }

int Statement::ParameterCount() const { return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0; }

Statement::Step Statement::Next()
{
    if (!m_stmt) return Step::Error;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return Step::Row;
    if (rc == SQLITE_DONE) return Step::Done;
    if (m_db) m_db->Fail("statement failed");
    return Step::Error;
}

void Statement::Reset()
{
    if (m_stmt) sqlite3_reset(m_stmt);
}

bool Statement::Run()
{
    Step s;
    while ((s = Next()) == Step::Row) {
    }
    return s == Step::Done;
}

int Statement::ColumnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

std::string Statement::ColumnName(int column) const
{
    const char* n = m_stmt ? sqlite3_column_name(m_stmt, column) : nullptr;
    return n ? n : "";
}

int Statement::ColumnType(int column) const { return m_stmt ? sqlite3_column_type(m_stmt, column) : SQLITE_NULL; }

std::int64_t Statement::ColumnInt(int column) const { return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0; }

double Statement::ColumnDouble(int column) const { return m_stmt ? sqlite3_column_double(m_stmt, column) : 0; }

std::string Statement::ColumnText(int column) const
{
    if (!m_stmt) return {};
    // The text is fetched before its length because the fetch may convert the value, and the count
    // must be that of the converted form. An SQL NULL comes back as an empty string.
    const unsigned char* t = sqlite3_column_text(m_stmt, column);
    int n = sqlite3_column_bytes(m_stmt, column);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

}  // namespace tarvo::db
