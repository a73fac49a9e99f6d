/*
 * Builds a scroll bar from a control window, which paints the arrows, and a child window, which
 * paints the thumb, and smooths scrolling for the window that owns the content. Positions count
 * steps: the thumb sits at step times position and takes the track length that the steps leave
 * over. A press on the thumb is forwarded to the control, which captures the mouse, follows the
 * drag and reports to its parent by WM_VSCROLL or WM_HSCROLL. LXSmoothScroll turns those codes
 * into content offsets, at once for clicks and by timer for drags.
 */
#include "panekit/LXScrollCtrl.h"

#include <algorithm>

#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kArrowColour = 0x998986;
constexpr ui::ColorRef kThumbColour = 0xE7DFDE;
constexpr ui::ColorRef kThumbHover = 0x888888;
constexpr ui::ColorRef kThumbPressed = 0x6A6A6A;

LXPoint pointOf(ui::LParam l) { return LXPoint(ui::pointFromLParam(l)); }

}  // namespace

LXScrollCtrl::LXScrollCtrl() = default;

LXScrollCtrl::~LXScrollCtrl()
{
    ReleaseWindow();
    // After WM_NCDESTROY the pointer is null and this does nothing.
    delete m_pThumb;
}

int LXScrollCtrl::CreateScroll(ui::WindowHandle parent, int orientation, int x, int y, int cx, int cy)
{
    // Must be set before Create, because WM_CREATE copies it to the thumb.
    m_nOrientation = orientation;
    return Create(0, u"LXScrollCtrl", u"", ui::WS_CHILD | ui::WS_CLIPCHILDREN, x, y, cx, cy, parent);
}

// Gives the thumb what m_nMax steps leave of the track, first shrinking m_nStep, which stays
// shrunk, until 10 pixels are left or the step is 1. For a track of 200, a maximum of 30 and a
// step of 8, 8 and 7 need more than 190, 6 needs 180, and the thumb is 20 long. At step 1 the
// result can still be zero or negative, so onLButtonDown checks for a positive length.
int LXScrollCtrl::ThumbLength(int trackLength)
{
    while (m_nStep > 1 && trackLength - 10 < m_nStep * m_nMax) --m_nStep;
    // An unusable step is reset for the next call, while this one reports no thumb.
    if (m_nStep <= 0) {
        m_nStep = 5;
        return 0;
    }
    return trackLength - m_nStep * m_nMax;
}

void LXScrollCtrl::layoutArrows()
{
    const LXRect c = getClientRect();
    const int W = c.Width(), H = c.Height();
    if (m_nOrientation == Vertical) {
        // Arrows are squares as wide as the bar is thick, and the track is what lies between them.
        // Slots 0 and 1 belong to a vertical bar, 2 and 3 to a horizontal one.
        m_rcArrow[0] = LXRect(0, 0, W, W);
        m_rcArrow[1] = LXRect(0, H - W, W, H);
        m_rcTrack = LXRect(0, W, W, H - W);
    } else {
        m_rcArrow[2] = LXRect(0, 0, H, H);
        m_rcArrow[3] = LXRect(W - H, 0, W, H);
        m_rcTrack = LXRect(H, 0, W - H, H);
    }
}

// Takes a row count and writes back the number of positions it was reduced to, which also becomes
// m_nMax. With 500 rows and room for 180, one and two rows a position give 500 and 250, too many;
// three give 166 with 2 rows over, so count returns as 166. A count of 0 changes nothing, and -1
// means the bar is too short.
int LXScrollCtrl::SetScrollRange(int& count)
{
    if (count == 0) return 0;
    layoutArrows();
    const int track = m_nOrientation == Vertical ? m_rcTrack.Height() : m_rcTrack.Width();
    // At the smallest step of one pixel, this is the most positions that still leave a thumb of
    // m_nMinThumb.
    const int room = track - m_nMinThumb;
    if (room < 1) return -1;
    // The fewest rows a position that fit the track and leave at most five
    // rows over (one a position always does).
    int c = 1;
    while (count / c > room || (count / c > 0 && count % (count / c) > 5)) ++c;
    const int d = count / c;
    if (d == 0) return 0;
    m_nMax = d;
    count = d;
    if (m_pThumb && m_pThumb->GetHwnd() != ui::WindowHandle::None) m_pThumb->showWindow(m_nMax >= 1 ? ui::SW_SHOW : ui::SW_HIDE);
    return 0;
}

