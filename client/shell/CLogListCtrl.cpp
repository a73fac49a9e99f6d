/*
 * Connects the log pane's context menu to its clear command: the popup is shown at the click, and
 * choosing the command runs ClearLog through the handler registered at construction.
 */
#include "client/shell/CLogListCtrl.h"

#include "devicemodel/IMainFrame.h"
#include "devicemodel/OperatorRights.h"
#include "sharedwindows/DeviceMenu.h"
#include "toolkit/CMenuEx.h"
#include "ui/Menu.h"
#include "ui/Messages.h"

CLogListCtrl::CLogListCtrl(devicemodel::IMainFrame& frame) : m_frame(frame)
{
    onCommand(client::kCmdLogClear, [this] { ClearLog(); });
}

void CLogListCtrl::OnContextMenu(ui::Point client)
{
    CMenuEx menu;
    CMenuEx* popup = sharedwindows::LoadDeviceMenu(menu, kLogPopup);
    if (!popup) return;
    const ui::Point at = clientToScreen(client);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CLogListCtrl::ClearLog()
{
    // Without the right, the rows stay untouched.
    if (!m_frame.CheckRight(devicemodel::kRightClearLog, true)) return;
    deleteAllItems();
}
