#include "CVQ_ListCtrl.h"

#include "CMenuEx.h"
#include "client/dialogs/DeviceMenu.h"
#include "client/shell/AlarmSoundThread.h"
#include "client/store/IMainFrame.h"
#include "lang/CLanguage2.h"
#include "ui/CmdUI.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"

CVQ_ListCtrl::CVQ_ListCtrl(client::IMainFrame& frame) : m_frame(frame)
{
    onCommand(kCmdClearSelected, [this] { RemoveSelectedRows(); });
    onUpdateCommandUI(kCmdClearSelected, [this](ui::CmdUI& cmd) { cmd.enable(m_menuRow >= 0); });
    onCommand(kCmdClearAll, [this] { RemoveAllRows(); });
    onCommand(kCmdStopSound, [this] { StopAlarmSound(); });
    onUpdateCommandUI(kCmdStopSound,
                      [this](ui::CmdUI& cmd) { cmd.enable(m_sound != nullptr && !m_sound->IsPlayOnce()); });
}

void CVQ_ListCtrl::OnContextMenu(ui::Point client)
{
    m_menuRow = hitTest(client);
    CMenuEx menu;
    menu.m_bPopup = true;
    if (!menu.LoadMenu(kMenuId)) return;
    CLanguage2::instance()->TranslateMenu(*menu.GetMenu(), kTranslationMenuId);
    CMenuEx* popup = menu.GetSubMenu(kAlarmPopup);
    if (!popup) return;
    const ui::Point at = clientToScreen(client);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CVQ_ListCtrl::RemoveSelectedRows()
{
    if (!m_frame.CheckRight(kRightClearAlarms, true)) return;
    for (int n = getSelectedCount(); n > 0; --n) {
        const int row = getNextItem(-1, ui::LVNI_SELECTED);
        if (row < 0) break;
        deleteItem(row);
    }
}

void CVQ_ListCtrl::RemoveAllRows()
{
    if (!m_frame.CheckRight(kRightClearAlarms, true)) return;
    deleteAllItems();
}

void CVQ_ListCtrl::StopAlarmSound()
{
    if (m_sound) m_sound->StopAlarmSound();
}

ui::LResult CVQ_ListCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const ui::NotifyHeader*>(l);
        if (hdr->code == ui::NM_RCLICK) {
            OnContextMenu(reinterpret_cast<const ui::NmListView*>(hdr)->ptAction);
            return 0;
        }
        break;
    }
    case ui::WM_COMMAND:
        if (ui::hiWord(w) == 0 && onCmdMsg(ui::loWord(w), nullptr)) return 0;
        break;
    case ui::WM_INITMENUPOPUP:
    case ui::WM_MEASUREITEM:
    case ui::WM_DRAWITEM:
        if (client::HandleDeviceMenuMessage(message, w, l, *this)) return message == ui::WM_INITMENUPOPUP ? 0 : 1;
        break;
    default:
        break;
    }
    return CFrameReportList::windowProc(message, w, l);
}
