#include "DeviceTableCache.h"

#include <QChar>
#include <QString>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "log/Log.h"
#include "profile/Utf8.h"
#include "store/AccessDb.h"

using namespace tarvo::store;

namespace {

constexpr int kDeviceTypeEncoder = 1;
constexpr int kDeviceTypeCamera = 3;

// What the watch of the database's folder reports: writes to its files,
// files that appear or go, and the end of the watch.
constexpr uint32_t kWatchedEvents =
    IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

std::shared_ptr<const DeviceTableCache::Table> DeviceTableCache::Current()
{
    std::unique_lock lock(m_lock);
    const uint64_t arrival = ++m_arrivals;
    // A check that runs now may have begun before this request came: wait
    // for its end, then share it or run the next one.
    m_checked.wait(lock, [&] { return arrival <= m_checkedThrough || !m_checking; });
    if (arrival <= m_checkedThrough)
        return m_table;
    m_checking = true;
    const uint64_t covered = m_arrivals;
    lock.unlock();
    std::shared_ptr<const Table> table = Check();
    lock.lock();
    m_checking = false;
    m_table = table;
    m_checkedThrough = table ? covered : 0;
    lock.unlock();
    m_checked.notify_all();
    return table;
}

DeviceTableCache::FileWatch::~FileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void DeviceTableCache::FileWatch::Watch(const std::string& path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lost = true;
    // The folder that holds the file itself: the database's journals are
    // made beside it, not beside a link to it.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) {
        Log("Vaulthost: the database file %s cannot be watched: %s", path.c_str(), error.message().c_str());
        return;
    }
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || ::inotify_add_watch(m_fd, file.parent_path().c_str(), kWatchedEvents) < 0) {
        Log("Vaulthost: the database file %s cannot be watched: %s; the device table is read for every request",
            file.c_str(), std::strerror(errno));
        return;
    }
    m_name = file.filename().string();
    m_walName = m_name + "-wal";
    m_lost = false;
}

bool DeviceTableCache::FileWatch::Written()
{
    if (m_lost)
        return true;
    bool written = false;
    alignas(inotify_event) char notes[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, notes, sizeof notes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return written;
        if (n <= 0) {
            m_lost = true;
            return true;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* note = reinterpret_cast<const inotify_event*>(notes + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + note->len);
            if (note->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                m_lost = true;  // the folder is gone: nothing more will be told
            // Notes dropped for want of room may have named the file.
            if (m_lost || (note->mask & IN_Q_OVERFLOW) ||
                (note->len && (std::string_view(note->name) == m_name || std::string_view(note->name) == m_walName)))
                written = true;
        }
    }
}

std::shared_ptr<const DeviceTableCache::Table> DeviceTableCache::Check()
{
    const ConnectionHandle db = SystemDatabase();
    if (!db) {
        Log("Vaulthost: the device table cannot be read: the database is not open");
        m_connection.reset();
        return nullptr;
    }
    if (m_connection.lock() != db) {
        // A new connection (or the first): its file is watched from now on,
        // before the table is read, so that a commit during the read is
        // seen by the next check.
        m_watch.Watch(db->Db().Path());
    } else if (!m_watch.Written()) {
        std::lock_guard lock(m_lock);
        return m_table;
    }

    m_connection.reset();
    Recordset rs;
    if (!OpenRecordset(db, rs, "SELECT [ID], [Type], [Name] FROM [Device] ORDER BY [ID] ASC")) {
        Log("Vaulthost: the device list cannot be read: %s", LastDatabaseError().c_str());
        return nullptr;
    }
    auto table = std::make_shared<Table>();
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const FieldValue& id = rs.GetField("ID");
        const std::string& name = GetFieldText(rs.GetField("Name"));
        if (!id.IsNull())
            table->names[id.AsInt32()] = QString::fromStdString(name).toStdU16String();
        const int32_t type = rs.GetField("Type").AsInt32();
        if (static_cast<int>(table->list.size()) == kMaxDevices ||
            (type != kDeviceTypeEncoder && type != kDeviceTypeCamera))
            continue;
        RecDeviceInfo& row = table->list.emplace_back();
        row.id = id.AsInt32();
        row.type = type;
        // UTF-8, cut to 127 bytes at a character boundary.
        const size_t length = tarvo::text::Utf8PrefixLength(name, sizeof row.name - 1);
        std::memcpy(row.name, name.data(), length);
        std::memset(row.name + length, 0, sizeof row.name - length);
    }
    m_connection = db;
    return table;
}

int32_t DeviceTableCache::DeviceList(RecDeviceInfo* rows)
{
    const std::shared_ptr<const Table> table = Current();
    if (!table)
        return 0;
    std::copy(table->list.begin(), table->list.end(), rows);
    return static_cast<int32_t>(table->list.size());
}

bool DeviceTableCache::DeviceName(int32_t deviceId, char16_t* name)
{
    const std::shared_ptr<const Table> table = Current();
    if (!table)
        return false;
    const auto it = table->names.find(deviceId);
    if (it == table->names.end())
        return false;
    const std::u16string& text = it->second;
    size_t units = std::min(text.size(), kMaxNameUnits);
    if (units < text.size() && QChar::isHighSurrogate(text[units - 1]))
        --units;  // a character of two units is not cut in half
    std::memcpy(name, text.data(), units * sizeof(char16_t));
    name[units] = u'\0';
    return true;
}
