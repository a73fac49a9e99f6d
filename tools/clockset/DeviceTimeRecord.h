#pragma once
// One device whose clock Clockset keeps, as the lists show it and as the
// selection file stores it: a 468-byte record, little-endian,
//
//   0  u32  address (IPv4, first dotted number in the top byte)
//   4  i32  RTSP port          8  i32  web port       12  i32  channel count
//   16 u8   1 = the web interface speaks HTTPS         17 u8   0
//   18 name, 128 UTF-16 units, ended by a zero unless they fill the field
//   274 user name, 32 units   338 password, 64 units (the same)   466 u16 0
//
// Two records with equal address and channel count are the same device.
//
// The selection file ("Clockset.dat" in the suite's home) is a 32-bit
// record count and that many records. It is written without user names
// and passwords (those fields stay zero; the lists take them from the
// device table) and readable by its owner only. Reading takes the whole
// records that are there, however large the count claims to be. A text is
// kept whole or not at all: one longer than its field is never cut.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DeviceTimeRecord {
    static constexpr std::size_t kSize = 468;
    static constexpr std::size_t kNameUnits = 128;
    static constexpr std::size_t kUserUnits = 32;
    static constexpr std::size_t kPasswordUnits = 64;

    std::uint32_t address = 0;
    std::int32_t rtspPort = 0;
    std::int32_t webPort = 0;
    std::int32_t channelCount = 0;
    std::uint8_t https = 0;
    std::u16string name;      // at most kNameUnits are stored
    std::u16string user;      // kUserUnits
    std::u16string password;  // kPasswordUnits

    bool SameDevice(const DeviceTimeRecord& other) const
    {
        return address == other.address && channelCount == other.channelCount;
    }

    // True when the texts the record's bytes hold (the user name and the
    // password only with credentials) fit their fields whole.
    bool Fits(bool withCredentials) const;
    // The record's bytes; user name and password only when asked for. The
    // texts must fit (Fits).
    std::vector<std::uint8_t> Serialize(bool withCredentials) const;
    // The record in `bytes` (kSize of them). A text without terminator ends
    // at its field's end.
    static DeviceTimeRecord Parse(const std::uint8_t* bytes);
};

// The selection file's records; empty when it is missing or unreadable.
std::vector<DeviceTimeRecord> ReadSelectionFile(const std::filesystem::path& file);
// The records parsed from a selection file's bytes (the reader above and
// the fuzz target).
std::vector<DeviceTimeRecord> ParseSelection(const std::uint8_t* data, std::size_t size);
// Replaces the file with the records (no credentials), mode 0600; false
// when it cannot be written or a record's name does not fit its field (the
// old file then stays).
bool WriteSelectionFile(const std::filesystem::path& file, const std::vector<DeviceTimeRecord>& records);
