#pragma once
// What the record file server asks of table [Device] (the channel list and
// device names), answered from a copy of the table that is read again
// whenever the table may have changed.
//
// Before each answer the system connection is asked whether its database
// has changed since the copy was read: PRAGMA data_version changes when any
// other connection (another program of the suite, or another connection of
// this one) has committed, and total_changes() when this connection has
// written. Either mark moved, or a new connection, and the table is read
// again; an answer is therefore never older than the last commit before
// the request. Each check costs two small statements on the shared
// connection instead of a read of the whole table.
//
// Threads: any, several at once; m_lock guards the copy.

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "store/DbConnection.h"
#include "vault/CVaultlib.h"

class DeviceTableCache {
public:
    static constexpr int kMaxDevices = 200;
    // UTF-16 units of a name for GetDeviceName, before its terminator.
    static constexpr qsizetype kMaxNameUnits = 126;

    // The devices of types 1 and 3 in ID order, at most kMaxDevices, into
    // `rows`; names in UTF-8, cut at a character boundary to fit. The number
    // of rows written (0 when the table cannot be read).
    int32_t DeviceList(RecDeviceInfo* rows);
    // The name of device `deviceId` into `name` (at most kMaxNameUnits
    // units, a character of two units is not cut, and a terminator); false
    // when no such device exists or the table cannot be read.
    bool DeviceName(int32_t deviceId, char16_t* name);

private:
    // Reads the table again when it may have changed. Caller holds m_lock.
    // False when the database cannot be read; the copy is then empty.
    bool Refresh();
    void Forget();

    std::mutex m_lock;
    // Guarded by m_lock: the connection the copy was read on (a reopened
    // database is a new connection), its marks at the time, and the copy.
    std::weak_ptr<tarvo::store::DbConnection> m_connection;
    int64_t m_dataVersion = 0;
    int64_t m_ownChanges = 0;
    std::vector<RecDeviceInfo> m_list;
    std::unordered_map<int32_t, QString> m_names;
};
