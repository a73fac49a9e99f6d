/*
 * Builds menus whose items each have a record with the text, size and image they are drawn from.
 * LoadMenu copies a source menu item by item through AddItem, and a submenu is copied the same way
 * into an object of its own, so the objects form a tree that follows the menus. Two shared tables
 * link this to the window messages: the set of live records checks an item's data, and the map of
 * menu handles finds the object that draws. When items were changed on the menu directly,
 * ChangeToOwnerDraw has to run before they are measured and drawn again.
 */
#include "toolkit/CMenuEx.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ui/Codes.h"
#include "ui/Resources.h"
#include "ui/controls/ImageList.h"

namespace {

// GUI thread only.
std::unordered_set<const tagMENUITEM*>& liveRecords()
{
    static std::unordered_set<const tagMENUITEM*> records;
    return records;
}

// FromMenu looks objects up here. setMenu adds and removes the entries, one for the menu an object
// has at the time.
std::unordered_map<ui::MenuHandle, CMenuEx*>& menuObjects()
{
    static std::unordered_map<ui::MenuHandle, CMenuEx*> objects;
    return objects;
}

// All ones has two uses: CopyItems takes it as the id of an item that opens a submenu, and passes
// it to AddItem as a position, where it is cut down to the item count and so means the end.
constexpr unsigned kPopupId = 0xFFFFFFFFu;
// What an item is measured wider than its text: a command's gap, and a
// popup's room for the submenu arrow besides.
constexpr int kCommandRoom = 10;
constexpr int kPopupRoom = 25;

}  // namespace

tagMENUITEM::tagMENUITEM() { liveRecords().insert(this); }

tagMENUITEM::~tagMENUITEM() { liveRecords().erase(this); }

// The address is compared with the live records and not followed, so this may be asked about data
// whose record is already freed.
tagMENUITEM* tagMENUITEM::fromItemData(std::uintptr_t data)
{
    auto* record = reinterpret_cast<tagMENUITEM*>(data);
    return data != 0 && liveRecords().count(record) ? record : nullptr;
}

// The system colours are read once, here. An object that lives through a change of them keeps the
// old ones unless its holder sets the members again.
CMenuEx::CMenuEx()
    : m_crBackground(ui::sysColor(ui::COLOR_MENU)),
      m_crTextSelected(ui::sysColor(ui::COLOR_MENUTEXT)),
      m_crText(ui::sysColor(ui::COLOR_MENUTEXT)) {}

// Inside a destructor the virtual call reaches CMenuEx's own ReleaseMenu, so an override in a
// derived class does not run from here.
CMenuEx::~CMenuEx() { ReleaseMenu(); }

CMenuEx* CMenuEx::FromMenu(const ui::Menu* menu)
{
    if (!menu) return nullptr;
    const auto it = menuObjects().find(menu->handle());
    return it == menuObjects().end() ? nullptr : it->second;
}

void CMenuEx::lendImageLists(tagMENUITEM& record) const
{
    record.pImageList = m_pImageList;
    record.pDisabledImageList = m_pDisabledImageList;
    record.pHotImageList = m_pHotImageList;
}

void CMenuEx::setMenu(ui::Menu* menu, std::unique_ptr<ui::Menu> owned)
{
    // By the handle kept: a submenu object's menu may have gone with the
    // item that held it.
    if (m_pMenu) {
        // The entry is removed only if it still names this object, because another object may have
        // registered under the same handle since. It goes before the assignment to m_ownedMenu,
        // which destroys the menu owned so far.
        const auto it = menuObjects().find(m_hMenu);
        if (it != menuObjects().end() && it->second == this) menuObjects().erase(it);
    }
    m_ownedMenu = std::move(owned);
    m_pMenu = menu;
    m_hMenu = menu ? menu->handle() : ui::MenuHandle{};
    if (m_pMenu) menuObjects()[m_hMenu] = this;
}

// Moving the record out leaves an empty slot in m_arrItems, which the search skips. When two items
// carry the same data, the first one asked for gets the record and the second gets null.
std::unique_ptr<tagMENUITEM> CMenuEx::takeRecord(std::uintptr_t itemData)
{
    const auto it = std::find_if(m_arrItems.begin(), m_arrItems.end(), [&](const std::unique_ptr<tagMENUITEM>& r) {
        return r && reinterpret_cast<std::uintptr_t>(r.get()) == itemData;
    });
    return it == m_arrItems.end() ? nullptr : std::move(*it);
}

