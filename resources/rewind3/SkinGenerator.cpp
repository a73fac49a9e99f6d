// Draws Rewind3's skin pictures into a folder, one "<id>.png" each. 198 is
// a strip of 26 x 26 glyphs (754 pixels), each at the left edge the pop-up
// pane and the channel video form take it from: set play time at 1, pause
// at 70, stop at 123, single step at 176, speed at 272, full window at 314,
// audio at 415, snapshot at 577, clip start at 629, clip end at 728; 200
// holds the play glyph at 0. 202 is the strip greyed, 212 the clip
// (download) arrow. 205 and 206 are the unchecked and checked boxes, 209
// and 210 the expanded and collapsed marks (16 x 16); 215 and 216 the time
// bars' earlier and later page buttons (20 x 20). Flat shapes only, no
// text, so the pictures are the same on every machine. Run by the build target rewind3_skins; usage:
// rewind3_skins <folder>. The pictures it made are kept in
// resources/rewind3/skin, whose skin.ini names them for every language.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr int kCell = 26;  // one glyph, as large as a button of the pane

const QColor kInk(0xF0, 0xF0, 0xF0);
const QColor kGrey(0xA8, 0xA8, 0xA8);
const QColor kDark(0x16, 0x16, 0x16);

using Glyph = std::function<void(QPainter&, const QColor&)>;  // draws into a kCell square at (0, 0)

void Play(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(21, 13), QPointF(8, 21)}));
}

void Pause(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawRect(QRectF(7, 6, 4, 14));
    p.drawRect(QRectF(15, 6, 4, 14));
}

void StopGlyph(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(7, 7, 12, 12), 1.5, 1.5);
}

void Step(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(16, 13), QPointF(6, 20)}));
    p.drawRect(QRectF(17, 6, 3, 14));
}

void FullWindow(QPainter& p, const QColor& ink)
{
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    struct Corner {
        double x, y, dx, dy;
    };
    for (const Corner& c : {Corner{6, 6, 1, 1}, Corner{20, 6, -1, 1}, Corner{6, 20, 1, -1}, Corner{20, 20, -1, -1}}) {
        p.drawLine(QPointF(c.x, c.y), QPointF(c.x + 4 * c.dx, c.y));
        p.drawLine(QPointF(c.x, c.y), QPointF(c.x, c.y + 4 * c.dy));
    }
}

void Audio(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(5, 10), QPointF(9, 10), QPointF(14, 5), QPointF(14, 21), QPointF(9, 16),
                             QPointF(5, 16)}));
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(11, 9, 6, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(11, 6, 10, 14), -60 * 16, 120 * 16);
}

void Snapshot(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawRect(QRectF(10, 6, 6, 3));
    p.drawRoundedRect(QRectF(4, 8, 18, 12), 2, 2);
    p.setCompositionMode(QPainter::CompositionMode_Clear);  // the lens shows the button behind it
    p.drawEllipse(QPointF(13, 14), 3.5, 3.5);
}

void SetTime(QPainter& p, const QColor& ink)
{
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.drawLine(QPointF(13, 13), QPointF(13, 8));
    p.drawLine(QPointF(13, 13), QPointF(17, 15));
}

void Speed(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({QPointF(4, 7), QPointF(12, 13), QPointF(4, 19)}));
    p.drawPolygon(QPolygonF({QPointF(13, 7), QPointF(21, 13), QPointF(13, 19)}));
}

void ClipMark(QPainter& p, const QColor& ink, bool start)
{
    p.setBrush(ink);
    p.drawRect(QRectF(start ? 6 : 17, 5, 3, 16));
    if (start)
        p.drawPolygon(QPolygonF({QPointF(11, 8), QPointF(20, 13), QPointF(11, 18)}));
    else
        p.drawPolygon(QPolygonF({QPointF(15, 8), QPointF(6, 13), QPointF(15, 18)}));
}

void ClipStart(QPainter& p, const QColor& ink) { ClipMark(p, ink, true); }
void ClipEnd(QPainter& p, const QColor& ink) { ClipMark(p, ink, false); }

void Download(QPainter& p, const QColor& ink)
{
    p.setBrush(ink);
    p.drawRect(QRectF(11, 4, 4, 9));
    p.drawPolygon(QPolygonF({QPointF(6, 12), QPointF(20, 12), QPointF(13, 19)}));
    p.drawRect(QRectF(5, 20, 16, 2));
}

// A small square picture drawn by `draw` on transparency.
QImage Small(int size, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

QImage CheckBox(bool checked)
{
    return Small(16, [checked](QPainter& p) {
        p.setPen(QPen(kDark, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        if (checked) {
            p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 5)}));
        }
    });
}

QImage Expander(bool expanded)
{
    return Small(16, [expanded](QPainter& p) {
        p.setPen(QPen(kDark, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        if (!expanded)
            p.drawLine(QPointF(8, 5), QPointF(8, 11));
    });
}

QImage PageButton(bool later)
{
    return Small(20, [later](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        if (later)
            p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(16, 10), QPointF(6, 16)}));
        else
            p.drawPolygon(QPolygonF({QPointF(14, 4), QPointF(4, 10), QPointF(14, 16)}));
    });
}

// The menus' check mark, 20 x 20.
QImage MenuCheck()
{
    return Small(20, [](QPainter& p) {
        p.setPen(QPen(QColor(0x33, 0x99, 0xFE), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 10), QPointF(9, 14), QPointF(15, 6)}));
    });
}

// The hover buttons' pointing hand, 32 x 32 with its finger tip at (7, 1).
QImage HandCursor()
{
    return Small(32, [](QPainter& p) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        QPainterPath hand;
        hand.addRoundedRect(QRectF(5.5, 0.5, 4, 14), 2, 2);
        hand.addRoundedRect(QRectF(5.5, 9.5, 13, 12), 3, 3);
        p.drawPath(hand.simplified());
    });
}

// A transparent picture with the glyphs at their left edges.
QImage Strip(int width, const std::vector<std::pair<int, Glyph>>& glyphs, const QColor& ink)
{
    QImage image(width, kCell, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& [left, glyph] : glyphs) {
        p.save();
        p.translate(left, 0);
        p.setPen(Qt::NoPen);
        glyph(p, ink);
        p.restore();
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rewind3_skins <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    const std::vector<std::pair<int, Glyph>> buttons = {
        {1, SetTime},
        {70, Pause},
        {123, StopGlyph},
        {176, Step},
        {272, Speed},
        {314, FullWindow},
        {415, Audio},
        {577, Snapshot},
        {629, ClipStart},
        {728, ClipEnd},
    };
    const std::vector<std::pair<int, Glyph>> play = {{0, Play}};
    const std::vector<std::pair<int, Glyph>> clip = {{0, Download}};
    const std::map<int, QImage> pictures = {
        {198, Strip(728 + kCell, buttons, kInk)},
        {200, Strip(kCell, play, kInk)},
        {202, Strip(728 + kCell, buttons, kGrey)},
        {212, Strip(kCell, clip, kInk)},
        {205, CheckBox(false)},
        {206, CheckBox(true)},
        {209, Expander(true)},
        {210, Expander(false)},
        {215, PageButton(false)},
        {216, PageButton(true)},
        {137, MenuCheck()},
        {158, HandCursor()},
    };
    for (const auto& [id, image] : pictures) {
        if (!image.save(folder + QStringLiteral("/%1.png").arg(id))) {
            std::fprintf(stderr, "rewind3_skins: cannot write %d.png\n", id);
            return 1;
        }
    }
    return 0;
}
