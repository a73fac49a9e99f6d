/*
 * Shows a drop-down list of text rows in a topmost window, lets the mouse pick a row or ask for
 * its deletion, and reports both to the owner window by message. With the window created and the
 * rows added, TrackPopup sizes and places it, lays out the rows and prepares the scroll bar; Show
 * then makes it visible and takes the popup grab. Item rectangles are kept unscrolled: painting
 * and hit testing both subtract firstShown() rows, so they agree on what lies under the pointer.
 * m_nFirst counts rows, while the scroll bar counts positions of m_nRowsPerPos rows.
 */
#include "panekit/LXDropList.h"

#include <algorithm>

#include "panekit/LXScrollCtrl.h"
#include "panekit/src/ControlMessages.h"
#include "ui/Messages.h"
#include "ui/PopupGrab.h"
#include "ui/Screens.h"

namespace {

constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr ui::ColorRef kHot = 0xFF9933;
constexpr int kScrollWidth = 16;

}  // namespace

LXDropList::LXDropList(LXWindow* owner) : m_pOwner(owner) { borderWidth_ = 1; }

LXDropList::~LXDropList()
{
    // The test against None matters when no window exists: with no grab held either, the two
    // handles could compare equal. The grab is dealt with before ReleaseWindow because the
    // comparison needs the list's handle.
    if (ui::popupGrab() == handle() && handle() != ui::WindowHandle::None) ui::releasePopupGrab();
    ReleaseWindow();
    Clear();
    delete m_pScroll;
}

int LXDropList::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    // Without a parent the list stands on the desktop: a pop-up.
    if (parent == ui::WindowHandle::None && (style & ui::WS_CHILD)) style = (style & ~ui::WS_CHILD) | ui::WS_POPUP;
    // A tool window gets no taskbar button, and WS_CLIPCHILDREN keeps the list's own painting off
    // the scroll bar, which is its child.
    return LXWindow::Create(exStyle | ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST, u"LXDropList", windowName,
                            style | ui::WS_CLIPCHILDREN, rect.left, rect.top, rect.right, rect.bottom, parent);
}

// The list owns its items through raw pointers, so they are deleted here before the vector drops
// them. The hot index goes back to -1 because it would otherwise point at a deleted row.
void LXDropList::Clear()
{
    for (LXDropListItem* item : m_vecItems) delete item;
    m_vecItems.clear();
    m_nHotItem = -1;
}

int LXDropList::DeleteAllItems()
{
    Clear();
    return 1;
}

// Returns the new number of rows, not the index of the new one.
int LXDropList::AddItem(const char16_t* text, std::uint32_t data)
{
    auto* item = new LXDropListItem;
    item->m_strText = text;
    item->m_dwData = data;
    // Provisional place, taken from the count before the push: with two rows of height 20 the
    // third gets 40 to 60. TrackPopup later replaces the whole rectangle, adding the border and
    // the width.
    item->m_rcItem.top = GetItemCount() * m_nItemHeight;
    item->m_rcItem.bottom = item->m_rcItem.top + m_nItemHeight;
    m_vecItems.push_back(item);
    return GetItemCount();
}

// Stores the index without repainting or telling the owner. An index out of range returns 0 and
// leaves the old selection.
int LXDropList::SetCurSel(int index)
{
    if (index < 0 || index >= GetItemCount()) return 0;
    m_nCurSel = index;
    return 1;
}

// Looks a text up and does not consult m_nCurSel. With duplicate texts the lowest index wins; -1
// means no row matches.
int LXDropList::GetCurSel(const char16_t* text) const
{
    const LXString wanted(text);
    for (int i = 0; i < GetItemCount(); ++i)
        if (m_vecItems[static_cast<std::size_t>(i)]->m_strText == wanted) return i;
    return -1;
}

LXString LXDropList::GetCuselString(int index) const
{
    if (index < 0 || index >= GetItemCount()) return LXString();
    return m_vecItems[static_cast<std::size_t>(index)]->m_strText;
}

