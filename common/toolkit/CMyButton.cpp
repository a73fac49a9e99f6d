/*
 * Paints the small caption buttons from their own state: the base class draws the frame, and each
 * derived class calls it first and then lays its glyph on top.
 */
#include "toolkit/CMyButton.h"

#include "ui/Dc.h"

using namespace ui;

namespace {

ColorRef glyphColour(bool active) { return active ? rgb(255, 255, 255) : rgb(0, 0, 0); }

}  // namespace

Rect CMyButton::GetButtonRect() const { return Rect{origin.x, origin.y, origin.x + kSize, origin.y + kSize}; }

void CMyButton::PaintButton(Dc& dc, bool)
{
    const Rect r = GetButtonRect();
    // Pushed wins over hot, and with neither no frame is drawn. Swapping the two colours turns
    // raised into sunken.
    if (pushed) dc.draw3dRect(r, sysColor(COLOR_BTNSHADOW), sysColor(COLOR_BTNHIGHLIGHT));
    else if (hot) dc.draw3dRect(r, sysColor(COLOR_BTNHIGHLIGHT), sysColor(COLOR_BTNSHADOW));
}

void CCloseButton::PaintButton(Dc& dc, bool active)
{
    CMyButton::PaintButton(dc, active);
    // The glyph's cell starts 2 pixels in; the cross fills 7 x 7 of it.
    const int x = origin.x + 3, y = origin.y + 3;
    const PenDesc old = dc.selectPen(PenDesc{glyphColour(active), 1, false});
    // The second pass repeats both strokes one pixel to the right. A line leaves out its end
    // point, so going from y to y + 7 covers 7 rows.
    for (int thick = 0; thick < 2; ++thick) {
        dc.moveTo(x + thick, y);
        dc.lineTo(x + 7 + thick, y + 7);
        dc.moveTo(x + 6 + thick, y);
        dc.lineTo(x - 1 + thick, y + 7);
    }
    dc.selectPen(old);
}

void CStudButton::PaintButton(Dc& dc, bool active)
{
    CMyButton::PaintButton(dc, active);
    const int x = origin.x, y = origin.y;
    const PenDesc old = dc.selectPen(PenDesc{glyphColour(active), 1, false});
    // Head, collar and needle of an upright pin.
    dc.moveTo(x + 4, y + 2);
    dc.lineTo(x + 4, y + 7);
    dc.moveTo(x + 8, y + 2);
    dc.lineTo(x + 8, y + 7);
    dc.moveTo(x + 4, y + 2);
    dc.lineTo(x + 9, y + 2);
    dc.moveTo(x + 7, y + 3);
    dc.lineTo(x + 7, y + 7);
    dc.moveTo(x + 2, y + 7);
    dc.lineTo(x + 11, y + 7);
    dc.moveTo(x + 6, y + 8);
    dc.lineTo(x + 6, y + 11);
    dc.selectPen(old);
}
