/*
 * Lets a command target set the state of menu items: updateMenuCommands makes a CmdUI per command
 * item, and doUpdate passes it to the target's update handler, whose calls change the item by
 * position.
 */
#include "ui/CmdUI.h"

#include "ui/CmdTarget.h"
#include "ui/Codes.h"
#include "ui/Menu.h"

namespace ui {

void CmdUI::enable(bool on)
{
    enableChanged_ = true;
    if (menu) menu->enableMenuItem(static_cast<unsigned>(index), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

void CmdUI::setCheck(int check)
{
    if (menu) menu->checkMenuItem(static_cast<unsigned>(index), MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CmdUI::setRadio(bool on)
{
    setCheck(on ? 1 : 0);
    if (!menu) return;
    if (Menu::Item* item = menu->findItem(static_cast<unsigned>(index), MF_BYPOSITION))
        item->flags = on ? (item->flags | MF_RADIOCHECK) : (item->flags & ~MF_RADIOCHECK);
}

void CmdUI::setText(const QString& text)
{
    if (!menu) return;
    const unsigned flags = menu->getMenuState(static_cast<unsigned>(index), MF_BYPOSITION);
    // All bits set means there is no such item; otherwise the flags are passed back so that the
    // new text keeps the item's state.
    if (flags == 0xFFFFFFFFu) return;
    menu->modifyMenu(static_cast<unsigned>(index), MF_BYPOSITION | flags, id, text);
}

void CmdUI::doUpdate(CmdTarget& target, bool disableIfNoHandler)
{
    // Cleared first, so that only an enable() call made by this update suppresses the default
    // below.
    enableChanged_ = false;
    target.onCmdMsg(id, this);
    if (disableIfNoHandler && !enableChanged_) enable(target.hasCommandHandler(id));
}

void updateMenuCommands(Menu& menu, CmdTarget& target, bool disableIfNoHandler)
{
    constexpr unsigned kFirstSystemCommand = 0xF000;
    for (int i = 0; i < menu.getMenuItemCount(); ++i) {
        const Menu::Item& item = menu.items()[static_cast<std::size_t>(i)];
        if (item.submenu || (item.flags & MF_SEPARATOR) || item.id == 0) continue;
        CmdUI ui(item.id, i, &menu);
        // An unhandled command 0x8001 is greyed when the option is set, while 0xF060 is left as it
        // is.
        ui.doUpdate(target, disableIfNoHandler && item.id < kFirstSystemCommand);
    }
}

}  // namespace ui