// An index out of range gives 0, which a caller cannot tell from a stored 0.
std::uint32_t LXDropList::GetItemData(int index) const
{
    if (index < 0 || index >= GetItemCount()) return 0;
    return m_vecItems[static_cast<std::size_t>(index)]->m_dwData;
}

// Prepares the list for an opening at anchor but does not show it; Show follows. Without an owner
// nothing changes. Scrolling starts again at the first row each time.
void LXDropList::TrackPopup(LXPoint anchor, int minWidth, int /*unused*/, LXWindow* owner)
{
    if (!owner) return;
    m_pOwner = owner;
    m_nFirst = 0;
    m_nHotItem = -1;
    const ui::ScreenInfo screen = ui::screens()[static_cast<std::size_t>(ui::screenFromPoint(anchor))];
    const int screenBottom = screen.geometry.bottom;
    const int b = borderWidth_;
    // The height is cut to whole rows that fit between the anchor and the screen's bottom, less
    // one row. With rows of 20, a border of 1, a bottom of 1000 and an anchor at 870, 110 / 20
    // gives 5 rows, so 102. Eight rows need 162, which leaves (162 - 102) / 20 = 3 hidden rows.
    m_nMaxHeight = m_nItemHeight * std::max(0, (screenBottom - m_nItemHeight - anchor.y) / m_nItemHeight) + 2 * b;
    const int needed = 2 * b + m_nItemHeight * GetItemCount();
    int height = needed;
    if (m_nMaxHeight < needed) {
        m_bScroll = 1;
        m_nScrollWidth = kScrollWidth;
        m_nHiddenRows = (needed - m_nMaxHeight) / m_nItemHeight;
        height = m_nMaxHeight;
    } else {
        m_bScroll = 0;
        m_nScrollWidth = 0;
        m_nHiddenRows = 0;
    }

    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*GetFont());
    int width = 0;
    for (const LXDropListItem* item : m_vecItems) width = std::max(width, dc.GetTextExtent(item->m_strText).cx);
    // The extra 10 covers the 5 by which OnPaint insets the text and leaves as much again for the
    // right side and the borders.
    width = std::max(width + 10, minWidth);

    for (int i = 0; i < GetItemCount(); ++i) {
        LXRect& r = m_vecItems[static_cast<std::size_t>(i)]->m_rcItem;
        // Rows are laid out as if nothing were scrolled: with a border of 1 and a height of 20,
        // row 2 spans 41 to 61. The scroll column is left out of the width, so m_nScrollWidth must
        // be settled before this loop.
        r = LXRect(b, i * m_nItemHeight + b, width - m_nScrollWidth - b, i * m_nItemHeight + b + m_nItemHeight);
    }
    SetWindowPos(ui::HWND_TOPMOST, anchor.x, anchor.y, width, height, ui::SWP_FRAMECHANGED | ui::SWP_NOACTIVATE);
    // Follows SetWindowPos so that the client rectangle already has the new size.
    UpdateRects(getClientRect());

    if (m_bScroll) {
        m_rcScroll = LXRect(width - b - kScrollWidth, b, width - b, height - b);
        // The scroll bar is made at the first opening that needs it, then hidden and reused, so it
        // has to be moved to its new place each time.
        if (!m_pScroll) m_pScroll = new LXScrollCtrl;
        if (m_pScroll->GetHwnd() == ui::WindowHandle::None)
            m_pScroll->CreateScroll(handle(), LXScrollCtrl::Vertical, m_rcScroll.left, m_rcScroll.top,
                                    m_rcScroll.Width(), m_rcScroll.Height());
        m_pScroll->MoveWindow(m_rcScroll, true);
        int range = m_nHiddenRows;
        m_pScroll->SetScrollRange(range);
        // Spreads the hidden rows over the positions the scroll bar offers. With 250 hidden rows
        // and an m_nMax of 100, one position stands for 2 rows; the rounding loss is made up in
        // firstShown().
        m_nRowsPerPos = m_pScroll->m_nMax > 0 ? std::max(1, m_nHiddenRows / m_pScroll->m_nMax) : 1;
        m_pScroll->m_nPos = 0;
        m_pScroll->UpdateLayout();
        m_pScroll->Show(ui::SW_SHOW);
    } else if (m_pScroll && m_pScroll->GetHwnd() != ui::WindowHandle::None) {
        m_pScroll->Show(ui::SW_HIDE);
    }
}

