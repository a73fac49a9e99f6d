#pragma once
// The copy of an export: each file of the list into its destination, on a
// thread of its own, reported to the export dialog's window by posted
// messages:
//   1127 (0, std::string* text): "Copying file: <source>" when a file is
//        opened, or "Failed to copy file: <source>" when it cannot be read
//        or its copy cannot be made (the export goes on with the next file);
//   1125 (overall percentage, 0): during the copy, at most one message per
//        5 percentage points of a file;
//   1126 (the export's number, ExportEnd*): the end, unless cancelled.
// The text payloads belong to the message (freed by its handler, or when
// the window is gone). A copy never replaces a file: an existing name gets
// " (2)", " (3)", ... before its extension. Once the run flag is cleared no
// further file is opened or created, and the partly written copy of the
// current file is removed. The bytes move inside the kernel where the two
// file systems allow it (no trip through this process), else by read and
// write.

#include <atomic>
#include <string>
#include <vector>

#include "ui/UiTypes.h"

namespace rewind2 {

// One file of an export.
struct EXPORTFILEINFO {
    std::string source;
    std::string destination;
    friend bool operator==(const EXPORTFILEINFO&, const EXPORTFILEINFO&) = default;
};
using ExportList = std::vector<EXPORTFILEINFO>;

// How an export ended.
struct ExportEnd {
    int failed = 0;          // files not copied
    std::string lastFailed;  // the last of them
};

inline constexpr unsigned WM_EXPORT_PROGRESS = 1125;
inline constexpr unsigned WM_EXPORT_ENDED = 1126;
inline constexpr unsigned WM_EXPORT_FILE = 1127;

// The copy's destinations: the folder and the last component of each
// non-empty source (an empty source keeps an empty destination).
void SetExportDestinations(ExportList& files, const std::string& folder);

// The thread's body; `number` tells this export's end from an earlier one's.
void FileCopyThread(ui::WindowHandle dialog, const ExportList& files, const std::atomic<int>& run, int number);

}  // namespace rewind2
