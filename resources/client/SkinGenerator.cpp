// Draws the Client frame's skin pictures into a folder, one "<id>.png"
// each, with the skin.ini that names them for every language: the tool
// bar's buttons (32 x 32), the page bars' and lists' icons (16 x 16), the
// frame's icon and the rebar's background. Flat shapes only, no text, so
// the pictures are the same on every machine. Run by the build target
// client_skins; usage: client_skins <folder>. The pictures it made are kept
// in resources/client/skin.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

const QColor kInk(0x2B, 0x57, 0x9A);
const QColor kAccent(0x18, 0x83, 0xEB);
const QColor kWarm(0xE0, 0x6C, 0x1B);
const QColor kPaper(0xFF, 0xFF, 0xFF);

using Paint = std::function<void(QPainter&, double s)>;  // s: the picture's size / 32

QImage Drawn(int size, const Paint& paint)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, size / 32.0);
    return image;
}

QPen Pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A screen split into cols x rows players.
Paint Grid(int cols, int rows)
{
    return [cols, rows](QPainter& p, double s) {
        const QRectF r(3 * s, 5 * s, 26 * s, 22 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRoundedRect(r, 2 * s, 2 * s);
        const double gap = cols > 6 ? 0.6 * s : 1.2 * s;
        const double w = (r.width() - gap * (cols + 1)) / cols, h = (r.height() - gap * (rows + 1)) / rows;
        p.setBrush(kPaper);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                p.drawRect(QRectF(r.left() + gap + x * (w + gap), r.top() + gap + y * (h + gap), w, h));
    };
}

void Camera(QPainter& p, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(4 * s, 10 * s, 18 * s, 13 * s), 2 * s, 2 * s);
    QPainterPath lens;
    lens.moveTo(22 * s, 14 * s);
    lens.lineTo(29 * s, 10 * s);
    lens.lineTo(29 * s, 23 * s);
    lens.lineTo(22 * s, 19 * s);
    lens.closeSubpath();
    p.drawPath(lens);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(13 * s, 16.5 * s), 3.5 * s, 3.5 * s);
}

void Tree(QPainter& p, double s)
{
    p.setPen(Pen(kInk, 2 * s));
    p.drawLine(QPointF(8 * s, 8 * s), QPointF(8 * s, 25 * s));
    for (double y : {15.0, 25.0}) p.drawLine(QPointF(8 * s, y * s), QPointF(14 * s, y * s));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(4 * s, 4 * s, 8 * s, 6 * s));
    p.setBrush(kInk);
    for (double y : {12.0, 22.0}) p.drawRect(QRectF(15 * s, y * s, 13 * s, 6 * s));
}

void Map(QPainter& p, double s)
{
    QPainterPath fold;
    fold.moveTo(3 * s, 8 * s);
    fold.lineTo(11 * s, 5 * s);
    fold.lineTo(21 * s, 8 * s);
    fold.lineTo(29 * s, 5 * s);
    fold.lineTo(29 * s, 24 * s);
    fold.lineTo(21 * s, 27 * s);
    fold.lineTo(11 * s, 24 * s);
    fold.lineTo(3 * s, 27 * s);
    fold.closeSubpath();
    p.setPen(Pen(kInk, 1.5 * s));
    p.setBrush(kPaper);
    p.drawPath(fold);
    p.drawLine(QPointF(11 * s, 5 * s), QPointF(11 * s, 24 * s));
    p.drawLine(QPointF(21 * s, 8 * s), QPointF(21 * s, 27 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(kWarm);
    p.drawEllipse(QPointF(16 * s, 14 * s), 3 * s, 3 * s);
}

void Folder(QPainter& p, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(3 * s, 6 * s, 12 * s, 6 * s), 1.5 * s, 1.5 * s);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(3 * s, 9 * s, 26 * s, 18 * s), 2 * s, 2 * s);
}

void Ptz(QPainter& p, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    const QPointF c(16 * s, 16 * s);
    for (int i = 0; i < 4; ++i) {
        QPainterPath arrow;
        arrow.moveTo(0, -13 * s);
        arrow.lineTo(5 * s, -7 * s);
        arrow.lineTo(-5 * s, -7 * s);
        arrow.closeSubpath();
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(90.0 * i);
        p.drawPath(t.map(arrow));
    }
    p.setBrush(kAccent);
    p.drawEllipse(c, 4 * s, 4 * s);
}

void Lines(QPainter& p, double s, const QColor& mark)
{
    p.setPen(Pen(kInk, 1.5 * s));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(5 * s, 3 * s, 22 * s, 26 * s), 2 * s, 2 * s);
    p.setPen(Pen(mark, 2 * s));
    for (double y : {10.0, 16.0, 22.0}) p.drawLine(QPointF(10 * s, y * s), QPointF(22 * s, y * s));
}

