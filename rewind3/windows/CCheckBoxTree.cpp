/*
 * Keeps the tree as one flat vector in which an item's handle is its index plus one, so that 0 can
 * mean none, and derives what is shown from it. Rows works out which items are visible and in what
 * order; painting, hit testing and scrolling go through that same list, so they agree on where a
 * row lies. A click passes from windowProc to OnClick, which ticks a box within the limits or
 * opens and closes an item. m_checkedCount has to match the number of entries marked checked.
 */
#include "rewind3/windows/CCheckBoxTree.h"

#include <algorithm>

#include "skinids/Rewind3.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Post.h"

CCheckBoxTree::CCheckBoxTree()
{
    m_checkedImage = LoadSkinBitmap(skinids::rewind3::kCheckBoxChecked);
    m_uncheckedImage = LoadSkinBitmap(skinids::rewind3::kCheckBoxUnchecked);
    m_expandedImage = LoadSkinBitmap(skinids::rewind3::kTreeExpanded);
    m_collapsedImage = LoadSkinBitmap(skinids::rewind3::kTreeCollapsed);
}

CCheckBoxTree::Item CCheckBoxTree::AddItem(const QString& text, bool checkable, std::uintptr_t userData, Item parent)
{
    // A parent must be added before its children; an unknown handle adds nothing and returns 0.
    // Handles hold until RemoveAll, since entries are only appended.
    if (parent != 0 && !Valid(parent))
        return 0;
    m_items.push_back({text, checkable, false, false, userData, parent, false});
    if (parent)
        m_items[parent - 1].hasChildren = true;
    if (*this)
        invalidate();
    return m_items.size();
}

void CCheckBoxTree::RemoveAll()
{
    m_items.clear();
    m_checkedCount = 0;
    m_current = 0;
    m_firstRow = 0;
    if (*this)
        invalidate();
}

void CCheckBoxTree::SetItemChecked(Item item)
{
    if (!Valid(item) || m_items[item - 1].checked)
        return;  // a second call must not count the item twice
    m_items[item - 1].checked = true;
    ++m_checkedCount;
}

std::uintptr_t CCheckBoxTree::GetCheckedItems(std::vector<std::uintptr_t>& values, std::vector<QString>& texts) const
{
    bool first = true;
    Item parent = 0;
    for (const Entry& e : m_items) {
        if (!e.checked)
            continue;
        values.push_back(e.userData);
        if (!first && e.parent != parent)
            return 0;
        texts.push_back(e.text);
        parent = e.parent;
        first = false;
    }
    return parent ? m_items[parent - 1].userData : 0;
}

void CCheckBoxTree::Expand(Item item, bool expanded)
{
    if (!Valid(item))
        return;
    m_items[item - 1].expanded = expanded;
    if (*this)
        invalidate();
}

std::vector<CCheckBoxTree::Item> CCheckBoxTree::Rows() const
{
    std::vector<Item> rows;
    for (Item i = 1; i <= m_items.size(); ++i) {
        const Entry& e = m_items[i - 1];
        // A child is shown only while its parent is expanded and itself top-level, so a third
        // level would never appear.
        if (e.parent == 0 || (m_items[e.parent - 1].parent == 0 && m_items[e.parent - 1].expanded))
            rows.push_back(i);
    }
    // Children follow their parent.
    std::vector<Item> ordered;
    // Items may have been added in mixed order, such as A, B, then a child of A; the regrouping
    // gives A, its child, B.
    for (const Item top : rows)
        if (m_items[top - 1].parent == 0) {
            ordered.push_back(top);
            for (const Item child : rows)
                if (m_items[child - 1].parent == top)
                    ordered.push_back(child);
        }
    return ordered;
}

void CCheckBoxTree::ScrollTo(Item item)
{
    const std::vector<Item> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), item);
    // An item that is not in the visible list, such as a child of a closed parent, scrolls back to
    // the top.
    m_firstRow = at == rows.end() ? 0 : static_cast<int>(at - rows.begin());
    if (*this)
        invalidate();
}

ui::Rect CCheckBoxTree::RowRect(Item item) const
{
    const std::vector<Item> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), item);
    if (at == rows.end() || !*this)
        return {};
    // Rows scrolled off above get a negative number and so a place above the client area: with
    // m_firstRow 3, row 1 starts at -40.
    const int row = static_cast<int>(at - rows.begin()) - m_firstRow;
    const ui::Rect client = getClientRect();
    return {client.left, client.top + row * kRowHeight, client.right, client.top + (row + 1) * kRowHeight};
}

