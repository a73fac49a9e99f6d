/*
 * Loads pictures from a resource path, a file or memory, draws them, and keeps them in a list
 * under integer keys. Each loader goes through one size-checked reader and then take(), so a
 * refused or unreadable picture arrives there as a null image and the object stays unloaded. A
 * picture that already holds an image turns further Load calls away with 0. The list owns its
 * pictures and lends out plain pointers.
 */
#include "panekit/LXPicture.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// Reads a picture, refusing one whose size is too large before decoding it.
QImage readImage(QImageReader& reader)
{
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > LXPicture::kMaxSide || size.height() > LXPicture::kMaxSide)) return {};
    QImage image = reader.read();
    // A format that can't tell its size up front passes the first test with an invalid QSize, so
    // the decoded image is measured again.
    if (image.width() > LXPicture::kMaxSide || image.height() > LXPicture::kMaxSide) return {};
    return image;
}

QImage readImage(const QString& path)
{
    QImageReader reader(path);
    return readImage(reader);
}

}  // namespace

int LXPicture::take(QImage image)
{
    if (image.isNull()) return 0;
    image_ = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : std::move(image);
    return 1;
}

int LXPicture::Load(int resourceId, const char16_t* type, LXModule module)
{
    if (IsLoaded() || !type || !*type) return 0;
    const QString kind = QString::fromUtf16(type);
    const QString root = module ? QString::fromUtf8(module) : QStringLiteral(":/panekit");
    return take(readImage(QStringLiteral("%1/%2/%3.%4").arg(root, kind).arg(resourceId).arg(kind.toLower())));
}

int LXPicture::Load(const char16_t* path)
{
    if (IsLoaded() || !path || !*path) return 0;
    return take(readImage(QString::fromUtf16(path)));
}

int LXPicture::Load(const unsigned char* bytes, std::size_t count)
{
    if (IsLoaded() || !bytes || count == 0) return 0;
    // QByteArray takes its own copy of the bytes. Data, buffer and reader are declared in this
    // order so that they are destroyed in reverse, each before what it reads from.
    QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return take(readImage(reader));
}

void LXPicture::Draw(ui::Dc* dc, int x, int y, int width, int height) const
{
    if (!dc || !IsLoaded()) return;
    // A zero width or height asks for the natural size; the four zeros in the other case stand for
    // the whole picture as source.
    if (width != 0 && height != 0) Draw(dc, x, y, width, height, 0, 0, 0, 0);
    else dc->drawImage(x, y, image_);
}

void LXPicture::Draw(ui::Dc* dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh) const
{
    if (!dc || !IsLoaded()) return;
    if (sw == 0 && sh == 0) sw = image_.width(), sh = image_.height();
    const ui::Rect target{x, y, x + width, y + height};
    const ui::Rect source{sx, sy, sx + sw, sy + sh};
    dc->drawImage(target, image_, source, width != sw || height != sh);
}

int LXImageList::keep(int key, std::unique_ptr<LXPicture> picture)
{
    // A picture that failed to load is dropped here with its unique_ptr, and the key stays free
    // for another try.
    if (!picture->IsLoaded()) return -1;
    pictures_.emplace(key, std::move(picture));
    return key;
}

int LXImageList::AddImage(int key, int resourceId, LXModule module)
{
    if (pictures_.count(key)) return -1;
    auto picture = std::make_unique<LXPicture>();
    picture->Load(resourceId, u"PNG", module);
    return keep(key, std::move(picture));
}

int LXImageList::AddImage(int key, const char16_t* path)
{
    if (pictures_.count(key)) return -1;
    auto picture = std::make_unique<LXPicture>();
    picture->Load(path);
    return keep(key, std::move(picture));
}

LXPicture* LXImageList::GetImage(int key) const
{
    auto it = pictures_.find(key);
    return it == pictures_.end() ? nullptr : it->second.get();
}
