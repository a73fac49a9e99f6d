/*
 * Picks a unique, dated file name for a snapshot and has a callback fill the file. TakeSnapshot
 * first reserves the name through ReserveSnapshotPath, which makes the folders and an empty file,
 * then runs the callback and turns the outcome into a message.
 */
#include "playback/Snapshot.h"
#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace playback {

namespace {

constexpr int kMaxSameSecond = 1000;

// "<%Y_%m_%d>/<%H_%M_%S>" of the local time.
std::string DateAndTimeFolder(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    return std::strftime(text, sizeof text, "%Y_%m_%d/%H_%M_%S", &tm) ? text : "";
}

}  // namespace

bool CreateDirectoryTree(const std::string& filePath)
{
    const size_t slash = filePath.rfind('/');
    // A bare file name and a file directly below the root are both refused.
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::filesystem::path folder = filePath.substr(0, slash);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder's presence decides, not the error code above, so a folder that already existed
    // counts as success.
    return std::filesystem::is_directory(folder, ec);
}

std::optional<std::string> ReserveSnapshotPath(const std::string& captureFolder, std::time_t when)
{
    const std::string stem = captureFolder + "/Playback/" + DateAndTimeFolder(when);
    if (!CreateDirectoryTree(stem))
        return std::nullopt;
    for (int n = 1; n <= kMaxSameSecond; ++n) {
        const std::string path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".jpg";
        // O_EXCL makes the test for a free name and its creation one step, so two programs cannot
        // both get it.
        if (const tarvo::sys::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
            file)
            return path;
        // Only a taken name is worth another number; other errors, such as a missing permission,
        // end the search.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

PlayerMessage TakeSnapshot(const std::string& captureFolder, std::time_t when,
                           const std::function<bool(const std::string& path)>& capture)
{
    const std::optional<std::string> path = ReserveSnapshotPath(captureFolder, when);
    if (!path)
        return {kStringSnapshotNoFolder, {}};
    // The file already exists and is empty, so `capture` has to overwrite it.
    if (!capture(*path)) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);  // the reserved name stays free
        return {kStringSnapshotFailed, {}};
    }
    return {kStringSnapshotSaved, *path};
}

}  // namespace playback
