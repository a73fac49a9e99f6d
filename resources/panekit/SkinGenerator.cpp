// Draws the framework's skin pictures into a folder, one "<id>.png" each:
// check boxes, radio buttons, tree boxes, page-bar arrows, the tool bar's
// overflow chevron, and the shadow and border pieces (black or grey with
// an alpha gradient). Run by the build; usage: panekit_skins <folder>.

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

const QColor kAccent(0x18, 0x83, 0xEB);  // the framework's accent, 0xEB8318 as COLORREF
const QColor kFrame(0xC8, 0xC8, 0xC8);
const QColor kMark(0x33, 0x33, 0x33);

constexpr int kShadowDepth = 20;  // the shadow's width beside the window
constexpr int kShadowAlpha = 70;  // its darkness next to the window
constexpr int kBorderDepth = 16;
constexpr int kBorderAlpha = 90;

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

using Paint = std::function<void(QPainter&)>;

QImage drawn(int w, int h, const Paint& paint)
{
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return image;
}

// A band fading from `alpha` at `from` to nothing at `to`.
QImage band(int w, int h, QPointF from, QPointF to, QColor colour, int alpha)
{
    return drawn(w, h, [&](QPainter& p) {
        QLinearGradient g(from, to);
        colour.setAlpha(alpha);
        g.setColorAt(0, colour);
        colour.setAlpha(0);
        g.setColorAt(1, colour);
        p.fillRect(QRect(0, 0, w, h), g);
    });
}

// A corner fading outward from `inner` (the window's corner): full inside
// `size - depth`, nothing past `size`.
QImage corner(int size, QPointF inner, int depth, QColor colour, int alpha)
{
    return drawn(size, size, [&](QPainter& p) {
        QRadialGradient g(inner, size);
        colour.setAlpha(alpha);
        g.setColorAt(0, colour);
        g.setColorAt(double(size - depth) / size, colour);
        colour.setAlpha(0);
        g.setColorAt(1, colour);
        p.fillRect(QRect(0, 0, size, size), g);
    });
}

QImage checkBox(bool ticked)
{
    return drawn(16, 16, [&](QPainter& p) {
        p.setPen(QPen(ticked ? kAccent : kFrame, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(0.5, 0.5, 15, 15));
        if (!ticked) return;
        p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3.5, 8), QPointF(6.5, 11), QPointF(12.5, 4.5)}));
    });
}

QImage radio(bool selected)
{
    return drawn(16, 16, [&](QPainter& p) {
        p.setPen(QPen(selected ? kAccent : kFrame, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        if (!selected) return;
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(4, 4, 8, 8));
    });
}

QImage treeBox(bool plus)
{
    return drawn(12, 12, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(0x91, 0x91, 0x91), 1));
        p.setBrush(Qt::white);
        p.drawRect(0, 0, 11, 11);
        p.setPen(QPen(kMark, 1));
        p.drawLine(3, 5, 8, 5);
        if (plus) p.drawLine(5, 3, 5, 8);
    });
}

// Page-bar arrows on 20 x 20: a triangle pointing left or right, with a bar
// before it (first) or after it (last).
QImage arrow(bool right, bool bar)
{
    return drawn(20, 20, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kMark);
        const QPolygonF left({QPointF(12, 5), QPointF(12, 15), QPointF(6, 10)});
        const QPolygonF rightward({QPointF(8, 5), QPointF(8, 15), QPointF(14, 10)});
        p.drawPolygon(right ? rightward : left);
        if (bar) p.fillRect(right ? QRectF(14, 5, 2, 10) : QRectF(4, 5, 2, 10), kMark);
    });
}

QImage chevron()
{
    return drawn(24, 24, [](QPainter& p) {
        p.setPen(QPen(kMark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 6), QPointF(12, 11), QPointF(17, 6)}));
        p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(12, 17), QPointF(17, 12)}));
    });
}

QImage panel()
{
    return drawn(842, 672, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(kFrame);
        p.setBrush(Qt::white);
        p.drawRect(0, 0, 841, 671);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: panekit_skins <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;
    const int sd = kShadowDepth, bd = kBorderDepth;
    const int s = 142, e = 1419, b = 344, c = 24;
    const QColor black(0, 0, 0), grey(0x60, 0x60, 0x60);
    const std::pair<int, QImage> skins[] = {
        {109, drawn(1685, 1345, [](QPainter& p) { p.fillRect(QRect(0, 0, 1685, 1345), QColor(0x80, 0x80, 0x80, 0x80)); })},
        {110, checkBox(false)},
        {111, checkBox(true)},
        // Shadow corners: the window's corner is the inner corner of each.
        {112, corner(s, QPointF(s, 0), sd, black, kShadowAlpha)},                // bottom-left
        {113, corner(s, QPointF(s, s), sd, black, kShadowAlpha)},                // top-left
        {114, corner(s, QPointF(0, 0), sd, black, kShadowAlpha)},                // bottom-right
        {115, corner(s, QPointF(0, s), sd, black, kShadowAlpha)},                // top-right
        {116, band(e, sd, QPointF(0, sd), QPointF(0, 0), black, kShadowAlpha)},  // top edge
        {117, band(e, sd, QPointF(0, 0), QPointF(0, sd), black, kShadowAlpha)},  // bottom edge
        {118, band(sd, e, QPointF(sd, 0), QPointF(0, 0), black, kShadowAlpha)},  // left edge
        {119, band(sd, e, QPointF(0, 0), QPointF(sd, 0), black, kShadowAlpha)},  // right edge
        {120, band(bd, b, QPointF(0, 0), QPointF(bd, 0), grey, kBorderAlpha)},   // border, right edge
        {121, band(b, bd, QPointF(0, 0), QPointF(0, bd), grey, kBorderAlpha)},   // border, bottom edge
        {122, corner(c, QPointF(0, 0), bd, grey, kBorderAlpha)},                 // border, bottom-right
        {123, panel()},
        {124, treeBox(false)},
        {125, treeBox(true)},
        {126, radio(false)},
        {127, radio(true)},
        {128, arrow(true, true)},    // last
        {129, arrow(false, true)},   // first
        {130, arrow(false, false)},  // previous
        {131, arrow(true, false)},   // next
        {132, chevron()},
        {134, corner(c, QPointF(c, 0), bd, grey, kBorderAlpha)},                  // border, bottom-left
        {135, corner(c, QPointF(c, c), bd, grey, kBorderAlpha)},                  // border, top-left
        {136, corner(c, QPointF(0, c), bd, grey, kBorderAlpha)},                  // border, top-right
        {137, band(b, bd, QPointF(0, bd), QPointF(0, 0), grey, kBorderAlpha)},    // border, top edge
        {65535, band(bd, b, QPointF(bd, 0), QPointF(0, 0), grey, kBorderAlpha)},  // border, left edge
    };
    for (const auto& [id, image] : skins) {
        if (!image.save(out.filePath(QStringLiteral("%1.png").arg(id)), "PNG")) {
            std::fprintf(stderr, "panekit_skins: cannot write %d.png\n", id);
            return 1;
        }
    }
    return 0;
}
