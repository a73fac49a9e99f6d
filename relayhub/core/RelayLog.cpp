/*
 * Turns each operation into a row of the bounded in-memory list and a row of table LOG.
 * RelayOperationLog stamps the time and the current user, adds the row to the list, and then
 * inserts it into the database. The list and the user name have separate locks, neither of which
 * is held during the database call.
 */
#include "relayhub/core/RelayLog.h"

#include "store/AccessDb.h"
#include "store/StoreSql.h"

#include <ctime>

namespace relayhub {

using tarvo::store::DbDate;

namespace {

// Uses localtime_r, which fills the caller's buffer, because rows may be added from several
// threads and localtime shares one static result.
std::tm LocalTm(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string DateText(int64_t seconds)
{
    const std::tm tm = LocalTm(seconds);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

std::string TimeText(int64_t seconds)
{
    const std::tm tm = LocalTm(seconds);
    char text[32] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

}  // namespace

void RelayLogList::AddLogRow(const OperationLogRecord& record)
{
    std::function<void()> changed;
    {
        std::lock_guard lock(m_lock);
        // At 300 rows the oldest leaves before the new one enters, so the size stays at 300; at
        // 299 nothing leaves.
        if (m_rows.size() > kMaxRows - 1)
            m_rows.pop_front();
        m_rows.push_back({DateText(record.time), TimeText(record.time), record.user,
                          record.operation, record.detail});
        // The callback is copied under the lock and called after it, so it may call Rows() without
        // blocking on the same mutex.
        changed = m_changed;
    }
    if (changed)
        changed();
}

void RelayLogList::Clear()
{
    std::function<void()> changed;
    {
        std::lock_guard lock(m_lock);
        m_rows.clear();
        changed = m_changed;
    }
    if (changed)
        changed();
}

std::vector<RelayLogList::Row> RelayLogList::Rows() const
{
    std::lock_guard lock(m_lock);
    return {m_rows.begin(), m_rows.end()};
}

void RelayLogList::SetChangedCallback(std::function<void()> changed)
{
    std::lock_guard lock(m_lock);
    m_changed = std::move(changed);
}

int InsertLogRecord(const tarvo::store::ConnectionHandle& conn, const OperationLogRecord& record)
{
    const auto t = static_cast<std::time_t>(record.time);
    // One timestamp fills two columns, the day and the time of day, both derived from the same
    // value so they cannot straddle midnight.
    return tarvo::store::ExecuteSql(conn, tarvo::store::sql::kInsertLog,
                                    {DbDate::FromTime(t, DbDate::Kind::Day),
                                     DbDate::FromTime(t, DbDate::Kind::TimeOfDay), record.user, record.operation,
                                     record.detail});
}

void PurgeOldLog(const tarvo::store::ConnectionHandle& conn, int64_t now)
{
    // 30 days x 86400 seconds = 2592000. The cutoff is split into day and time of day, as the rows
    // are stored.
    const auto cutoff = static_cast<std::time_t>(now - 2592000);
    tarvo::store::ExecuteSql(conn, tarvo::store::sql::kPurgeLog,
                             {DbDate::FromTime(cutoff, DbDate::Kind::Day),
                              DbDate::FromTime(cutoff, DbDate::Kind::TimeOfDay)});
}

// The list is held by reference and must outlive this object.
RelayOperationLog::RelayOperationLog(tarvo::store::ConnectionHandle conn, RelayLogList& list)
    : m_conn(std::move(conn)), m_list(list)
{
}

void RelayOperationLog::SetUser(const std::string& user)
{
    std::lock_guard lock(m_lock);
    m_user = user;
}

void RelayOperationLog::Record(const std::string& operation, const std::string& detail)
{
    OperationLogRecord record;
    record.time = std::time(nullptr);
    {
        std::lock_guard lock(m_lock);
        // Only the copy of the name needs the lock; SetUser may run on another thread.
        record.user = m_user;
    }
    record.operation = operation;
    record.detail = detail;
    Record(record);
}

void RelayOperationLog::Record(const OperationLogRecord& record)
{
    // The list comes first, so the operator sees the entry even when the insert fails.
    m_list.AddLogRow(record);
    InsertLogRecord(m_conn, record);
}

}  // namespace relayhub