int LXDropList::Show(int showCommand)
{
    if (handle() == ui::WindowHandle::None) return 0;
    if (showCommand != ui::SW_HIDE) {
        showWindow(ui::SW_SHOWNOACTIVATE);
        updateWindow();
        ui::setPopupGrab(handle());
    } else {
        // Only the list's own grab is released, since another popup may have taken it meanwhile.
        if (ui::popupGrab() == handle()) ui::releasePopupGrab();
        m_nHotItem = -1;
        m_bMouseIn = 0;
        mouseTracking_ = false;
        showWindow(ui::SW_HIDE);
    }
    return 1;
}

void LXDropList::UpdateRects(LXRect client)
{
    m_rcItems = LXRect(client.left + borderWidth_, client.top + borderWidth_,
                       client.right - borderWidth_ - m_nScrollWidth, client.bottom - borderWidth_);
}

// Gives the index of the top row. At the last scroll position it is raised to the full number of
// hidden rows: with 250 hidden, 100 positions and 2 rows to each, m_nFirst stops at 200 and the
// last 50 rows could not be reached without this.
int LXDropList::firstShown() const
{
    int first = m_nFirst;
    if (m_bScroll && m_pScroll && m_nFirst == m_pScroll->m_nMax * m_nRowsPerPos)
        first = std::max(first, (m_nItemHeight * GetItemCount() + 2 * borderWidth_ - m_nMaxHeight) / m_nItemHeight);
    return first;
}

int LXDropList::rowAt(LXPoint p) const
{
    const int shift = firstShown() * m_nItemHeight;
    for (int i = 0; i < GetItemCount(); ++i) {
        LXRect r = m_vecItems[static_cast<std::size_t>(i)]->m_rcItem;
        r.OffsetRect(0, -shift);
        if (r.PtInRect(p)) return i;
    }
    return -1;
}

// Tests only the column beside the scroll bar, one row height wide, and not which row p is in;
// callers pair it with the hot row. With a right edge of 200, a scroll width of 16 and rows of 20,
// x from 165 to 183 counts.
bool LXDropList::inDeleteBox(LXPoint p) const
{
    const LXRect c = getClientRect();
    return c.PtInRect(p) && p.x > c.right - m_nScrollWidth - m_nItemHeight && p.x < c.right - m_nScrollWidth;
}

void LXDropList::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    const LXRect c = getClientRect();
    // A press outside the client area dismisses the list without a choice.
    if (!c.PtInRect(p) || p.x == c.right || p.y == c.bottom) {
        releaseCapture();
        Show(ui::SW_HIDE);
        return;
    }
    if (p.x >= c.right - m_nScrollWidth) {
        m_ptScrollDown = p;
        if (m_bScroll && m_pScroll && m_pScroll->GetHwnd() != ui::WindowHandle::None) {
            // Turns list coordinates into the scroll bar's own, whose corner lies inside the
            // border. In a client 200 wide with a border of 1 the bar starts at 183, so a press at
            // x 190 arrives as 7.
            const LXPoint inScroll(p.x - (c.right - borderWidth_ - m_nScrollWidth), p.y - borderWidth_);
            m_pScroll->SendMessageW(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::lParamFromPoint(inScroll));
        }
        return;
    }
    // The row under the press, also when no move came before it.
    if (m_nHotItem == -1) m_nHotItem = rowAt(p);
    if (m_nHotItem == -1) return;
    if (m_bDeleteFlag && p.x > c.right - m_nScrollWidth - m_nItemHeight && !m_bDeletePressed) {
        // The press only arms the deletion; OnLButtonUp decides whether it goes through.
        m_bDeletePressed = 1;
        m_nDeleteState = 2;
        Invalidate(false);
        return;
    }
    releaseCapture();
    // Kept in a local because Show(SW_HIDE) resets m_nHotItem to -1.
    const int picked = m_nHotItem;
    Show(ui::SW_HIDE);
    m_nCurSel = picked;
    m_bDeletePressed = m_bDeleteHot = m_nDeleteState = 0;
    if (m_pOwner && m_pOwner->GetHwnd() != ui::WindowHandle::None)
        ui::sendMessage(m_pOwner->GetHwnd(), ui::CB_SELECTSTRING, static_cast<ui::WParam>(picked), 0);
    m_nHotItem = -1;
}

