#pragma once
// What the record file server asks of table [Device] (the channel list and
// device names), answered from a copy of the table that is read again
// whenever the table may have changed.
//
// Before each answer the cache asks whether the database file has been
// written since the copy was read: the folder of the file is watched
// (inotify), and every commit of any connection of any program on this
// computer writes the file (or its write-ahead log), the kernel noting the
// write before the writer's call returns. A note on the file, or a new
// connection, and the table is read again; an answer is therefore never
// older than the last commit before the request. The look costs one
// system call that reads nothing while the file is unchanged, where a
// statement on the shared connection (PRAGMA data_version) took the
// database file's locks and several system calls under the connection's
// lock. When the folder cannot be watched, every check reads the table.
//
// One check runs at a time, and every request that came before it began
// shares it: under many clients at once one check answers all those that
// waited for it. The requests copy their answers side by side from the
// copy that the check left (a copy is never changed, a new one replaces
// the old).
//
// Threads: any, several at once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/DbConnection.h"
#include "vault/CVaultlib.h"

class DeviceTableCache {
public:
    static constexpr int kMaxDevices = 200;
    // UTF-16 units of a name for GetDeviceName, before its terminator.
    static constexpr size_t kMaxNameUnits = 126;

    // The devices of types 1 and 3 in ID order, at most kMaxDevices, into
    // `rows`; names in UTF-8, cut at a character boundary to fit. The number
    // of rows written (0 when the table cannot be read).
    int32_t DeviceList(RecDeviceInfo* rows);
    // The name of device `deviceId` into `name` (at most kMaxNameUnits
    // units, a character of two units is not cut, and a terminator); false
    // when no such device exists or the table cannot be read.
    bool DeviceName(int32_t deviceId, char16_t* name);

private:
    struct Table {
        std::vector<RecDeviceInfo> list;
        std::unordered_map<int32_t, std::u16string> names;
    };
    // The copy as a check that began after this call found it current;
    // null when the database cannot be read.
    std::shared_ptr<const Table> Current();
    // The check: the watch, and the table when its file was written. Runs
    // without m_lock, one at a time (m_checking). Null when the database
    // cannot be read.
    std::shared_ptr<const Table> Check();

    std::mutex m_lock;
    std::condition_variable m_checked;
    // Guarded by m_lock: requests are numbered as they come; those up to
    // m_checkedThrough came before the last successful check began (0
    // after a failed one), whose copy is m_table.
    uint64_t m_arrivals = 0;
    uint64_t m_checkedThrough = 0;
    bool m_checking = false;
    std::shared_ptr<const Table> m_table;
    // Tells whether the database file or its write-ahead log has been
    // written since the last look.
    class FileWatch {
    public:
        FileWatch() = default;
        FileWatch(const FileWatch&) = delete;
        FileWatch& operator=(const FileWatch&) = delete;
        ~FileWatch();
        // Watches the file `path` from now on. When it cannot (the reason
        // logged), Written always says yes.
        void Watch(const std::string& path);
        // True when a watched file has been written since the last call, or
        // when that cannot be told; takes the notes.
        bool Written();

    private:
        int m_fd = -1;  // the inotify instance
        bool m_lost = true;
        std::string m_name, m_walName;  // the names of the file and of its write-ahead log
    };

    // Owned by the running check: the connection the copy was read on (a
    // reopened database is a new connection, and its file is watched anew)
    // and the watch of its file.
    std::weak_ptr<tarvo::store::DbConnection> m_connection;
    FileWatch m_watch;
};
