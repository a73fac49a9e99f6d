/*
 * Sorts a frame point into one of eight sizing codes, trying the top and bottom strips before the
 * sides.
 */
#include "ui/SizingEdges.h"

namespace ui {

LResult sizingEdgeHit(Point p, int width, int height, int frame, int corner)
{
    const bool left = p.x < frame, top = p.y < frame, bottom = p.y >= height - frame;
    const bool nearLeft = p.x < corner, nearRight = p.x >= width - corner;
    const bool nearTop = p.y < corner, nearBottom = p.y >= height - corner;
    // With width 100, frame 4 and corner 16, (10, 2) gives HTTOPLEFT and (50, 2) HTTOP.
    if (top || bottom) {
        if (nearLeft) return top ? HTTOPLEFT : HTBOTTOMLEFT;
        if (nearRight) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
        return top ? HTTOP : HTBOTTOM;
    }
    if (nearTop) return left ? HTTOPLEFT : HTTOPRIGHT;
    if (nearBottom) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
    return left ? HTLEFT : HTRIGHT;
}

}  // namespace ui