int CMenuEx::textWidth(const QString& text)
{
    // Measured as the main window's context measures, in its current font.
    const ui::ClientDc dc;
    return dc.getTextExtent(text).cx;
}

bool CMenuEx::LoadMenu(int resourceId)
{
    std::unique_ptr<ui::Menu> source = ui::loadMenu(resourceId);
    if (!source) return false;
    return LoadMenu(std::move(source));
}

bool CMenuEx::LoadMenu(std::unique_ptr<ui::Menu> source)
{
    if (!source) return false;
    // Released only once a source is at hand, so a null source leaves the old menu as it was.
    ReleaseMenu();
    auto menu = std::make_unique<ui::Menu>();
    ui::Menu* raw = menu.get();
    setMenu(raw, std::move(menu));
    return CopyItems(*source);
}

// The id tells the kind: 0 is a separator, all ones a popup, anything else a command. Copying
// stops at the first item that fails and leaves those already copied in place.
bool CMenuEx::CopyItems(ui::Menu& source)
{
    const int count = source.getMenuItemCount();
    for (int i = 0; i < count; ++i) {
        const auto pos = static_cast<unsigned>(i);
        const unsigned id = source.getMenuItemId(i);
        const unsigned state = source.getMenuState(pos, ui::MF_BYPOSITION);
        const QString text = source.getMenuString(pos, ui::MF_BYPOSITION);
        bool ok;
        if (id == 0) {
            ok = AddItem(kPopupId, ui::MF_SEPARATOR | ui::MF_BYPOSITION, 0, QString());
        } else if (id == kPopupId) {
            // The submenu is moved out of the source item, since AddItem consumes it. The source
            // is no longer complete after this, and LoadMenu destroys it on return.
            std::unique_ptr<ui::Menu> sub = std::move(source.findItem(pos, ui::MF_BYPOSITION)->submenu);
            // Only the low byte of a popup's state is flags; in the Win32 convention the high byte
            // counts the submenu's items and must not be read as flags.
            const unsigned flags = ((state & 0xFF) & ~ui::MF_POPUP) | ui::MF_POPUP | ui::MF_BYPOSITION;
            ok = AddItem(kPopupId, flags, 0, text, std::move(sub));
        } else {
            ok = AddItem(kPopupId, state | ui::MF_BYPOSITION, id, text);
        }
        if (!ok) return false;
    }
    return true;
}

// A separator is recognised before a popup, and whatever is neither is a command. For a popup the
// call recurses: the submenu object's LoadMenu goes through AddItem back to here, down to the
// innermost submenu.
std::unique_ptr<tagMENUITEM> CMenuEx::makeRecord(unsigned flags, unsigned id, const QString& text,
                                                 std::unique_ptr<ui::Menu> submenu)
{
    auto record = std::make_unique<tagMENUITEM>();
    lendImageLists(*record);
    if (flags & ui::MF_SEPARATOR) {
        record->nID = 0;
        record->cy = m_nSeparatorHeight;
    } else if (flags & ui::MF_POPUP) {
        record->strText = text;
        record->nID = -1;
        // A text 60 pixels wide gives 85 here and 70 for a command. The icon cell is not included;
        // MeasureMenuItem adds it.
        record->cx = textWidth(text) + kPopupRoom;
        record->cy = 2;
        record->bPopup = true;
        record->pSubMenu = std::make_unique<CMenuEx>();
        // Set before LoadMenu, because AddItem reads it to decide whether the submenu's items
        // become owner-drawn and carry their records.
        record->pSubMenu->m_bPopup = true;
        record->pSubMenu->LoadMenu(std::move(submenu));
    } else {
        record->strText = text;
        record->nID = static_cast<int>(id);
        record->cx = textWidth(text) + kCommandRoom;
        record->cy = 2;
    }
    return record;
}

