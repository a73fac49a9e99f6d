/*
 * Keeps a vertical list of text rows, paints those that fit and highlights the one under the
 * pressed left button. AddItem gives each row a fixed rectangle from its index and brings in a
 * scroll bar once the rows outgrow the window. Wheel, timer and scroll bar messages go through
 * m_scrolling together with m_nFirst, the first row shown, from which painting and hit testing
 * both start. m_rcItems is the area inside the frame and beside the bar, and is worked out again
 * when the window or the bar's width changes.
 */
#include "panekit/LXListBox.h"

#include "panekit/LXApp.h"
#include "panekit/LXScrollCtrl.h"
#include "panekit/src/ControlMessages.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kHighlight = 0xFF9933;
constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr int kScrollWidth = 16;

}  // namespace

LXListBox::LXListBox() { borderWidth_ = 1; }

// The rows and the bar are raw owning pointers. After WM_NCDESTROY the bar is already null and the
// delete does nothing.
LXListBox::~LXListBox()
{
    ReleaseWindow();
    Clear();
    delete m_pScroll;
}

// WS_CLIPCHILDREN keeps the list's own painting off its scroll bar. The rows' area is worked out
// last because it reads the client rect of the created window.
int LXListBox::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                      std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    if (!LXWindow::Create(exStyle, u"LXListBox", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                          rect.right, rect.bottom, parent))
        return 0;
    if (LXApp::m_pMsDefultFont) SetFont(LXApp::m_pMsDefultFont->Desc());
    updateItemsRect();
    return 1;
}

void LXListBox::Clear()
{
    for (LXListBoxItem* item : m_vecItems) delete item;
    m_vecItems.clear();
}

int LXListBox::DeleteAllItems()
{
    Clear();
    return 1;
}

// A client of 200 by 100 with a border of 1 and a bar of 16 gives 1, 1 to 183, 99.
void LXListBox::updateItemsRect()
{
    const LXRect c = getClientRect();
    m_rcItems = LXRect(c.left + borderWidth_, c.top + borderWidth_, c.right - borderWidth_ - m_nScrollWidth,
                       c.bottom - borderWidth_);
}

// Returns the new row count, or 0 when the scroll bar cannot be created; the row is in the list by
// then. Row rectangles ignore scrolling, and only top and bottom are set: row 3 at a height of 20
// and a border of 1 spans 61..81.
int LXListBox::AddItem(const char16_t* text, std::uint32_t data)
{
    auto* item = new LXListBoxItem;
    item->m_strText = text;
    item->m_dwData = data;
    const int count = GetItemCount();
    item->m_rcItem.top = count * m_nItemHeight + borderWidth_;
    item->m_rcItem.bottom = item->m_rcItem.top + m_nItemHeight;
    m_vecItems.push_back(item);

    const LXRect c = getClientRect();
    // Whole rows only: a client 102 high with a border of 1 has room for 5 rows of 20.
    const int fit = (c.Height() - 2 * borderWidth_) / m_nItemHeight;
    if (fit < GetItemCount()) {
        m_bScroll = 1;
        m_nScrollWidth = kScrollWidth;
        int hidden = GetItemCount() - fit;
        // Keeps the number of hidden rows apart from the variable handed to SetScrollRange. With
        // 31 rows hidden and a maximum of 10, each bar position moves 3 rows.
        const int wanted = hidden;
        if (!m_pScroll) m_pScroll = new LXScrollCtrl;
        if (m_pScroll->GetHwnd() == ui::WindowHandle::None) {
            m_pScroll->m_nOrientation = LXScrollCtrl::Vertical;
            if (!m_pScroll->Create(0, u"LXScrollCtrl", u"", ui::WS_CHILD | ui::WS_CLIPCHILDREN,
                                   c.Width() - borderWidth_ - kScrollWidth, borderWidth_, kScrollWidth,
                                   c.Height() - 2 * borderWidth_, handle()))
                return 0;
            int range = hidden;
            m_pScroll->SetScrollRange(range);
            m_pScroll->m_nPos = 0;
            m_pScroll->UpdateLayout();
            m_pScroll->Show(ui::SW_SHOW);
        }
        m_pScroll->SetScrollRange(hidden);
        // Rows per position from the rows hidden, whatever maximum fitted.
        if (m_pScroll->m_nMax > 0) m_nRowsPerPos = std::max(1, wanted / m_pScroll->m_nMax);
        m_pScroll->UpdateLayout();
    } else {
        m_bScroll = 0;
        m_nScrollWidth = 0;
        if (m_pScroll && m_pScroll->GetHwnd() != ui::WindowHandle::None) m_pScroll->Show(ui::SW_HIDE);
    }
    updateItemsRect();
    InvalidateRect(&m_rcItems, false);
    return GetItemCount();
}

