#pragma once
// LXPicture: one picture (a PNG with alpha, in practice) loaded once from a
// resource set, a file or bytes, drawn at its size, stretched, or from a
// part of it, with its alpha channel; smooth filtering only when
// stretched. LXImageList: pictures by key. Bytes and files given to Load()
// are outside input: what does not decode, and pictures over 16384 pixels
// a side, are refused. GUI thread only.

#include <QImage>
#include <map>
#include <memory>

#include "panekit/LXApp.h"
#include "panekit/LXGeometry.h"
#include "panekit/PanekitExport.h"
#include "ui/Dc.h"

class PANEKIT_API LXPicture {
public:
    static constexpr int kMaxSide = 16384;

    LXPicture() = default;
    virtual ~LXPicture() = default;
    LXPicture(const LXPicture&) = delete;
    LXPicture& operator=(const LXPicture&) = delete;

    // The resource "<module>/<type>/<id>.<type in lower case>" (a null
    // module: the framework's skins). 0 when a picture is held already or
    // the resource is missing or does not decode.
    int Load(int resourceId, const char16_t* type, LXModule module);
    // 0 when a picture is held already or the file does not decode.
    int Load(const char16_t* path);
    // 0 when a picture is held already, bytes is null, count 0, or the
    // bytes do not decode.
    int Load(const unsigned char* bytes, std::size_t count);

    bool IsLoaded() const { return !image_.isNull(); }
    // 0 for an empty picture.
    int GetWidth() const { return image_.width(); }
    int GetHeight() const { return image_.height(); }
    const QImage& Image() const { return image_; }

    // Stretched into (x, y, width, height) when both are non-zero, else at
    // (x, y) at its own size.
    void Draw(ui::Dc* dc, int x, int y, int width = 0, int height = 0) const;
    void Draw(ui::Dc* dc, const LXRect& r) const { Draw(dc, r.left, r.top, r.Width(), r.Height()); }
    // The source rectangle into the destination; a source width and height
    // of 0 mean the whole picture.
    void Draw(ui::Dc* dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh) const;

private:
    int take(QImage image);

    QImage image_;
};

class PANEKIT_API LXImageList {
public:
    LXImageList() = default;
    virtual ~LXImageList() = default;
    LXImageList(const LXImageList&) = delete;
    LXImageList& operator=(const LXImageList&) = delete;

    // The PNG resource under a free key; the key, or -1 when the key is
    // taken or the picture did not load (nothing is kept then).
    int AddImage(int key, int resourceId, LXModule module);
    // The file under a free key; the key or -1 likewise.
    int AddImage(int key, const char16_t* path);
    // The picture under the key, or null.
    LXPicture* GetImage(int key) const;

private:
    int keep(int key, std::unique_ptr<LXPicture> picture);

    std::map<int, std::unique_ptr<LXPicture>> pictures_;
};