// Only works out the rectangle; callers move the thumb window themselves. With the track at 16,
// step 6, position 5 and length 20, a vertical thumb runs from 46 to 66.
void LXScrollCtrl::placeThumb()
{
    const int offset = m_nStep * m_nPos;
    if (m_nOrientation == Vertical) {
        m_rcThumb = LXRect(0, m_rcTrack.top + offset, m_rcTrack.right, m_rcTrack.top + offset + m_nThumbLen);
    } else {
        m_rcThumb = LXRect(m_rcTrack.left + offset, 0, m_rcTrack.left + offset + m_nThumbLen, m_rcTrack.bottom);
    }
}

void LXScrollCtrl::UpdateLayout()
{
    if (handle() == ui::WindowHandle::None) return;
    layoutArrows();
    const bool vertical = m_nOrientation == Vertical;
    m_nThumbLen = ThumbLength(vertical ? m_rcTrack.Height() : m_rcTrack.Width());
    placeThumb();
    const int overflow = vertical ? m_rcTrack.bottom - m_rcThumb.bottom : m_rcTrack.right - m_rcThumb.right;
    // The thumb runs off the track when the position is past the maximum, as after the range
    // shrinks. Position 12 of 10 at step 6 overflows by -12, which dragBy turns into two steps
    // back.
    if (overflow < 0) {
        // dragBy counts from the position at the press, so the current one has to stand in for it
        // here.
        m_nPosDown = m_nPos;
        dragBy(overflow, vertical ? PageDown : ThumbDragged);
        return;
    }
    InvalidateRect(&m_rcTrack, false);
    if (m_pThumb && m_pThumb->GetHwnd() != ui::WindowHandle::None) m_pThumb->MoveWindow(m_rcThumb, true);
}

void LXScrollCtrl::notify(int code) const
{
    const ui::MsgId message = m_nOrientation == Vertical ? ui::WM_VSCROLL : ui::WM_HSCROLL;
    const ui::WindowHandle parent = getParent();
    if (parent == ui::WindowHandle::None) return;
    // Sent rather than posted, so the parent has dealt with the position before this returns. The
    // last argument is this object's address, not a window handle.
    ui::sendMessage(parent, message, ui::makeWParam(code, m_nPos),
                    static_cast<ui::LParam>(reinterpret_cast<std::intptr_t>(this)));
}

void LXScrollCtrl::dragBy(int pixels, int code)
{
    if (m_nStep <= 0) return;
    // Counting from the press and not from the last move keeps rounding from adding up. From
    // position 5 at step 6, a drag of 20 pixels gives 5 + 3 = 8.
    const int pos = std::clamp(m_nPosDown + pixels / m_nStep, 0, std::max(0, m_nMax));
    // Moves too small to change the position end here, without a repaint or a message to the
    // parent.
    if (pos == m_nPos) return;
    m_nPos = pos;
    placeThumb();
    InvalidateRect(&m_rcTrack, false);
    if (m_pThumb && m_pThumb->GetHwnd() != ui::WindowHandle::None) m_pThumb->MoveWindow(m_rcThumb, true);
    notify(code);
}

