#pragma once
// Rewind2's command identifiers and the menu resources that hold them. The
// numbers are those of the resources and of the language files
// (resources/rewind2), which key the items' texts by them: they never
// change. The commands both playback programs have are playback's.

#include "playback/windows/PlaybackCommandIds.h"

namespace rewind2 {

// ---- Menus
// The menu bars of the other languages (playback::kMenuMain is the
// Chinese one): a switch of language loads that language's menu.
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
// The languages beyond English and Chinese.
inline constexpr unsigned kCmdRussian = 32825;
inline constexpr unsigned kCmdSpanish = 32828;
inline constexpr unsigned kCmdPortuguese = 32829;
inline constexpr unsigned kCmdFrench = 32830;

// ---- The download panes (menu 176)
inline constexpr unsigned kCmdDeleteTask = 32786;
inline constexpr unsigned kCmdDeleteAllTasks = 32793;
inline constexpr unsigned kCmdDeleteFile = 32795;
inline constexpr unsigned kCmdDeleteAllFiles = 32794;

}  // namespace rewind2
