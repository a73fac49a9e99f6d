#pragma once
// The relay server's operation log: the log list (the newest 300 rows, the
// oldest leaving first) and table LOG of its database, with the purge of
// rows older than 30 days at start.

#include "store/DbConnection.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace relayhub {

struct OperationLogRecord {
    int64_t time = 0;  // seconds since 1970
    std::string user;
    std::string operation;
    std::string detail;
};

// The rows of the frame's log list: date "%Y-%m-%d", time "%H:%M:%S" (local
// time of the record), user, operation, detail. The list window shows them
// and is told of each change. Any thread.
class RelayLogList {
public:
    static constexpr size_t kMaxRows = 300;
    using Row = std::array<std::string, 5>;

    // When more than 299 rows are held the first goes; the row is appended.
    void AddLogRow(const OperationLogRecord& record);
    void Clear();
    std::vector<Row> Rows() const;
    // Called after each change, outside the lock.
    void SetChangedCallback(std::function<void()> changed);

private:
    mutable std::mutex m_lock;
    std::deque<Row> m_rows;
    std::function<void()> m_changed;
};

// The LOG row of the record (texts as parameters). 1 stored, 0 failed.
int InsertLogRecord(const tarvo::store::ConnectionHandle& conn, const OperationLogRecord& record);
// Deletes the LOG rows older than 30 days before `now`; failures ignored.
void PurgeOldLog(const tarvo::store::ConnectionHandle& conn, int64_t now);

// An operation of the logged-in operator, as it goes to the list and to LOG.
class RelayOperationLog {
public:
    RelayOperationLog(tarvo::store::ConnectionHandle conn, RelayLogList& list);
    void SetUser(const std::string& user);
    // Stamped with the current time and the operator's name.
    void Record(const std::string& operation, const std::string& detail);
    void Record(const OperationLogRecord& record);

private:
    tarvo::store::ConnectionHandle m_conn;
    RelayLogList& m_list;
    std::mutex m_lock;
    std::string m_user;
};

}  // namespace relayhub