void LXScrollCtrl::onLButtonDown(LXPoint p)
{
    // Capture keeps moves and the release coming here even when the pointer leaves the control,
    // and also when the press began on the thumb window.
    SetCapture();
    if (m_rcThumb.PtInRect(p) && m_nThumbLen > 0) {
        m_nPosDown = m_nPos;
        m_bTracking = 1;
        m_ptDown = p;
        if (m_pThumb) {
            m_pThumb->m_bPressed = 1;
            m_pThumb->Invalidate(false);
        }
        return;
    }
    const bool vertical = m_nOrientation == Vertical;
    // Besides refreshing the length, this leaves m_nStep at 1 or more, which the divisions below
    // need.
    m_nThumbLen = ThumbLength(vertical ? m_rcTrack.Height() : m_rcTrack.Width());
    const int first = vertical ? 0 : 2;
    const int along = vertical ? p.y : p.x;
    const int trackStart = vertical ? m_rcTrack.top : m_rcTrack.left;
    const int thumbStart = vertical ? m_rcThumb.top : m_rcThumb.left;
    const int thumbEnd = vertical ? m_rcThumb.bottom : m_rcThumb.right;
    int code;
    if (m_rcArrow[first].PtInRect(p)) {
        m_nPressedArrow = first;
        InvalidateRect(&m_rcArrow[first], false);
        m_nPos = std::max(0, m_nPos - 1);
        code = LineUp;
    } else if (m_rcArrow[first + 1].PtInRect(p)) {
        m_nPressedArrow = first + 1;
        InvalidateRect(&m_rcArrow[first + 1], false);
        if (m_nPos < m_nMax) ++m_nPos;
        code = LineDown;
    } else if (along < thumbStart) {
        // Brings the near edge of the thumb to the click: 40 pixels into the track at step 6 is
        // position 6.
        m_nPos = std::max(0, (along - trackStart) / m_nStep);
        code = PageUp;
    } else if (along > thumbEnd) {
        // Brings the far edge to the click instead: 100 pixels in, less a thumb of 20, at step 6
        // is position 13.
        m_nPos = std::min(m_nMax, (along - trackStart - m_nThumbLen) / m_nStep);
        code = PageDown;
    } else {
        return;  // beside the thumb
    }
    placeThumb();
    InvalidateRect(&m_rcTrack, false);
    if (m_pThumb && m_pThumb->GetHwnd() != ui::WindowHandle::None) m_pThumb->MoveWindow(m_rcThumb, true);
    // Unlike dragBy, a click notifies the parent even if the position was already at its end and
    // didn't move.
    notify(code);
}

void LXScrollCtrl::onMouseMove(LXPoint p)
{
    // A leave request serves once, so it is made again on the first move after WM_MOUSELEAVE has
    // cleared the flag.
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 100);
        mouseTracking_ = true;
        Invalidate(false);
    }
    if (!m_bTracking) return;
    dragBy(m_nOrientation == Vertical ? p.y - m_ptDown.y : p.x - m_ptDown.x, ThumbDragged);
}

void LXScrollCtrl::onLButtonUp(LXPoint p)
{
    releaseCapture();
    if (m_bTracking) {
        m_bTracking = 0;
        if (m_pThumb && m_pThumb->GetHwnd() != ui::WindowHandle::None) {
            // The control holds the capture, so the thumb window doesn't get the release itself.
            // It is passed on in the thumb's coordinates to end its pressed look.
            const LXPoint inThumb(p.x - m_rcThumb.left, p.y - m_rcThumb.top);
            m_pThumb->SendMessageW(ui::WM_LBUTTONUP, 0, ui::lParamFromPoint(inThumb));
        }
        notify(ThumbReleased);
    }
    if (m_nPressedArrow >= 0) {
        const int arrow = m_nPressedArrow;
        // Cleared before the repaint so that drawArrow puts the arrow back in its resting place;
        // the copy still names the area to redraw.
        m_nPressedArrow = -1;
        InvalidateRect(&m_rcArrow[arrow], false);
    }
}

