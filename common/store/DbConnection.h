#pragma once
// One open database of the store with its statement cache. Statements of
// one connection are serialised by the connection's own lock, so that
// threads of one program may share it (the Client's alarm database lock is
// still taken by its callers round whole read sequences).

#include "db/Database.h"
#include "db/Statement.h"
#include "store/DbParam.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarvo::store {

class DbConnection {
public:
    DbConnection() = default;
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    tarvo::db::Database& Db() { return m_db; }
    std::mutex& Lock() { return m_lock; }

    // A prepared statement for `sql` with `params` bound, taken from the
    // cache when it was prepared before. Caller holds Lock(). Null on
    // failure, with the reason in `error`.
    tarvo::db::Statement* Prepare(const std::string& sql, const DbParams& params, std::string& error);
    // Forgets the cached statements (before the database closes).
    void ClearCache() { m_cache.clear(); }

private:
    tarvo::db::Database m_db;
    std::mutex m_lock;
    std::unordered_map<std::string, tarvo::db::Statement> m_cache;  // guarded by m_lock
};

// The Parts' connection handle: shared, null while no connection exists.
using ConnectionHandle = std::shared_ptr<DbConnection>;

}  // namespace tarvo::store
