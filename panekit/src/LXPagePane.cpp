/*
 * Shows a paging bar: four picture buttons around an edit field for the page number and a label
 * with the page count. OnSize computes one row of rectangles, which painting and hit testing then
 * share. Pointer handlers track the hovered and pressed button, and a release sends that button's
 * message to the parent with the current page. A click doesn't change the page by itself; that
 * takes a call to SetPage. Layout has to be rerun once the pictures are loaded, as their sizes set
 * the button sizes.
 */
#include "panekit/LXPagePane.h"

#include <algorithm>
#include <utility>

#include "panekit/LXListCtrl.h"
#include "panekit/src/ControlMessages.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kFrame = 0xC8C8C8, kHoverOutline = 0xEB8318;
constexpr int kGap = 10, kLabelGap = 5, kLabelWidth = 30;

struct ButtonSpec {
    const char16_t* text;
    ui::MsgId message;
    int picture;
};
// Indexed by button: Create copies entry i into the text, message and picture of button i, so the
// order has to match the class's button constants.
constexpr ButtonSpec kButtons[LXPagePane::ButtonCount] = {
    {u"Last", LXListCtrl::kPreviousPageMessage, 130},
    {u"Next", LXListCtrl::kNextPageMessage, 131},
    {u"First", LXListCtrl::kFirstPageMessage, 129},
    {u"End", LXListCtrl::kLastPageMessage, 128},
};

}  // namespace

LXPagePane::LXPagePane() { borderWidth_ = 1; }

LXPagePane::~LXPagePane() { ReleaseWindow(); }

int LXPagePane::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    if (!LXWindow::Create(exStyle, u"LXPagePane", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                          rect.right, rect.bottom, parent))
        return 0;
    for (int i = 0; i < ButtonCount; ++i) {
        m_strTexts[i] = kButtons[i].text;
        m_nMessages[i] = kButtons[i].message;
        // A picture that is already loaded is kept; one that fails to load ends Create with 0,
        // before the edit field is made.
        if (!m_pictures[i].IsLoaded() && !m_pictures[i].Load(kButtons[i].picture, u"PNG", nullptr)) return 0;
    }
    m_edit.SetFlag(1);
    const int made = m_edit.Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE,
                                   LXRect(0, 0, m_nEditWidth, m_nButtonHeight), handle());
    // The first layout ran at creation, before the pictures gave the sizes.
    const LXRect c = getClientRect();
    OnSize(0, c.Width(), c.Height());
    return made;
}

int LXPagePane::SetPage(int page)
{
    if (m_edit.GetHwnd() != ui::WindowHandle::None) {
        LXString text;
        text.Format(u"%d", page);
        m_edit.SetText(text);
        m_edit.Invalidate(false);
    }
    const int previous = m_nPage;
    m_nPage = page;
    Invalidate(false);
    return previous;
}

unsigned LXPagePane::SetPageRange(unsigned count)
{
    const unsigned previous = m_nPageCount;
    if (count != m_nPageCount) {
        m_nPageCount = count;
        // A count too wide for the label widens it, so no digit is cut off.
        ui::ClientDc measure;
        LXDC dc(&measure);
        dc.SelectObject(*GetFont());
        // One pixel is added to the measured text, and kLabelWidth is the floor: text 20 wide
        // gives 30, text 41 wide gives 42. A smaller count can shrink the label again.
        const int width = std::max(kLabelWidth, dc.GetTextExtent(pageLabel()).cx + 1);
        if (width != m_nLabelWidth) {
            m_nLabelWidth = width;
            const LXRect c = getClientRect();
            OnSize(0, c.Width(), c.Height());
        }
        Invalidate(false);
    }
    return previous;
}

LXString LXPagePane::pageLabel() const
{
    LXString label;
    label.Format(u"/ %d", static_cast<int>(m_nPageCount));
    return label;
}

// Null keeps the present text but still lays out again and returns 1; buttons other than first and
// last are refused with 0.
int LXPagePane::SetButtonText(int button, const char16_t* text)
{
    if (button != FirstButton && button != LastButton) return 0;
    if (text) m_strTexts[button] = text;
    const LXRect c = getClientRect();
    OnSize(0, c.Width(), c.Height());
    return 1;
}

LXRect LXPagePane::GetButtonRect(int button) const
{
    return button >= 0 && button < ButtonCount ? m_rcButtons[button] : LXRect(0, 0, 0, 0);
}

// ---- layout and painting

