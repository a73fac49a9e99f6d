// Draws the Client's skin pictures into a folder, one "<id>.png" each: the
// tool bar's buttons (32 x 32), the page bars' and lists' icons (16 x 16),
// the frame's icon, the rebar's background, and the login dialog's
// background, decorations and buttons. Flat shapes only, no text, so the
// pictures are the same on every machine. Run by the build target
// client_skins; usage: client_skins <folder>. The pictures it made are kept
// in resources/client/skin, whose skin.ini names them for every language.

#include <QDir>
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

// The login dialog (720 x 380). Its corners are pure red: the window
// leaves them out of its shape.
const QColor kCut(255, 0, 0);
constexpr int kLoginWidth = 720, kLoginHeight = 380;

QImage LoginBackground()
{
    QImage image(kLoginWidth, kLoginHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, kLoginHeight);
    body.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
    body.setColorAt(1, QColor(0xDA, 0xE3, 0xEE));
    p.fillRect(image.rect(), body);
    // The title band, where a logo may stand at (80, 50).
    QLinearGradient band(0, 0, 0, 130);
    band.setColorAt(0, QColor(0x1C, 0x3A, 0x63));
    band.setColorAt(1, kInk);
    p.fillRect(QRect(0, 0, kLoginWidth, 130), band);
    p.fillRect(QRect(0, 130, kLoginWidth, 3), kAccent);
    // A large camera on the right, a person before the user field and a key
    // before the password field.
    p.save();
    p.translate(470, 120);
    p.setOpacity(0.9);
    Camera(p, 6.5);
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(172, 174), 6, 6);
    QPainterPath shoulders;
    shoulders.moveTo(161, 192);
    shoulders.cubicTo(161, 180, 183, 180, 183, 192);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setPen(Pen(kInk, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(166, 221), 5.5, 5.5);
    p.drawLine(QPointF(171.5, 221), QPointF(184, 221));
    p.drawLine(QPointF(180, 221), QPointF(180, 227));
    p.end();

    // Everything outside the rounded outline becomes the cut colour; the
    // outline itself is not smoothed, so no reddish pixel stays inside.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, kLoginWidth, kLoginHeight), 18, 18);
    for (int y = 0; y < kLoginHeight; ++y)
        for (int x = 0; x < kLoginWidth; ++x)
            if (!outline.contains(QPointF(x + 0.5, y + 0.5)))
                image.setPixel(x, y, kCut.rgb());
    return image;
}

QImage Transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A padlock (modes that log in) or a door with an arrow out (confirming
// the exit), both 56 x 64 at (337, 155).
QImage Padlock()
{
    QImage image = Transparent(56, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Pen(kInk, 6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(14, 6, 28, 36), 0, 180 * 16);
    p.drawLine(QPointF(14, 24), QPointF(14, 30));
    p.drawLine(QPointF(42, 24), QPointF(42, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(6, 28, 44, 32), 5, 5);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(28, 41), 4, 4);
    p.drawRect(QRectF(26.5, 42, 3, 9));
    return image;
}

QImage ExitDoor()
{
    QImage image = Transparent(56, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Pen(kInk, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6, 6, 28, 52));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    QPainterPath leaf;
    leaf.moveTo(6, 6);
    leaf.lineTo(24, 12);
    leaf.lineTo(24, 62);
    leaf.lineTo(6, 58);
    leaf.closeSubpath();
    p.drawPath(leaf);
    p.setPen(Pen(kWarm, 5));
    p.drawLine(QPointF(30, 32), QPointF(50, 32));
    p.drawLine(QPointF(42, 24), QPointF(50, 32));
    p.drawLine(QPointF(42, 40), QPointF(50, 32));
    return image;
}

// The light strip behind the row of check boxes, at (160, 250).
QImage CheckBoxStrip()
{
    QImage image = Transparent(300, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB8, 0xC8, 0xDC), 1));
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRoundedRect(QRectF(0.5, 0.5, 299, 29), 6, 6);
    return image;
}

// A push button of the login dialog, 96 x 30: its face in two colours,
// lighter when up than pressed. The button writes its text over it.
QImage LoginButton(const QColor& top, const QColor& bottom, bool pressed)
{
    QImage image = Transparent(96, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, 30);
    face.setColorAt(0, pressed ? bottom : top);
    face.setColorAt(1, pressed ? top.darker(115) : bottom);
    p.setPen(QPen(bottom.darker(130), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, 95, 29), 6, 6);
    return image;
}

// The login dialog's pictures by skin number: 0 the background, 1 and 2
// the decorations beside the fields, 3 the strip behind the check boxes,
// 4 and 5 the login button up and pressed, 6 and 7 the cancel button, 8
// and 9 the exit button.
std::map<int, QImage> LoginPictures()
{
    const QColor blueTop(0x3B, 0x8E, 0xEA), blueBottom(0x1F, 0x5F, 0xB0);
    const QColor greyTop(0xFF, 0xFF, 0xFF), greyBottom(0xD5, 0xDC, 0xE6);
    const QColor warmTop(0xF2, 0x8E, 0x4A), warmBottom(0xC2, 0x4F, 0x12);
    return {
        {0, LoginBackground()},
        {1, Padlock()},
        {2, ExitDoor()},
        {3, CheckBoxStrip()},
        {4, LoginButton(blueTop, blueBottom, false)},
        {5, LoginButton(blueTop, blueBottom, true)},
        {6, LoginButton(greyTop, greyBottom, false)},
        {7, LoginButton(greyTop, greyBottom, true)},
        {8, LoginButton(warmTop, warmBottom, false)},
        {9, LoginButton(warmTop, warmBottom, true)},
    };
}


