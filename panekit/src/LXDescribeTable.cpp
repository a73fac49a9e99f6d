/*
 * Draws a two-column table of names and descriptions and scrolls it when the rows are taller than
 * the window. Rows are measured as they are inserted, UpdateLayout() turns those measurements into
 * row heights and decides on the scroll bar, and OnPaint() draws from the stored heights.
 * Inserting or clearing rows does not lay the table out by itself; a resize or SetRedraw() with a
 * nonzero flag does. The wheel, timer and scroll bar handlers share m_nOffset, the scroll offset
 * that OnPaint() multiplies by the line height to shift the rows up.
 */
#include "panekit/LXDescribeTable.h"

#include <algorithm>

#include "panekit/LXScrollCtrl.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kGrid = 0xC8C8C8;
constexpr int kBarWidth = 16;

}  // namespace

LXDescribeTable::LXDescribeTable()
{
    borderWidth_ = 1;
    redraw_ = true;
}

LXDescribeTable::~LXDescribeTable()
{
    ReleaseWindow();
    Clear();
}

int LXDescribeTable::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                            std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXDescribeTable", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                            rect.right, rect.bottom, parent);
}

// The table keeps ownership. Rows are held through unique_ptr, so the pointer stays good when
// later inserts shift the vector, and ends with Clear(), which WM_NCDESTROY also runs. An index
// out of range gives null.
const LXDescribeTableItem* LXDescribeTable::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_vecItems[static_cast<std::size_t>(index)].get() : nullptr;
}

// Returns the row count, not the new row's index. With three rows, index 1 inserts before the
// second row, while 3 or 7 appends; -1 adds nothing and returns the present count.
int LXDescribeTable::InsertItem(int index, const char16_t* name, const char16_t* description, std::uint32_t data)
{
    if (index == -1) return GetItemCount();
    auto item = std::make_unique<LXDescribeTableItem>(name, description, data);
    // Measured in the font the table draws with, so the estimate holds.
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*GetFont());
    // The name column only ever grows: it fits the widest name inserted so far plus one margin,
    // and Clear() leaves it as it is.
    m_nNameWidth = std::max(m_nNameWidth, dc.GetTextExtent(item->m_strName).cx + m_nMargin);
    const LXSize line = dc.GetTextExtent(item->m_strDescription);
    item->m_nTextWidth = line.cx;
    item->m_nTextHeight = line.cy;
    const auto at = index < 0 || index >= GetItemCount() ? m_vecItems.end() : m_vecItems.begin() + index;
    m_vecItems.insert(at, std::move(item));
    return GetItemCount();
}

int LXDescribeTable::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) { return UpdateLayout(); }

// Switching the flag on lays the table out at once, so rows added by InsertItem() get their
// heights without waiting for a resize. Returns the earlier flag as 1 or 0.
int LXDescribeTable::SetRedraw(int flag)
{
    const int previous = redraw_ ? 1 : 0;
    redraw_ = flag != 0;
    if (redraw_) UpdateLayout();
    return previous;
}

void LXDescribeTable::Clear() { m_vecItems.clear(); }

// ---- layout and painting

int LXDescribeTable::UpdateLayout()
{
    if (handle() == ui::WindowHandle::None) return 0;
    const LXRect c = getClientRect();
    // With no client area the previous layout stays in force, heights and scroll state included.
    if (c.Width() <= 0 || c.Height() <= 0) return 0;

    // A description's lines are estimated from its one-line width; a table
    // too narrow to hold any text gives each description one line.
    const int available = c.Width() - 2 * borderWidth_ - m_nNameWidth;
    // The bar's width is taken off whether or not the bar shows. Row heights therefore don't
    // depend on the bar, whose own appearance depends on their total.
    const int textWidth = available - 2 * m_nMargin - kBarWidth;
    int total = 0;
    for (auto& item : m_vecItems) {
        const int lines = textWidth > 0 ? item->m_nTextWidth / textWidth : 0;
        item->m_nHeight = 2 * m_nMargin + (lines + m_nLineGap) * item->m_nTextHeight;
        total += item->m_nHeight;
    }

    const int content = c.Height() - 2 * borderWidth_;
    if (total > content) {
        if (!m_pScroll) {
            // The bar is created on the first overflow and then kept, hidden when not needed. It
            // is stored only after CreateScroll() succeeds, so after a failure the next layout
            // tries again.
            auto bar = std::make_unique<LXScrollCtrl>();
            if (!bar->CreateScroll(handle(), LXScrollCtrl::Vertical, 0, 0, 0, 0)) return 0;
            m_pScroll = std::move(bar);
        }
        m_pScroll->MoveWindow(c.right - borderWidth_ - kBarWidth, c.top + borderWidth_, kBarWidth, content);
        // Counts the line steps out of view, with one added for a part line. At a line height of
        // 20, 500 pixels of rows in 300 of content give 200 / 20 + 1 = 11.
        const int hidden = (total - content) / m_nLineHeight + 1;
        int tried = hidden, count = hidden;
        for (int i = 0; i < content; ++i) {
            count = tried;
            if (m_pScroll->SetScrollRange(count) <= 0) break;
            ++tried;
            count = tried;
        }
        m_nLinesPerPos = count >= 1 ? tried / count : 0;
        m_nOffset = m_nLinesPerPos * m_pScroll->m_nPos;
        m_pScroll->UpdateLayout();
        m_pScroll->Show(ui::SW_SHOW);
        m_bScroll = 1;
        m_nScrollWidth = kBarWidth;
    } else if (m_bScroll) {
        // Once the rows fit, position and offset return to zero; an offset left over would make
        // OnPaint() go on shifting the rows upwards.
        m_pScroll->m_nPos = 0;
        m_pScroll->UpdateLayout();
        m_nOffset = 0;
        m_nLinesPerPos = 0;
        m_pScroll->Show(ui::SW_HIDE);
        m_bScroll = 0;
        m_nScrollWidth = 0;
    }

    // The rows' area leaves out the border and the bar, so repaints caused by scrolling don't
    // invalidate either.
    m_rcItems = LXRect(c.left + borderWidth_, c.top + borderWidth_, c.right - borderWidth_ - m_nScrollWidth,
                       c.bottom - borderWidth_);
    InvalidateRect(&m_rcItems, true);
    return 1;
}

