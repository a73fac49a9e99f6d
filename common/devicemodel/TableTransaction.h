#pragma once
// A group of changes to the tables of one connection, applied all or none.
// From construction to Commit() or destruction the connection's own lock is
// held, so no statement of another thread joins the transaction; the
// thread that made the object uses it, and it must not call the database
// layer's ExecuteSql or OpenRecordset on the same connection meanwhile.

#include "store/AccessDb.h"

#include <mutex>
#include <string>

namespace devicemodel {

class TableTransaction {
public:
    // Begins the transaction; without a connection, or when BEGIN fails,
    // every later Execute and the Commit fail.
    explicit TableTransaction(const tarvo::store::ConnectionHandle& conn);
    // Rolls back unless Commit() succeeded.
    ~TableTransaction();
    TableTransaction(const TableTransaction&) = delete;
    TableTransaction& operator=(const TableTransaction&) = delete;

    // One INSERT, UPDATE or DELETE with its parameters. After the first
    // failure every further call fails at once. The reason goes to the
    // debug output and to Error().
    bool Execute(const std::string& sql, const tarvo::store::DbParams& params);
    // Commits when every statement succeeded, else rolls back; true only
    // when the changes are in the file.
    bool Commit();
    // Why the transaction failed; empty while it has not.
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& why);
    void Rollback();

    tarvo::store::ConnectionHandle m_conn;
    std::unique_lock<std::mutex> m_lock;
    bool m_active = false;  // BEGIN done, neither COMMIT nor ROLLBACK yet
    bool m_failed = false;
    std::string m_error;
};

}  // namespace devicemodel
