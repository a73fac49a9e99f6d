/*
 * Packs the store's databases, map pictures and sounds into one archive file and unpacks such a
 * file below temp/. Both directions pass entry names through ArchiveEntryPath, which turns an
 * archive name into a home-folder path or refuses it. Export writes a head with a zero count,
 * appends entries one by one and fills in the count at the end; each entry likewise gets its
 * packed size after its data. The output stream must therefore be seekable. Import checks the
 * head, then reads entries until no full entry head is left, recording each name in the import
 * list.
 */
#include "store/ConfigArchive.h"

#include "store/AccessDb.h"
#include "store/CommonHelpers.h"
#include "store/StoreSettings.h"

#include "paths/Paths.h"
#include "profile/Profile.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarvo::store {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeadSize = 28;
constexpr size_t kCountOffset = 24;
constexpr size_t kNameSize = 136;
constexpr size_t kEntryHeadSize = 144;
constexpr size_t kMaxNameBytes = 126;
constexpr size_t kMaxHomePath = 1024;
constexpr char kMagic[] = "kestrovanelcfg";
constexpr char kOldMagic[] = "tarvocfg";

struct DataFile {
    const char* archiveName;  // as the archive spells it
    const char* folderFile;   // lower-case file name compared without case
    StoreDb db;
};
constexpr DataFile kDataFiles[] = {
    {"data\\alarm.accdb", "alarm.accdb", StoreDb::Alarm},
    {"data\\system data.accdb", "system data.accdb", StoreDb::System},
    {"data\\server data.accdb", "server data.accdb", StoreDb::Server},
};