void LXDropList::OnLButtonUp(unsigned /*flags*/, LXPoint p)
{
    if (!m_bDeleteFlag) return;
    const bool wasPressed = m_bDeletePressed;
    if (m_bDeletePressed) {
        m_bDeletePressed = 0;
        m_nDeleteState = 1;
    }
    // The deletion is requested only if both press and release fall in the delete column, so
    // sliding off cancels it. The list does not remove the row itself: it posts the hot row's
    // index to the owner.
    if (wasPressed && inDeleteBox(p) && m_nHotItem >= 0) {
        if (m_pOwner && m_pOwner->GetHwnd() != ui::WindowHandle::None)
            m_pOwner->PostMessageW(kDeleteRowMessage, static_cast<ui::WParam>(m_nHotItem), 0);
        Invalidate(false);
    }
}

void LXDropList::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    if (!m_bMouseIn) {
        // Leave tracking is requested once per visit; OnMouseLeave clears m_bMouseIn, so the next
        // move asks again.
        trackMouseEvent(ui::TME_LEAVE, 10);
        m_bMouseIn = 1;
        mouseTracking_ = true;
        Invalidate(false);
    }
    const int row = rowAt(p);
    if (row != m_nHotItem) {
        m_nHotItem = row;
        InvalidateRect(&m_rcItems, false);
    }
    if (m_bDeleteFlag && row >= 0) {
        const bool over = inDeleteBox(p);
        if (over != static_cast<bool>(m_bDeleteHot)) {
            m_bDeleteHot = over ? 1 : 0;
            // While the button is held the pressed look, state 2, stays until the release.
            if (!m_bDeletePressed) m_nDeleteState = over ? 1 : 0;
            Invalidate(false);
        }
    }
}

void LXDropList::OnMouseLeave(unsigned /*flags*/, long /*data*/)
{
    m_bMouseIn = 0;
    mouseTracking_ = false;
    m_nHotItem = -1;
    m_bDeleteHot = 0;
    m_nDeleteState = 0;
    Invalidate(false);
}

// One notch moves one scroll position, whatever the size of delta. m_nFirst and m_nPos must change
// together, or the thumb would no longer match the rows.
void LXDropList::OnMouseWheel(unsigned keys, short delta, LXPoint /*p*/)
{
    if (!m_bScroll || !m_pScroll || keys != 0) return;
    if (delta < 0) {
        if (m_nFirst >= m_pScroll->m_nMax * m_nRowsPerPos) return;
        m_nFirst += m_nRowsPerPos;
        ++m_pScroll->m_nPos;
    } else {
        if (m_nFirst <= 0) return;
        m_nFirst -= m_nRowsPerPos;
        --m_pScroll->m_nPos;
    }
    m_pScroll->UpdateLayout();
    InvalidateRect(&m_rcItems, false);
}

