#pragma once
// One encoder or IP camera of the system database as Broadcast keeps it,
// and the files Broadcast keeps between runs: the broadcast list
// (Broadcast.dat in the suite's home, the device IDs in list order) and
// each device's "audiocast" value in Data/custom.ini. The records belong to
// the dialog and are used on its thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct BroadcastDevice {
    // Door states.
    static constexpr int kDoorUnknown = -2;
    static constexpr int kDoorQueryFailed = -1;
    static constexpr int kDoorClosed = 0;
    static constexpr int kDoorOpen = 1;
    // Alarm flags.
    static constexpr std::uint16_t kInfraredAlarm = 2;
    static constexpr std::uint16_t kEmergencyAlarm = 4;

    // The section of the device in custom.ini and the text other programs
    // name it by: its database ID in decimal.
    std::string key;
    std::string host;
    std::string name;  // UTF-8
    std::uint16_t rtspPort = 0;
    std::uint16_t alarmFlags = 0;
    int id = 0;
    bool inBroadcastList = false;
    int deviceRow = -1;
    int doorState = kDoorUnknown;
    std::intptr_t session = 0;  // Devlink's broadcast handle, 0 without one
};

namespace broadcastfiles {

// The saved list holds at most this many IDs.
inline constexpr std::size_t kMaxSavedIds = 500;
inline constexpr std::size_t kFileBytes = kMaxSavedIds * 4;

std::filesystem::path ListFile();    // <home>/Broadcast.dat
std::filesystem::path CustomFile();  // <home>/Data/custom.ini

// The IDs of a saved list, up to its first 0 and at most 500. A missing
// file gives none; a file of another size gives the whole IDs it holds
// (and says so in the log).
std::vector<std::int32_t> ReadBroadcastList(const std::filesystem::path& file);
// Writes the first 500 IDs, the rest 0, through a temporary file that only
// the user may read; false when it cannot be written.
bool WriteBroadcastList(const std::filesystem::path& file, const std::vector<std::int32_t>& ids);

// The dialog's caption from [STRING] "broadcast" of Data/config.ini (at most
// 255 bytes); empty when none is set.
std::string ConfiguredTitle();

// Writes "audiocast" = "1" or "0" under the device's section.
bool WriteAudiocast(const BroadcastDevice& device, bool inList);

// The encoders and IP cameras of the system database, door states unknown;
// empty with the error text when the query failed (rows read before the
// failure are kept).
std::vector<BroadcastDevice> ReadBroadcastDevices(std::string& error);

}  // namespace broadcastfiles