// The row at the top when the bar stands at its end: a maximum of 10 at 3 rows per position gives
// 30. Without a bar it is 0.
int LXListBox::lastFirst() const { return m_pScroll ? m_pScroll->m_nMax * m_nRowsPerPos : 0; }

int LXListBox::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, 0xFFFFFF);
    // The frame: the list's own edge, one border wide.
    LXRect frame = client;
    mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kFrame));
    mem.SelectObject(LXBrush(ui::BrushDesc{0xFFFFFF, true}));
    mem.Rectangle(frame);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);

    int first = m_nFirst;
    // Rows per position are rounded down, so the bar's end can stop short of the last row. With 36
    // rows of 20 in a client 102 high, a maximum of 10 reaches row 30 only; 36 - 5 moves the start
    // to 31 and brings the last row in.
    if (m_bScroll && m_nFirst == lastFirst()) first = std::max(first, GetItemCount() - client.Height() / m_nItemHeight);
    const int top = client.top + borderWidth_, bottom = client.bottom - borderWidth_;
    for (int i = 0; i < GetItemCount(); ++i) {
        LXRect r = m_vecItems[static_cast<std::size_t>(i)]->m_rcItem;
        r.OffsetRect(0, -first * m_nItemHeight);
        r.left = client.left + borderWidth_;
        r.right = client.right - m_nScrollWidth - borderWidth_;
        // Rows scrolled off the top are skipped, and the first one that does not fit whole ends
        // the loop, since the rows run downwards in order.
        if (r.top < top) continue;
        if (r.bottom > bottom) break;
        const bool hot = i == m_nHotItem;
        mem.FillSolidRect(r, hot ? kHighlight : 0xFFFFFF);
        mem.SetTextColor(hot ? 0xFFFFFF : 0x000000);
        LXRect text = r;
        text.left += 5;
        mem.DrawTextW(m_vecItems[static_cast<std::size_t>(i)]->m_strText, -1, &text,
                      ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXListBox::OnMove(int /*x*/, int /*y*/) { return 0; }

int LXListBox::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) { return 1; }

// With the rows starting at y 1, a height of 20 and m_nFirst at 10, a press at y 45 gives 44 / 20
// + 10 = 12. The number is not held to the row count; one past the end highlights nothing in
// OnPaint.
void LXListBox::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    if (m_bLButtonDown) return;
    m_bLButtonDown = 1;
    m_nHotItem = (p.y - m_rcItems.top) / m_nItemHeight + m_nFirst;
    InvalidateRect(&m_rcItems, false);
}

void LXListBox::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    m_bLButtonDown = 0;
    Invalidate(false);
}

void LXListBox::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        Invalidate(false);
        return;
    }
    if (m_bLButtonDown) {
        m_nHotItem = (p.y - m_rcItems.top) / m_nItemHeight + m_nFirst;
        InvalidateRect(&m_rcItems, false);
    }
}

void LXListBox::OnMouseLeave(unsigned /*flags*/, long /*data*/)
{
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    Invalidate(false);
}

// The wheel does nothing without a bar or while a key or button is held.
void LXListBox::OnMouseWheel(unsigned keys, short delta, LXPoint /*p*/)
{
    if (!m_bScroll || keys != 0) return;
    m_scrolling.Wheel(*this, delta);
}

void LXListBox::OnTimer(unsigned id)
{
    if (m_scrolling.Timer(*this, id, m_nFirst, m_nRowsPerPos, m_pScroll)) InvalidateRect(&m_rcItems, false);
}

void LXListBox::OnVScroll(unsigned code, unsigned position, LXScrollCtrl* /*scroll*/)
{
    if (m_scrolling.Scroll(*this, code, position, m_nFirst, m_nRowsPerPos)) InvalidateRect(&m_rcItems, false);
}

int LXListBox::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    if (panekit::scrolledListMessage(*this, message, w, l, result)) return result;
    switch (message) {
    case ui::WM_SETFOCUS:
    // Reports the background as erased, because OnPaint fills the whole client from its buffer and
    // a separate erase would flicker.
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_NCDESTROY:
        Clear();
        if (m_pScroll) {
            // The pointer is cleared after the delete so that the destructor does not free the bar
            // again.
            m_pScroll->DestroyWindow();
            delete m_pScroll;
            m_pScroll = nullptr;
        }
        return 0;
    case ui::WM_SIZE:
        updateItemsRect();
        return 0;
    case ui::WM_TIMER:
        OnTimer(static_cast<unsigned>(w));
        return 0;
    case ui::WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<unsigned>(w), LXPoint(ui::pointFromLParam(l)));
        return 0;
    default:
        return 0;
    }
}
