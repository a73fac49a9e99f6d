#pragma once
// The menu bar and the commands that both playback programs' frames have.
// The numbers are those of the programs' resources and language files
// (resources/rewind2, resources/rewind3), which key the items' texts by
// them: they never change. Each program's CommandIds.h holds the rest.

namespace playback {

// The menu bar a frame starts with, which is also the Chinese one.
inline constexpr int kMenuMain = 128;

// System.
inline constexpr unsigned kCmdTopmost = 32780;
inline constexpr unsigned kCmdFullScreen = 32782;
inline constexpr unsigned kCmdSettings = 32790;
inline constexpr unsigned kCmdExit = 57665;
// Language.
inline constexpr unsigned kCmdEnglish = 32810;
inline constexpr unsigned kCmdChinese = 32813;
// Help.
inline constexpr unsigned kCmdAbout = 57664;

}  // namespace playback