int LXScrollCtrl::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        if (!m_pThumb) m_pThumb = new LXScrollBar;
        if (m_pThumb->GetHwnd() == ui::WindowHandle::None) {
            m_pThumb->m_nOrientation = m_nOrientation;
            // Created with no size; UpdateLayout moves it into place later.
            m_pThumb->Create(0, u"LXScrollBar", u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 0, 0, handle());
        }
        return 0;
    case ui::WM_SIZE:
        UpdateLayout();
        return 0;
    case ui::WM_ERASEBKGND:
    case ui::WM_SETCURSOR:
        return 1;
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_NCDESTROY:
        if (m_pThumb) {
            m_pThumb->DestroyWindow();
            delete m_pThumb;
            // Nulled so that the destructor doesn't delete the thumb a second time.
            m_pThumb = nullptr;
        }
        return 0;
    case ui::WM_LBUTTONDOWN:
    // A double-click message replaces the second press of a quick pair, so it has to count as a
    // press too.
    case ui::WM_LBUTTONDBLCLK:
        onLButtonDown(pointOf(l));
        return 1;
    case ui::WM_LBUTTONUP:
        onLButtonUp(pointOf(l));
        return 1;
    case ui::WM_MOUSEMOVE:
        onMouseMove(pointOf(l));
        return 1;
    case ui::WM_MOUSELEAVE:
        mouseTracking_ = false;
        Invalidate(false);
        return 1;
    default:
        (void)w;
        return 0;
    }
}

void LXScrollCtrl::drawArrow(LXDC* dc, int index) const
{
    const LXRect& a = m_rcArrow[index];
    // Half the shorter side, then made even so that h is exact: a side of 22 gives 11, then 12,
    // with h = 6.
    int s = std::min(a.Width(), a.Height()) * 3 / 6;
    s += s % 2;  // rounded up to an even number
    const int h = s / 2;
    int L = a.left + (a.Width() - s) / 2, T = a.top + (a.Height() - s) / 2;
    // The arrow held down moves by a pixel in its own direction.
    if (index == m_nPressedArrow) {
        const int shift[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        L += shift[index][0];
        T += shift[index][1];
    }
    const int R = L + s, B = T + s;
    dc->SelectObject(LXPen(PS_SOLID, 1, kArrowColour));
    switch (index) {
    case 0:
        // The second stroke runs a pixel past the corner, the usual allowance for LineTo leaving
        // out its end point.
        dc->MoveToEx(L, B), dc->LineTo(L + h, B - h), dc->LineTo(L + s + 1, B + 1);
        break;
    case 1:
        dc->MoveToEx(L, T), dc->LineTo(L + h, T + h), dc->LineTo(L + s + 1, T - 1);
        break;
    case 2:
        dc->MoveToEx(R, T), dc->LineTo(R - h, T + h), dc->LineTo(R + 1, B + 1);
        break;
    default:
        dc->MoveToEx(L, T), dc->LineTo(L + h, T + h), dc->LineTo(L - 1, B + 1);
        break;
    }
}

int LXScrollCtrl::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    // The thumb isn't drawn here: it is a child window that paints itself, and WS_CLIPCHILDREN
    // keeps this copy from covering it.
    mem.FillSolidRect(client, 0xFFFFFF);
    const int first = m_nOrientation == Vertical ? 0 : 2;
    drawArrow(&mem, first);
    drawArrow(&mem, first + 1);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXScrollBar::WindowProc(ui::MsgId message, ui::WParam /*w*/, ui::LParam l)
{
    switch (message) {
    case ui::WM_MOUSEMOVE:
        if (!m_bHover) {
            trackMouseEvent(ui::TME_LEAVE, 10);
            m_bHover = 1;
            Invalidate(false);
        }
        return 1;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK: {
        m_bPressed = 1;
        // The control is about to take the capture. With hover cleared, the next move over the
        // thumb sets it again and asks for a new leave message.
        m_bHover = 0;
        Invalidate(false);
        const ui::WindowHandle control = getParent();
        if (control != ui::WindowHandle::None) {
            const ui::Rect r = getWindowRect();
            // The thumb's corner in the control's coordinates. For a thumb at (0, 46), a press at
            // (5, 4) is forwarded as (5, 50), which falls inside m_rcThumb and so starts a drag
            // there.
            const ui::Point origin = ui::Wnd::fromHandle(control) ? ui::Wnd::fromHandle(control)->screenToClient(ui::Point{r.left, r.top})
                                                                  : ui::Point{0, 0};
            const ui::Point p = ui::pointFromLParam(l);
            ui::sendMessage(control, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
                            ui::lParamFromPoint(ui::Point{p.x + origin.x, p.y + origin.y}));
        }
        return 1;
    }
    case ui::WM_LBUTTONUP:
        m_bPressed = 0;
        Invalidate(false);
        return 1;
    case ui::WM_MOUSELEAVE:
        m_bHover = 0;
        Invalidate(false);
        return 1;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        return OnPaint();
    default:
        return 0;
    }
}

int LXScrollBar::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, 0xFFFFFF);
    LXRect bar = client;
    if (m_nOrientation == LXScrollCtrl::Vertical) bar.DeflateRect(2, 0);
    else bar.DeflateRect(0, 2);
    mem.FillSolidRect(bar, m_bPressed ? kThumbPressed : m_bHover ? kThumbHover
                                                                 : kThumbColour);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

