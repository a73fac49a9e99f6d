#pragma once
// The state a command shows on its menu item, tool-bar button or status-bar
// pane, asked of the command's target (CmdTarget) before the item is shown:
// when a popup opens and, for bars, at idle time. The base class updates a
// menu item; bars derive their own. GUI thread only.

#include <QString>

namespace ui {

class CmdTarget;
class Menu;

class CmdUI {
public:
    CmdUI(unsigned commandId, int itemIndex, Menu* itemMenu = nullptr) : id(commandId), index(itemIndex), menu(itemMenu) {}
    virtual ~CmdUI() = default;

    unsigned id;
    int index;   // position of the item in its menu or bar
    Menu* menu;  // the menu of the item, when a menu item is updated

    virtual void enable(bool on = true);
    virtual void setCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
    // Checks the item with the radio mark (MF_RADIOCHECK) or clears both.
    virtual void setRadio(bool on = true);
    virtual void setText(const QString& text);

    // Runs the target's update handler for the command. When there is none,
    // or it left the enabled state alone, and disableIfNoHandler is set, the
    // item is enabled exactly when the target has a handler for the command:
    // a menu may hold commands that nothing handles yet, and they show greyed.
    void doUpdate(CmdTarget& target, bool disableIfNoHandler);
    bool enableChanged() const { return enableChanged_; }

protected:
    bool enableChanged_ = false;  // enable() was called during the update
};

// Asks the target for the state of each command item of the menu as the
// popup opens (WM_INITMENUPOPUP to the popup's owner): popups and
// separators are passed over, and with disableIfNoHandler a command that
// the target does not handle shows greyed (system commands, 0xF000 and
// above, never are).
void updateMenuCommands(Menu& menu, CmdTarget& target, bool disableIfNoHandler);

}  // namespace ui
