// Draws Relayhub's generated icons into a folder, one "<id>.png" each: 226,
// the relayed stream (a video camera on its side, 16 x 16), the first
// image of the video pane's row list. Flat shapes only, no text, so the
// icon is the same on every machine. Run by the build target
// relayhub_icons; usage: relayhub_icons <folder>. The icons it made are
// kept in resources/relayhub/icons beside the drawn ones.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>

namespace {

QImage StreamIcon()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1E, 0x3A, 0x5F), 1));
    p.setBrush(QColor(0x3C, 0x78, 0xC8));
    p.drawRoundedRect(QRectF(1.5, 4.5, 9, 8), 1.5, 1.5);  // body
    p.drawPolygon(QPolygonF({QPointF(10.5, 7.5), QPointF(14.5, 5.5), QPointF(14.5, 11.5), QPointF(10.5, 9.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0x30, 0x30));
    p.drawEllipse(QPointF(4, 7), 1.3, 1.3);  // the "on air" light
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: relayhub_icons <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const std::map<int, QImage> icons = {{226, StreamIcon()}};
    for (const auto& [id, image] : icons) {
        if (!image.save(folder + QStringLiteral("/%1.png").arg(id))) {
            std::fprintf(stderr, "relayhub_icons: cannot write %d.png\n", id);
            return 1;
        }
    }
    return 0;
}
