/*
 * Grabs a window or its client area into an image and answers questions about the colours in it,
 * reading each pixel through at(). count(), colours() and extentOfNot() first cut their rectangle
 * to the picture, solid() refuses one that reaches outside, and extentOf() scans the whole
 * picture. A handle without a widget gives a null image of size 0 by 0.
 */
#include "ui/testing/Pixels.h"

#include <QWidget>
#include <algorithm>
#include <set>

#include "ui/WindowRegistry.h"
#include "ui/src/WindowHost.h"

namespace ui::testing {
namespace {

ColorRef toColorRef(QRgb p) { return rgb(qRed(p), qGreen(p), qBlue(p)); }

}  // namespace

Pixels::Pixels(QImage image) : image_(image.convertToFormat(QImage::Format_RGB32)) {}

Pixels Pixels::ofWindow(WindowHandle h)
{
    QWidget* w = WindowRegistry::instance().widget(h);
    return Pixels(w ? w->grab().toImage() : QImage());
}

Pixels Pixels::ofClient(WindowHandle h)
{
    QWidget* w = WindowRegistry::instance().widget(h);
    if (!w) return Pixels(QImage());
    // grab() puts the top left corner of the given rectangle at the image's origin, which is what
    // makes the points client coordinates. A widget that is no WindowHost counts as client area
    // entirely.
    QRect client = w->rect();
    if (auto* host = dynamic_cast<WindowHost*>(w)) {
        const Rect& c = host->clientArea();
        client = QRect(c.left, c.top, c.width(), c.height());
    }
    return Pixels(w->grab(client).toImage());
}

Rect Pixels::clipped(const Rect& r) const
{
    // A rectangle wholly outside comes out inverted, for example left 120 and right 100 in a
    // picture 100 wide, so the callers' loops run zero times.
    return Rect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width()), std::min(r.bottom, height())};
}

ColorRef Pixels::at(Point p) const
{
    if (!bounds().contains(p)) return 0xFFFFFFFF;
    return toColorRef(image_.pixel(p.x, p.y));
}

std::optional<ColorRef> Pixels::solid(const Rect& r) const
{
    if (r.isEmpty() || clipped(r) != r) return std::nullopt;
    const ColorRef first = at(r.left, r.top);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (at(x, y) != first) return std::nullopt;
    return first;
}

int Pixels::count(const Rect& r, ColorRef colour) const
{
    const Rect c = clipped(r);
    int n = 0;
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) n += at(x, y) == colour ? 1 : 0;
    return n;
}

int Pixels::colours(const Rect& r) const
{
    const Rect c = clipped(r);
    std::set<ColorRef> seen;
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) seen.insert(at(x, y));
    return static_cast<int>(seen.size());
}

Rect Pixels::extentOfNot(ColorRef background, const Rect& area) const
{
    const Rect c = clipped(area);
    // Starts inside out so that the first match sets all four edges. In a 10 by 10 area at the
    // origin, a lone match at (3, 4) turns {10, 10, 0, 0} into {3, 4, 4, 5}, with right and bottom
    // exclusive.
    Rect e{c.right, c.bottom, c.left, c.top};
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) {
            if (at(x, y) == background) continue;
            e.left = std::min(e.left, x);
            e.top = std::min(e.top, y);
            e.right = std::max(e.right, x + 1);
            e.bottom = std::max(e.bottom, y + 1);
        }
    return e.isEmpty() ? Rect{} : e;
}

Rect Pixels::extentOf(ColorRef colour) const
{
    Rect e{width(), height(), 0, 0};
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) {
            if (at(x, y) != colour) continue;
            e.left = std::min(e.left, x);
            e.top = std::min(e.top, y);
            e.right = std::max(e.right, x + 1);
            e.bottom = std::max(e.bottom, y + 1);
        }
    return e.isEmpty() ? Rect{} : e;
}

bool Pixels::save(const QString& path) const { return image_.save(path, "PNG"); }

}  // namespace ui::testing
