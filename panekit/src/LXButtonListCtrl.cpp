/*
 * Two list controls built on a shared row and column list: one draws some columns as buttons and
 * reports clicks on them, the other gives single cells a background colour. In the button list,
 * AddItemButton() ties a button to a column through the header item's data, and buttonsOf()
 * follows that tie for both hit testing and drawing. The mouse handlers keep the hovered row, hot
 * column, selected row and pressed column, with -1 for no column, and DrawItem() reads them to
 * choose each cell's look. The colour list stores its colours in the cells and paints them under
 * the text.
 */
#include "panekit/LXButtonListCtrl.h"

#include <algorithm>

#include "panekit/LXScrollCtrl.h"
#include "ui/GdiObjects.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kOddRow = 0xFEF3ED, kHoverOutline = 0xEB8318, kSelectedOutline = 0xCC7A00;
constexpr unsigned kCellFormat = ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX |
                                 ui::DT_END_ELLIPSIS;

// The handle's brush is dereferenced untested, so the argument has to be a valid stock brush
// number.
LXBrush stockBrush(int which) { return LXBrush(*ui::brushFromHandle(ui::getStockBrush(which))); }

}  // namespace

// ---- the button list

LXButtonListCtrl::LXButtonListCtrl()
{
    m_buttonFont.CreateFontW(17, 0, 400, u"微软雅黑", false, 0, 0, false, false, 0, 4, 0, 0, 0x22);
}

LXButtonListCtrl::~LXButtonListCtrl() { ReleaseWindow(); }

// The column has to exist in the header first: without its header item the button is stored, but
// buttonsOf() can't find it and the column is drawn as plain text.
void LXButtonListCtrl::AddItemButton(int column, std::uint32_t commandId, const char16_t* text,
                                     const char16_t* picturePath)
{
    auto button = std::make_unique<LXListCtrlButton>();
    button->m_nCommandID = commandId;
    button->m_strText = text;
    button->m_nColumn = column;
    if (picturePath) {
        // A file that does not decode leaves a text button.
        auto picture = std::make_shared<LXPicture>();
        if (picture->Load(picturePath)) button->m_pPicture = std::move(picture);
    }
    m_vecButtons.push_back(std::move(button));
    // The header's data names the buttons by their 1-based place.
    if (LXHeaderCtrlItem* item = m_pHeader ? m_pHeader->GetItem(column) : nullptr)
        item->m_dwData = static_cast<std::uint32_t>(m_vecButtons.size());
}

void LXButtonListCtrl::SetItemButtonText(int column, const char16_t* text)
{
    if (!text) return;
    const auto it = std::find_if(m_vecButtons.begin(), m_vecButtons.end(),
                                 [column](const auto& b) { return b->m_nColumn == column; });
    if (it != m_vecButtons.end()) (*it)->m_strText = text;
}

// Header data of 0 means no button, and 3 means m_vecButtons[2]. The range and the column are both
// checked because the data is a plain number: one that points past the buttons, or at another
// column's button, gives null.
const LXListCtrlButton* LXButtonListCtrl::buttonsOf(int column) const
{
    const LXHeaderCtrlItem* item = m_pHeader ? m_pHeader->GetItem(column) : nullptr;
    if (!item || item->m_dwData == 0 || item->m_dwData > m_vecButtons.size()) return nullptr;
    const LXListCtrlButton* button = m_vecButtons[item->m_dwData - 1].get();
    return button->m_nColumn == column ? button : nullptr;
}

// Cell edges are in content coordinates, so the horizontal scroll is added to the mouse position:
// x 50 with an offset of 30 is 80, which hits a cell from 60 to 120. Both edges count as inside.
// Returns -1 for an unknown row or a column without a button.
int LXButtonListCtrl::buttonColumnAt(int row, int x) const
{
    const LXListCtrlItem* item = FindItem(row);
    if (!item) return -1;
    const int content = x + m_nHOffset;
    // A row may hold fewer cells than there are columns; the smaller count keeps the index inside
    // m_vecSubItems.
    for (int i = 0; i < std::min(GetColumnCount(), item->GetSubItemCount()); ++i) {
        const LXListCtrlSubItem& cell = item->m_vecSubItems[static_cast<std::size_t>(i)];
        if (buttonsOf(i) && cell.m_nLeft <= content && content <= cell.m_nRight) return i;
    }
    return -1;
}

