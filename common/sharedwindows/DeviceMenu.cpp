/*
 * Loads the device context menu and serves the messages its owner gets while a popup is tracked.
 * The owner's window procedure passes messages to RouteDeviceMenuMessage, which takes menu
 * commands itself and sends popup messages through HandleDeviceMenuMessage. An empty or false
 * result means the message still needs the base procedure. The remaining functions start a replay
 * and order devices by address.
 */
#include "sharedwindows/DeviceMenu.h"

#include "devicemodel/CIDevice.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/ReplayStarter.h"
#include "store/CommonHelpers.h"
#include "toolkit/CMenuEx.h"
#include "ui/CmdTarget.h"
#include "ui/CmdUI.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"

namespace sharedwindows {

CMenuEx* LoadDeviceMenu(CMenuEx& menu, int position)
{
    menu.m_bPopup = true;
    if (!menu.LoadMenu(kDeviceMenuId)) return nullptr;
    CLanguage2::instance()->TranslateMenu(*menu.GetMenu(), kDeviceMenuId);
    return menu.GetSubMenu(position);
}

bool HandleDeviceMenuMessage(ui::MsgId message, ui::WParam w, ui::LParam l, ui::CmdTarget& target)
{
    switch (message) {
    case ui::WM_INITMENUPOPUP: {
        ui::Menu* menu = ui::Menu::fromHandle(static_cast<ui::MenuHandle>(w));
        // A popup that is not a CMenuEx belongs to someone else and must stay unhandled, so that
        // the base procedure still sees it.
        if (!menu || !CMenuEx::FromMenu(menu)) return false;
        CMenuEx::OnInitMenuPopup(menu);
        ui::updateMenuCommands(*menu, target, true);
        return true;
    }
    case ui::WM_MEASUREITEM:
        return CMenuEx::MeasureMenuItem(reinterpret_cast<ui::MeasureItemInfo*>(l));
    case ui::WM_DRAWITEM:
        return CMenuEx::DrawMenuItem(reinterpret_cast<ui::DrawItemInfo*>(l));
    default:
        return false;
    }
}

std::optional<ui::LResult> RouteDeviceMenuMessage(ui::MsgId message, ui::WParam w, ui::LParam l, ui::CmdTarget& target)
{
    switch (message) {
    case ui::WM_COMMAND:
        // A high word of 0 marks a menu command; accelerators and most control notifications carry
        // another value and pass on.
        if (ui::hiWord(w) == 0 && target.onCmdMsg(ui::loWord(w), nullptr)) return 0;
        break;
    case ui::WM_INITMENUPOPUP:
    case ui::WM_MEASUREITEM:
    case ui::WM_DRAWITEM:
        if (HandleDeviceMenuMessage(message, w, l, target)) return message == ui::WM_INITMENUPOPUP ? 0 : 1;
        break;
    default:
        break;
    }
    return std::nullopt;
}

void StartReplay(const std::string& appSection, const QString& argument)
{
    if (IReplayStarter* starter = GetReplayStarter()) starter->StartReplay(appSection, argument.toStdU16String());
}

uint32_t HostAddressValue(const devicemodel::CIDevice& device)
{
    return tarvo::store::ParseDottedQuad(QString::fromStdU16String(device.GetHost()).toStdString());
}

int CompareHostAddress(const devicemodel::CIDevice* a, const devicemodel::CIDevice* b)
{
    if (!a || !b) return 0;
    const uint32_t x = HostAddressValue(*a), y = HostAddressValue(*b);
    return x < y ? -1 : x > y ? 1
                              : 0;
}

}  // namespace sharedwindows