void LXDropList::OnVScroll(unsigned code, unsigned position, LXScrollCtrl* /*scroll*/)
{
    if (code > LXScrollCtrl::ThumbDragged || code == LXScrollCtrl::ThumbReleased) return;
    // The scroll bar reports positions, so they are converted to rows: position 7 at 2 rows each
    // starts at row 14.
    m_nFirst = static_cast<int>(position) * m_nRowsPerPos;
    InvalidateRect(&m_rcItems, false);
}

int LXDropList::OnMove(int /*x*/, int /*y*/) { return 0; }

int LXDropList::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    UpdateRects(getClientRect());
    return 0;
}

void LXDropList::DrawDeleteRect(LXDC* dc, LXRect& r)
{
    ui::ColorRef cross = 0x0000FF;
    // State 1 outlines the box with the pen the caller has selected, so OnPaint selects its frame
    // pen before the call. State 2 fills the box and switches the cross to white; otherwise just
    // the cross is drawn.
    if (m_nDeleteState == 1) {
        dc->SelectObject(LXBrush(ui::BrushDesc{0, true}));
        dc->Rectangle(r);
    } else if (m_nDeleteState == 2) {
        dc->FillSolidRect(r, 0xFF0000);
        cross = 0xFFFFFF;
    }
    dc->SelectObject(LXPen(PS_SOLID, 2, cross));
    dc->MoveToEx(r.left + 5, r.top + 5);
    dc->LineTo(r.right - 5, r.bottom - 5);
    dc->MoveToEx(r.left + 5, r.bottom - 5);
    dc->LineTo(r.right - 5, r.top + 5);
}

int LXDropList::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, 0xFFFFFF);
    mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kFrame));
    mem.SelectObject(LXBrush(ui::BrushDesc{0xFFFFFF, true}));
    mem.Rectangle(client);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    const int shift = firstShown() * m_nItemHeight;
    const int top = client.top + borderWidth_, bottom = client.bottom - borderWidth_;
    for (int i = 0; i < GetItemCount(); ++i) {
        LXRect r = m_vecItems[static_cast<std::size_t>(i)]->m_rcItem;
        r.OffsetRect(0, -shift);
        // Only whole rows are drawn. Rows run downwards, so those above the area are skipped and
        // the first one crossing the bottom ends the loop.
        if (r.top < top) continue;
        if (r.bottom > bottom) break;
        const bool hot = i == m_nHotItem;
        mem.FillSolidRect(r, hot ? kHot : 0xFFFFFF);
        mem.SetTextColor(hot ? 0xFFFFFF : 0x000000);
        LXRect text = r;
        text.left += 5;
        mem.DrawTextW(m_vecItems[static_cast<std::size_t>(i)]->m_strText, -1, &text,
                      ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
        if (hot && m_bDeleteFlag) {
            LXRect box(r.right - m_nItemHeight, r.top, r.right, r.bottom);
            mem.SelectObject(LXPen(PS_SOLID, 1, kFrame));
            DrawDeleteRect(&mem, box);
        }
    }
    // The picture is built in memory and copied in one go, which avoids flicker.
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXDropList::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    // The shared helper sees each message first; what it takes does not reach the switch below.
    if (panekit::scrolledListMessage(*this, message, w, l, result)) return result;
    const LXPoint p(ui::pointFromLParam(l));
    switch (message) {
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        return 1;
    case ui::WM_MOVE:
        OnMove(p.x, p.y);
        return 0;
    case ui::WM_SIZE:
        OnSize(static_cast<unsigned>(w), p.x, p.y);
        return 0;
    case ui::WM_NCDESTROY:
        if (ui::popupGrab() == handle()) ui::releasePopupGrab();
        Clear();
        if (m_pScroll) {
            m_pScroll->DestroyWindow();
            delete m_pScroll;
            // Nulled so that the destructor's delete does nothing afterwards. Clear likewise
            // leaves an empty vector, so clearing twice does no harm.
            m_pScroll = nullptr;
        }
        return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
        OnLButtonDown(static_cast<unsigned>(w), p);
        return 1;
    default:
        return 0;
    }
}
