/*
 * Keeps pictures of one size as premultiplied images and composes them for drawing. Incoming
 * strips get their transparency in withMaskColor(), are split by cut() and end in a Data block
 * that copies of a list share. draw() and beginDrag() both take their picture from render(), which
 * applies background, tint and overlay. The drag functions work on one global state: beginDrag()
 * creates it, dragEnter() makes it visible, and endDrag() must run before another drag can begin.
 */
#include "ui/controls/ImageList.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <vector>

#include "ui/Dc.h"
#include "ui/WindowRegistry.h"

namespace ui {

// A size of zero marks the list invalid. images is filled only while the size is valid, so a good
// index also proves that cx and cy are usable.
struct ImageList::Data {
    int cx = 0;
    int cy = 0;
    unsigned flags = 0;
    ColorRef bk = CLR_NONE;
    std::vector<QImage> images;      // ARGB32 premultiplied, cx by cy
    std::array<int, 16> overlays{};  // overlay number -> image index, -1 none
    bool valid() const { return cx > 0 && cy > 0; }
};

namespace {

QImage withMaskColor(const QImage& picture, ColorRef maskColor)
{
    // Plain ARGB32, since premultiplied colours are scaled by alpha and could miss the key. The
    // test below ignores alpha, so half-transparent pixels of the key colour go clear as well.
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    if (maskColor == CLR_NONE) return img;
    const QRgb key = qRgb(getRValue(maskColor), getGValue(maskColor), getBValue(maskColor));
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF)) line[x] = 0;
    }
    return img;
}

// Cuts a strip into images of cx by cy; the last partial image is padded.
std::vector<QImage> cut(const QImage& strip, int cx, int cy)
{
    std::vector<QImage> out;
    // Whole division: a strip 40 wide with cx 16 gives 2 images and its last 8 columns are left
    // out, while one 10 wide still gives 1 image.
    const int n = std::max(1, strip.width() / cx);
    for (int i = 0; i < n; ++i) {
        QImage one(cx, cy, QImage::Format_ARGB32_Premultiplied);
        one.fill(Qt::transparent);
        QPainter p(&one);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), strip, QRect(i * cx, 0, cx, cy));
        out.push_back(std::move(one));
    }
    return out;
}

// The drag image's state; one drag at a time.
struct DragState {
    QImage picture;
    Point hotSpot;
    Point origin;  // the lock window's top-left on the screen
    Point at;      // last point relative to origin
    bool entered = false;
    bool shown = false;
    QPointer<QLabel> window;
};
DragState* g_drag = nullptr;  // GUI thread only

void placeDragWindow()
{
    if (!g_drag || !g_drag->window) return;
    g_drag->window->move(g_drag->origin.x + g_drag->at.x - g_drag->hotSpot.x,
                         g_drag->origin.y + g_drag->at.y - g_drag->hotSpot.y);
    g_drag->window->setVisible(g_drag->entered && g_drag->shown);
}

}  // namespace

// Overlays start at -1 because 0 would name the first image.
ImageList::ImageList() : d_(std::make_shared<Data>()) { d_->overlays.fill(-1); }

bool ImageList::create(int cx, int cy, unsigned flags, int initial, int)
{
    // Empties the shared block in place, so copies of this handle see the new list. It runs before
    // the size check: a refused size leaves the list invalid.
    deleteImageList();
    if (cx < 1 || cy < 1) return false;
    d_->cx = cx;
    d_->cy = cy;
    d_->flags = flags;
    d_->images.reserve(static_cast<std::size_t>(std::max(0, initial)));
    return true;
}

bool ImageList::create(const QImage& strip, int cx, int grow, ColorRef maskColor)
{
    if (strip.isNull() || !create(cx, strip.height(), ILC_MASK | ILC_COLOR32, 0, grow)) return false;
    return add(strip, maskColor) >= 0;
}

bool ImageList::isValid() const { return d_->valid(); }

void ImageList::deleteImageList()
{
    d_->cx = d_->cy = 0;
    d_->flags = 0;
    d_->bk = CLR_NONE;
    d_->images.clear();
    d_->overlays.fill(-1);
}

int ImageList::add(const QImage& strip, ColorRef maskColor)
{
    if (!d_->valid() || strip.isNull()) return -1;
    const ColorRef key = (d_->flags & ILC_MASK) ? maskColor : CLR_NONE;
    // Taken before the new images go in: with 5 images present, a strip of 3 returns 5 and fills 5
    // to 7.
    const int first = getImageCount();
    for (QImage& img : cut(withMaskColor(strip, key), d_->cx, d_->cy)) d_->images.push_back(std::move(img));
    return first;
}

int ImageList::add(const QImage& strip, const QImage& mask)
{
    if (mask.isNull()) return add(strip, CLR_NONE);
    QImage img = strip.convertToFormat(QImage::Format_ARGB32);
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    // Only the area both pictures cover is masked; beyond it the strip keeps its alpha. add() then
    // gets CLR_NONE, so no colour is keyed out on top.
    for (int y = 0; y < std::min(img.height(), m.height()); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const auto* bits = reinterpret_cast<const QRgb*>(m.constScanLine(y));
        for (int x = 0; x < std::min(img.width(), m.width()); ++x)
            if (qGray(bits[x]) >= 128) line[x] = 0;
    }
    return add(img, CLR_NONE);
}

bool ImageList::replace(int index, const QImage& image, ColorRef maskColor)
{
    if (index < 0 || index >= getImageCount() || image.isNull()) return false;
    const ColorRef key = (d_->flags & ILC_MASK) ? maskColor : CLR_NONE;
    d_->images[static_cast<std::size_t>(index)] = cut(withMaskColor(image, key), d_->cx, d_->cy).front();
    return true;
}