int LXDescribeTable::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.SelectObject(*GetFont());
    const LXPen pen(PS_SOLID, std::max(borderWidth_, 1), kGrid);
    mem.SelectObject(pen);
    if (m_rcItems.Width() > 0 || m_rcItems.Height() > 0)
        mem.FillSolidRect(m_rcItems, 0xFFFFFF);
    else
        mem.FillSolidRect(client.left, client.top + borderWidth_, client.right - m_nScrollWidth - borderWidth_,
                          client.bottom - borderWidth_, 0xFFFFFF);
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);

    const int nameLeft = client.left + borderWidth_ + m_nMargin;
    // m_nNameWidth already holds one margin. With a border of 1, a margin of 5 and a widest name
    // of 80, it is 85: names start at 6, the separator stands at 96 and descriptions start at 101.
    const int separator = client.left + borderWidth_ + m_nNameWidth + 2 * m_nMargin;
    const int textLeft = separator + m_nMargin;
    const int textRight = client.right - borderWidth_ - m_nMargin - (m_bScroll ? m_nScrollWidth : 0);
    int y = client.top + borderWidth_ - m_nLineHeight * m_nOffset;
    for (const auto& item : m_vecItems) {
        const int bottom = y + item->m_nHeight;
        // Rows out of view are skipped, but y still moves past them, as each row's place is the
        // sum of the heights before it.
        if (bottom >= borderWidth_ && y <= client.bottom - borderWidth_) {
            mem.MoveToEx(client.left, bottom);
            mem.LineTo(client.right, bottom);
            mem.MoveToEx(separator, y);
            mem.LineTo(separator, bottom);
            LXRect name(nameLeft, y + m_nMargin, separator, bottom - m_nMargin);
            mem.DrawTextW(item->m_strName, -1, &name, ui::DT_NOPREFIX | ui::DT_WORDBREAK);
            mem.DrawMultiText(item->m_strDescription, LXRect(textLeft, y + m_nMargin, textRight, bottom - m_nMargin),
                              m_nLineGap);
        }
        y = bottom;
    }
    if (borderWidth_ > 0) {
        // The frame comes after the rows because their lines run the full client width, across the
        // border.
        mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        mem.Rectangle(client);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

// ---- scrolling

void LXDescribeTable::OnMouseWheel(unsigned keys, short delta, LXPoint /*p*/)
{
    // The low word carries held keys and mouse buttons, so a wheel turn with Ctrl or Shift down
    // does not scroll. Nothing is repainted here; OnTimer() does that when m_scrolling reports a
    // change.
    if (!m_bScroll || keys != 0) return;
    m_scrolling.Wheel(*this, delta);
}

void LXDescribeTable::OnTimer(unsigned id)
{
    if (m_scrolling.Timer(*this, id, m_nOffset, m_nLinesPerPos, m_pScroll.get())) InvalidateRect(&m_rcItems, false);
}

void LXDescribeTable::OnVScroll(unsigned code, unsigned position, LXScrollCtrl* /*scroll*/)
{
    if (m_scrolling.Scroll(*this, code, position, m_nOffset, m_nLinesPerPos)) InvalidateRect(&m_rcItems, false);
}

int LXDescribeTable::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE:
        OnSize(static_cast<unsigned>(w), ui::loWord(static_cast<std::uintptr_t>(l)),
               ui::hiWord(static_cast<std::uintptr_t>(l)));
        return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
        m_bFocused = message == ui::WM_SETFOCUS;
        Invalidate(false);
        return 0;
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_NCDESTROY:
        // Rows and bar go with the window, not with the object, so a table object can outlive its
        // window without holding either.
        Clear();
        if (m_pScroll) {
            m_pScroll->DestroyWindow();
            m_pScroll.reset();
        }
        return 0;
    case ui::WM_TIMER:
        OnTimer(static_cast<unsigned>(w));
        return 0;
    case ui::WM_VSCROLL:
        OnVScroll(ui::loWord(w), ui::hiWord(w), reinterpret_cast<LXScrollCtrl*>(l));
        return 1;
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        return 1;
    case ui::WM_MOUSEWHEEL:
        OnMouseWheel(ui::loWord(w), static_cast<short>(ui::hiWord(w)),
                     LXPoint(static_cast<short>(ui::loWord(static_cast<std::uintptr_t>(l))),
                             static_cast<short>(ui::hiWord(static_cast<std::uintptr_t>(l)))));
        return 0;
    default:
        return 0;
    }
}