// ---- smoothed scrolling

namespace {
constexpr int kWheelTicks = 10;
}

void LXSmoothScroll::Wheel(const LXWindow& owner, short delta)
{
    // A new wheel message starts the run afresh and drops a pending drag step, whose timer would
    // otherwise pull the offset back to the old target.
    owner.KillTimer(kWheelTimer);
    owner.KillTimer(kThumbTimer);
    m_bThumbTimer = 0;
    m_nWheelDelta = delta;
    m_nWheelTicks = 0;
    owner.SetTimer(kWheelTimer, 20);
}

// Returns true when offset has changed, so the owner knows to redraw.
bool LXSmoothScroll::Timer(const LXWindow& owner, unsigned id, int& offset, int perPos, LXScrollCtrl* bar)
{
    if (id == kThumbTimer) {
        if (offset == m_nTarget) return false;
        offset = m_nTarget;
        return true;
    }
    if (id != kWheelTimer) return false;
    // Ten ticks may each move one position and the next one stops the timer, so at 20 ms a tick a
    // run lasts about a fifth of a second. Ticks at either end of the range count too.
    if (++m_nWheelTicks > kWheelTicks) {
        owner.KillTimer(kWheelTimer);
        return false;
    }
    if (!bar) return false;
    // Only the sign of the delta matters. Offset and m_nPos step together, and UpdateLayout then
    // brings the thumb along.
    if (m_nWheelDelta < 0) {
        if (offset >= perPos * bar->m_nMax) return false;
        offset += perPos;
        ++bar->m_nPos;
    } else {
        if (offset <= 0) return false;
        offset -= perPos;
        --bar->m_nPos;
    }
    bar->UpdateLayout();
    return true;
}

bool LXSmoothScroll::Scroll(const LXWindow& owner, unsigned code, unsigned position, int& offset, int perPos)
{
    if (code == LXScrollCtrl::ThumbReleased) {
        owner.KillTimer(kThumbTimer);
        // A drag step the timer has not applied yet still lands.
        const bool moved = m_bThumbTimer && offset != m_nTarget;
        if (moved) offset = m_nTarget;
        m_bThumbTimer = 0;
        return moved;
    }
    if (code == LXScrollCtrl::ThumbDragged) {
        // A drag only records where to go. The timer applies it, so several moves between two
        // ticks cost one redraw.
        m_nTarget = static_cast<int>(position) * perPos;
        if (!m_bThumbTimer) {
            m_bThumbTimer = 1;
            owner.SetTimer(kThumbTimer, 10);
        }
        return false;
    }
    if (code > LXScrollCtrl::PageDown) return false;
    // Arrow and track clicks land at once: position 7 at 20 pixels a position is offset 140.
    offset = static_cast<int>(position) * perPos;
    return true;
}
