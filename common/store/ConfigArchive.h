#pragma once
// The configuration archive: the databases, map pictures and alarm sounds
// packed with LZSS into one file, and its import into temp/ for the next
// start of the Client.
//
// File layout (integers little-endian):
//   0   16  magic "kestrovanelcfg", zero-padded ("tarvocfg" also read)
//   16   8  zero
//   24   4  file count (written last)
//   28      entries up to the end of the file, each:
//           0 136 name relative to the program folder, device code page,
//                 at most 126 bytes, zero-padded ("data\alarm.accdb")
//           136 8 packed size P
//           144 P the file packed with LZSS
//
// Export and import run to their end on the calling thread; the progress
// callback gets percentages 0..100 on that thread.

#include "store/LzssPacker.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvo::store {

struct ArchiveSelection {
    bool alarms = true;            // data\alarm.accdb
    bool devicesAndGroups = true;  // data\system data.accdb, data\server data.accdb
    bool maps = true;              // map\<picture>
    bool sounds = true;            // sound\<name>.wav
};

using ArchiveProgress = std::function<void(int percent)>;

// 1 written; 0 failed with the reason in `message` (the half-written
// archive is deleted). Open databases are packed from an online copy.
int ExportConfigArchive(const std::string& archivePath, const ArchiveSelection& selection,
                        const ArchiveProgress& progress, std::string& message);

// Unpacks every entry below temp/ of the home folder and lists them in
// temp/import.ini ([FILECOUNT] count, [FILELIST] 1..n, [FLAG] complete=1
// at the end). An entry whose name is not one of the files the archive
// carries stops the import. 1 unpacked; 0 failed with `message`; the list
// then has no complete flag.
int ImportConfigArchive(const std::string& archivePath, const ArchiveProgress& progress, std::string& message);

// Packs the file the archive name stands for into an entry at the end of
// the open archive: 0 packed; 1 no such file (nothing written); -1 home
// folder path too long; -2 the file exists but cannot be read.
int PackFileIntoArchive(LzssPacker& packer, const std::string& archiveName, std::ostream& archive);

// Where an archive entry belongs below the home folder: "Data/Alarm.accdb",
// "Data/system data.accdb", "Data/Server data.accdb", "Map/<file>" or
// "Sound/<file>.wav"; nothing for any other name (other folders or files,
// separators, "..", control characters). `name` is UTF-8.
std::optional<std::string> ArchiveEntryPath(std::string_view name);

// The import list below the home folder.
std::string ImportListPath();

}  // namespace tarvo::store