CCheckBoxTree::Item CCheckBoxTree::ItemAt(ui::Point client) const
{
    // Integer division rounds towards zero, so without this test a y of -5 would hit the first row
    // shown.
    if (client.y < 0)
        return 0;
    const std::vector<Item> rows = Rows();
    const int row = client.y / kRowHeight + m_firstRow;
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : 0;
}

bool CCheckBoxTree::HasSameParent(Item item) const
{
    const Item parent = m_items[item - 1].parent;
    // Unticked entries pass, so with nothing checked the first tick may go under any parent.
    return std::all_of(m_items.begin(), m_items.end(),
                       [&](const Entry& e) { return !e.checked || e.parent == parent; });
}

void CCheckBoxTree::OnClick(ui::Point point)
{
    const Item item = ItemAt(point);
    if (!item)
        return;
    Entry& e = m_items[item - 1];
    if (point.x < kImageSize && e.checkable) {
        // Unticking comes before the limits, so it also works with four items checked. The count
        // is tested before the parent, so a fifth tick under another parent reports -1.
        if (e.checked) {
            e.checked = false;
            --m_checkedCount;
        } else if (m_checkedCount >= kMaxChecked) {
            ui::post(getParent(), WM_CHECK_REFUSED, static_cast<ui::WParam>(-1), 0);
            return;
        } else if (!HasSameParent(item)) {
            ui::post(getParent(), WM_CHECK_REFUSED, static_cast<ui::WParam>(-2), 0);
            return;
        } else {
            e.checked = true;
            ++m_checkedCount;
        }
    } else {
        m_current = item;
        e.expanded = !e.expanded;
    }
    invalidate();
}

void CCheckBoxTree::Paint(ui::Dc& dc)
{
    const ui::Rect client = getClientRect();
    dc.fillSolidRect(client, kBackground);
    dc.setBkMode(ui::TRANSPARENT);
    dc.setTextColor(kText);
    dc.selectFont(ui::LogFont{12, 400, false, false, 0, QStringLiteral("Arial")});
    const int m = (kRowHeight - kImageSize) / 2;
    for (const Item item : Rows()) {
        const ui::Rect rc = RowRect(item);
        // Rows() includes rows scrolled out of view; they are skipped here.
        if (rc.bottom <= client.top || rc.top >= client.bottom)
            continue;
        const Entry& e = m_items[item - 1];
        const bool child = e.parent != 0;
        const ui::Rect box{rc.left + m, rc.top + m, rc.left + m + kImageSize, rc.top + m + kImageSize};
        if (e.hasChildren) {
            dc.fillSolidRect(rc, kParentRow);
            const QImage& mark = e.expanded ? m_expandedImage : m_collapsedImage;
            if (!mark.isNull())
                dc.drawImage(box, mark, ui::Rect{0, 0, kImageSize, kImageSize}, true);
        } else {
            if (item == m_current) {
                dc.selectBrush(ui::BrushDesc{0, true});
                dc.selectPen(ui::PenDesc{kText, 1});
                dc.roundRect(rc, 2, 2);
            }
            if (e.checkable || child) {
                const QImage& image = e.checked ? m_checkedImage : m_uncheckedImage;
                if (!image.isNull())
                    dc.drawImage(box, image, ui::Rect{0, 0, kImageSize, kImageSize}, true);
            }
        }
        dc.drawText(e.text, ui::Rect{rc.left + kRowHeight, rc.top, rc.right, rc.bottom},
                    ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
}

ui::LResult CCheckBoxTree::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        // Paint fills the whole client area itself, so erasing first would only add flicker.
        return 0;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint())
            Paint(*dc);
        return 0;
    case ui::WM_LBUTTONDOWN:
        OnClick(ui::pointFromLParam(l));
        return Wnd::windowProc(message, w, l);
    case ui::WM_MOUSEWHEEL: {
        // The wheel distance is the signed high word; without the 16-bit cast a turn of -120 would
        // read as 65416 and scroll the wrong way.
        const int delta = static_cast<std::int16_t>(ui::hiWord(w));
        const int rows = static_cast<int>(Rows().size());
        const int visible = std::max(1, getClientRect().height() / kRowHeight);
        // Moves one row per message. With 10 rows and 6 visible the first row stays between 0 and
        // 4; when all rows fit, the inner max holds it at 0.
        m_firstRow = std::clamp(m_firstRow + (delta > 0 ? -1 : 1), 0, std::max(0, rows - visible));
        invalidate();
        return 0;
    }
    default:
        return Wnd::windowProc(message, w, l);
    }
}
