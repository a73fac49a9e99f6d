/*
 * Reads and edits INI files through calls that each load the whole file into a ProfileDocument and
 * look up or change it there. Writes put the changed text back with ReplaceFile. The mutex is held
 * from the load to the end of the call and is not recursive, so code that holds it must not call
 * another of these functions. GetPrivateProfileInt relies on this: it takes no lock itself and
 * leaves that to the string overload.
 */
#include "profile/Profile.h"

#include "profile/ProfileDocument.h"
#include "profile/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarvo::profile::ProfileDocument;
using tarvo::profile::IsValidKey;
using tarvo::profile::IsValidSection;
using tarvo::profile::HasLineBreak;
using tarvo::profile::Trim;
using tarvo::profile::TrimRight;

namespace {

// Serialises every access to profile files in this process, so that a
// read-modify-write of one thread never loses another thread's write.
std::mutex g_fileMutex;

// Needs a size of at least 1, since size - 1 would wrap round at 0; the caller has already turned
// 0 away.
std::size_t CopyValue(std::string_view text, char* buffer, std::size_t size)
{
    const std::size_t n = tarvo::text::Utf8PrefixLength(text, size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = '\0';
    return n;
}

// Copies names as a zero-separated, double-zero-terminated list.
std::size_t CopyList(const std::vector<std::string>& names, char* buffer, std::size_t size)
{
    std::string all;
    for (const std::string& n : names) {
        all += n;
        all += '\0';
    }
    // The extra byte is the list's final zero: "One" and "Two" take 8 bytes with their zeros and
    // fit a buffer of 9.
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return all.size();
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    const std::size_t n = tarvo::text::Utf8PrefixLength(all, size - 2);
    std::memcpy(buffer, all.data(), n);
    // Utf8PrefixLength may stop short of size - 2, so the whole rest is zeroed and the returned
    // count covers no stale bytes.
    std::fill(buffer + n, buffer + size, '\0');
    return size - 2;
}

}  // namespace

std::size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    char* buffer, std::size_t size, const fs::path& file)
{
    if (!buffer || size == 0)
        return 0;
    std::lock_guard lock(g_fileMutex);
    const ProfileDocument doc = ProfileDocument::Load(file);
    if (!section)
        return CopyList(doc.SectionNames(), buffer, size);
    if (!key)
        return CopyList(doc.KeyNames(section), buffer, size);
    if (const auto value = doc.Value(section, key))
        return CopyValue(*value, buffer, size);
    return CopyValue(TrimRight(defaultValue ? defaultValue : ""), buffer, size);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const fs::path& file)
{
    std::lock_guard lock(g_fileMutex);
    if (auto value = ProfileDocument::Load(file).Value(section, key))
        return std::move(*value);
    return std::string(TrimRight(defaultValue));
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const fs::path& file)
{
    if (!section || !key)
        return defaultValue;
    const std::string value = GetPrivateProfileString(section, key, std::string_view{}, file);
    if (value.empty())
        return defaultValue;
    std::size_t i = 0;
    const bool negative = value[0] == '-';
    if (value[0] == '-' || value[0] == '+')
        ++i;
    long long n = 0;
    // Stopping at INT_MAX + 1 keeps n * 10 far from overflow and still lets -2147483648 through
    // exactly; the clamp then brings a positive 2147483648 down to 2147483647.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = std::min<long long>(n * 10 + (value[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const fs::path& file)
{
    if (!section || !IsValidSection(section) || (key && !IsValidKey(key)) || (value && HasLineBreak(value)))
        return false;
    // The parser stores names trimmed, so an untrimmed one would never match and a repeated write
    // would add a duplicate.
    const std::string_view name = Trim(section);
    std::lock_guard lock(g_fileMutex);
    ProfileDocument doc = ProfileDocument::Load(file);
    bool changed;
    if (!key)
        changed = doc.DeleteSection(name);
    else if (!value)
        changed = doc.DeleteKey(name, Trim(key));
    else
        changed = doc.Set(name, Trim(key), value);
    // Deleting something absent leaves the file untouched and counts as success.
    return !changed || tarvo::profile::ReplaceFile(file, doc.Text(), tarvo::profile::FileAccess::KeepFollowingLinks);
}
