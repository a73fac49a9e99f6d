/*
 * Derives the suite's folders from the environment and turns Windows path spellings into paths
 * below them. FromWindowsPath picks a root, either the home or a record drive, and then appends
 * the cleaned components one by one. Drive roots are read from and written to config.ini in the
 * data folder through the profile functions. Nothing is cached between calls, so a changed
 * variable or drive entry takes effect on the next call. Several functions that look like plain
 * getters create the folder they return.
 */
#include "paths/Paths.h"

#include "profile/Profile.h"
#include "profile/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvo::paths {

namespace {

constexpr const char* kDriveSection = "RecordDrive";

// The one spelling of each name that the programs write in several cases.
constexpr std::string_view kCanonicalNames[] = {
    // folders under the home
    "Data",
    "Record",
    "temp",
    "Map",
    "Sound",
    "Log",
    "Trans_Log",
    // files in Data
    "config.ini",
    "custom.ini",
    "Rewind.ini",
    "UiConfig.ini",
    "system data.accdb",
    "Alarm.accdb",
    "Server data.accdb",
    "system data_backup.accdb",
    "Alarm_backup.accdb",
    "Server data_backup.accdb",
    "system data.mdb",
    "Alarm.mdb",
    "Server data.mdb",
    // files in temp
    "import.ini",
    // record-type folders below Record, and the deletion marks
    "Auto",
    "Motion",
    "Io",
    "Manual",
    "Normal",
    "Alarm",
    "AbnormalReboot",
    "record_info.ini",
    // per-user folders of the playback programs
    "DownLoad",
    "ClipDownload",
    "Capture",
    // settings files beside the programs
    "settings.ini",
    "login.bmp",
};

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first: this form of std::equal takes no end for b and would read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Compares the whole component, at any depth of a path: "data" becomes "Data", while "data2" stays
// as it is. The groups in the table play no part in the lookup.
std::string Canonical(std::string_view component)
{
    for (std::string_view name : kCanonicalNames)
        if (EqualsNoCase(name, component))
            return std::string(name);
    return std::string(component);
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    // An unset variable and one set to nothing both come out empty, so callers test with empty()
    // alone.
    return v ? v : "";
}

fs::path UserHome()
{
    if (std::string home = Env("HOME"); !home.empty())
        return home;
    // Holds the strings that pw points to. pw_dir is copied into the returned path before the
    // buffer goes away.
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/tmp";
}

fs::path Created(fs::path dir)
{
    std::error_code ec;
    // The overload with an error code does not throw; an existing folder is no error either.
    fs::create_directories(dir, ec);
    return dir;
}

// Goes through DataDir, so even reading a setting creates the data folder when it is missing.
fs::path ConfigIni()
{
    return DataDir() / "config.ini";
}

std::optional<char> DriveLetter(char letter)
{
    const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z')
        return std::nullopt;
    return upper;
}

// The configured root of drive `upper`, or empty when there is no valid entry.
fs::path ConfiguredRoot(char upper)
{
    const char key[2] = {upper, '\0'};
    // A missing entry yields an empty path, which is not absolute, so it ends up the same as an
    // unusable relative one.
    fs::path root = GetPrivateProfileString(kDriveSection, key, "", ConfigIni());
    return root.is_absolute() ? root : fs::path{};
}

}  // namespace

fs::path Home()
{
    // A relative value is resolved against the current folder at each call, and "." and ".." are
    // folded away without looking at the disk.
    if (std::string home = Env("TARVO_HOME"); !home.empty())
        return fs::absolute(home).lexically_normal();
    // An empty path is not absolute, so an unset variable falls through here as a relative one
    // does.
    if (fs::path xdg = Env("XDG_DATA_HOME"); xdg.is_absolute())
        return xdg / "tarvo";
    return UserHome() / ".local/share/tarvo";
}

fs::path ProgramDir()
{
    std::error_code ec;
    // The Linux link to the running executable, which does not depend on the current folder or on
    // how the program was started.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path ResourceRootFor(const fs::path& programDir)
{
    if (const std::string share = Env("TARVO_SHARE"); !share.empty())
        return fs::path(share) / "resources";
    std::error_code ec;
    // For /usr/bin the parent is /usr and the candidate /usr/share/tarvo. With the error code a
    // folder that cannot be examined counts as absent instead of throwing.
    if (fs::path installed = programDir.parent_path() / "share" / "tarvo"; fs::is_directory(installed, ec))
        return installed;
    return fs::path(TARVO_PATHS_SOURCE_ROOT) / "resources";
}

fs::path ResourceRoot() { return ResourceRootFor(ProgramDir()); }

fs::path ResourceDir(std::string_view program) { return ResourceRoot() / program; }

fs::path DataDir() { return Created(Home() / "Data"); }
fs::path LogDir() { return Created(Home() / "Log"); }
fs::path TempDir() { return Created(Home() / "temp"); }
fs::path MapDir() { return Created(Home() / "Map"); }
fs::path SoundDir() { return Created(Home() / "Sound"); }
// Sanitising keeps the result directly under the home: "../x" becomes the single component ".._x".
fs::path HomeFolder(std::string_view name) { return Created(Home() / SanitizeComponent(name)); }

fs::path FromWindowsPath(std::string_view windowsPath)
{
    std::string text(windowsPath);
    // From here on one separator is enough, and a UNC form shows as two leading slashes.
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.starts_with("//"))
        return {};

    fs::path root;
    std::string_view rest = text;
    const bool drive = text.size() >= 2 && text[1] == ':';
    if (drive) {
        const auto letter = DriveLetter(text[0]);
        if (!letter)
            return {};
        // May create the drive's default folder, even when a later ".." makes the whole path
        // refused.
        root = RecordDriveRoot(*letter);
        rest.remove_prefix(2);
    } else {
        root = Home();
    }

    // Kept apart from root, so ".." can remove only components taken from the input. In
    // "Data\..\..\etc" the first ".." removes Data, and the second finds nothing and the path is
    // refused.
    std::vector<std::string> parts;
    bool leading = !drive;  // still in the leading "." / ".." of a home-relative form
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // Empty parts come from doubled or trailing separators and from the one after the drive
        // colon, so "map\" gives just Map.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (leading)
                continue;
            if (parts.empty())
                return {};
            parts.pop_back();
            continue;
        }
        // Stays false for the rest of the path, even if a later ".." empties parts again.
        leading = false;
        parts.push_back(Canonical(part));
    }
    for (const std::string& p : parts)
        root /= p;
    return root;
}

