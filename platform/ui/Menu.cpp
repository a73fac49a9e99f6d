/*
 * Keeps menus as trees of items and finds a Menu again from the handle a message carries. The
 * operations that take a position and flags resolve them through locate(), which descends into
 * submenus for commands only, and then act on the menu that really holds the item. Creation and
 * destruction keep the handle table in step with the living menus. The free functions at the end
 * supply the shared radio mark and work out which item a typed letter means.
 */
#include "ui/Menu.h"

#include <QPainter>
#include <algorithm>
#include <unordered_map>

#include "ui/Codes.h"
#include "ui/SystemMetrics.h"

namespace ui {
namespace {

// The map is created inside the first Menu constructor that needs it, so it also outlives menus
// with static storage.
std::unordered_map<MenuHandle, Menu*>& menus()
{
    static std::unordered_map<MenuHandle, Menu*> map;  // GUI thread only
    return map;
}

MenuHandle nextHandle()
{
    static MenuHandle next = 0x10000;  // apart from window handles in logs
    // Incremented before use, so the first handle is 0x10001.
    return ++next;
}

constexpr unsigned kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

}  // namespace

Menu::Menu() : handle_(nextHandle()) { menus()[handle_] = this; }

// Once the entry is gone, fromHandle() answers null for a handle still held in a message instead
// of a dangling pointer.
Menu::~Menu() { menus().erase(handle_); }

Menu* Menu::fromHandle(MenuHandle h)
{
    auto it = menus().find(h);
    return it == menus().end() ? nullptr : it->second;
}

// A command search passes over submenus and separators, so their placeholder IDs (0xFFFFFFFF and
// 0) never match. A result of -1 means there is no such item here.
int Menu::indexOf(unsigned position, unsigned flags) const
{
    if (flags & MF_BYPOSITION) return position < items_.size() ? static_cast<int>(position) : -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].submenu && !(items_[i].flags & MF_SEPARATOR) && items_[i].id == position) return static_cast<int>(i);
    return -1;
}

// This menu's own items are tried before the submenus, which are searched depth first; with
// duplicate command IDs the first one met wins. A position never leads into a submenu.
std::pair<Menu*, int> Menu::locate(unsigned position, unsigned flags)
{
    if (const int i = indexOf(position, flags); i >= 0) return {this, i};
    if (flags & MF_BYPOSITION) return {nullptr, -1};
    for (Item& item : items_)
        if (item.submenu)
            if (auto found = item.submenu->locate(position, flags); found.first) return found;
    return {nullptr, -1};
}

// The pointer leads into the holding menu's vector, so inserting or removing items there can
// invalidate it. Use it at once and do not store it.
Menu::Item* Menu::findItem(unsigned position, unsigned flags)
{
    const auto [menu, i] = locate(position, flags);
    return menu ? &menu->items_[static_cast<std::size_t>(i)] : nullptr;
}

const Menu::Item* Menu::findItem(unsigned position, unsigned flags) const
{
    // The search itself changes nothing, and the result is const again, so casting here only
    // avoids a second copy of the lookup.
    return const_cast<Menu*>(this)->findItem(position, flags);
}

bool Menu::appendMenu(unsigned flags, unsigned id, const QString& text, std::unique_ptr<Menu> submenu)
{
    // No item has this position, so locate() finds nothing and insertMenu() falls back to
    // appending.
    return insertMenu(0xFFFFFFFFu, flags | MF_BYPOSITION, id, text, std::move(submenu));
}

bool Menu::insertMenu(unsigned position, unsigned flags, unsigned id, const QString& text, std::unique_ptr<Menu> submenu)
{
    // Refused before anything changes, because the other methods recognise a submenu item by its
    // pointer and not by MF_POPUP.
    if ((flags & MF_POPUP) && !submenu) return false;
    Item item;
    // MF_BYPOSITION says how to read `position`; it is no property of the item and must not be
    // stored.
    item.flags = flags & ~MF_BYPOSITION;
    item.id = (flags & MF_POPUP) ? 0xFFFFFFFFu : (flags & MF_SEPARATOR) ? 0
                                                                        : id;
    item.text = text;
    item.submenu = std::move(submenu);
    const auto [menu, at] = locate(position, flags);
    if (!menu) items_.push_back(std::move(item));
    else menu->items_.insert(menu->items_.begin() + at, std::move(item));
    return true;
}

bool Menu::modifyMenu(unsigned position, unsigned flags, unsigned id, const QString& text)
{
    Item* item = findItem(position, flags);
    if (!item) return false;
    // The submenu stays attached, so MF_POPUP is put back even if the caller left it out, and the
    // ID below is left alone. Item data is kept as well.
    item->flags = (flags & ~MF_BYPOSITION) | (item->submenu ? MF_POPUP : 0);
    if (!item->submenu) item->id = (flags & MF_SEPARATOR) ? 0 : id;
    item->text = text;
    return true;
}

