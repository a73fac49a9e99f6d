/*
 * Builds the download panes' pop-up anew for each showing and tracks it, while the owner's measure
 * and draw messages reach it through m_open.
 */
#include "rewind2/windows/DownloadPaneMenu.h"

#include "lang/CLanguage2.h"
#include "ui/Menu.h"
#include "ui/Resources.h"

namespace rewind2 {

void DownloadPaneMenu::Track(ui::WindowHandle owner, ui::Point screen, unsigned removeFirst, unsigned removeSecond)
{
    std::unique_ptr<ui::Menu> menu = ui::loadMenu(kMenuDownloads);
    if (!menu || !menu->getSubMenu(0))
        return;
    CLanguage2::instance()->TranslateMenu(*menu, kMenuDownloads);
    CXPMenu xpMenu;
    xpMenu.Attach(std::move(menu));
    ui::Menu& popup = *xpMenu.GetMenu()->getSubMenu(0);
    popup.deleteMenu(removeFirst, ui::MF_BYCOMMAND);
    popup.deleteMenu(removeSecond, ui::MF_BYCOMMAND);
    xpMenu.MakeSubMenuOwnerDraw(popup);
    // Points at a local, so it is cleared before xpMenu goes; from then on MeasureItem and
    // DrawItem return false.
    m_open = &xpMenu;
    ui::trackPopupMenu(popup, ui::TPM_RIGHTBUTTON, screen.x, screen.y, owner);
    m_open = nullptr;
}

}  // namespace rewind2
