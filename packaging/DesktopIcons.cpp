// Makes the desktop's icons of the suite's programs in the sizes of the
// hicolor theme: <folder>/hicolor/<n>x<n>/apps/<name>.png for each size n.
// Usage: tarvo_desktop_icons <folder> <name>=<picture> ... <name>=drawn:<kind>
//
// A picture is the program's own icon (a PNG, or an ICO with several
// sizes). Its pixels are drawn square: a size that a picture size divides is
// scaled up pixel by pixel; another is scaled up to the next multiple and
// then smoothly down, so that no pixel is half wide. The playback programs
// have no icon of their own: "drawn:rewind3" and "drawn:rewind2" draw one in
// the style of the others (a rounded tile with a white sign, no text) at
// each size.

#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::vector<QImage> Frames(const QString& file)
{
    std::vector<QImage> frames;
    QImageReader reader(file);
    do {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        if (frame.width() == frame.height()) frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    } while (reader.jumpToNextImage());
    return frames;
}

QImage Scaled(const std::vector<QImage>& frames, int size)
{
    const QImage* best = nullptr;
    for (const QImage& frame : frames)
        if (size % frame.width() == 0 && (!best || frame.width() > best->width())) best = &frame;
    if (best) return best->scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (const QImage& frame : frames)
        if (!best || frame.width() > best->width()) best = &frame;
    const int up = (size + best->width() - 1) / best->width() * best->width();
    return best->scaled(up, up, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The rewind sign (two triangles pointing left) on a rounded tile, drawn on
// a grid of 32 units as the other icons are.
QImage Drawn(const QString& kind, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const QColor tile = kind == QLatin1String("rewind2") ? QColor(0x3F, 0x4F, 0x8F) : QColor(0x1F, 0x7F, 0x6F);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(Qt::white);
    for (const qreal x : {5.0, 15.0})
        p.drawPolygon(QPolygonF({QPointF(x, 16), QPointF(x + 11, 8), QPointF(x + 11, 24)}));
    if (kind == QLatin1String("rewind2")) p.drawRect(QRectF(5, 25.5, 22, 2.5));  // the download bar
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarvo_desktop_icons <folder> <name>=<picture>|drawn:<kind> ...\n");
        return 2;
    }
    // The image readers need an application; no screen is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = arg.left(equals);
        const QString source = arg.mid(equals + 1);
        const bool drawn = source.startsWith(QLatin1String("drawn:"));
        const std::vector<QImage> frames = drawn ? std::vector<QImage>{} : Frames(source);
        if (equals <= 0 || (!drawn && frames.empty())) {
            std::fprintf(stderr, "tarvo_desktop_icons: no square picture in %s\n", qPrintable(arg));
            return 1;
        }
        for (const int size : kSizes) {
            const QString dir = folder + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
            const QImage image = drawn ? Drawn(source.mid(6), size) : Scaled(frames, size);
            if (!QDir().mkpath(dir) || !image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
                std::fprintf(stderr, "tarvo_desktop_icons: cannot write %s in %s\n", qPrintable(name), qPrintable(dir));
                return 1;
            }
        }
    }
    return 0;
}
