#pragma once
// Record file paths. Callers spell them in the suite's drive form
// ("D:\\Record\\Normal\\2026-12-14\\cam(10.0.0.5_554)_1_120000.h264", either
// separator); the paths module maps the drive letter to its directory. Each
// component after the drive is sanitised, so a name taken from a device can
// never leave the drive's root. Absolute native paths ("/srv/rec/...") are
// taken as they are; other relative forms lie under the suite's home.
// Safe from any thread.

#include <filesystem>
#include <string_view>

namespace devlink {

// The native path of a record path; empty when it cannot be mapped.
std::filesystem::path NativeRecordPath(std::string_view path);

// Creates the directories of a record file path. The directory part is the
// text up to the last '/' (or, without any '/', the last '\\'); a path with
// neither gives 0. 1 when that directory exists, at once or after creating
// every missing level below the drive's root; 0 when a level cannot be made.
int PrepareRecordPath(std::string_view filePath);

}  // namespace devlink
