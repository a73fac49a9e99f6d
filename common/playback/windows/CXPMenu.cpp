/*
 * Converts a menu tree to owner-drawn items and then measures, draws and answers access keys for
 * them. Conversion copies each item's text into a fixed table and stores the entry's address as
 * the item's data; the later calls find the entry again through that address. An entry's nID tells
 * bar pop-ups, nested pop-ups, separators and commands apart, which decides height, gutter and
 * text position. A menu must therefore be converted before its messages arrive here.
 */
#include "playback/windows/CXPMenu.h"

#include "ui/Codes.h"

namespace {

QImage& CheckIconSlot()
{
    static QImage icon;
    return icon;
}

const ui::Dc*& MeasuringDcSlot()
{
    // Only the pointer is kept, so the context must outlive its use here or be replaced by null.
    static const ui::Dc* dc = nullptr;
    return dc;
}

ui::ColorRef Grey(int level)
{
    return ui::rgb(level, level, level);
}

}  // namespace

void CXPMenu::SetCheckIcon(const QImage& icon)
{
    CheckIconSlot() = icon;
}

const QImage& CXPMenu::CheckIcon()
{
    return CheckIconSlot();
}

void CXPMenu::SetMeasuringDc(const ui::Dc* dc)
{
    MeasuringDcSlot() = dc;
}

CXPMenu::CXPMenu()
{
    ClearTable();
}

CXPMenu::~CXPMenu() = default;

void CXPMenu::Attach(ui::Menu* menu)
{
    // Destroys an owned menu first, so the pointer passed in must not be that same menu.
    m_ownedMenu.reset();
    m_menu = menu;
}

void CXPMenu::Attach(std::unique_ptr<ui::Menu> menu)
{
    m_ownedMenu = std::move(menu);
    m_menu = m_ownedMenu.get();
}

void CXPMenu::ClearTable()
{
    for (XPMenuItem& entry : m_items)
        entry = XPMenuItem{};
    m_used = 0;
}

void CXPMenu::MakeOwnerDraw(ui::Menu& menu)
{
    ClearTable();
    Convert(menu, kBarPopup);
}

void CXPMenu::MakeSubMenuOwnerDraw(ui::Menu& popup)
{
    // Appends after the entries in use instead of clearing the table, so repeated calls use up
    // more of it.
    Convert(popup, kPopup);
}

void CXPMenu::Convert(ui::Menu& menu, int popupId)
{
    for (int position = 0; position < menu.getMenuItemCount(); ++position) {
        // The count is shared by the whole recursion: once a nested level fills the table, the
        // outer levels stop at their next item too.
        if (m_used == kTableSize)
            return;  // the rest keeps the menu's own drawing
        const ui::Menu::Item& item = menu.items()[static_cast<std::size_t>(position)];
        const auto pos = static_cast<unsigned>(position);
        // The entry's address goes into the menu, which works because the array is a fixed member
        // and the object cannot be copied.
        XPMenuItem& entry = m_items[static_cast<std::size_t>(m_used++)];
        ui::Menu* submenu = item.submenu.get();
        // On a menu bar, a pop-up gets -2, a pop-up nested in it -1, a separator 0 and a command
        // its own ID.
        entry.nID = submenu ? popupId : (item.flags & ui::MF_SEPARATOR) ? kSeparator
                                                                        : static_cast<int>(item.id);
        entry.strText = menu.getMenuString(pos, ui::MF_BYPOSITION);
        // MF_POPUP is dropped because the value passed on is an ID and not a submenu handle.
        const unsigned flags = (item.flags & ~ui::MF_POPUP) | ui::MF_OWNERDRAW | ui::MF_BYPOSITION;
        menu.modifyMenu(pos, flags, static_cast<unsigned>(entry.nID), entry.strText);
        menu.setItemData(pos, ui::MF_BYPOSITION, reinterpret_cast<std::uintptr_t>(&entry));
        if (submenu)
            Convert(*submenu, kPopup);
    }
}

