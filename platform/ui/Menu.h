#pragma once
// A menu the program builds and draws itself: items with command ID, MF_*
// flags, text (with '&' mnemonics and a '\\t'-separated shortcut), item
// data and optional submenu. Each menu has a handle that messages carry
// (WM_INITMENUPOPUP, WM_MENUSELECT, owner-draw records). A menu owns its
// submenus. GUI thread only.

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"

class QWidget;

namespace ui {

using MenuHandle = std::uint32_t;

class Menu {
public:
    struct Item {
        unsigned id = 0;
        unsigned flags = 0;  // MF_* state and kind bits (not MF_BYPOSITION)
        QString text;
        std::uintptr_t itemData = 0;
        std::unique_ptr<Menu> submenu;
    };

    Menu();
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    MenuHandle handle() const { return handle_; }
    static Menu* fromHandle(MenuHandle h);

    // Items are named by position in this menu (MF_BYPOSITION) or by
    // command (MF_BYCOMMAND), which is looked for in the submenus too.
    //
    // With MF_POPUP, `submenu` becomes the item's submenu (owned from now
    // on) and id is ignored.
    bool appendMenu(unsigned flags, unsigned id = 0, const QString& text = {}, std::unique_ptr<Menu> submenu = {});
    // Inserts before the item named by `position` (in the menu that holds
    // it); an unknown position appends to this menu.
    bool insertMenu(unsigned position, unsigned flags, unsigned id = 0, const QString& text = {},
                    std::unique_ptr<Menu> submenu = {});
    bool modifyMenu(unsigned position, unsigned flags, unsigned id, const QString& text);
    // Takes the item out; a submenu is handed back rather than deleted.
    std::unique_ptr<Menu> removeMenu(unsigned position, unsigned flags);
    bool deleteMenu(unsigned position, unsigned flags);

    int getMenuItemCount() const { return static_cast<int>(items_.size()); }
    // Command ID at the position; -1 (as unsigned) for a submenu, 0 for a separator.
    unsigned getMenuItemId(int position) const;
    // MF_* state bits of the item; 0xFFFFFFFF when there is no such item.
    unsigned getMenuState(unsigned position, unsigned flags) const;
    QString getMenuString(unsigned position, unsigned flags) const;
    Menu* getSubMenu(int position) const;
    // Previous state (MF_ENABLED/MF_GRAYED/MF_DISABLED) or -1.
    int enableMenuItem(unsigned position, unsigned flags);
    int checkMenuItem(unsigned position, unsigned flags);
    bool setItemData(unsigned position, unsigned flags, std::uintptr_t data);
    std::uintptr_t getItemData(unsigned position, unsigned flags) const;

    const std::vector<Item>& items() const { return items_; }
    // The item by command (searched in submenus too) or by position.
    Item* findItem(unsigned position, unsigned flags);
    const Item* findItem(unsigned position, unsigned flags) const;

private:
    int indexOf(unsigned position, unsigned flags) const;
    // The menu holding the item and its index there: by position in this
    // menu, by command in this menu or its submenus. {null, -1} if none.
    std::pair<Menu*, int> locate(unsigned position, unsigned flags);

    MenuHandle handle_;
    std::vector<Item> items_;
};

// Shows the menu as a popup at the screen point and tracks it until an
// item is chosen or the popup closes. Before each level opens the owner
// gets WM_INITMENUPOPUP, then WM_MEASUREITEM for each owner-drawn item; it
// draws those items on WM_DRAWITEM and hears WM_MENUSELECT as the
// highlight moves, and (0xFFFF, 0) at the end. The highlighted item carries
// MF_HILITE while the popup is open. A typed letter chooses the one item
// whose text has it as mnemonic, or selects the next of several; letters
// of owner-drawn items, and letters no item has, go to the owner as
// WM_MENUCHAR, whose MNC_EXECUTE, MNC_SELECT or MNC_CLOSE answer the popup
// follows. With TPM_RETURNCMD the chosen command is returned (0: none);
// otherwise WM_COMMAND is posted to the owner and the result is non-zero
// when an item was chosen.
//
// A popup that does not fit on the screen below and right of the point
// moves left, and above the point; with `exclude` (screen coordinates, such
// as a menu bar's title) it goes above that rectangle instead. Submenus
// that do not fit open to the left of their parent.
int trackPopupMenu(Menu& menu, unsigned flags, int x, int y, WindowHandle owner, const Rect* exclude = nullptr);

// The mnemonic of a menu text: the letter after its first single '&'
// ("&&" shows an '&'), upper case; null for none.
QChar menuMnemonic(const QString& text);
// What WM_MENUCHAR answers for a letter typed in the open menu, from the
// texts the items show (textOf gives an item's text with its '&', or an
// empty text for an item whose letter it does not know): the one item with
// that mnemonic to be chosen (position | MNC_EXECUTE << 16), the next of
// several after the highlighted (MF_HILITE) item, round to the first, to
// be selected (position | MNC_SELECT << 16), or 0 when no item has it.
LResult menuCharAnswer(const Menu& menu, QChar typed, const std::function<QString(const Menu::Item&)>& textOf);

// Sees the mouse and key input of open popup menus before the popup does:
// WM_MOUSEMOVE, WM_xBUTTONDOWN/UP (a double click as a press) and
// WM_(SYS)KEYDOWN/UP, with hwnd the popup's owner, lParam of mouse input
// and pt in screen coordinates. True eats the input: the popup ignores it,
// and an eaten press outside the popup leaves it open. One filter for the
// process (a menu bar installs it while its popup is tracked); an empty
// function removes it. Returns the filter it replaces. GUI thread only.
using MenuInputFilter = std::function<bool(const Msg&)>;
MenuInputFilter setMenuInputFilter(MenuInputFilter filter);

// The mark a checked item in the radio state (MF_RADIOCHECK) shows: a
// picture of SM_CXMENUCHECK x SM_CYMENUCHECK pixels whose dark pixels are
// drawn in the item's text colour. Every menu of the process shares it, so
// a program may redraw it to change the look of all radio items.
QImage& menuRadioCheckMark();

// The open popup levels, outermost first (for tests and the menu bar).
std::vector<QWidget*> openPopupMenus();
// Closes every open popup level without choosing.
void cancelPopupMenus();

}  // namespace ui