std::unique_ptr<Menu> Menu::removeMenu(unsigned position, unsigned flags)
{
    const auto [menu, i] = locate(position, flags);
    if (!menu) return {};
    // The submenu must be moved out first: erasing the item would destroy it along with the item.
    std::unique_ptr<Menu> sub = std::move(menu->items_[static_cast<std::size_t>(i)].submenu);
    menu->items_.erase(menu->items_.begin() + i);
    return sub;
}

bool Menu::deleteMenu(unsigned position, unsigned flags)
{
    const auto [menu, i] = locate(position, flags);
    if (!menu) return false;
    // Destroys the item with its whole submenu tree, and every Menu in it drops its handle.
    menu->items_.erase(menu->items_.begin() + i);
    return true;
}

unsigned Menu::getMenuItemId(int position) const
{
    if (position < 0 || position >= getMenuItemCount()) return 0xFFFFFFFFu;
    return items_[static_cast<std::size_t>(position)].id;
}

unsigned Menu::getMenuState(unsigned position, unsigned flags) const
{
    const Item* item = findItem(position, flags);
    if (!item) return 0xFFFFFFFFu;
    // A submenu reports its item count above the low byte, which holds flags: three items give
    // 0x300 plus the flag bits. Callers must tell this form from the plain state returned below.
    if (item->submenu) return (static_cast<unsigned>(item->submenu->getMenuItemCount()) << 8) | (item->flags & 0xFF);
    return item->flags & (kStateBits | MF_SEPARATOR | MF_OWNERDRAW | MF_RADIOCHECK | MF_MENUBREAK | MF_MENUBARBREAK);
}

QString Menu::getMenuString(unsigned position, unsigned flags) const
{
    const Item* item = findItem(position, flags);
    return item ? item->text : QString();
}

Menu* Menu::getSubMenu(int position) const
{
    if (position < 0 || position >= getMenuItemCount()) return nullptr;
    return items_[static_cast<std::size_t>(position)].submenu.get();
}

int Menu::enableMenuItem(unsigned position, unsigned flags)
{
    Item* item = findItem(position, flags);
    if (!item) return -1;
    // Both bits are read and replaced as one state, so flags with neither of them enable the item.
    const int previous = static_cast<int>(item->flags & (MF_GRAYED | MF_DISABLED));
    item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

int Menu::checkMenuItem(unsigned position, unsigned flags)
{
    Item* item = findItem(position, flags);
    if (!item) return -1;
    const int previous = static_cast<int>(item->flags & MF_CHECKED);
    item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

bool Menu::setItemData(unsigned position, unsigned flags, std::uintptr_t data)
{
    Item* item = findItem(position, flags);
    if (!item) return false;
    item->itemData = data;
    return true;
}

std::uintptr_t Menu::getItemData(unsigned position, unsigned flags) const
{
    const Item* item = findItem(position, flags);
    return item ? item->itemData : 0;
}

QImage& menuRadioCheckMark()
{
    // Drawn on the first call, which also fixes its size. Callers get a reference to this one
    // image, so what they draw into it lasts.
    static QImage mark = [] {
        // A round dot of 7 pixels in the middle of a white square.
        const int cx = getSystemMetrics(SM_CXMENUCHECK);
        const int cy = getSystemMetrics(SM_CYMENUCHECK);
        QImage image(cx, cy, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The offset of 3 centres the 7 pixels: with a width of 13 the dot starts at 13 / 2 - 3 =
        // 3 and covers columns 3 to 9, leaving three on either side.
        p.drawEllipse(QRect(cx / 2 - 3, cy / 2 - 3, 7, 7));
        return image;
    }();
    return mark;
}

QChar menuMnemonic(const QString& text)
{
    // Stopping one short of the end keeps text[i + 1] in range; a trailing '&' yields no mnemonic.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            // Skips the second '&' of the pair too, or it would be taken as a marker: "A&&B" has
            // no mnemonic, while "A && &B" gives 'B'.
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return {};
}

LResult menuCharAnswer(const Menu& menu, QChar typed, const std::function<QString(const Menu::Item&)>& textOf)
{
    const QChar wanted = typed.toUpper();
    std::vector<int> matches;
    int hilite = -1;
    for (int i = 0; i < menu.getMenuItemCount(); ++i) {
        const Menu::Item& item = menu.items()[static_cast<std::size_t>(i)];
        if (item.flags & MF_HILITE) hilite = i;
        // menuMnemonic() returns a null character for texts without a mnemonic, so a null `typed`
        // would match all of those without the first test.
        if (!wanted.isNull() && menuMnemonic(textOf(item)) == wanted) matches.push_back(i);
    }
    if (matches.empty()) return 0;
    if (matches.size() == 1) return matches.front() | (MNC_EXECUTE << 16);
    // Positions were collected in ascending order, so the first one beyond the highlight is the
    // next. With matches 1, 4 and 6, a highlight at 4 selects 6, a highlight at 6 wraps to 1, and
    // no highlight (-1) selects 1.
    const auto next = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > hilite; });
    return (next == matches.end() ? matches.front() : *next) | (MNC_SELECT << 16);
}

}  // namespace ui
