#include "store/RecordFileTree.h"

#include "paths/Paths.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

namespace tarvo::store {

namespace {

constexpr size_t kKeyLength = 19;  // "YYYY_MM_DD_HH_MM_SS"

std::uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The record drives' folders, read once per pass.
class DriveTable {
public:
    DriveTable()
    {
        for (char letter : tarvo::paths::RecordDrives()) {
            const std::filesystem::path root = tarvo::paths::RecordDriveRoot(letter).lexically_normal();
            std::string prefix = root.string();
            if (prefix.empty() || prefix.back() != '/') prefix += '/';
            m_roots.push_back({letter, root, std::move(prefix)});
        }
    }
    // The record drive whose folder holds the path, else the path's first
    // character (a Windows-form path names its drive there).
    char Of(const std::string& path) const
    {
        // The sorter's paths are the drive folders joined with listed names:
        // a plain prefix decides them; anything else is normalised first.
        const bool plain = !path.empty() && path.front() == '/' && path.find("/.") == std::string::npos &&
                           path.find("//") == std::string::npos;
        for (const Root& r : m_roots) {
            if (plain ? path.size() > r.prefix.size() && path.compare(0, r.prefix.size(), r.prefix) == 0
                      : tarvo::paths::IsInside(r.root, path))
                return r.letter;
        }
        return path.empty() ? '\0' : path.front();
    }

private:
    struct Root {
        char letter;
        std::filesystem::path root;
        std::string prefix;  // the normal root with one trailing '/'
    };
    std::vector<Root> m_roots;
};

// Appends an entry for the file at `path` (taken) of `size` bytes.
void PushEntry(std::string path, std::uint64_t size, const DriveTable& drives)
{
    RecordFileQueueEntry entry;
    entry.drive = static_cast<unsigned char>(drives.Of(path));
    entry.path = std::move(path);
    entry.kind = RecordFileQueueEntry::kFile;
    entry.queuedAt = TickCount();
    entry.size = size;
    JMutexAutoLock lock(RecordFileQueueLock());
    RecordFileQueuePush(std::move(entry));
}

std::uint64_t SizeOf(const RecordFileNode& node)
{
    return static_cast<std::uint64_t>(node.lengthHigh) << 32 | node.lengthLow;
}

}  // namespace

std::string_view RecordFileKey(std::string_view fileName)
{
    size_t dot = fileName.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
    return stem.size() > kKeyLength ? stem.substr(stem.size() - kKeyLength) : stem;
}

void RecordFileTree::Insert(RecordFileInfo info)
{
    m_files.push_back(RecordFileNode{std::move(info.name), std::move(info.path), static_cast<std::uint32_t>(info.length),
                                     static_cast<std::uint32_t>(info.length >> 32)});
}

void RecordFileTree::QueueAndClear()
{
    // Each file's key, worked out once, sorted stably with the file's place:
    // the keys are views into the names, which stay where they are.
    struct Keyed {
        std::string_view key;
        size_t index;
    };
    std::vector<Keyed> order;
    order.reserve(m_files.size());
    for (size_t i = 0; i < m_files.size(); ++i) order.push_back({RecordFileKey(m_files[i].name), i});
    std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    const DriveTable drives;
    const auto push = [&](const Keyed& keyed) {
        RecordFileNode& node = m_files[keyed.index];
        PushEntry(std::move(node.path), SizeOf(node), drives);
    };
    for (auto first = order.begin(); first != order.end();) {
        const auto end = std::find_if(first + 1, order.end(), [&](const Keyed& keyed) { return keyed.key != first->key; });
        std::for_each(first + 1, end, push);
        push(*first);
        first = end;
    }
    m_files.clear();
}

void PushRecordFileEntry(const RecordFileNode& node) { PushEntry(node.path, SizeOf(node), DriveTable()); }

void RecordFileQueuePush(RecordFileQueueEntry entry) { RecordFileQueue().push_back(std::move(entry)); }

JMutex& RecordFileQueueLock()
{
    static JMutex lock;
    return lock;
}

std::deque<RecordFileQueueEntry>& RecordFileQueue()
{
    static std::deque<RecordFileQueueEntry> queue;
    return queue;
}

}  // namespace tarvo::store
