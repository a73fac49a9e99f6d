#include "vault/vaulthost/DeviceTableCache.h"

#include <QChar>
#include <QString>
#include <sys/inotify.h>
#include <sys/ioctl.h>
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

bool SameConnection(const std::weak_ptr<DbConnection>& read, const ConnectionHandle& open)
{
    // The copy's weak reference keeps its connection's control block, so a
    // new connection never takes its place.
    return open && !read.owner_before(open) && !open.owner_before(read);
}

}  // namespace

const DeviceTableCache::Table* DeviceTableCache::Current()
{
    static std::atomic<uint64_t> numbers{0};
    thread_local struct {
        uint64_t number = 0;
        std::shared_ptr<const Table> table;
    } kept;
    // A commit before this request left its note before the request came.
    // No note waits now: it was taken by a check, which either still runs
    // (m_checking, looked at after the notes) or has left its copy.
    if (m_watch.Quiet() && !m_checking) {
        const uint64_t number = m_tableNumber.load(std::memory_order_acquire);
        if (kept.number != number)
            kept = {number, m_table.load()};
        if (kept.table && SameConnection(kept.table->connection, SystemDatabase()))
            return kept.table.get();
    }
    std::lock_guard lock(m_checkLock);
    m_checking = true;
    std::shared_ptr<const Table> table = Check();
    const uint64_t number = ++numbers;
    m_table = table;
    m_tableNumber.store(number, std::memory_order_release);
    m_checking = false;
    kept = {number, std::move(table)};
    return kept.table.get();
}

DeviceTableCache::FileWatch::~FileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void DeviceTableCache::FileWatch::Watch(const std::string& path)
{
    m_lost = true;
    if (m_fd >= 0)
        ::close(m_fd.exchange(-1));
    // The folder that holds the file itself: the database's journals are
    // made beside it, not beside a link to it.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) {
        Log("Vaulthost: the database file %s cannot be watched: %s", path.c_str(), error.message().c_str());
        return;
    }
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_fd = fd;
    if (fd < 0 || ::inotify_add_watch(fd, file.parent_path().c_str(), kWatchedEvents) < 0) {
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

bool DeviceTableCache::FileWatch::Quiet() const
{
    int waiting = 0;
    return !m_lost && ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

std::shared_ptr<const DeviceTableCache::Table> DeviceTableCache::Check()
{
    const ConnectionHandle db = SystemDatabase();
    if (!db) {
        Log("Vaulthost: the device table cannot be read: the database is not open");
        return nullptr;
    }
    std::shared_ptr<const Table> last = m_table.load();
    if (!last || !SameConnection(last->connection, db)) {
        // A new connection (or the first, or one that failed): its file is
        // watched from now on, before the table is read, so that a commit
        // during the read is seen by the next check.
        m_watch.Watch(db->Db().Path());
    } else if (!m_watch.Written()) {
        return last;
    }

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
    table->connection = db;
    return table;
}

int32_t DeviceTableCache::DeviceList(RecDeviceInfo* rows)
{
    const Table* table = Current();
    if (!table)
        return 0;
    std::copy(table->list.begin(), table->list.end(), rows);
    return static_cast<int32_t>(table->list.size());
}

bool DeviceTableCache::DeviceName(int32_t deviceId, char16_t* name)
{
    const Table* table = Current();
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
