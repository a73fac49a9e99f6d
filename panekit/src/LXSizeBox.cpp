/*
 * Lets the user resize a window by dragging a border zone inside its client area. ZoneOf sorts a
 * point into an edge or corner and CursorOf picks the matching cursor. StartResize stores the
 * pointer and the window rectangle in screen coordinates, Resize works from those stored values on
 * each move, and EndResize stops the drag and gives up the capture. Outside a drag, Resize only
 * updates the hover cursor.
 */
#include "panekit/LXSizeBox.h"

#include "panekit/LXWindow.h"
#include "ui/Cursor.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"

LXSizeBox::LXSizeBox()
    : maxWidth_(ui::getSystemMetrics(ui::SM_CXSCREEN)), maxHeight_(ui::getSystemMetrics(ui::SM_CYSCREEN)) {}

LXSizeBox::Edge LXSizeBox::ZoneOf(const LXRect& client, int border, LXPoint p)
{
    if (!client.PtInRect(p)) return None;
    LXRect inner = client;
    inner.DeflateRect(border, border);
    const bool left = p.x<inner.left, right = p.x> inner.right;
    const bool top = p.y<inner.top, bottom = p.y> inner.bottom;
    // Corners go first, since a corner point also passes the single edge tests. In a client 100
    // wide with border 4, x 0 to 3 is left and x above 96 is right.
    if (top && left) return TopLeft;
    if (bottom && left) return BottomLeft;
    if (top && right) return TopRight;
    if (bottom && right) return BottomRight;
    if (left) return Left;
    if (right) return Right;
    if (top) return Top;
    if (bottom) return Bottom;
    return None;
}

int LXSizeBox::CursorOf(Edge edge)
{
    switch (edge) {
    case Left:
    case Right: return ui::IDC_SIZEWE;
    case Top:
    case Bottom: return ui::IDC_SIZENS;
    case TopLeft:
    case BottomRight: return ui::IDC_SIZENWSE;
    case BottomLeft:
    case TopRight: return ui::IDC_SIZENESW;
    default: return ui::IDC_ARROW;
    }
}

int LXSizeBox::StartResize(LXWindow* owner, LXPoint client)
{
    LXPoint screen = client;
    owner->ClientToScreen(screen);
    start_ = screen;
    owner->GetWindowRect(startRect_);
    LXRect c;
    owner->GetClientRect(c);
    const Edge edge = ZoneOf(c, border_, client);
    if (edge == None) return 1;
    edge_ = edge;
    cursor_ = CursorOf(edge);
    owner->PostMessageW(ui::WM_SETCURSOR, 0, 0);
    resizing_ = true;
    // Capture keeps the moves coming when the pointer leaves the window.
    owner->SetCapture();
    return 1;
}

int LXSizeBox::Resize(LXWindow* owner, LXPoint client)
{
    if (!resizing_) {
        LXRect c;
        owner->GetClientRect(c);
        if (c.PtInRect(client)) {
            cursor_ = CursorOf(ZoneOf(c, border_, client));
            owner->PostMessageW(ui::WM_SETCURSOR, 0, 0);
        }
        return 1;
    }
    if (edge_ == None) return 1;
    LXPoint screen = client;
    owner->ClientToScreen(screen);
    // Measured on the screen, because client coordinates shift when the left or top edge moves.
    // With startRect_.left 200 and the pointer gone from 202 to 192, dx is -10 and the left edge
    // goes to 190.
    const int dx = screen.x - start_.x, dy = screen.y - start_.y;
    LXRect now;
    owner->GetWindowRect(now);
    LXRect r = now;
    if (edge_ == Left || edge_ == TopLeft || edge_ == BottomLeft) r.left = startRect_.left + dx;
    if (edge_ == Right || edge_ == TopRight || edge_ == BottomRight) r.right = startRect_.right + dx;
    if (edge_ == Top || edge_ == TopLeft || edge_ == TopRight) r.top = startRect_.top + dy;
    if (edge_ == Bottom || edge_ == BottomLeft || edge_ == BottomRight) r.bottom = startRect_.bottom + dy;
    const bool fits = r.Width() >= minWidth_ && r.Width() <= maxWidth_ && r.Height() >= minHeight_ && r.Height() <= maxHeight_;
    // A size out of range drops the whole step, not only the side at fault, and an unchanged size
    // skips the move.
    if (fits && (r.Width() != now.Width() || r.Height() != now.Height())) {
        owner->MoveWindow(r, true);
        owner->Invalidate(true);
    }
    return 1;
}

int LXSizeBox::EndResize(LXWindow* /*owner*/)
{
    resizing_ = false;
    cursor_ = ui::IDC_ARROW;
    ui::setCursor(ui::loadCursor(ui::IDC_ARROW));
    ui::releaseCapture();
    return 1;
}
