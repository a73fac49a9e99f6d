// Draws Rewind2's button pictures into a folder, one "<id>.png" each: a
// strip of four 32 x 32 states side by side (normal, hover, pressed,
// disabled) for the view's control row: 159 stop, 160 sound, 161 snapshot,
// 162 fast, 163 play, 164 slow, 165 frame step, 166 pause; and the position
// bar's 240 x 17 channel (168) and played channel (169) and its 23 x 11
// thumb (170) and pressed thumb (167), whose top-left colour (magenta) is
// their transparent background; the 16 x 16 page icons of the frame's bars
// (128 file list, 171 query, 172 time section, 184 downloading). Flat shapes only, no text, so the pictures are the same on every machine. Run by the
// build target rewind2_skins; usage: rewind2_skin_generator <folder>. The
// pictures it made are kept in resources/rewind2/skin, whose skin.ini names
// them for every language.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <functional>
#include <map>

namespace {

constexpr int kCell = 32;

using Glyph = std::function<void(QPainter&)>;  // draws into a kCell square at (0, 0) with the current brush

void Triangle(QPainter& p, double x, double width)
{
    p.drawPolygon(QPolygonF({QPointF(x, 9), QPointF(x + width, 16), QPointF(x, 23)}));
}

const std::map<int, Glyph>& Glyphs()
{
    static const std::map<int, Glyph> glyphs = {
        {159, [](QPainter& p) { p.drawRoundedRect(QRectF(10, 10, 12, 12), 1.5, 1.5); }},
        {160,
         [](QPainter& p) {
             p.drawPolygon(QPolygonF({QPointF(8, 13), QPointF(12, 13), QPointF(17, 8), QPointF(17, 24),
                                      QPointF(12, 19), QPointF(8, 19)}));
             p.drawRect(QRectF(20, 12, 2, 8));
             p.drawRect(QRectF(24, 10, 2, 12));
         }},
        {161,
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(7, 11, 18, 12), 2, 2);
             p.drawRect(QRectF(12, 8, 8, 4));
         }},
        {162,
         [](QPainter& p) {
             Triangle(p, 8, 8);
             Triangle(p, 16, 8);
         }},
        {163, [](QPainter& p) { Triangle(p, 11, 12); }},
        {164,
         [](QPainter& p) {
             p.drawPolygon(QPolygonF({QPointF(16, 9), QPointF(8, 16), QPointF(16, 23)}));
             p.drawPolygon(QPolygonF({QPointF(24, 9), QPointF(16, 16), QPointF(24, 23)}));
         }},
        {165,
         [](QPainter& p) {
             Triangle(p, 9, 10);
             p.drawRect(QRectF(21, 9, 3, 14));
         }},
        {166,
         [](QPainter& p) {
             p.drawRect(QRectF(10, 9, 4, 14));
             p.drawRect(QRectF(18, 9, 4, 14));
         }},
    };
    return glyphs;
}

QImage Strip(const Glyph& glyph)
{
    const QColor backs[4] = {QColor(0xE8, 0xE8, 0xE8), QColor(0xD8, 0xE6, 0xF8), QColor(0xB8, 0xC8, 0xE0),
                             QColor(0xE8, 0xE8, 0xE8)};
    const QColor inks[4] = {QColor(0x30, 0x30, 0x30), QColor(0x18, 0x83, 0xEB), QColor(0x10, 0x50, 0xA0),
                            QColor(0xA8, 0xA8, 0xA8)};
    QImage image(4 * kCell, kCell, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 4; ++state) {
        p.save();
        p.translate(state * kCell, 0);
        p.setPen(QColor(0xA0, 0xA0, 0xA0));
        p.setBrush(backs[state]);
        p.drawRoundedRect(QRectF(1, 1, kCell - 2, kCell - 2), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(inks[state]);
        glyph(p);
        p.restore();
    }
    return image;
}

// The position bar's channel: a rounded groove with 4-pixel ends.
QImage Channel(const QColor& fill)
{
    QImage image(240, 17, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&image);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(fill);
    p.drawRoundedRect(QRect(0, 5, 239, 6), 3, 3);
    return image;
}

// The position bar's thumb on the transparent magenta.
QImage Thumb(const QColor& fill)
{
    QImage image(23, 11, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&image);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(fill);
    p.drawRect(QRect(2, 0, 18, 10));
    return image;
}

// A 16 x 16 page icon of the frame's bars on a transparent background.
QImage PageIcon(const std::function<void(QPainter&)>& draw)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x50, 0xA0), 1.5));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rewind2_skin_generator <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    std::map<int, QImage> pictures = {
        {167, Thumb(QColor(0x10, 0x50, 0xA0))},
        {168, Channel(QColor(0xC8, 0xC8, 0xC8))},
        {169, Channel(QColor(0x18, 0x83, 0xEB))},
        {170, Thumb(QColor(0xE8, 0xE8, 0xE8))},
        // The bars' pages: file list, query, time section, downloading.
        {128, PageIcon([](QPainter& p) {
             p.drawRect(QRectF(2.5, 1.5, 11, 13));
             for (double y : {5.0, 8.0, 11.0})
                 p.drawLine(QPointF(5, y), QPointF(11, y));
         })},
        {171, PageIcon([](QPainter& p) {
             p.drawEllipse(QRectF(2, 2, 8, 8));
             p.drawLine(QPointF(9, 9), QPointF(14, 14));
         })},
        {172, PageIcon([](QPainter& p) {
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawLine(QPointF(8, 8), QPointF(8, 4));
             p.drawLine(QPointF(8, 8), QPointF(11, 10));
         })},
        {184, PageIcon([](QPainter& p) {
             p.drawLine(QPointF(8, 2), QPointF(8, 11));
             p.drawPolyline(QPolygonF({QPointF(4, 7.5), QPointF(8, 11.5), QPointF(12, 7.5)}));
             p.drawLine(QPointF(3, 14), QPointF(13, 14));
         })},
    };
    for (const auto& [id, glyph] : Glyphs())
        pictures.emplace(id, Strip(glyph));
    for (const auto& [id, picture] : pictures)
        if (!picture.save(folder.filePath(QStringLiteral("%1.png").arg(id)))) {
            std::fprintf(stderr, "cannot write %d.png\n", id);
            return 1;
        }
    return 0;
}
