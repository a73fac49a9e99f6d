/*
 * Paints two load bars with captions from the public fields `cpu`, `network` and `label`;
 * assigning these does not repaint by itself.
 */
#include "toolkit/CSysTable.h"

#include "ui/Dc.h"

void CSysTable::PaintHalf(ui::Dc& dc, const ui::Rect& half, int percent, const QString& text)
{
    dc.draw3dRect(half, kFrameColor, kFrameColor);
    ui::Rect inner = half;
    // A half 104 wide leaves 100 inside the frame, so a load of 45 draws a bar 45 wide.
    inner.deflate(2, 2);
    if (!inner.isEmpty() && percent > 0) {
        ui::Rect bar = inner;
        bar.right = inner.left + BarWidth(inner.width(), percent);
        dc.fillSolidRect(bar, BarColor(percent));
    }
    // Drawn last so that the text lies over the bar.
    dc.drawText(text, half, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
}

ui::LResult CSysTable::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        return 1;  // the parent's background stays
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            const ui::Rect c = getClientRect();
            dc->setBkMode(ui::TRANSPARENT);
            dc->setTextColor(ui::rgb(0, 0, 0));
            // With an odd height the lower half gets the extra pixel: 21 splits into 10 and 11.
            const int middle = c.top + c.height() / 2;
            PaintHalf(*dc, ui::Rect{c.left, c.top, c.right, middle}, cpu, QStringLiteral("CPU:%1%").arg(cpu));
            PaintHalf(*dc, ui::Rect{c.left, middle, c.right, c.bottom}, network,
                      QStringLiteral("%1%2%").arg(label).arg(network));
        }
        endPaint();
        return 0;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}
