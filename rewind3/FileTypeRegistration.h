#pragma once
// Record files (*.h264) open with the playback program from the desktop:
// below $XDG_DATA_HOME (default ~/.local/share) the program runs this at
// every start and writes
// - applications/tarvo-rewind3.desktop, an entry that runs the program with
//   the file ("Exec=<program> %f") for the type video/x-tarvo-record, kept
//   out of the menus;
// - that entry as the type's default application in
//   applications/mimeapps.list ([Default Applications]; the file's other
//   lines stay);
// - mime/packages/tarvo-rewind3.xml, the type: glob "*.h264" and the record
//   files' signature "Kestrovanel" at offset 0;
// and refreshes the desktop's type database (update-mime-database) when the
// type file changed. Files are written only when their text differs, each
// through a temporary file and a rename; failures are ignored.
// Not thread-safe with other writers of the same files.

#include <filesystem>

namespace rewind3 {

inline constexpr const char* kRecordMimeType = "video/x-tarvo-record";

// The folder below which the entries go: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share.
std::filesystem::path XdgDataHome();

// Writes what is missing or differs for `program` (the running program's
// path).
void RegisterRecordFileType(const std::filesystem::path& program);

}  // namespace rewind3
