#pragma once
// Fwpush's command identifiers and its tray menu. The numbers are those of
// the resources and of the language files (resources/fwpush), which key the
// items' texts by them: they never change.

namespace fwpush {

inline constexpr int kMenuTray = 131;

// The tray menu (131) and the settings page's tool bar.
inline constexpr unsigned kCmdExit = 57665;
inline constexpr unsigned kCmdAbout = 57664;
inline constexpr unsigned kCmdStartServer = 32775;
inline constexpr unsigned kCmdStopServer = 32776;
// The log box.
inline constexpr unsigned kCmdClearLog = 32786;
inline constexpr unsigned kCmdToggleScreenLog = 32785;
// The upgrade page as a modal copy.
inline constexpr unsigned kCmdUpgradeWindow = 32774;

}  // namespace fwpush
