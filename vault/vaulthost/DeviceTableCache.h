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
// system call while the folder is unchanged, where a
// statement on the shared connection (PRAGMA data_version) took the
// database file's locks and several system calls under the connection's
// lock. When the folder cannot be watched, every check reads the table.
//
// While nothing is noted, a request only asks how many notes wait (a call
// that neither takes them nor waits for another request) and copies its
// answer from the last copy: requests of many clients at once run side by
// side. A note waiting, a check under way, a new connection or no copy,
// and the request makes a check: one runs at a time, taking the notes and
// reading the table when they name the file. A copy is never changed, a new
// one replaces the old.
//
// Threads: any, several at once.

#include <atomic>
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
        // The connection it was read on: a reopened database is a new
        // connection, and its file is watched anew.
        std::weak_ptr<tarvo::store::DbConnection> connection;
    };
    // A copy as current as the last commit before this call, kept for the
    // calling thread until its next call; null when the database cannot be
    // read.
    const Table* Current();
    // The check: the watch, and the table when its file was written. Runs
    // under m_checkLock. Null when the database cannot be read.
    std::shared_ptr<const Table> Check();

    std::mutex m_checkLock;
    // True from before a check takes the watch's notes until its copy is
    // in m_table: a request that finds no note waiting then cannot tell
    // whether the notes it would have seen are in the copy yet.
    std::atomic<bool> m_checking{false};
    // The last check's copy (null after a failed one), and its number: each
    // check's copy has a number of its own among all caches. A thread keeps
    // the copy it answered from with its number, and takes m_table again
    // only when the number has changed: the requests of many threads do
    // not all write the one reference count.
    std::atomic<std::shared_ptr<const Table>> m_table;
    std::atomic<uint64_t> m_tableNumber{0};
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
        // True when no note of any kind waits to be taken, and the watch
        // still holds; takes nothing. Any thread, beside the other calls.
        bool Quiet() const;

    private:
        std::atomic<int> m_fd{-1};  // the inotify instance
        std::atomic<bool> m_lost{true};
        std::string m_name, m_walName;  // the names of the file and of its write-ahead log
    };

    // Watched again and read by the running check only.
    FileWatch m_watch;
};