void Alarm(QPainter& p, double s)
{
    QPainterPath bell;
    bell.moveTo(16 * s, 4 * s);
    bell.cubicTo(8 * s, 4 * s, 9 * s, 16 * s, 5 * s, 23 * s);
    bell.lineTo(27 * s, 23 * s);
    bell.cubicTo(23 * s, 16 * s, 24 * s, 4 * s, 16 * s, 4 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(kWarm);
    p.drawPath(bell);
    p.drawEllipse(QPointF(16 * s, 26 * s), 3 * s, 3 * s);
}

void PlayerBars(QPainter& p, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(3 * s, 5 * s, 26 * s, 22 * s), 2 * s, 2 * s);
    p.setBrush(kAccent);
    p.drawRect(QRectF(5 * s, 21 * s, 22 * s, 4 * s));
}

void Speaker(QPainter& p, double s)
{
    QPainterPath body;
    body.moveTo(4 * s, 12 * s);
    body.lineTo(10 * s, 12 * s);
    body.lineTo(17 * s, 5 * s);
    body.lineTo(17 * s, 27 * s);
    body.lineTo(10 * s, 20 * s);
    body.lineTo(4 * s, 20 * s);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(body);
    p.setPen(Pen(kAccent, 2 * s));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(14 * s, 10 * s, 8 * s, 12 * s), -60 * 16, 120 * 16);
    p.drawArc(QRectF(14 * s, 6 * s, 14 * s, 20 * s), -60 * 16, 120 * 16);
}

void Search(QPainter& p, double s)
{
    p.setPen(Pen(kInk, 3 * s));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(13 * s, 13 * s), 8 * s, 8 * s);
    p.drawLine(QPointF(19 * s, 19 * s), QPointF(28 * s, 28 * s));
}

void About(QPainter& p, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(16 * s, 16 * s), 13 * s, 13 * s);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(16 * s, 9.5 * s), 2.2 * s, 2.2 * s);
    p.drawRoundedRect(QRectF(14 * s, 14 * s, 4 * s, 11 * s), 1 * s, 1 * s);
}

QImage RebarBackground()
{
    QImage image(64, 48, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 48);
    g.setColorAt(0, QColor(0xF7, 0xF9, 0xFC));
    g.setColorAt(1, QColor(0xDC, 0xE4, 0xEF));
    p.fillRect(image.rect(), g);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: client_skins <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    const std::map<int, std::pair<int, Paint>> pictures = {
        // The tool bar's buttons.
        {89, {32, Tree}}, {92, {32, Map}}, {90, {32, Folder}}, {94, {32, Ptz}},
        {91, {32, [](QPainter& p, double s) { Lines(p, s, kAccent); }}},
        {88, {32, Alarm}}, {78, {32, Grid(1, 1)}}, {79, {32, Grid(2, 2)}}, {80, {32, Grid(3, 2)}},
        {81, {32, Grid(4, 2)}}, {82, {32, Grid(3, 3)}}, {83, {32, Grid(4, 4)}}, {84, {32, Grid(5, 4)}},
        {85, {32, Grid(5, 5)}}, {86, {32, Grid(6, 6)}}, {100, {32, Grid(9, 8)}}, {93, {32, PlayerBars}},
        {58, {32, Speaker}}, {99, {32, Search}}, {87, {32, About}},
        // The page bars' pages.
        {72, {16, Ptz}}, {67, {16, Folder}}, {60, {16, Tree}}, {71, {16, Map}},
        {69, {16, [](QPainter& p, double s) { Lines(p, s, kAccent); }}}, {56, {16, Alarm}},
        // The lists' rows.
        {68, {16, [](QPainter& p, double s) { Lines(p, s, kInk); }}},
        {57, {16, [](QPainter& p, double s) { Lines(p, s, kWarm); }}},
        // The frame.
        {96, {32, Camera}},
    };
    QString ini;
    for (const auto& [id, picture] : pictures) {
        const QString name = QStringLiteral("%1.png").arg(id);
        if (!Drawn(picture.first, picture.second).save(folder + QLatin1Char('/') + name)) {
            std::fprintf(stderr, "client_skins: cannot write %s\n", qPrintable(name));
            return 1;
        }
        ini += QStringLiteral("%1=%2\n").arg(id).arg(name);
    }
    if (!RebarBackground().save(folder + QStringLiteral("/51.png"))) return 1;
    ini = QStringLiteral("51=51.png\n") + ini;
    QFile file(folder + QStringLiteral("/skin.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    // Every language of the Client shows the same pictures.
    for (int lang : {2052, 1033, 1049, 1034, 2070, 1036, 1042})
        file.write(QStringLiteral("[%1]\n%2").arg(lang).arg(ini).toUtf8());
    return 0;
}