void LXButtonListCtrl::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    m_bPressed = 1;
    SetFocus();
    // A press at or above the top of the items, such as on the header, leaves the selected row
    // unchanged.
    if (p.y > itemsTop()) {
        m_nSelectItem = rowAt(p.y);
        InvalidateRect(&m_rcItems, false);
    }
    m_nPressedColumn = m_vecButtons.empty() ? -1 : buttonColumnAt(m_nSelectItem, p.x);
    if (m_nPressedColumn == -1) return;
    // Held until released, over the list or not.
    setCapture();
    InvalidateRect(&m_rcItems, false);
}

// Acts only when a press had landed on a button. The command is sent wherever the mouse is
// released, with the button's id in wParam and the row in lParam.
void LXButtonListCtrl::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    if (m_nPressedColumn == -1) return;
    // Looked up before m_nPressedColumn is cleared, since the column is the only link to the
    // button.
    const LXListCtrlButton* button = buttonsOf(m_nPressedColumn);
    m_nPressedColumn = -1;
    releaseCapture();
    InvalidateRect(&m_rcItems, false);
    if (button)
        NotifyMessage(ui::WM_COMMAND, button->m_nCommandID, static_cast<ui::LParam>(m_nSelectItem));
    // Cleared last, because the notification above still needs the row.
    m_nSelectItem = -1;
}

void LXButtonListCtrl::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    // The first move only arms leave tracking and repaints; the hovered row is worked out from the
    // next move on.
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        InvalidateRect(&m_rcItems, false);
        return;
    }
    const int hover = rowAt(p.y);
    if (hover == m_nHoverItem && hover >= GetItemCount()) return;
    // A button turns hot only once its row is already the hovered one. Moving from row 2 onto a
    // button in row 3 first sets the hover row to 3 and clears the hot column; the next move
    // within row 3 sets it.
    if (hover == m_nHoverItem && hover >= 0) {
        const int hot = buttonColumnAt(hover, p.x);
        if (hot != -1) {
            if (hot != m_nHotColumn) {
                m_nHotColumn = hot;
                InvalidateRect(&m_rcItems, false);
            }
            return;
        }
    }
    if (hover != m_nHoverItem) {
        m_nHoverItem = hover;
        InvalidateRect(&m_rcItems, false);
    }
    if (m_nHotColumn != -1) {
        m_nHotColumn = -1;
        InvalidateRect(&m_rcItems, false);
    }
}

// The row has to be a valid index into m_vecItems; it is used unchecked. The background and hover
// outline come first so that cells and buttons are drawn over them.
void LXButtonListCtrl::DrawItem(LXDC& dc, int row, const LXRect& band)
{
    dc.FillSolidRect(band, m_bAlternate && row % 2 ? kOddRow : 0xFFFFFF);
    const LXPen outline(PS_SOLID, borderWidth_, kHoverOutline);
    if (row == m_nHoverItem) {
        dc.SelectObject(outline);
        dc.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        dc.Rectangle(band);
    }
    const LXListCtrlItem& item = *m_vecItems[static_cast<std::size_t>(row)];
    for (int j = 0; j < std::min(GetColumnCount(), item.GetSubItemCount()); ++j) {
        const LXListCtrlSubItem& cell = item.m_vecSubItems[static_cast<std::size_t>(j)];
        const LXListCtrlButton* button = buttonsOf(j);
        if (!button) {
            // Scrolled back to window coordinates and inset by 5 on both sides: a cell from 100 to
            // 200 with an offset of 30 gives 75 to 165. A cell 10 or less wide leaves no room, and
            // its text is skipped.
            LXRect r(cell.m_nLeft - m_nHOffset + 5, band.top, cell.m_nRight - m_nHOffset - 5, band.bottom);
            dc.SetTextColor(0x000000);
            if (r.right > r.left) dc.DrawTextW(cell.m_strText, -1, &r, kCellFormat);
            continue;
        }
        LXRect r(cell.m_nLeft - m_nHOffset, band.top, cell.m_nRight - m_nHOffset - 5, band.bottom);
        const bool pressed = row == m_nSelectItem && j == m_nPressedColumn;
        const bool hot = row == m_nHoverItem && j == m_nHotColumn;
        if (pressed || hot) {
            dc.SelectObject(outline);
            // Pressed wins over hot when both hold for the same cell.
            dc.SelectObject(stockBrush(pressed ? ui::GRAY_BRUSH : ui::LTGRAY_BRUSH));
            dc.Rectangle(r);
        }
        if (button->m_pPicture) {
            const LXPicture& picture = *button->m_pPicture;
            // Centred in the cell without scaling: a 20 wide picture in an 80 wide area starts 30
            // in.
            picture.Draw(dc.GetDC(), r.left + (r.Width() - picture.GetWidth()) / 2,
                         r.top + (r.Height() - picture.GetHeight()) / 2);
        } else if (r.right > r.left) {
            const LXFont previous = dc.SelectObject(m_buttonFont);
            dc.SetTextColor(pressed ? 0xFFFFFF : button->m_crTextColor);
            dc.DrawTextW(button->m_strText, -1, &r, kCellFormat);
            // The list's own font goes back in, or the plain cells after this one would be drawn
            // in the button font.
            dc.SelectObject(previous);
        }
    }
}

