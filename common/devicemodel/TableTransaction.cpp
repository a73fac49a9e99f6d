/*
 * Runs a group of SQL statements on one connection so that they take effect together or not at
 * all. The constructor takes the connection's mutex and sends BEGIN; a failure there or in a
 * statement sets m_failed, after which Execute does nothing and Commit() can only roll back.
 * m_active keeps ROLLBACK from being sent when no transaction is open.
 */
#include "devicemodel/TableTransaction.h"

namespace devicemodel {

using tarvo::store::DebugOutput;

TableTransaction::TableTransaction(const tarvo::store::ConnectionHandle& conn) : m_conn(conn)
{
    if (!m_conn || !m_conn->Db().IsOpen()) {
        Fail("no open database connection");
        return;
    }
    m_lock = std::unique_lock<std::mutex>(m_conn->Lock());
    if (!m_conn->Db().Exec("BEGIN")) {
        Fail("BEGIN: " + m_conn->Db().LastError());
        return;
    }
    m_active = true;
}

// The rollback still runs under the lock: m_lock is released with the members, after this body.
TableTransaction::~TableTransaction() { Rollback(); }

bool TableTransaction::Fail(const std::string& why)
{
    if (!m_failed) {
        m_failed = true;
        m_error = why;
        DebugOutput(why);
    }
    return false;
}

void TableTransaction::Rollback()
{
    if (m_active) {
        m_conn->Db().Exec("ROLLBACK");
        m_active = false;
    }
}

bool TableTransaction::Execute(const std::string& sql, const tarvo::store::DbParams& params)
{
    if (m_failed) return false;
    std::string error;
    tarvo::db::Statement* st = m_conn->Prepare(sql, params, error);
    if (!st) return Fail(error + ": " + sql);
    bool ok = st->Run();
    // Read before Reset, so that the text belongs to the failed Run.
    if (!ok) error = m_conn->Db().LastError();
    st->Reset();
    return ok || Fail(error + ": " + sql);
}

bool TableTransaction::Commit()
{
    if (m_failed) {
        Rollback();
        return false;
    }
    if (!m_conn->Db().Exec("COMMIT")) {
        Fail("COMMIT: " + m_conn->Db().LastError());
        Rollback();
        return false;
    }
    m_active = false;
    return true;
}

}  // namespace devicemodel
