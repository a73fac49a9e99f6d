/*
 * Keeps entries in Data/protected.ini under a home folder and ignores the file's content unless it
 * is a plain file owned by the effective user with no access for group or others. Get, Set and
 * Remove each take the mutex, load the file through LoadTrusted and work on the resulting
 * document. A missing file counts as an empty store, while a refused one gives no document, and
 * each caller decides what that means.
 */
#include "profile/ProtectedStore.h"

#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/ProfileDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace fs = std::filesystem;

namespace tarvo::profile {

namespace {

std::mutex g_storeMutex;

// The document of a file that may be trusted; nothing (logged) for a file
// that is there but may not be; an empty document for a missing file.
std::optional<ProfileDocument> LoadTrusted(const fs::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; O_NOFOLLOW
    // makes a link fail with ELOOP.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return ProfileDocument();
        Log("protected store %s ignored: %s", file.c_str(), errno == ELOOP ? "it is a link" : std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    const char* refusal = nullptr;
    // Examining the open descriptor, not the path, ties the answers to the very file that is read.
    if (fstat(fd, &st) != 0)
        refusal = "it cannot be examined";
    else if (!S_ISREG(st.st_mode))
        refusal = "it is not a plain file";
    else if (st.st_uid != geteuid())
        refusal = "it belongs to another user";
    else if ((st.st_mode & 077) != 0)
        refusal = "group or others may access it (its mode must be 0600)";
    std::string text;
    for (char buffer[4096]; !refusal;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refusal = "it cannot be read";
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (refusal) {
        Log("protected store %s ignored: %s", file.c_str(), refusal);
        return std::nullopt;
    }
    return ProfileDocument::Parse(text);
}

}  // namespace

ProtectedStore::ProtectedStore() : ProtectedStore(tarvo::paths::Home()) {}

ProtectedStore::ProtectedStore(const fs::path& home) : m_file(home / "Data" / "protected.ini") {}

std::optional<std::string> ProtectedStore::Get(const ProtectedKey& entry) const {
    std::lock_guard lock(g_storeMutex);
    const auto doc = LoadTrusted(m_file);
    return doc ? doc->Value(entry.section, entry.key) : std::nullopt;
}

bool ProtectedStore::Set(const ProtectedKey& entry, std::string_view value) {
    if (HasLineBreak(value) || !IsValidSection(entry.section) || !IsValidKey(entry.key)) return false;
    std::lock_guard lock(g_storeMutex);
    // After a refusal the document starts empty, so the new file holds this entry alone.
    ProfileDocument doc = LoadTrusted(m_file).value_or(ProfileDocument());
    // Quoted, so that the reader's trimming and unquoting give the value back whole.
    doc.Set(entry.section, entry.key, "\"" + std::string(value) + "\"");
    return ReplaceFile(m_file, doc.Text(), FileAccess::PrivateNoLinks);
}

bool ProtectedStore::Remove(const ProtectedKey& entry) {
    std::lock_guard lock(g_storeMutex);
    auto doc = LoadTrusted(m_file);
    // An absent entry needs no write. A refused file falls through and is replaced with an empty
    // one.
    if (doc && !doc->DeleteKey(entry.section, entry.key)) return true;
    return ReplaceFile(m_file, doc ? doc->Text() : std::string(), FileAccess::PrivateNoLinks);
}

}  // namespace tarvo::profile