// The PTZ bar's buttons on white, which their shapes cut away: a disc with
// an arrow for each direction (a dot for the centre), 36 x 36, and a
// rounded plus or minus for the lens buttons, 24 x 24. Three pictures per
// button: pressed, hover, normal. The marks are a shade off white, so the
// shapes keep them.
QImage PtzButton(int size, int state, const std::function<void(QPainter&, double)>& mark)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[] = {kInk.darker(140), kAccent, kInk};
    p.setPen(Qt::NoPen);
    p.setBrush(faces[state]);
    const double r = size / 2.0 - 1;
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), r, r);
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.translate(size / 2.0, size / 2.0);
    mark(p, size / 36.0);
    return image;
}

std::map<int, QImage> PtzPictures()
{
    std::map<int, QImage> pictures;
    const auto arrow = [](double degrees) {
        return [degrees](QPainter& p, double s) {
            p.rotate(degrees);
            QPainterPath path;
            path.moveTo(0, -11 * s);
            path.lineTo(8 * s, 2 * s);
            path.lineTo(-8 * s, 2 * s);
            path.closeSubpath();
            p.drawPath(path);
            p.drawRect(QRectF(-3 * s, 2 * s, 6 * s, 7 * s));
        };
    };
    // First picture number of each button: pressed, hover, normal follow.
    const std::pair<int, std::function<void(QPainter&, double)>> directions[] = {
        {17, [](QPainter& p, double s) { p.drawEllipse(QPointF(0, 0), 6 * s, 6 * s); }},
        {20, arrow(180)},
        {23, arrow(225)},
        {26, arrow(270)},
        {29, arrow(315)},
        {32, arrow(45)},
        {35, arrow(135)},
        {38, arrow(90)},
        {41, arrow(0)},
    };
    for (const auto& [first, mark] : directions)
        for (int state = 0; state < 3; ++state) pictures[first + state] = PtzButton(36, state, mark);
    const auto bar = [](QPainter& p, double s) { p.drawRoundedRect(QRectF(-9 * s, -2.5 * s, 18 * s, 5 * s), s, s); };
    const auto plus = [bar](QPainter& p, double s) {
        bar(p, s);
        p.rotate(90);
        bar(p, s);
    };
    // Plus: 10 pressed, 11 normal; minus: 12 pressed, 13 normal.
    pictures[10] = PtzButton(24, 0, plus);
    pictures[11] = PtzButton(24, 2, plus);
    pictures[12] = PtzButton(24, 0, bar);
    pictures[13] = PtzButton(24, 2, bar);
    return pictures;
}

}  // namespace

// A map icon: a camera on pure white (white is see-through on the map),
// with a red frame in the picture that alternates with it while blinking.
QImage MapIcon(bool alarm)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    if (alarm) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0x20, 0x20));
        p.drawRoundedRect(QRectF(1, 6, 30, 21), 3, 3);
    }
    Camera(p, 1.0);
    return image;
}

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
        {89, {32, Tree}},
        {92, {32, Map}},
        {90, {32, Folder}},
        {94, {32, Ptz}},
        {91, {32, [](QPainter& p, double s) { Lines(p, s, kAccent); }}},
        {88, {32, Alarm}},
        {78, {32, Grid(1, 1)}},
        {79, {32, Grid(2, 2)}},
        {80, {32, Grid(3, 2)}},
        {81, {32, Grid(4, 2)}},
        {82, {32, Grid(3, 3)}},
        {83, {32, Grid(4, 4)}},
        {84, {32, Grid(5, 4)}},
        {85, {32, Grid(5, 5)}},
        {86, {32, Grid(6, 6)}},
        {100, {32, Grid(9, 8)}},
        {93, {32, PlayerBars}},
        {58, {32, Speaker}},
        {99, {32, Search}},
        {87, {32, About}},
        // The page bars' pages.
        {72, {16, Ptz}},
        {67, {16, Folder}},
        {60, {16, Tree}},
        {71, {16, Map}},
        {69, {16, [](QPainter& p, double s) { Lines(p, s, kAccent); }}},
        {56, {16, Alarm}},
        // The lists' rows.
        {68, {16, [](QPainter& p, double s) { Lines(p, s, kInk); }}},
        {57, {16, [](QPainter& p, double s) { Lines(p, s, kWarm); }}},
        // The frame.
        {96, {32, Camera}},
        // The group tree and the map tree.
        {65, {16, Folder}},
        {66, {16, [](QPainter& p, double s) { Lines(p, s, kWarm); }}},
        {70, {16, Map}},
    };
    for (const auto& [id, picture] : pictures) {
        const QString name = QStringLiteral("%1.png").arg(id);
        if (!Drawn(picture.first, picture.second).save(folder + QLatin1Char('/') + name)) {
            std::fprintf(stderr, "client_skins: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    std::map<int, QImage> others = LoginPictures();
    others[51] = RebarBackground();
    others.merge(PtzPictures());
    others[16] = MapIcon(false);
    others[15] = MapIcon(false);
    others[14] = MapIcon(true);
    for (const auto& [id, image] : others) {
        if (!image.save(folder + QStringLiteral("/%1.png").arg(id))) {
            std::fprintf(stderr, "client_skins: cannot write %d.png\n", id);
            return 1;
        }
    }
    return 0;
}