// The menu gets the item first and m_arrItems the record last, so a refused insertion leaves the
// list of records unchanged and the new record is freed on return. A submenu passed in is used up
// either way.
bool CMenuEx::AddItem(unsigned position, unsigned flags, unsigned id, const QString& text,
                      std::unique_ptr<ui::Menu> submenu)
{
    if (!(flags & ui::MF_BYPOSITION) || !m_pMenu) return false;
    const int at = static_cast<int>(std::min<unsigned>(position, static_cast<unsigned>(m_pMenu->getMenuItemCount())));
    std::unique_ptr<tagMENUITEM> record = makeRecord(flags, id, text, std::move(submenu));
    const auto pos = static_cast<unsigned>(at);
    // The address stays valid when the record moves into m_arrItems, as only the owning pointer
    // moves.
    const auto data = reinterpret_cast<std::uintptr_t>(record.get());
    if (flags & ui::MF_SEPARATOR) {
        if (!m_pMenu->insertMenu(pos, flags, 0, QString())) return false;
        if (m_bPopup) m_pMenu->modifyMenu(pos, ui::MF_OWNERDRAW | ui::MF_SEPARATOR | ui::MF_BYPOSITION, 0, QString());
    } else if (flags & ui::MF_POPUP) {
        CMenuEx& sub = *record->pSubMenu;
        // Ownership of the copied submenu passes from the submenu object to the parent's item,
        // while the object keeps its plain pointer and handle. If no submenu was given, the object
        // has no menu to hand over and the insertion is refused.
        if (!sub.m_ownedMenu || !m_pMenu->insertMenu(pos, flags, 0, text, std::move(sub.m_ownedMenu))) return false;
        // MF_BYPOSITION says how an item is addressed, so it is kept out of the flags stored in
        // the item.
        if (m_bPopup) m_pMenu->findItem(pos, ui::MF_BYPOSITION)->flags = (flags | ui::MF_OWNERDRAW | ui::MF_POPUP) & ~ui::MF_BYPOSITION;
    } else {
        if (!m_pMenu->insertMenu(pos, flags, id, text)) return false;
        // The insertion's states are not carried over: callers set them afterwards.
        if (m_bPopup) m_pMenu->findItem(pos, ui::MF_BYPOSITION)->flags = ui::MF_OWNERDRAW;
    }
    if (m_bPopup) m_pMenu->setItemData(pos, ui::MF_BYPOSITION, data);
    const std::size_t slot = std::min(static_cast<std::size_t>(position), m_arrItems.size());
    m_arrItems.insert(m_arrItems.begin() + static_cast<std::ptrdiff_t>(slot), std::move(record));
    return true;
}

void CMenuEx::ChangeToOwnerDraw()
{
    if (!m_bPopup || !m_pMenu) return;
    // An item keeps the record it carries while that still fits it, so an
    // item moved by an insertion or deletion before it keeps its record and
    // a popup its submenu object. Any other item gets a new record; records
    // no item carries any more are freed.
    std::vector<std::unique_ptr<tagMENUITEM>> records;
    const int count = m_pMenu->getMenuItemCount();
    for (int i = 0; i < count; ++i) {
        const auto pos = static_cast<unsigned>(i);
        ui::Menu::Item& item = *m_pMenu->findItem(pos, ui::MF_BYPOSITION);
        const unsigned state = m_pMenu->getMenuState(pos, ui::MF_BYPOSITION);
        const bool popup = item.submenu != nullptr;
        const bool separator = !popup && (item.flags & ui::MF_SEPARATOR);
        // The same numbering as in makeRecord, so that the result can be compared with a record's
        // nID.
        const int id = popup ? -1 : separator ? 0
                                              : static_cast<int>(item.id);
        std::unique_ptr<tagMENUITEM> record = takeRecord(item.itemData);
        // The id alone cannot tell popups apart, as they share -1, so the submenu's handle must
        // match too. A command whose id went from 100 to 101 does not fit and gets a new record.
        const bool fits = record && record->nID == id &&
                          (!popup || (record->pSubMenu && record->pSubMenu->m_hMenu == item.submenu->handle()));
        if (!fits) {
            const unsigned kind = popup ? ui::MF_POPUP : separator ? ui::MF_SEPARATOR
                                                                   : 0;
            // For a popup this consumes the item's submenu and builds a copy, which is put back
            // into the item below. A pointer to the former submenu is dead from here on.
            record = makeRecord(kind, item.id, item.text, std::move(item.submenu));
            if (separator) {
                item.flags = ui::MF_OWNERDRAW | ui::MF_SEPARATOR;
            } else if (popup) {
                item.flags = (state & 0xFF) | ui::MF_OWNERDRAW | ui::MF_POPUP;
                item.submenu = std::move(record->pSubMenu->m_ownedMenu);
            } else {
                item.flags = state | ui::MF_OWNERDRAW;
            }
        } else {
            if (!separator) {
                record->strText = item.text;
                if (popup) record->pSubMenu->ChangeToOwnerDraw();
                // A new text wider than the one measured (a translation)
                // keeps the room its kind has beside the text.
                record->cx = std::max(record->cx, textWidth(item.text) + (popup ? kPopupRoom : kCommandRoom));
            }
            // Owner-drawn again, also after the texts were rewritten.
            item.flags |= ui::MF_OWNERDRAW;
        }
        // Kept records need this too, because lists may have been lent or released since they were
        // made.
        lendImageLists(*record);
        item.itemData = reinterpret_cast<std::uintptr_t>(record.get());
        records.push_back(std::move(record));
    }
    // From here on slot i holds the record of item i, which GetSubMenu and GetRecord rely on when
    // they are given a menu position.
    std::swap(m_arrItems, records);  // the records left over go here
}

