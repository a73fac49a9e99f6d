#pragma once
// Rewind2's command identifiers and the menu resources that hold them. The
// numbers are those of the resources and of the language files
// (resources/rewind2), which key the items' texts by them: they never
// change.

namespace rewind2 {

// ---- Menus
// The menu bar: the frame starts with 128, which is also the Chinese one;
// a switch of language loads that language's menu.
inline constexpr int kMenuMain = 128;
inline constexpr int kMenuEnglish = 177;
inline constexpr int kMenuRussian = 186;
inline constexpr int kMenuSpanish = 187;
inline constexpr int kMenuPortuguese = 188;
inline constexpr int kMenuFrench = 189;
// The download panes' pop-up.
inline constexpr int kMenuDownloads = 176;

// ---- The frame
// The work bar and the file bar, and the time-section and query pages.
inline constexpr unsigned kCmdWorkBar = 32772;
inline constexpr unsigned kCmdFileBar = 32774;
inline constexpr unsigned kCmdShowTimeSection = 32777;
inline constexpr unsigned kCmdShowQuery = 32778;
// System.
inline constexpr unsigned kCmdTopmost = 32780;
inline constexpr unsigned kCmdFullScreen = 32782;
inline constexpr unsigned kCmdSettings = 32790;
inline constexpr unsigned kCmdExit = 57665;
// Language.
inline constexpr unsigned kCmdEnglish = 32810;
inline constexpr unsigned kCmdChinese = 32813;
inline constexpr unsigned kCmdRussian = 32825;
inline constexpr unsigned kCmdSpanish = 32828;
inline constexpr unsigned kCmdPortuguese = 32829;
inline constexpr unsigned kCmdFrench = 32830;
// Help.
inline constexpr unsigned kCmdAbout = 57664;

// ---- The download panes (menu 176)
inline constexpr unsigned kCmdDeleteTask = 32786;
inline constexpr unsigned kCmdDeleteAllTasks = 32793;
inline constexpr unsigned kCmdDeleteFile = 32795;
inline constexpr unsigned kCmdDeleteAllFiles = 32794;

}  // namespace rewind2