bool ImageList::remove(int index)
{
    if (index == -1) {
        d_->images.clear();
        return true;
    }
    if (index < 0 || index >= getImageCount()) return false;
    // Later images move down by one: after remove(2) the former image 3 is image 2.
    d_->images.erase(d_->images.begin() + index);
    return true;
}

int ImageList::getImageCount() const { return static_cast<int>(d_->images.size()); }

Size ImageList::getIconSize() const { return Size{d_->cx, d_->cy}; }

QImage ImageList::image(int index) const
{
    if (index < 0 || index >= getImageCount()) return QImage();
    return d_->images[static_cast<std::size_t>(index)];
}

ColorRef ImageList::setBkColor(ColorRef c) { return std::exchange(d_->bk, c); }

ColorRef ImageList::getBkColor() const { return d_->bk; }

bool ImageList::setOverlayImage(int image, int overlay)
{
    // Slot 0 is refused because zero overlay bits in a style mean no overlay.
    if (overlay < 1 || overlay > 15 || image < 0 || image >= getImageCount()) return false;
    d_->overlays[static_cast<std::size_t>(overlay)] = image;
    return true;
}

QImage ImageList::render(int index, unsigned style, ColorRef bk) const
{
    if (index < 0 || index >= getImageCount()) return QImage();
    const QImage& src = d_->images[static_cast<std::size_t>(index)];
    QImage out(d_->cx, d_->cy, QImage::Format_ARGB32_Premultiplied);
    if (style & ILD_MASK) {
        // Black where the image is, white around it.
        for (int y = 0; y < d_->cy; ++y)
            for (int x = 0; x < d_->cx; ++x) out.setPixel(x, y, qAlpha(src.pixel(x, y)) > 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return out;
    }
    out.fill(bk == CLR_NONE ? QColor(Qt::transparent) : toQColor(bk));
    QPainter p(&out);
    // Shares its pixels with src until the tint painter opens; Qt then makes a private copy, so
    // the stored picture stays untinted.
    QImage img = src;
    if (style & (ILD_BLEND25 | ILD_BLEND50)) {
        // The highlight colour laid over the image's own pixels only.
        QPainter tint(&img);
        tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        tint.setOpacity((style & ILD_BLEND50) ? 0.5 : 0.25);
        tint.fillRect(img.rect(), toQColor(sysColor(COLOR_HIGHLIGHT)));
    }
    p.drawImage(QPoint(0, 0), img);
    // A style of 0x0300 gives 3. The mask leaves at most 15, which fits the 16 slots.
    const int overlay = static_cast<int>((style & ILD_OVERLAYMASK) >> 8);
    if (overlay > 0) {
        const int o = d_->overlays[static_cast<std::size_t>(overlay)];
        // The index may be out of range after remove(), so it is checked again.
        if (o >= 0 && o < getImageCount()) p.drawImage(QPoint(0, 0), d_->images[static_cast<std::size_t>(o)]);
    }
    return out;
}

bool ImageList::draw(Dc& dc, int index, Point pt, unsigned style) const
{
    const ColorRef bk = (style & (ILD_TRANSPARENT | ILD_MASK)) ? CLR_NONE : d_->bk;
    const QImage img = render(index, style, (style & ILD_MASK) ? rgb(255, 255, 255) : bk);
    if (img.isNull()) return false;
    dc.drawImage(pt.x, pt.y, img);
    return true;
}

bool ImageList::beginDrag(const ImageList& list, int index, Point hotSpot)
{
    if (g_drag || index < 0 || index >= list.getImageCount()) return false;
    g_drag = new DragState;
    g_drag->picture = list.render(index, ILD_TRANSPARENT, CLR_NONE);
    g_drag->hotSpot = hotSpot;
    // entered is still false, so nothing shows until dragEnter().
    g_drag->shown = true;
    // No parent widget owns this label; endDrag() deletes it.
    auto* w = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                      Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setPixmap(QPixmap::fromImage(g_drag->picture));
    w->resize(g_drag->picture.size());
    g_drag->window = w;
    return true;
}

bool ImageList::dragEnter(WindowHandle lock, Point pt)
{
    if (!g_drag) return false;
    // Read once: if the lock window moves during the drag, the origin stays as it was.
    const Rect r = WindowRegistry::instance().snapshot(lock).windowRect;
    g_drag->origin = lock == WindowHandle::None ? Point{} : Point{r.left, r.top};
    g_drag->at = pt;
    g_drag->entered = true;
    placeDragWindow();
    return true;
}

bool ImageList::dragMove(Point pt)
{
    if (!g_drag) return false;
    g_drag->at = pt;
    placeDragWindow();
    return true;
}

bool ImageList::dragShowNolock(bool show)
{
    if (!g_drag) return false;
    // Kept apart from entered, so a hidden image stays hidden through dragLeave() and dragEnter().
    g_drag->shown = show;
    placeDragWindow();
    return true;
}

bool ImageList::dragLeave(WindowHandle)
{
    if (!g_drag) return false;
    g_drag->entered = false;
    placeDragWindow();
    return true;
}

void ImageList::endDrag()
{
    if (!g_drag) return;
    delete g_drag->window.data();
    delete g_drag;
    g_drag = nullptr;
}

Rect ImageList::dragImageRect()
{
    if (!g_drag || !g_drag->window || !g_drag->window->isVisible()) return Rect{};
    const QRect g = g_drag->window->geometry();
    // Right and bottom lie one past the last pixel: x 10 and width 16 give 26.
    return Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

}  // namespace ui