void CMenuEx::OnInitMenuPopup(ui::Menu* menu)
{
    if (CMenuEx* object = FromMenu(menu)) object->ChangeToOwnerDraw();
}

bool CMenuEx::MeasureMenuItem(ui::MeasureItemInfo* mis)
{
    if (!mis || mis->ctlType != ui::ODT_MENU) return false;
    const tagMENUITEM* record = tagMENUITEM::fromItemData(mis->itemData);
    if (!record) return false;
    mis->itemWidth = static_cast<unsigned>(record->cx);
    mis->itemHeight = static_cast<unsigned>(record->cy);
    // A separator gets no icon cell and stays 0 x 10 with the default height. A command with a
    // text of 60 pixels and no list lent comes to 70 + 20 = 90 by 2 + 20 = 22.
    if (record->nID != 0) {
        // The icon cell: the image size of the first list lent, else 20 x 20.
        const ui::ImageList* list = record->pImageList           ? record->pImageList
                                    : record->pDisabledImageList ? record->pDisabledImageList
                                                                 : record->pHotImageList;
        const ui::Size cell = list ? list->getIconSize() : ui::Size{20, 20};
        mis->itemWidth += static_cast<unsigned>(cell.cx);
        mis->itemHeight += static_cast<unsigned>(cell.cy);
    }
    return true;
}

bool CMenuEx::DrawMenuItem(ui::DrawItemInfo* dis)
{
    if (!dis || dis->ctlType != ui::ODT_MENU || !tagMENUITEM::fromItemData(dis->itemData)) return false;
    // For a menu item hwndItem holds the handle of the menu, not of a window. A submenu object is
    // registered under its own menu, so submenu items are drawn with that object's colours and
    // icon size.
    CMenuEx* object = FromMenu(ui::Menu::fromHandle(ui::toU32(dis->hwndItem)));
    if (!object) return false;
    object->DrawItem(dis);
    return true;
}

