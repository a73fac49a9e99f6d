#pragma once
// The two-level tree with drawn check boxes in which the record query
// dialog lists devices and channels. It keeps a record per item (user
// data, checked, checkable, parent), draws itself (rows of 20 pixels,
// check and expander pictures 205/206 and 209/210), and allows at most 4
// checked items, all under one parent: a refused tick posts
// WM_CHECK_REFUSED (1128, wParam -1 for the fifth, -2 for another parent)
// to the parent window. The wheel scrolls rows that do not fit.
//
// GUI thread only.

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "ui/Wnd.h"

class CCheckBoxTree : public ui::Wnd {
public:
    using Item = std::uintptr_t;  // 0: none; otherwise index + 1
    static constexpr unsigned WM_CHECK_REFUSED = 1128;
    static constexpr int kMaxChecked = 4;
    static constexpr int kRowHeight = 20;
    static constexpr int kImageSize = 16;
    static constexpr ui::ColorRef kBackground = 0xC0C0C0;
    static constexpr ui::ColorRef kParentRow = 0xC0C0C0;
    static constexpr ui::ColorRef kText = 0x161616;

    CCheckBoxTree();

    // Replaces a template control (replaceDlgItem) or is created as a child,
    // a "Static" with SS_NOTIFY so that it gets the mouse.
    Item AddItem(const QString& text, bool checkable, std::uintptr_t userData, Item parent = 0);
    void RemoveAll();
    // Marks the item checked (the command line's preselection); an item
    // already checked stays as it is.
    void SetItemChecked(Item item);
    // The checked items' user data and texts in the order they were added;
    // returns the user data of the parent they share, 0 for top-level
    // items or when they lie under different parents.
    std::uintptr_t GetCheckedItems(std::vector<std::uintptr_t>& values, std::vector<QString>& texts) const;
    void Expand(Item item, bool expanded);
    // Scrolls so that the item is the first row shown.
    void ScrollTo(Item item);

    int CheckedCount() const { return m_checkedCount; }
    bool IsChecked(Item item) const { return Valid(item) && m_items[item - 1].checked; }
    bool IsExpanded(Item item) const { return Valid(item) && m_items[item - 1].expanded; }
    Item CurrentItem() const { return m_current; }
    std::size_t Count() const { return m_items.size(); }
    // The item shown at a client point, 0 for none.
    Item ItemAt(ui::Point client) const;
    // Its row rectangle (client coordinates); empty when it is not shown.
    ui::Rect RowRect(Item item) const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    struct Entry {
        QString text;
        bool checkable = false;
        bool checked = false;
        bool expanded = false;
        std::uintptr_t userData = 0;
        Item parent = 0;
        bool hasChildren = false;
    };

    bool Valid(Item item) const { return item >= 1 && item <= m_items.size(); }
    // The items shown, top to bottom.
    std::vector<Item> Rows() const;
    bool HasSameParent(Item item) const;
    void OnClick(ui::Point point);
    void Paint(ui::Dc& dc);

    std::vector<Entry> m_items;
    int m_checkedCount = 0;
    Item m_current = 0;
    int m_firstRow = 0;
    QImage m_checkedImage, m_uncheckedImage, m_expandedImage, m_collapsedImage;
};
