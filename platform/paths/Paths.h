#pragma once
// Every path of the suite is built here.
//
// Writable files live under the suite's home; read-only resources come from
// the share folder. The Windows path forms that the programs spell
// ("Data\\config.ini", "D:\\Record\\Normal\\...") are mapped onto that layout
// by FromWindowsPath. Record drive letters map to directories through the
// [RecordDrive] section of Data/config.ini, shared by every program.
//
// All functions may be called from any thread. Environment variables are read
// on every call, so a test may point TARVO_HOME somewhere else at any time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::paths {

namespace fs = std::filesystem;

// The suite's home: $TARVO_HOME, else $XDG_DATA_HOME/tarvo (when absolute),
// else $HOME/.local/share/tarvo. Not created here.
fs::path Home();

// Directory of the running executable (read-only resources beside it).
fs::path ProgramDir();

// Read-only resources of one program: ResourceRoot()/<program>. Not checked
// for existence.
fs::path ResourceDir(std::string_view program);

// The folder of every program's resources: $TARVO_SHARE/resources when set;
// else, for a program installed as <prefix>/bin/<program>, the folder
// <prefix>/share/tarvo when it exists (so one installed tree works under any
// prefix); else the source tree's resources (a program of the build tree).
fs::path ResourceRoot();
// The same for a program in `programDir`, whatever runs now.
fs::path ResourceRootFor(const fs::path& programDir);

// Writable folders under Home(), created (with Home) when missing. When
// creation fails the path is returned anyway and opening files in it fails.
fs::path DataDir();   // "Data"
fs::path LogDir();    // "Log"
fs::path TempDir();   // "temp"
fs::path MapDir();    // "Map"
fs::path SoundDir();  // "Sound"
// Any other folder directly under Home(), e.g. HomeFolder("Trans_Log").
// `name` is sanitised as one component.
fs::path HomeFolder(std::string_view name);

// Maps a Windows path form onto our layout; backslashes and slashes both
// separate components.
// - "X:\\..." (drive letter, either case): under RecordDriveRoot(X).
// - Anything else ("Data\\config.ini", ".\\Data\\config.ini",
//   "..\\data\\config.ini", "\\data\\config.ini"): under Home(), which stands
//   for the program folder; leading "." and ".." components are dropped, as
//   those forms only climb from a program's working folder to the suite's.
// Each component equal to a known name without regard to case takes that
// name's one spelling ("data" -> "Data", "record" -> "Record",
// "server data.accdb" -> "Server data.accdb", ...). Other components are kept
// byte for byte: callers sanitise outside names with SanitizeComponent first.
// Returns an empty path for an empty input, a UNC form ("\\\\host\\x"), a
// colon form without a letter ("1:\\x"), or a ".." that would leave its root.
fs::path FromWindowsPath(std::string_view windowsPath);

// Root directory of record drive `letter` (either case): the [RecordDrive]
// entry of Data/config.ini when it holds an absolute path, else
// Home()/drives/<L>, which is created when missing. Empty for a non-letter.
fs::path RecordDriveRoot(char letter);

// Upper-case letters with a valid [RecordDrive] entry, sorted; {'C'} when none
// is configured.
std::vector<char> RecordDrives();

// Sets drive `letter` to the absolute directory `root`; an empty `root` removes
// the entry (the letter falls back to its default). False for a non-letter, a
// relative root, or when Data/config.ini cannot be written.
bool SetRecordDriveRoot(char letter, const fs::path& root);

// Bytes available to this user / total bytes of the file system holding
// `path` (statvfs). -1 when `path` cannot be examined.
std::int64_t FreeSpaceBytes(const fs::path& path);
std::int64_t TotalSpaceBytes(const fs::path& path);

// Makes one path component out of outside text (device names, operator text,
// file entries of peers): '/', '\\', control bytes and <>:"|?* become '_',
// the result is cut to 255 bytes on a UTF-8 character boundary, trailing dots
// and blanks are removed, and an empty result (also from "." or "..") becomes
// "_". The result never names a parent or the folder itself.
std::string SanitizeComponent(std::string_view text);

// True when `path` lies strictly below `root` after lexical normalisation
// (relative paths are taken from the current folder; symbolic links are not
// followed). Use it before touching a path joined from outside names.
bool IsInside(const fs::path& root, const fs::path& path);

}  // namespace tarvo::paths
