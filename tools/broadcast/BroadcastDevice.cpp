/*
 * Keeps the device records of Broadcast and the list of those it broadcasts to.
 * ReadBroadcastDevices turns rows of the system database into records. The chosen IDs go to a
 * binary file of fixed size through WriteBroadcastList and come back through ReadBroadcastList, so
 * the two must agree on four bytes per ID, lowest byte first, and on 0 as the end. The functions
 * share no state beyond the files and the database; failures come back as a result or an error
 * text.
 */
#include "tools/broadcast/BroadcastDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"

namespace broadcastfiles {

namespace fs = std::filesystem;

namespace {

// Values of the Type field in the Device table; ReadBroadcastDevices passes over rows of other
// types.
constexpr std::int64_t kEncoder = 1;
constexpr std::int64_t kIpCamera = 3;

}  // namespace

fs::path ListFile() { return tarvo::paths::Home() / "Broadcast.dat"; }

fs::path CustomFile() { return tarvo::paths::DataDir() / "custom.ini"; }

std::vector<std::int32_t> ReadBroadcastList(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    // One byte more than a full list, so that a file that is too long shows up as a count other
    // than kFileBytes.
    std::array<unsigned char, kFileBytes + 1> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got != kFileBytes)
        Log("Broadcast: %s is not %zu bytes long; its whole IDs are read", file.c_str(), kFileBytes);
    std::vector<std::int32_t> ids;
    // A cut-off ID at the end is dropped: with 10 bytes read, the loop takes offsets 0 and 4 and
    // leaves the last two bytes.
    for (std::size_t at = 0; at + 4 <= std::min(got, kFileBytes); at += 4) {
        const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                                  static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                                  static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                                  static_cast<std::uint32_t>(bytes[at + 3]) << 24);
        if (id == 0)
            break;
        ids.push_back(id);
    }
    return ids;
}

bool WriteBroadcastList(const fs::path& file, const std::vector<std::int32_t>& ids)
{
    std::array<unsigned char, kFileBytes> bytes{};
    for (std::size_t i = 0; i < std::min(ids.size(), kMaxSavedIds); ++i) {
        const auto v = static_cast<std::uint32_t>(ids[i]);
        // Lowest byte first whatever the machine's byte order: ID 258 becomes 2, 1, 0, 0.
        for (std::size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The list is written beside its target and renamed over it, so a failed write leaves the old
    // list in place. Both names must be in one folder, as rename does not cross file systems.
    const fs::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    // A short write counts as a failure, and the data is synced before the rename makes it the
    // current list.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

std::string ConfiguredTitle()
{
    return GetPrivateProfileString("STRING", "broadcast", "", tarvo::paths::DataDir() / "config.ini").substr(0, 255);
}

bool WriteAudiocast(const BroadcastDevice& device, bool inList)
{
    return WritePrivateProfileString(device.key.c_str(), "audiocast", inList ? "1" : "0", CustomFile());
}

std::vector<BroadcastDevice> ReadBroadcastDevices(std::string& error)
{
    using namespace tarvo::store;
    std::vector<BroadcastDevice> devices;
    Recordset rs;
    // An empty result alone does not tell a failure from a table without matching devices; the
    // caller has to look at the error text.
    if (!OpenRecordset(SystemDatabase(), rs, "SELECT * FROM [Device]")) {
        error = LastDatabaseError();
        return devices;
    }
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const std::int64_t type = rs.GetField("Type").AsInt64();
        if (type != kEncoder && type != kIpCamera)
            continue;
        BroadcastDevice d;
        d.id = rs.GetField("ID").AsInt32();
        d.key = std::to_string(d.id);
        d.name = GetFieldText(rs.GetField("Name"));
        d.host = GetFieldText(rs.GetField("Host"));
        d.rtspPort = static_cast<std::uint16_t>(rs.GetField("RtspPort").AsInt32());
        devices.push_back(std::move(d));
    }
    return devices;
}

}  // namespace broadcastfiles
