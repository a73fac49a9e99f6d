#pragma once
// Rewind3's command identifiers and the menu that holds them. The numbers
// are those of the resources and of the language files (resources/rewind3),
// which key the items' texts by them: they never change.

namespace rewind3 {

// The menu bar.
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

}  // namespace rewind3
