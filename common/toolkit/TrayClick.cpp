/*
 * Acts on the button-down message that the tray notice carries in its parameter; other mouse
 * messages do nothing.
 */
#include "toolkit/TrayClick.h"

#include <QCursor>
#include <memory>

#include "lang/CLanguage2.h"
#include "ui/Menu.h"
#include "ui/Resources.h"

void OnTrayIconClick(ui::Wnd& window, ui::LParam mouse, int trayMenuId)
{
    if (mouse == ui::WM_LBUTTONDOWN) {
        if (window.isWindowVisible()) {
            window.showWindow(ui::SW_HIDE);
        } else {
            window.showWindow(ui::SW_SHOW);
            // Raises the window in the stacking order only; the zero position and size are ignored
            // because of the flags.
            window.setWindowPos(ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
        }
    } else if (mouse == ui::WM_RBUTTONDOWN) {
        std::unique_ptr<ui::Menu> menu = ui::loadMenu(trayMenuId);
        if (!menu)
            return;
        // Translated before the popup is taken out and shown, so the user sees only the translated
        // texts.
        CLanguage2::instance()->TranslateMenu(*menu, trayMenuId);
        if (ui::Menu* popup = menu->getSubMenu(0)) {
            const QPoint at = QCursor::pos();
            ui::trackPopupMenu(*popup, ui::TPM_RIGHTBUTTON, at.x(), at.y(), window.handle());
        }
    }
}