int LXPagePane::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    const LXRect c = getClientRect();
    // A button is as large as its picture, within the bar.
    const auto place = [&](int button, int left, int centreOn) {
        m_nButtonWidth = std::min(m_pictures[button].GetWidth(), c.Width());
        m_nButtonHeight = std::min(m_pictures[button].GetHeight(), c.Height());
        const int top = c.top + (c.Height() - centreOn) / 2;
        m_rcButtons[button] = LXRect(left, top, left + m_nButtonWidth, top + m_nButtonHeight);
    };
    const int w = std::min(m_pictures[FirstButton].GetWidth(), c.Width());
    const int h = std::min(m_pictures[FirstButton].GetHeight(), c.Height());
    // 45 is the sum of the gaps in the row, four of kGap and one of kLabelGap. With a 400-pixel
    // bar, 20-pixel pictures, label 30 and edit field 40, the row starts at (400 - 80 - 30 - 40 -
    // 45) / 2 = 102.
    place(FirstButton, c.left + (c.Width() - 4 * w - m_nLabelWidth - m_nEditWidth - 45) / 2, h);
    place(PreviousButton, m_rcButtons[FirstButton].right + kGap, m_rcButtons[FirstButton].Height());
    const LXRect& previous = m_rcButtons[PreviousButton];
    if (m_edit.GetHwnd() != ui::WindowHandle::None)
        m_edit.MoveWindow(previous.right + kGap, previous.top, m_nEditWidth, previous.Height());
    m_rcLabel.left = previous.right + kGap + m_nEditWidth + kLabelGap;
    m_rcLabel.right = m_rcLabel.left + m_nLabelWidth;
    m_rcLabel.top = previous.top;
    m_rcLabel.bottom = previous.bottom;
    place(NextButton, m_rcLabel.right + kGap, previous.Height());
    place(LastButton, m_rcButtons[NextButton].right + kGap, m_rcButtons[NextButton].Height());
    return 1;
}

int LXPagePane::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.SelectObject(*GetFont());
    if (borderWidth_ > 0) {
        mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kFrame));
        mem.SelectObject(LXBrush(0xFFFFFF));
        mem.Rectangle(client);
    } else {
        mem.FillSolidRect(client, 0xFFFFFF);
    }
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    LXRect labelRect = m_rcLabel;
    mem.DrawTextW(pageLabel(), -1, &labelRect, ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
    for (int i = 0; i < ButtonCount; ++i) {
        const LXRect& r = m_rcButtons[i];
        if (i == m_nHover) {
            mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kHoverOutline));
            mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
            mem.Rectangle(r);
        }
        const int shift = i == m_nPressed ? 1 : 0;
        m_pictures[i].Draw(mem.GetDC(), r.left + shift, r.top + shift);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

// ---- pointer input

int LXPagePane::hitButton(LXPoint p) const
{
    for (int i = 0; i < ButtonCount; ++i) {
        const LXRect& r = m_rcButtons[i];
        // The right and bottom edges count as hits, unlike in OnLButtonUp's test of the bar; with
        // at least kGap between neighbours, no point falls in two buttons.
        if (r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom) return i;
    }
    return -1;
}

int LXPagePane::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    // The first move after entering only asks for the leave notice; the hovered button is worked
    // out from the next move on.
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        Invalidate(false);
        return 1;
    }
    const int hover = hitButton(p);
    if (hover != m_nHover) {
        m_nHover = hover;
        Invalidate(false);
    }
    return 1;
}

int LXPagePane::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    const int hit = hitButton(p);
    if (hit < 0 || hit == m_nPressed) return 1;
    m_nPressed = hit;
    // Capture brings the release here even if the pointer has left the bar, so m_nPressed gets
    // cleared.
    setCapture();
    Invalidate(false);
    return 1;
}

int LXPagePane::OnLButtonUp(unsigned /*flags*/, LXPoint p)
{
    if (m_nPressed < 0) return 1;
    // Reset before the capture is released and the parent is called, so code run by either finds
    // no button pressed.
    const int pressed = std::exchange(m_nPressed, -1);
    releaseCapture();
    Invalidate(false);
    const LXRect c = getClientRect();
    const bool over = c.left <= p.x && p.x < c.right && c.top <= p.y && p.y < c.bottom;
    const ui::WindowHandle parent = getParent();
    if (over && parent != ui::WindowHandle::None)
        ui::sendMessage(parent, m_nMessages[pressed], static_cast<ui::WParam>(m_nPage), 0);
    return 1;
}

void LXPagePane::OnMouseLeave()
{
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    m_nHover = -1;
    Invalidate(false);
}

int LXPagePane::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    // A message that plainControlMessage takes ends here with its result, so the WM_SIZE branch
    // runs only for one it leaves. OnSize ignores the size passed to it and reads the client
    // rectangle.
    if (panekit::plainControlMessage(*this, message, w, l, result)) return result;
    // The size is the unsigned low and high words of lParam.
    if (message == ui::WM_SIZE)
        OnSize(static_cast<unsigned>(w), ui::loWord(static_cast<std::uintptr_t>(l)),
               ui::hiWord(static_cast<std::uintptr_t>(l)));
    return 0;
}
