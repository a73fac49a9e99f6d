#include "CLogListCtrl.h"

#include "CMenuEx.h"
#include "client/dialogs/DeviceMenu.h"
#include "client/store/IMainFrame.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"

CLogListCtrl::CLogListCtrl(client::IMainFrame& frame) : m_frame(frame)
{
    onCommand(kCmdClearLog, [this] { ClearLog(); });
}

void CLogListCtrl::OnContextMenu(ui::Point client)
{
    CMenuEx menu;
    CMenuEx* popup = client::LoadDeviceMenu(menu, kLogPopup);
    if (!popup) return;
    const ui::Point at = clientToScreen(client);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CLogListCtrl::ClearLog()
{
    if (!m_frame.CheckRight(kRightClearLog, true)) return;
    deleteAllItems();
}

ui::LResult CLogListCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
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
