/*
 * Gives the alarm list its context menu and the commands behind it. OnContextMenu records the row
 * under the pointer and opens the popup with this list as its owner; the handlers bound in the
 * constructor then enable and run the commands. Both clear commands check the operator's right
 * first, while stopping the sound needs none.
 */
#include "client/shell/CVQ_ListCtrl.h"

#include "client/shell/AlarmSoundThread.h"
#include "devicemodel/IMainFrame.h"
#include "devicemodel/OperatorRights.h"
#include "lang/CLanguage2.h"
#include "toolkit/CMenuEx.h"
#include "ui/CmdUI.h"
#include "ui/Menu.h"
#include "ui/Messages.h"

CVQ_ListCtrl::CVQ_ListCtrl(devicemodel::IMainFrame& frame) : m_frame(frame)
{
    onCommand(client::kCmdAlarmClearSelected, [this] { RemoveSelectedRows(); });
    onUpdateCommandUI(client::kCmdAlarmClearSelected, [this](ui::CmdUI& cmd) { cmd.enable(m_menuRow >= 0); });
    onCommand(client::kCmdAlarmClearAll, [this] { RemoveAllRows(); });
    onCommand(client::kCmdAlarmStopSound, [this] { StopAlarmSound(); });
    onUpdateCommandUI(client::kCmdAlarmStopSound,
                      [this](ui::CmdUI& cmd) { cmd.enable(m_sound != nullptr && !m_sound->IsPlayOnce()); });
}

void CVQ_ListCtrl::OnContextMenu(ui::Point client)
{
    // Set before the menu opens, because the update handler reads it to enable or grey the clear
    // command.
    m_menuRow = hitTest(client);
    CMenuEx menu;
    menu.m_bPopup = true;
    if (!menu.LoadMenu(client::kMenuAlarmList)) return;
    CLanguage2::instance()->TranslateMenu(*menu.GetMenu(), client::kMenuContext);
    CMenuEx* popup = menu.GetSubMenu(kAlarmPopup);
    if (!popup) return;
    const ui::Point at = clientToScreen(client);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CVQ_ListCtrl::RemoveSelectedRows()
{
    if (!m_frame.CheckRight(devicemodel::kRightClearAlarms, true)) return;
    for (int n = getSelectedCount(); n > 0; --n) {
        // Searches from the top each time, since a deletion moves later rows up: with rows 2 and 5
        // selected, deleting 2 leaves the other at 4.
        const int row = getNextItem(-1, ui::LVNI_SELECTED);
        if (row < 0) break;
        deleteItem(row);
    }
}

void CVQ_ListCtrl::RemoveAllRows()
{
    if (!m_frame.CheckRight(devicemodel::kRightClearAlarms, true)) return;
    deleteAllItems();
}

void CVQ_ListCtrl::StopAlarmSound()
{
    if (m_sound) m_sound->StopAlarmSound();
}