// ---- the colour list

int LXColorListCtrl::InsertItem(int index, const char16_t* text, int /*image*/, std::uint32_t data)
{
    return InsertRow(index, text, data);
}

// Returns 0 for an unknown row or column. A valid column for which the row has no cell returns 1
// with nothing stored.
int LXColorListCtrl::SetItemBkColor(int row, int column, ui::ColorRef colour)
{
    LXListCtrlItem* item = FindItem(row);
    if (!item || column < 0 || column >= GetColumnCount()) return 0;
    if (column < item->GetSubItemCount()) item->m_vecSubItems[static_cast<std::size_t>(column)].m_crBkColor = colour;
    return 1;
}

// Null text keeps the cell's text, while colour and data are overwritten each time. A colour of
// 0xFFFFFFFF means no fill when the cell is drawn.
int LXColorListCtrl::SetItem(int row, int column, const char16_t* text, ui::ColorRef colour, std::uint32_t data)
{
    LXListCtrlSubItem* cell = FindSubItem(row, column);
    if (!cell) return 0;
    if (text) cell->m_strText = text;
    cell->m_crBkColor = colour;
    cell->m_dwData = data;
    return 1;
}

// The same for the row in m_pCurrentItem; returns 0 when there is none or it has no such cell.
int LXColorListCtrl::SetItem(int column, const char16_t* text, ui::ColorRef colour, std::uint32_t data)
{
    if (!m_pCurrentItem || column < 0 || column >= GetColumnCount() || column >= m_pCurrentItem->GetSubItemCount())
        return 0;
    LXListCtrlSubItem& cell = m_pCurrentItem->m_vecSubItems[static_cast<std::size_t>(column)];
    if (text) cell.m_strText = text;
    cell.m_crBkColor = colour;
    cell.m_dwData = data;
    return 1;
}

void LXColorListCtrl::DrawItem(LXDC& dc, int row, const LXRect& band)
{
    dc.FillSolidRect(band, 0xFFFFFF);
    dc.SetTextColor(0x000000);
    const LXListCtrlItem& item = *m_vecItems[static_cast<std::size_t>(row)];
    for (int j = 0; j < std::min(GetColumnCount(), item.GetSubItemCount()); ++j) {
        const LXListCtrlSubItem& cell = item.m_vecSubItems[static_cast<std::size_t>(j)];
        // The fill stays inside the cell's edges and has to come before DrawCell(), which would
        // otherwise have its text covered.
        if (cell.m_crBkColor != 0xFFFFFFFF)
            dc.FillSolidRect(cell.m_nLeft - m_nHOffset + 1, band.top + 1, cell.m_nRight - m_nHOffset - 5,
                             band.bottom - 1, cell.m_crBkColor);
        DrawCell(dc, item, j, band);
    }
    // Drawn after the cells so their fills can't hide it. The outline stops short of the scroll
    // bar: a client width of 300, a border of 1 and a scroll width of 12 put its right edge at
    // 287.
    if (row == m_nSelectItem) {
        const LXRect c = getClientRect();
        dc.SelectObject(LXPen(PS_SOLID, 1, kSelectedOutline));
        dc.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        dc.Rectangle(LXRect(c.left + borderWidth_, band.top, c.right - borderWidth_ - m_nVScrollWidth, band.bottom));
    }
}
