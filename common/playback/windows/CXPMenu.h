#pragma once
// Owner-drawn menus of the playback programs: a gradient gutter on the
// left, a light-blue framed box under the mouse, grey text for disabled
// items and the menu check icon (or a "√") in the gutter of checked ones.
//
// The owner attaches a menu, makes it owner-drawn (MakeOwnerDraw for a
// menu bar, MakeSubMenuOwnerDraw for one pop-up) and passes its
// WM_MEASUREITEM and WM_DRAWITEM for control ID 0 to MeasureItem() and
// DrawItem(), and its WM_MENUCHAR to MenuChar(). Every level of one menu shares a table of 100 entries; each
// owner-drawn item carries its entry's address as item data. Items past
// the table's end stay as they were and the menu draws them plainly.
//
// The check icon and the measuring context are process-wide: the main
// frame sets them at creation and after a language change.
//
// GUI thread only.

#include <QImage>
#include <QString>
#include <array>
#include <memory>

#include "ui/Dc.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"

struct XPMenuItem {
    int nID = -10;  // one of CXPMenu's kFree..kSeparator, otherwise the command ID
    QString strText;
};

class CXPMenu {
public:
    static constexpr int kTableSize = 100;
    static constexpr int kFree = -10;
    static constexpr int kBarPopup = -2;  // a pop-up item of the menu bar
    static constexpr int kPopup = -1;     // a pop-up item inside a menu
    static constexpr int kSeparator = 0;

    static constexpr int kGutterWidth = 25;
    static constexpr int kTextGap = 8;
    static constexpr int kItemHeight = 22;
    static constexpr int kSeparatorHeight = 1;
    static constexpr int kNoEntryWidth = 150;
    static constexpr int kCheckIconSize = 20;
    static constexpr ui::ColorRef kItemBackground = ui::rgb(253, 253, 253);
    static constexpr ui::ColorRef kSelectionFrame = ui::rgb(51, 153, 254);
    static constexpr ui::ColorRef kSelectionFill = ui::rgb(194, 224, 255);
    static constexpr ui::ColorRef kDisabledText = ui::rgb(192, 192, 192);
    static constexpr ui::ColorRef kSeparatorLine = ui::rgb(192, 192, 192);

    // The process-wide check icon (null: checked items show "√") and the
    // context text is measured in (null: a context of its own).
    static void SetCheckIcon(const QImage& icon);
    static const QImage& CheckIcon();
    static void SetMeasuringDc(const ui::Dc* dc);

    CXPMenu();
    ~CXPMenu();
    CXPMenu(const CXPMenu&) = delete;
    CXPMenu& operator=(const CXPMenu&) = delete;

    // The menu the object serves: a borrowed one (a menu bar's) or one it
    // owns and destroys with itself. Attaching drops an owned menu.
    void Attach(ui::Menu* menu);
    void Attach(std::unique_ptr<ui::Menu> menu);
    ui::Menu* GetMenu() const { return m_menu; }

    // Rebuilds the table from scratch: each item of the menu bar takes the
    // next free entry (ID kBarPopup for a pop-up) and becomes owner-drawn
    // with its text kept; its pop-ups follow through MakeSubMenuOwnerDraw.
    void MakeOwnerDraw(ui::Menu& menu);
    // The same for the items of a pop-up menu, whose own pop-ups get kPopup
    // and are walked in turn. Used alone for a context menu.
    void MakeSubMenuOwnerDraw(ui::Menu& popup);

    // Both return false for an item that carries none of this table's
    // entries (the owner leaves it to whoever else draws it).
    bool MeasureItem(ui::MeasureItemInfo& mis) const;
    bool DrawItem(ui::DrawItemInfo& dis) const;
    // The owner's answer to WM_MENUCHAR: a letter typed in an open level
    // of the menu chooses the item whose text has it as access key (its
    // "&" mark), or selects the next of several; 0 when none has it.
    ui::LResult MenuChar(QChar typed, const ui::Menu& level) const;

    // The table, for tests.
    const std::array<XPMenuItem, kTableSize>& Entries() const { return m_items; }

private:
    void ClearTable();
    void Convert(ui::Menu& menu, int popupId);
    const XPMenuItem* EntryOf(std::uintptr_t itemData) const;
    static void PaintGutter(ui::Dc& dc, const ui::Rect& rc);

    ui::Menu* m_menu = nullptr;
    std::unique_ptr<ui::Menu> m_ownedMenu;
    std::array<XPMenuItem, kTableSize> m_items;
    int m_used = 0;
};
