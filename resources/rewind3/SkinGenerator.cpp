// Draws the pop-up playback pane's skin pictures into a folder, one
// "<id>.png" each. 198 is a strip of 26 x 26 glyphs, each at the left edge
// the pane takes it from: pause at 70, stop at 123, single step at 176,
// full window at 314, audio at 415, snapshot at 577; 200 holds the play
// glyph at 0. 202 and 212 are the same two pictures lit, in the seek bar's
// played blue. Flat shapes only, no text, so the pictures are the same
// on every machine. Run by the build target rewind3_skins; usage:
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
const QColor kLit(0x0D, 0x78, 0xD2);  // the seek bar's played blue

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
        {70, Pause}, {123, StopGlyph}, {176, Step}, {314, FullWindow}, {415, Audio}, {577, Snapshot},
    };
    const std::vector<std::pair<int, Glyph>> play = {{0, Play}};
    const std::map<int, QImage> pictures = {
        {198, Strip(577 + kCell, buttons, kInk)},
        {200, Strip(kCell, play, kInk)},
        {202, Strip(577 + kCell, buttons, kLit)},
        {212, Strip(kCell, play, kLit)},
    };
    for (const auto& [id, image] : pictures) {
        if (!image.save(folder + QStringLiteral("/%1.png").arg(id))) {
            std::fprintf(stderr, "rewind3_skins: cannot write %d.png\n", id);
            return 1;
        }
    }
    return 0;
}