const XPMenuItem* CXPMenu::EntryOf(std::uintptr_t itemData) const
{
    // The item data is only compared, not dereferenced, since it may be a value some other owner
    // has set.
    for (int i = 0; i < m_used; ++i) {
        if (reinterpret_cast<std::uintptr_t>(&m_items[static_cast<std::size_t>(i)]) == itemData)
            return &m_items[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

bool CXPMenu::MeasureItem(ui::MeasureItemInfo& mis) const
{
    if (mis.ctlType != ui::ODT_MENU)
        return false;
    const XPMenuItem* entry = EntryOf(mis.itemData);
    if (!entry) {
        mis.itemWidth = kNoEntryWidth;
        return false;
    }
    mis.itemHeight = entry->nID == kSeparator ? kSeparatorHeight : kItemHeight;
    const ui::Dc* measuring = MeasuringDcSlot();
    const ui::ClientDc own;
    const int extent = (measuring ? *measuring : static_cast<const ui::Dc&>(own)).getTextExtent(entry->strText).cx;
    // A text 60 wide gives 85 inside a pop-up and 60 on the bar, which has no gutter.
    mis.itemWidth = static_cast<unsigned>(extent + (entry->nID == kBarPopup ? 0 : kGutterWidth));
    return true;
}

ui::LResult CXPMenu::MenuChar(QChar typed, const ui::Menu& level) const
{
    return ui::menuCharAnswer(level, typed, [this](const ui::Menu::Item& item) {
        const XPMenuItem* entry = EntryOf(item.itemData);
        // An item without an entry answers with an empty text, which holds no access key.
        return entry ? entry->strText : QString();
    });
}

void CXPMenu::PaintGutter(ui::Dc& dc, const ui::Rect& rc)
{
    // Each 2-pixel band is one grey level darker: from left 0 the bands start at 0, 2, up to 24,
    // with greys 253 down to 241. The last one ends at 26, one pixel past the gutter, so the item
    // background is painted after it.
    int grey = 253;
    for (int x = rc.left; x <= rc.left + kGutterWidth; x += 2)
        dc.fillSolidRect(ui::Rect{x, rc.top, x + 2, rc.bottom}, Grey(grey--));
}

bool CXPMenu::DrawItem(ui::DrawItemInfo& dis) const
{
    if (dis.ctlType != ui::ODT_MENU || !dis.dc)
        return false;
    const XPMenuItem* entry = EntryOf(dis.itemData);
    if (!entry)
        return false;
    ui::Dc& dc = *dis.dc;
    ui::Rect rc = dis.rcItem;
    dc.setBkMode(ui::TRANSPARENT);
    if (entry->nID == kSeparator) {
        dc.fillSolidRect(ui::Rect{rc.left, rc.top, rc.right, rc.top + 1}, kItemBackground);
        dc.fillSolidRect(ui::Rect{rc.left + kGutterWidth + kTextGap, rc.top, rc.right, rc.top + 1}, kSeparatorLine);
        // Only the gutter's bands: the rest would paint over the line.
        PaintGutter(dc, rc);
        return true;
    }
    // Taken before the highlight shrinks rc, so the check mark stays in place when the item is
    // selected.
    const ui::Rect gutter{rc.left, rc.top, rc.left + kGutterWidth, rc.bottom};
    const bool bar = entry->nID == kBarPopup;
    // Text starts 33 pixels from the left in a pop-up and 8 on the bar.
    const int textLeft = rc.left + (bar ? 0 : kGutterWidth) + kTextGap;
    // A greyed item under the mouse gets no box and is drawn like an unselected one.
    if ((dis.itemState & ui::ODS_SELECTED) && !(dis.itemState & ui::ODS_GRAYED)) {
        const ui::PenDesc oldPen = dc.selectPen(ui::PenDesc{kSelectionFrame, 1});
        const ui::BrushDesc oldBrush = dc.selectBrush(ui::BrushDesc{0, true});
        dc.rectangle(rc);
        dc.selectPen(oldPen);
        dc.selectBrush(oldBrush);
        // Shrunk by one pixel on each side so that the fill leaves the frame visible.
        rc = ui::Rect{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
        dc.fillSolidRect(rc, kSelectionFill);
    } else if (bar) {
        dc.fillSolidRect(rc, ui::sysColor(ui::COLOR_MENU));
    } else {
        PaintGutter(dc, rc);
        dc.fillSolidRect(ui::Rect{rc.left + kGutterWidth, rc.top, rc.right, rc.bottom}, kItemBackground);
    }
    dc.setTextColor((dis.itemState & (ui::ODS_GRAYED | ui::ODS_DISABLED)) ? kDisabledText
                                                                          : ui::sysColor(ui::COLOR_MENUTEXT));
    if (dis.itemState & ui::ODS_CHECKED) {
        const QImage& icon = CheckIcon();
        if (!icon.isNull()) {
            dc.drawImage(ui::Rect{gutter.left + 1, gutter.top + 1, gutter.left + 1 + kCheckIconSize,
                                  gutter.top + 1 + kCheckIconSize},
                         icon, ui::Rect{0, 0, icon.width(), icon.height()}, true);
        } else {
            dc.drawText(QStringLiteral("√"), ui::Rect{gutter.left + kTextGap, gutter.top, gutter.right, gutter.bottom},
                        ui::DT_VCENTER | ui::DT_SINGLELINE);
        }
    }
    // Uses the full item rectangle and not rc, or the text could shift when the highlight shrinks
    // rc.
    dc.drawText(entry->strText, ui::Rect{textLeft, dis.rcItem.top, dis.rcItem.right, dis.rcItem.bottom},
                ui::DT_VCENTER | ui::DT_SINGLELINE);
    return true;
}
