#include "store/RecordFileTree.h"

#include "paths/Paths.h"

#include <chrono>
#include <filesystem>

namespace tarvo::store {

namespace {

constexpr size_t kKeyLength = 19;  // "YYYY_MM_DD_HH_MM_SS"

std::uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The record drives' folders, read once per pass.
class DriveTable {
public:
    DriveTable() {
        for (char letter : tarvo::paths::RecordDrives()) {
            const std::filesystem::path root = tarvo::paths::RecordDriveRoot(letter).lexically_normal();
            std::string prefix = root.string();
            if (prefix.empty() || prefix.back() != '/') prefix += '/';
            m_roots.push_back({letter, root, std::move(prefix)});
        }
    }
    // The record drive whose folder holds the path, else the path's first
    // character (a Windows-form path names its drive there).
    char Of(const std::string& path) const {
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

void PushEntry(const RecordFileNode& node, const DriveTable& drives) {
    RecordFileQueueEntry entry;
    entry.path = node.path;
    entry.kind = RecordFileQueueEntry::kFile;
    entry.queuedAt = TickCount();
    entry.drive = static_cast<unsigned char>(drives.Of(node.path));
    entry.size = static_cast<std::uint64_t>(node.lengthHigh) << 32 | node.lengthLow;
    JMutexAutoLock lock(RecordFileQueueLock());
    RecordFileQueuePush(entry);
}

}  // namespace

std::string RecordFileKey(std::string_view fileName) {
    size_t dot = fileName.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
    return std::string(stem.size() > kKeyLength ? stem.substr(stem.size() - kKeyLength) : stem);
}

void RecordFileTree::Insert(const RecordFileInfo& info) {
    m_files[RecordFileKey(info.name)].push_back(RecordFileNode{
        info.name, info.path, static_cast<std::uint32_t>(info.length), static_cast<std::uint32_t>(info.length >> 32)});
    ++m_size;
}

void RecordFileTree::Walk() const {
    DriveTable drives;
    for (const auto& [key, chain] : m_files) {
        for (size_t i = 1; i < chain.size(); ++i) PushEntry(chain[i], drives);
        PushEntry(chain.front(), drives);
    }
}

void RecordFileTree::Clear() {
    m_files.clear();
    m_size = 0;
}

void PushRecordFileEntry(const RecordFileNode& node) { PushEntry(node, DriveTable()); }

void RecordFileQueuePush(const RecordFileQueueEntry& entry) { RecordFileQueue().push_back(entry); }

JMutex& RecordFileQueueLock() {
    static JMutex lock;
    return lock;
}

std::deque<RecordFileQueueEntry>& RecordFileQueue() {
    static std::deque<RecordFileQueueEntry> queue;
    return queue;
}

}  // namespace tarvo::store
