#include "protectedstore/ProtectedStore.h"

#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/ProfileDocument.h"
#include "protectedstore/SecretService.h"
#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace tarvo::protectedstore {

using profile::FileAccess;
using profile::HasLineBreak;
using profile::IsValidKey;
using profile::IsValidSection;
using profile::ProfileDocument;
using profile::ReplaceFile;

namespace {

std::mutex g_storeMutex;

// The document of a file that may be trusted; nothing (logged) for a file
// that is there but may not be; an empty document for a missing file.
std::optional<ProfileDocument> LoadTrusted(const fs::path& file)
{
    const tarvo::sys::UniqueFd owner(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    const int fd = owner.get();
    if (!owner) {
        if (errno == ENOENT) return ProfileDocument();
        Log("protected store %s ignored: %s", file.c_str(), errno == ELOOP ? "it is a link" : std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    const char* refusal = nullptr;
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
    if (refusal) {
        Log("protected store %s ignored: %s", file.c_str(), refusal);
        return std::nullopt;
    }
    return ProfileDocument::Parse(text);
}

// Set once a Secret Service call of this process went unanswered: from then
// on the file serves every call, so that a silent service costs one wait.
std::atomic<bool> g_serviceSilent{false};

bool UseService() { return SecretService::Wanted() && !g_serviceSilent.load(); }

// Logs the first unanswered call of the process and turns to the file.
void LogUnanswered(const fs::path& file, const SecretReply& reply)
{
    if (!g_serviceSilent.exchange(true))
        Log("protected store: the Secret Service does not answer (%s); %s keeps the secrets", reply.error.c_str(),
            file.c_str());
}

// Takes the entry out of a trusted file's document and writes the rest
// back; a document left without keys removes the file.
bool RemoveFromFile(const fs::path& file, ProfileDocument& doc, const ProtectedKey& entry)
{
    if (!doc.DeleteKey(entry.section, entry.key)) return true;
    if (doc.KeyNames(entry.section).empty()) doc.DeleteSection(entry.section);
    for (const std::string& section : doc.SectionNames())
        if (!doc.KeyNames(section).empty()) return ReplaceFile(file, doc.Text(), FileAccess::PrivateNoLinks);
    std::error_code ignored;
    return fs::remove(file, ignored) || !fs::exists(fs::symlink_status(file));
}

// The home as one text for every way of naming it (links resolved).
std::string HomeName(const fs::path& home)
{
    std::error_code ignored;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(home, ignored), ignored);
    return (resolved.empty() ? home : resolved).lexically_normal().string();
}

}  // namespace

ProtectedStore::ProtectedStore() : ProtectedStore(tarvo::paths::Home()) {}

ProtectedStore::ProtectedStore(const fs::path& home)
    : m_home(HomeName(home)), m_file(home / "Data" / "protected.ini") {}

std::optional<std::string> ProtectedStore::Get(const ProtectedKey& entry) const
{
    std::lock_guard lock(g_storeMutex);
    auto doc = LoadTrusted(m_file);
    std::optional<std::string> inFile = doc ? doc->Value(entry.section, entry.key) : std::nullopt;
    if (!UseService()) return inFile;
    const SecretService service(m_home);
    if (inFile) {
        // Kept in the file while the service could not take it: it moves now.
        const SecretReply stored = service.Store(entry, *inFile);
        if (!stored.reached)
            LogUnanswered(m_file, stored);
        else if (RemoveFromFile(m_file, *doc, entry))
            Log("protected store: [%s] %s moved from %s to the Secret Service", entry.section, entry.key,
                m_file.c_str());
        return inFile;
    }
    SecretReply found = service.Lookup(entry);
    if (!found.reached) LogUnanswered(m_file, found);
    return std::move(found.value);
}

bool ProtectedStore::Set(const ProtectedKey& entry, std::string_view value)
{
    if (HasLineBreak(value) || !IsValidSection(entry.section) || !IsValidKey(entry.key)) return false;
    std::lock_guard lock(g_storeMutex);
    auto trusted = LoadTrusted(m_file);
    if (UseService()) {
        const SecretReply stored = SecretService(m_home).Store(entry, value);
        // The file's older copy must go, or it would win over the new value.
        if (stored.reached) return !trusted || RemoveFromFile(m_file, *trusted, entry);
        LogUnanswered(m_file, stored);
    }
    ProfileDocument doc = std::move(trusted).value_or(ProfileDocument());
    // Quoted, so that the reader's trimming and unquoting give the value back whole.
    doc.Set(entry.section, entry.key, "\"" + std::string(value) + "\"");
    return ReplaceFile(m_file, doc.Text(), FileAccess::PrivateNoLinks);
}

bool ProtectedStore::Remove(const ProtectedKey& entry)
{
    std::lock_guard lock(g_storeMutex);
    if (UseService()) {
        const SecretReply cleared = SecretService(m_home).Clear(entry);
        if (!cleared.reached) LogUnanswered(m_file, cleared);
    }
    auto doc = LoadTrusted(m_file);
    // An ignored file is replaced by an empty one, as by any write.
    return doc ? RemoveFromFile(m_file, *doc, entry) : ReplaceFile(m_file, std::string(), FileAccess::PrivateNoLinks);
}

}  // namespace tarvo::protectedstore
