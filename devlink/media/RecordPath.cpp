/*
 * Maps record paths to native ones and creates the folders they need. Both tasks split a path the
 * same way, and a drive counts only as its first component. PrepareRecordPath maps the folder
 * part, finds the root it must lie below and walks down from there, one level at a time.
 */
#include "media/RecordPath.h"

#include <string>
#include <system_error>
#include <vector>

#include "paths/Paths.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;

bool IsDriveComponent(std::string_view c)
{
    return c.size() == 2 && c[1] == ':' &&
           ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

// The parts are views into `path`, which must outlive them. Empty parts are dropped: "D:\\a//b"
// gives "D:", "a" and "b".
std::vector<std::string_view> Components(std::string_view path)
{
    std::vector<std::string_view> out;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t sep = path.find_first_of("/\\", from);
        const size_t end = sep == std::string_view::npos ? path.size() : sep;
        if (end > from)
            out.push_back(path.substr(from, end - from));
        // After the last part this is size + 1, which ends the loop.
        from = end + 1;
    }
    return out;
}

// The directory that the mapped path must stay below, and that is not
// created here (the drive's root, the suite's home, or "/").
fs::path RootOf(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        return "/";
    const auto parts = Components(path);
    if (!parts.empty() && IsDriveComponent(parts.front()))
        return tarvo::paths::RecordDriveRoot(parts.front()[0]);
    return tarvo::paths::Home();
}

}  // namespace

fs::path NativeRecordPath(std::string_view path)
{
    if (path.empty())
        return {};
    if (path.front() == '/')
        return fs::path(path).lexically_normal();
    const auto parts = Components(path);
    std::string windowsForm;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            windowsForm += '\\';
        // A "D:" in any later place is sanitised like every other name.
        windowsForm += i == 0 && IsDriveComponent(parts[i])
                           ? std::string(parts[i])
                           : tarvo::paths::SanitizeComponent(parts[i]);
    }
    return tarvo::paths::FromWindowsPath(windowsForm);
}

int PrepareRecordPath(std::string_view filePath)
{
    size_t cut = filePath.rfind('/');
    if (cut == std::string_view::npos)
        cut = filePath.rfind('\\');
    if (cut == std::string_view::npos)
        return 0;
    const fs::path dir = NativeRecordPath(filePath.substr(0, cut));
    if (dir.empty())
        return 0;
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return 1;
    const fs::path root = RootOf(filePath);
    const fs::path relative = dir.lexically_relative(root);
    // The comparison is by text alone: empty means that no relative path exists, a leading ".."
    // that the folder lies outside the root.
    if (relative.empty() || *relative.begin() == "..")
        return 0;
    fs::path partial = root;
    // create_directory makes a single level, so "Record" must exist before "Normal" below it; a
    // missing root fails at the first step.
    for (const fs::path& part : relative) {
        partial /= part;
        if (fs::is_directory(partial, ec))
            continue;
        if (!fs::create_directory(partial, ec))
            return 0;
    }
    return fs::is_directory(dir, ec) ? 1 : 0;
}

}  // namespace devlink