void CMenuEx::DrawItem(ui::DrawItemInfo* dis)
{
    if (!dis || dis->ctlType != ui::ODT_MENU || !dis->dc) return;
    const tagMENUITEM* record = tagMENUITEM::fromItemData(dis->itemData);
    if (!record) return;
    ui::Dc& dc = *dis->dc;
    const ui::Rect r = dis->rcItem;
    const bool selected = (dis->itemState & ui::ODS_SELECTED) != 0;
    const bool grayed = (dis->itemState & ui::ODS_GRAYED) != 0;
    const bool disabled = (dis->itemState & ui::ODS_DISABLED) != 0;
    const bool checked = (dis->itemState & ui::ODS_CHECKED) != 0;
    const bool separator = record->nID == 0;
    const ui::PenDesc selPen{m_crSelFrame, 1};
    const ui::BrushDesc selBrush{m_crSelFill};

    // Painted from back to front: the icon column covers the background, the selection box covers
    // both, and text and icon come last.
    dc.fillSolidRect(r, m_crBackground);
    dc.fillSolidRect(ui::Rect{r.left, r.top, r.left + 2 + m_cxIcon, r.bottom}, m_crIconColumn);
    if (!separator && selected && !grayed && !disabled) {
        const ui::PenDesc oldPen = dc.selectPen(selPen);
        const ui::BrushDesc oldBrush = dc.selectBrush(selBrush);
        dc.rectangle(r);
        dc.selectPen(oldPen);
        dc.selectBrush(oldBrush);
    }

    // With the default icon width the column ends at 22 and the text starts at 30.
    ui::Rect text{r.left + 10 + m_cxIcon, r.top, r.right, r.bottom};
    dc.setBkMode(ui::TRANSPARENT);
    if (separator) {
        // In an item 10 high this is the fifth row, 0 + 5 - 1 = 4.
        const int y = r.top + r.height() / 2 - 1;
        dc.fillSolidRect(ui::Rect{text.left, y, text.right, y + 1}, ui::rgb(197, 194, 184));
    } else {
        const int height = dc.getTextExtent(record->strText).cy;
        // A text 14 high in an item 22 high starts 4 pixels down.
        text.top = r.top + (r.height() - height) / 2;
        if (grayed) {
            dc.drawState(ui::Point{text.left, text.top}, record->strText, ui::DST_PREFIXTEXT | ui::DSS_DISABLED);
        } else {
            dc.setTextColor(selected ? m_crTextSelected : m_crText);
            dc.drawText(record->strText, text, ui::DT_EXPANDTABS | ui::DT_VCENTER);
        }
    }

    const ui::Rect cell{r.left + 1, r.top + 1, r.left + 1 + m_cxIcon, r.top + 1 + m_cyIcon};
    if (checked) {
        const ui::PenDesc oldPen = dc.selectPen(selPen);
        const ui::BrushDesc oldBrush = dc.selectBrush(selBrush);
        dc.rectangle(cell);
        dc.selectPen(oldPen);
        dc.selectBrush(oldBrush);
        const QString mark = QStringLiteral("\u221A");
        const ui::Size extent = dc.getTextExtent(mark);
        // The mark is centred and then raised by 4: in a cell 20 high a mark 14 high lands at 3 -
        // 4 = -1, level with the item's top edge.
        const ui::Point at{cell.left + (cell.width() - extent.cx) / 2, cell.top + (cell.height() - extent.cy) / 2 - 4};
        if (grayed) {
            dc.drawState(at, mark, ui::DST_PREFIXTEXT | ui::DSS_DISABLED);
        } else {
            dc.setTextColor(selected ? m_crTextSelected : m_crText);
            dc.drawText(mark, ui::Rect{at.x, at.y, at.x + extent.cx, at.y + extent.cy},
                        ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_EXPANDTABS);
        }
    } else if (record->nImage != -1) {
        // Reached only by unchecked items, so a check mark replaces the image. A state whose list
        // is not lent falls through to the next choice: a grayed, selected item without a disabled
        // list takes the hot one.
        const ui::ImageList* list = grayed && record->pDisabledImageList ? record->pDisabledImageList
                                    : selected && record->pHotImageList  ? record->pHotImageList
                                                                         : record->pImageList;
        if (list) list->draw(dc, record->nImage, ui::Point{cell.left, cell.top}, ui::ILD_TRANSPARENT);
    }
    dc.setBkMode(ui::OPAQUE);
}

void CMenuEx::ReleaseMenu()
{
    // The lent lists lose their images and the loan ends, so a second
    // release (the destructor's) touches no list the caller may have freed.
    for (ui::ImageList** list : {&m_pImageList, &m_pDisabledImageList, &m_pHotImageList}) {
        if (*list) (*list)->remove(-1);
        *list = nullptr;
    }
    // The submenu objects go while the parent menu still holds their menus; the menu itself is
    // destroyed by setMenu below.
    m_arrItems.clear();  // the records and their submenu objects
    setMenu(nullptr, nullptr);
}

// The record keeps ownership, so the pointer is good only until that record is replaced or the
// menu released. It is null for items that are not popups.
CMenuEx* CMenuEx::GetSubMenu(int position) const
{
    const tagMENUITEM* record = GetRecord(position);
    return record ? record->pSubMenu.get() : nullptr;
}

const tagMENUITEM* CMenuEx::GetRecord(int position) const
{
    return position >= 0 && position < static_cast<int>(m_arrItems.size()) ? m_arrItems[static_cast<std::size_t>(position)].get()
                                                                           : nullptr;
}