fs::path RecordDriveRoot(char letter)
{
    const auto upper = DriveLetter(letter);
    if (!upper)
        return {};
    // A configured root is returned as it is, without being created; creation is left to the
    // default folder below.
    if (fs::path root = ConfiguredRoot(*upper); !root.empty())
        return root;
    return Created(Home() / "drives" / std::string(1, *upper));
}

std::vector<char> RecordDrives()
{
    std::array<char, 4096> keys{};
    // With a null key the call lists the section's key names, each ended by a NUL, and the loop
    // stops at an empty name. For "D", "E" it reads D, moves on two bytes and reads E.
    GetPrivateProfileString(kDriveSection, nullptr, "", keys.data(), keys.size(), ConfigIni());
    std::vector<char> drives;
    for (const char* k = keys.data(); *k; k += std::string_view(k).size() + 1) {
        const auto upper = DriveLetter(k[0]);
        // A key counts if it is a single letter with an absolute root. "GH" fails on its second
        // character, and "d" beside "D" adds no second entry.
        if (k[1] == '\0' && upper && !ConfiguredRoot(*upper).empty() && std::find(drives.begin(), drives.end(), *upper) == drives.end())
            drives.push_back(*upper);
    }
    std::sort(drives.begin(), drives.end());
    if (drives.empty())
        drives.push_back('C');
    return drives;
}

bool SetRecordDriveRoot(char letter, const fs::path& root)
{
    const auto upper = DriveLetter(letter);
    // An empty root is not absolute but is let through, since it asks for the entry to be removed.
    if (!upper || (!root.empty() && !root.is_absolute()))
        return false;
    const char key[2] = {*upper, '\0'};
    // A named string, so that the pointer from c_str() stays valid during the call. A null value
    // removes the key.
    const std::string value = root.string();
    return WritePrivateProfileString(kDriveSection, key, root.empty() ? nullptr : value.c_str(), ConfigIni());
}

std::int64_t FreeSpaceBytes(const fs::path& path)
{
    // The word struct is needed because a function of the same name hides the type.
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0)
        return -1;
    // f_bavail leaves out blocks reserved for the superuser, and f_frsize is the unit it is
    // counted in: 1000 blocks of 4096 bytes give 4096000. Both are widened before multiplying.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::int64_t TotalSpaceBytes(const fs::path& path)
{
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0)
        return -1;
    // f_blocks includes the reserved blocks, so used space is not simply this minus
    // FreeSpaceBytes.
    return static_cast<std::int64_t>(st.f_blocks) * static_cast<std::int64_t>(st.f_frsize);
}

std::string SanitizeComponent(std::string_view text)
{
    constexpr std::size_t kMaxComponentBytes = 255;
    constexpr std::string_view kReserved = "/\\<>:\"|?*";
    // Cutting comes first; the replacements below keep the length and trimming only shortens it,
    // so the limit still holds at the end. With 254 letters and a 3-byte character the cut falls
    // at 254, not 255.
    std::string out(text.substr(0, text::Utf8PrefixLength(text, kMaxComponentBytes)));
    for (char& c : out) {
        // Where char is signed, a UTF-8 byte such as 0xE4 would be negative, and the test against
        // 0x20 would replace it.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || kReserved.find(c) != std::string_view::npos)
            c = '_';
    }
    // Runs after the cut, which can expose a dot or blank at the end. It also empties "." and
    // "..", which then become "_".
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "_" : out;
}

bool IsInside(const fs::path& root, const fs::path& path)
{
    std::error_code ec;
    const fs::path r = fs::absolute(root, ec).lexically_normal();
    const fs::path p = fs::absolute(path, ec).lexically_normal();
    auto ri = r.begin();
    auto pi = p.begin();
    // Compares whole components, so /a/bc is not taken to be inside /a/b. The end of the path is
    // tested before it is read.
    for (; ri != r.end() && !ri->empty(); ++ri, ++pi)  // a trailing separator gives an empty last element
        if (pi == p.end() || *pi != *ri)
            return false;
    // One more non-empty component must remain: /a/b/ ends in an empty one and so equals its root
    // rather than lying below it.
    return pi != p.end() && !pi->empty();
}

}  // namespace tarvo::paths
