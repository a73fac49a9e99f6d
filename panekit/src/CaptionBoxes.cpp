/*
 * Draws a skinned window's caption and frame with plain drawing calls, and sets its size limits.
 * The three box functions each pass a glyph callback to one shared helper, which picks colours
 * from the state, fills the box and runs the callback with the matching pen and brush selected.
 * The frame painter takes the boxes as a callback too, so the caller decides which appear and
 * where. Nothing is kept between calls.
 */
#include "panekit/src/CaptionBoxes.h"

#include "ui/SystemMetrics.h"

#include <algorithm>
#include <functional>

namespace panekit {
namespace {

constexpr ui::ColorRef kInactiveText = 0xACA3A0;
constexpr ui::ColorRef kDisabledPen = 0xDEDEDE;
constexpr ui::ColorRef kAccent = 0xEB8318;
constexpr ui::ColorRef kInactiveFrame = 0xC8C8C8;
constexpr ui::ColorRef kBody = 0xF0F0F0;

// State 1 is hover and 2 pressed, both with a white pen; 3 keeps the white fill but greys the pen.
// Any other value lets the active flag choose the pen.
void drawBox(LXDC* dc, const LXRect& r, int state, bool active, ui::ColorRef hover, ui::ColorRef pressed,
             const std::function<void()>& glyph)
{
    const ui::ColorRef fill = state == 1 ? hover : state == 2 ? pressed
                                                              : 0xFFFFFF;
    const ui::ColorRef pen = (state == 1 || state == 2) ? 0xFFFFFF
                             : state == 3               ? kDisabledPen
                             : active                   ? 0x000000
                                                        : kInactiveText;
    dc->FillSolidRect(r, fill);
    const LXPen oldPen = dc->SelectObject(LXPen(PS_SOLID, 1, pen));
    // The brush has the box's own colour, so a rectangle drawn by the glyph hides whatever lies
    // beneath it.
    const LXBrush oldBrush = dc->SelectObject(LXBrush(ui::BrushDesc{fill, false}));
    glyph();
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

// The glyph's size for maximise, restore and minimise.
int glyphSize(const LXRect& r) { return std::min((2 * r.Width() - 4) / 4, 2 * r.Height() / 4); }

}  // namespace

void drawCloseBox(LXDC* dc, const LXRect& r, int state, bool active)
{
    drawBox(dc, r, state, active, 0x2740D4, 0x152AA6, [&] {
        const int w = r.Width(), h = r.Height();
        const int a = std::min((w - 2) / 2, h / 2);
        const int x0 = r.left + (w - a) / 2, y0 = r.top + (h - a) / 2;
        // The ends differ by one because LineTo leaves out its last point, as in GDI. In a 30 by
        // 20 box a is 10, and both strokes span x offsets 11 to 19.
        dc->MoveToEx(x0 + 1, y0 + 1);
        dc->LineTo(x0 + a, y0 + a);
        dc->MoveToEx(x0 + 1, y0 + a - 1);
        dc->LineTo(x0 + a, y0);
    });
}

void drawMaximizeBox(LXDC* dc, const LXRect& r, int state, bool active, bool zoomed)
{
    drawBox(dc, r, state, active, 0xDE953A, 0xC27C26, [&] {
        const int a = glyphSize(r);
        // The outline is only a - a/4 high, so a/8 moves it down to stay centred: with a = 10 in a
        // height of 20, it runs from 6 to 14.
        const int x = r.left + (r.Width() - a) / 2, y = r.top + (r.Height() - a) / 2 + a / 8;
        if (!zoomed) {
            dc->Rectangle(LXRect(x, y, x + a, y + a - a / 4));
            return;
        }
        const int c = y + a - a / 4;
        dc->Rectangle(LXRect(x + 1, y - 1, x + a + 1, c - 1));
        // The front window must come second, as its fill covers the overlapped part of the back
        // one.
        dc->Rectangle(LXRect(x - 2, y + 2, x + a - 2, c + 2));
    });
}

void drawMinimizeBox(LXDC* dc, const LXRect& r, int state, bool active)
{
    drawBox(dc, r, state, active, 0xDE953A, 0xC27C26, [&] {
        const int a = glyphSize(r);
        dc->MoveToEx(r.left + (r.Width() - a) / 2, r.top + r.Height() / 2);
        dc->LineTo(r.right - (r.Width() - a) / 2, r.top + r.Height() / 2);
    });
}

void paintSkinFrame(LXDC* dc, int W, int H, const SkinFrame& f, const std::function<void()>& drawBoxes)
{
    if (f.borderWidth > 0) {
        const LXBrush oldBrush = dc->SelectObject(LXBrush(ui::BrushDesc{0, true}));
        const LXPen oldPen = dc->SelectObject(LXPen(PS_SOLID, f.borderWidth, f.active ? kAccent : kInactiveFrame));
        dc->Rectangle(LXRect(0, 0, W, H));
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
    }
    // Without a caption band only the border is painted: no boxes, title or body fill.
    if (f.bandBottom <= f.borderHeight) return;
    dc->FillSolidRect(LXRect(f.borderWidth, f.borderHeight, W - f.borderWidth, f.bandBottom), 0xFFFFFF);
    drawBoxes();
    int titleStart = f.borderWidth;
    if (!f.icon.isNull()) {
        const int size = 16, band = f.bandBottom - f.borderHeight;
        dc->DrawIconEx((band - size) / 2 + f.borderWidth, (band - size) / 2 + f.borderWidth, f.icon, size, size);
        titleStart = (band - size) / 2 + f.borderWidth + size + 2;
    }
    dc->SelectObject(LXFont(f.font));
    // The title's rectangle runs on to the right border, across the boxes already drawn, so its
    // text must not paint a background.
    dc->SetBkMode(ui::TRANSPARENT);
    dc->SetTextColor(f.active ? 0x000000 : kInactiveText);
    const LXString title = LXString::FromQString(f.title.left(1024));
    LXRect band(titleStart + f.titleInset, f.borderHeight, W - f.borderWidth, f.bandBottom);
    dc->DrawTextW(title, -1, &band, ui::DT_SINGLELINE | ui::DT_VCENTER);
    dc->FillSolidRect(LXRect(f.borderWidth, f.bandBottom, W - f.borderWidth, H - f.borderWidth), kBody);
}

void fitScreenMinMax(ui::MinMaxInfo* mmi, int frameWidth, int frameHeight)
{
    if (!mmi) return;
    // The frame is added on both sides: a 1920 wide screen with a frame of 8 allows 1936.
    const int cx = ui::getSystemMetrics(ui::SM_CXSCREEN) + 2 * frameWidth;
    const int cy = ui::getSystemMetrics(ui::SM_CYSCREEN) + 2 * frameHeight;
    mmi->maxSize = mmi->maxTrackSize = ui::Point{cx, cy};
    mmi->minTrackSize = ui::Point{400, 300};
}

}  // namespace panekit