// Lowest byte first, whatever the host's byte order: v = 300 with 4 bytes gives 2C 01 00 00.
void PutLe(std::uint8_t* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetLe(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    // Starts at the highest byte and shifts up: 2C 01 00 00 runs through 0, 0, 1 and ends at 1 *
    // 256 + 44 = 300.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    // The length test must come first, as the subtraction would wrap round for a text shorter than
    // the suffix.
    return s.size() >= suffix.size() &&
           strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// A plain file name: what SanitizeComponent keeps unchanged, not hidden.
bool IsPlainFileName(std::string_view name)
{
    return !name.empty() && name.front() != '.' && tarvo::paths::SanitizeComponent(name) == name;
}

// Regular, non-hidden files of a home folder, by name.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view suffix)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened sets `ec` and gives an empty range, so the result is an empty
    // list and not an exception.
    for (const auto& e : fs::directory_iterator(StorePath(folder), ec)) {
        std::string name = e.path().filename().string();
        // is_regular_file follows links, so a link to a regular file passes it and needs the
        // separate is_symlink test.
        if (!e.is_regular_file(ec) || e.is_symlink(ec) || name.front() == '.') continue;
        if (!suffix.empty() && !EndsWithNoCase(name, suffix)) continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting gives the archive a repeatable entry order.
    std::sort(names.begin(), names.end());
    return names;
}

// Packs `input` behind the entry head just written, then writes the packed
// size into that head and leaves the archive at its end.
bool AppendPackedFile(LzssPacker& packer, std::istream& input, std::ostream& archive)
{
    // The size field is the last 8 bytes of the entry head, directly before the current position.
    // For the first entry the head starts at 28, the data at 172 and the size field at 164.
    std::streampos sizeField = archive.tellp() - static_cast<std::streamoff>(8);
    std::uint64_t packed = packer.LzssEncode(input, archive);
    std::streampos end = archive.tellp();
    std::uint8_t size[8];
    PutLe(size, packed, 8);
    archive.seekp(sizeField);
    archive.write(reinterpret_cast<const char*>(size), 8);
    // Without this the next entry head would overwrite the packed data just written.
    archive.seekp(end);
    return static_cast<bool>(archive);
}

// Refuses folders that are links (they could point outside the home).
bool MakeRealFolder(const fs::path& dir)
{
    std::error_code ec;
    // symlink_status looks at the link itself, where status would report on its target.
    if (fs::is_symlink(fs::symlink_status(dir, ec))) return false;
    fs::create_directories(dir, ec);
    // create_directories returns false for a folder that already exists, so its result is ignored
    // and this test decides.
    return fs::is_directory(fs::symlink_status(dir, ec));
}

}  // namespace

std::optional<std::string> ArchiveEntryPath(std::string_view name)
{
    size_t sep = name.find('\\');
    // Exactly one backslash is accepted: "map\a.bmp" passes, while "a.bmp" and "map\x\a.bmp" do
    // not.
    if (sep == std::string_view::npos || name.find('\\', sep + 1) != std::string_view::npos) return std::nullopt;
    std::string_view folder = name.substr(0, sep), file = name.substr(sep + 1);
    if (!IsPlainFileName(file)) return std::nullopt;
    if (folder.size() == 4 && strncasecmp(folder.data(), "data", 4) == 0) {
        for (const auto& d : kDataFiles)
            if (file.size() == std::strlen(d.folderFile) && strncasecmp(file.data(), d.folderFile, file.size()) == 0) {
                // The file name on disk is taken from DatabasePath, not from the archive, so the
                // spelling in the archive has no effect on which file is used.
                std::string path = DatabasePath(d.db);
                return "Data/" + fs::path(path).filename().string();
            }
        return std::nullopt;
    }
    // Folder names match without case and come back in one fixed spelling, while the file name
    // keeps its own: "MAP\Yard.bmp" gives "Map/Yard.bmp".
    if (folder.size() == 3 && strncasecmp(folder.data(), "map", 3) == 0) return "Map/" + std::string(file);
    if (folder.size() == 5 && strncasecmp(folder.data(), "sound", 5) == 0 && EndsWithNoCase(file, ".wav"))
        return "Sound/" + std::string(file);
    return std::nullopt;
}

std::string ImportListPath() { return StorePath("temp/import.ini"); }

// Nothing reaches the archive until the name has been checked and the source opened, so a result
// of 1 leaves it unchanged. A -2 from the packing step can leave a partial entry behind, which is
// why the export then deletes the whole file.
int PackFileIntoArchive(LzssPacker& packer, const std::string& archiveName, std::ostream& archive)
{
    if (StorePath("").size() >= kMaxHomePath) return -1;
    auto relative = ArchiveEntryPath(archiveName);
    auto ansiName = Utf8ToAnsi(archiveName);
    // The limit applies to the converted bytes, whose number can differ from the UTF-8 length. At
    // most 126 bytes in a 136-byte field leave a terminating zero for the import, and a zero
    // inside the name would cut it short there.
    if (!relative || !ansiName || ansiName->size() > kMaxNameBytes || ansiName->find('\0') != std::string::npos) {
        DebugOutput("not packed, name unfit for the archive: " + archiveName);
        return 1;
    }
    std::string source = StorePath(*relative);
    std::error_code ec;
    if (!fs::exists(source, ec)) return 1;

    // An open database is packed from an online copy, never from the file
    // under its open connection.
    std::string snapshot;
    for (const auto& d : kDataFiles) {
        if (archiveName != d.archiveName) continue;
        std::string copy = StorePath("temp/export-snapshot.accdb");
        fs::create_directories(fs::path(copy).parent_path(), ec);
        // 0 gives up, 1 switches the source to the copy, and any other result leaves the source at
        // the store file itself. Map and sound names match no row and never get here.
        int copied = CopyOpenDatabase(d.db, copy);
        if (copied == 0) return -2;
        if (copied == 1) snapshot = source = copy;
    }
    std::ifstream input(source, std::ios::binary);
    if (!input) {
        if (!snapshot.empty()) fs::remove(snapshot, ec);
        return -2;
    }
    // The zero fill pads the name and holds the place of the packed size, which AppendPackedFile
    // writes once it is known.
    std::array<std::uint8_t, kEntryHeadSize> head{};
    std::memcpy(head.data(), ansiName->data(), ansiName->size());
    archive.write(reinterpret_cast<const char*>(head.data()), head.size());
    bool ok = AppendPackedFile(packer, input, archive);
    input.close();
    if (!snapshot.empty()) fs::remove(snapshot, ec);
    return ok ? 0 : -2;
}

int ExportConfigArchive(const std::string& archivePath, const ArchiveSelection& selection,
                        const ArchiveProgress& progress, std::string& message)
{
    auto report = [&](int percent) {
        if (progress) progress(percent);
    };
    // Opening truncates, so a file already at this path is lost even when the export fails later.
    std::fstream archive(archivePath, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!archive) {
        message = "create config file failed";
        return 0;
    }
    std::array<std::uint8_t, kHeadSize> head{};
    // Copies the 14 letters without their terminator; the zero fill pads the field and also sets
    // the count to 0 for now.
    std::memcpy(head.data(), kMagic, sizeof kMagic - 1);
    archive.write(reinterpret_cast<const char*>(head.data()), head.size());

    LzssPacker packer;
    std::uint32_t count = 0;
    // Packs one entry; false (with the step's message) stops the export.
    auto pack = [&](const std::string& name, const char* failure) {
        int rc = PackFileIntoArchive(packer, name, archive);
        if (rc < 0) {
            message = failure;
            return false;
        }
        // A result of 1 (missing file or unfit name) is not an error: the export goes on and the
        // entry is left out of the count.
        if (rc == 0) ++count;
        return true;
    };
    bool ok = true;
    if (ok && selection.alarms) {
        ok = pack("data\\alarm.accdb", "open alarm datedase  failed");
        report(10);
    }
    if (ok && selection.devicesAndGroups) {
        ok = pack("data\\system data.accdb", "Open system datedase  failed");
        report(20);
        ok = ok && pack("data\\server data.accdb", "Open server datedase  failed");
        report(30);
    }
    if (ok && selection.maps) {
        for (const auto& file : ListFiles("Map", "")) {
            // The assignment inside the condition carries a failure out of the loop, so that the
            // later steps are skipped.
            if (!(ok = pack("map\\" + file, "open picture file  failed"))) break;
            report(80);
        }
        report(80);
    }
    if (ok && selection.sounds) {
        for (const auto& file : ListFiles("Sound", ".wav"))
            if (!(ok = pack("sound\\" + file, "open map icon file  failed"))) break;
    }
    if (ok) {
        std::uint8_t le[4];
        PutLe(le, count, 4);
        archive.seekp(static_cast<std::streamoff>(kCountOffset));
        archive.write(reinterpret_cast<const char*>(le), 4);
        // Flushing before the test brings out write errors that would otherwise stay hidden in the
        // stream's buffer.
        archive.flush();
        if (!archive) {
            ok = false;
            message = "create config file failed";
        }
    }
    archive.close();
    if (!ok) {
        std::error_code ec;
        fs::remove(archivePath, ec);
        return 0;
    }
    report(100);
    return 1;
}

int ImportConfigArchive(const std::string& archivePath, const ArchiveProgress& progress, std::string& message)
{
    auto report = [&](double percent) {
        if (progress) progress(static_cast<int>(percent));
    };
    const fs::path temp = StorePath("temp");
    for (const char* sub : {"", "Data", "Map", "Sound"}) {
        if (!MakeRealFolder(temp / sub)) {
            message = "Open file failed";
            return 0;
        }
    }
    report(0);
    std::ifstream archive(archivePath, std::ios::binary);
    if (!archive) {
        message = "open cfg file failed";
        return 0;
    }
    std::array<std::uint8_t, kHeadSize> head{};
    archive.read(reinterpret_cast<char*>(head.data()), head.size());
    // The search for the end stops at 16 bytes, so a field without a zero cannot run on into the
    // rest of the head. The whole text must match, not just its beginning.
    std::string magic(reinterpret_cast<const char*>(head.data()), strnlen(reinterpret_cast<const char*>(head.data()), 16));
    if (archive.gcount() != static_cast<std::streamsize>(head.size()) || (magic != kMagic && magic != kOldMagic)) {
        message = "Invalid cfg file!";
        return 0;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(GetLe(head.data() + kCountOffset, 4));
    // Whole-number division: 7 files give a step of 14 and reach 98, and the report of 100 after
    // the loop closes the gap. A count of 0 must not be divided by.
    double step = count ? 100 / count : 100;
    double done = 0;

    // A fresh list: keys of an earlier import must not mix with this one.
    const fs::path list = ImportListPath();
    std::error_code ec;
    fs::remove(list, ec);
    WritePrivateProfileString("FILECOUNT", "count", std::to_string(count).c_str(), list);

    LzssPacker packer;
    for (int index = 1;; ++index) {
        std::array<std::uint8_t, kEntryHeadSize> entry{};
        archive.read(reinterpret_cast<char*>(entry.data()), entry.size());
        // This ends the loop, not the count from the head, which only feeds the list and the
        // progress step.
        if (archive.gcount() != static_cast<std::streamsize>(entry.size())) break;
        const char* raw = reinterpret_cast<const char*>(entry.data());
        auto name = AnsiToUtf8(std::string_view(raw, strnlen(raw, kNameSize)));
        // A name that cannot be converted is treated like one that ArchiveEntryPath refuses: the
        // import stops.
        auto relative = name ? ArchiveEntryPath(*name) : std::nullopt;
        if (!relative) {
            message = "Invalid cfg file!";
            return 0;
        }
        // The list keeps the archive's own spelling with its backslash, while the file is written
        // under the path from ArchiveEntryPath. The name is listed before its data is unpacked, so
        // being listed alone does not mean that the file is whole.
        WritePrivateProfileString("FILELIST", std::to_string(index).c_str(), name->c_str(), list);
        const fs::path target = temp / *relative;
        // Opening a link for writing would write to its target, so the link is removed first and a
        // new file takes its place.
        if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) {
            message = "Open file failed";
            return 0;
        }
        // Flushing makes a failed write, such as on a full disk, count as a failure of this entry.
        if (!packer.UnpackArchiveEntry(out, archive, GetLe(entry.data() + kNameSize, 8)) || !out.flush()) {
            message = "Decode failed";
            return 0;
        }
        done += step;
        report(done);
    }
    archive.close();
    report(100);
    WritePrivateProfileString("FLAG", "complete", "1", list);
    return 1;
}

}  // namespace tarvo::store
