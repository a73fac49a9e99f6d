#pragma once
// Relayhub's command identifiers, menu by menu, and the menu resources that
// hold them. The numbers are those of the resources and of the language
// files (resources/relayhub), which key the items' texts by them: they
// never change.

namespace relayhub {

// ---- Menus
inline constexpr int kMenuMain = 128;  // the menu bar
inline constexpr int kToolBarMain = 128;
inline constexpr int kMenuTray = 131;
inline constexpr int kMenuLogList = 132;

// ---- The menu bar (menu 128)
// System.
inline constexpr unsigned kCmdLoginAgain = 32857;
inline constexpr unsigned kCmdLock = 32996;
// View: the docking pages.
inline constexpr unsigned kCmdDevicePage = 32806;
inline constexpr unsigned kCmdLogPage = 32803;
// Configuration.
inline constexpr unsigned kCmdServerConfig = 32789;
inline constexpr unsigned kCmdDeviceConfig = 32823;
inline constexpr unsigned kCmdSearchDevices = 32816;
// Management.
inline constexpr unsigned kCmdUserManage = 32820;
inline constexpr unsigned kCmdLogManage = 32812;
// Help.
inline constexpr unsigned kCmdAbout = 32951;
// Starts or stops the relay; the tool bar (128) carries it.
inline constexpr unsigned kCmdToggleServer = 32804;

// ---- The tray menu (131)
inline constexpr unsigned kCmdExit = 32772;

// ---- The log list (menu 132)
inline constexpr unsigned kCmdLogClear = 32870;

// ---- The device tree: the device pop-up of the shared menu 178
inline constexpr unsigned kCmdTreeSortByAddress = 32993;
inline constexpr unsigned kCmdTreeSortByName = 32994;
inline constexpr unsigned kCmdTreeConfigure = 32884;
inline constexpr unsigned kCmdTreeWebPage = 32904;
inline constexpr unsigned kCmdTreeReplay = 32985;
inline constexpr unsigned kCmdTreeCopyRelayUrl = 32997;

}  // namespace relayhub
