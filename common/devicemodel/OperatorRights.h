#pragma once
// The Client operator's rights: bits of the OPERATE column of the user's
// row, which CheckRight tests (right level 0, the administrator, holds
// them all). The user management offers each but the three every user is
// given (kRightsAlwaysGiven).

#include <cstdint>

namespace devicemodel {

inline constexpr std::uint32_t kRightScheduleConfig = 0x1;
inline constexpr std::uint32_t kRightLinkageConfig = 0x2;
inline constexpr std::uint32_t kRightLocalConfig = 0x4;
// The devices' settings, their groups and maps, and the device search.
inline constexpr std::uint32_t kRightDeviceConfig = 0x8;
inline constexpr std::uint32_t kRightUserManage = 0x10;
inline constexpr std::uint32_t kRightLogManage = 0x20;
inline constexpr std::uint32_t kRightClearAlarms = 0x40;  // clearing the alarm list
inline constexpr std::uint32_t kRightClearLog = 0x80;     // clearing the log list
inline constexpr std::uint32_t kRightExit = 0x100;
inline constexpr std::uint32_t kRightRecord = 0x200;  // recording, by hand and by schedule
inline constexpr std::uint32_t kRightStopView = 0x400;
inline constexpr std::uint32_t kRightSnapshot = 0x800;
inline constexpr std::uint32_t kRightAudio = 0x1000;   // audio and talk
inline constexpr std::uint32_t kRightLayout = 0x2000;  // the split screen
inline constexpr std::uint32_t kRightMinMax = 0x4000;  // minimising and restoring the main window

inline constexpr std::uint32_t kRightsAlwaysGiven = kRightStopView | kRightAudio | kRightLayout;

}  // namespace devicemodel
