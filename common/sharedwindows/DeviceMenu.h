#pragma once
// What the device tree and the device list share: the frame messages they
// send, the rights they check, their context menus (popups of menu 178,
// owned by the pane that tracks them), the playback
// starter and the order of devices by address. GUI thread only.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/UiTypes.h"

class CMenuEx;

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace ui {
class CmdTarget;
}

namespace sharedwindows {

// Messages to the main frame; wParam the device (0: none).
enum DevicePaneMessage : uint32_t {
    kMsgStartLiveView = 0x464,       // sent; lParam 0
    kMsgDeviceSetup = 0x465,         // posted; lParam 0
    kMsgDeviceClicked = 0x467,       // sent; lParam 0: shows its web page in the remote configuration page
    kMsgServerSetup = 0x468,         // posted; lParam 0
    kMsgRebuildChannels = 0x469,     // posted; lParam 1: report a failure to the operator
    kMsgToggleDeviceRecord = 0x590,  // posted; wParam 0 record on, 1 off; lParam the device
};

// The menu resource and its popups.
inline constexpr int kDeviceMenuId = 178;
inline constexpr int kDeviceTreePopup = 4;
inline constexpr int kDeviceListPopup = 8;

// Loads menu 178, translated, into `menu` and returns its popup at the
// position; null when the resource or the popup is missing.
CMenuEx* LoadDeviceMenu(CMenuEx& menu, int position);

// The owner's part while one of these popups is tracked: WM_INITMENUPOPUP
// converts the items to owner-drawn ones and asks the target for each
// command's state (a command it has no handler for shows greyed);
// WM_MEASUREITEM and WM_DRAWITEM go to the menu. False for other messages
// and for items of other menus.
bool HandleDeviceMenuMessage(ui::MsgId message, ui::WParam w, ui::LParam l, ui::CmdTarget& target);

// The owner's window procedure hands these on here: a menu command goes to
// the target's handlers, the popup's messages to HandleDeviceMenuMessage.
// The result to return when one of them was handled; none sends the
// message on to the window's base procedure.
std::optional<ui::LResult> RouteDeviceMenuMessage(ui::MsgId message, ui::WParam w, ui::LParam l, ui::CmdTarget& target);

// Hands the argument to the playback starter; nothing without one.
void StartReplay(const std::string& appSection, const QString& argument);

// The device's host read as a dotted quad (first number highest), and the
// comparison of two devices by it as unsigned numbers: < 0, 0 or > 0. A
// missing device compares as equal to anything.
uint32_t HostAddressValue(const devicemodel::CIDevice& device);
int CompareHostAddress(const devicemodel::CIDevice* a, const devicemodel::CIDevice* b);

}  // namespace sharedwindows
