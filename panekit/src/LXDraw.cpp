/*
 * Gives pens, brushes, fonts and drawing contexts a GDI-like interface over ui::Dc and Qt. The GDI
 * objects are small descriptions copied by value; selecting one into an LXDC passes its
 * description on and returns the previous one for putting back. LXPaintDC draws to a window, while
 * LXMemDC draws into an off-screen image that is usually copied over with BitBlt(). Those images
 * come from a shared pool and return to it when the context ends.
 */
#include "panekit/LXDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "panekit/LXWindow.h"

namespace {

// A null text becomes an empty string, and a negative count means that the text runs to its
// terminating zero.
QString qtext(const char16_t* text, int count = -1)
{
    if (!text) return QString();
    return count < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, count);
}

}  // namespace

// Lets derived classes drop what they hold through released(), as LXBrush does with its shared
// brush. It returns 1 even if nothing was held.
int LXGDIObject::DeleteObject()
{
    held_ = false;
    released();
    return 1;
}

LXPen::LXPen(const ui::PenDesc& pen) : pen_(pen) { held_ = true; }

LXPen::LXPen(int style, int width, ui::ColorRef colour) { CreatePen(style, width, colour); }

int LXPen::CreatePen(int style, int width, ui::ColorRef colour)
{
    // A width of 0 becomes 1. Of the style only PS_NULL has an effect; any other value gives an
    // ordinary pen.
    pen_ = ui::PenDesc{colour, std::max(1, width), style == PS_NULL};
    held_ = true;
    return 1;
}

// A brush made from a description, such as one returned by SelectObject(), has no ui::Brush behind
// it, so its Handle() is 0.
LXBrush::LXBrush(const ui::BrushDesc& brush) : brush_(brush) { held_ = true; }

LXBrush::LXBrush(ui::ColorRef colour) { CreateSolidBrush(colour); }

int LXBrush::CreateSolidBrush(ui::ColorRef colour)
{
    brush_ = ui::BrushDesc{colour, false};
    // Copies of the LXBrush share this object, and its handle lasts until the last copy lets go.
    handle_ = std::make_shared<ui::Brush>(colour);
    held_ = true;
    return 1;
}

ui::LResult LXBrush::Handle() const { return held_ && handle_ ? handle_->handle() : 0; }

void LXBrush::released() { handle_.reset(); }

LXFont::LXFont(const ui::LogFont& font) : font_(font) { held_ = true; }

int LXFont::CreateFontW(int height, int /*width*/, int weight, const char16_t* face, bool underline, int escapement,
                        int /*orientation*/, bool italic, bool /*strikeOut*/, int /*charSet*/, int /*outPrecision*/,
                        int /*clipPrecision*/, int /*quality*/, int /*pitchAndFamily*/)
{
    font_ = ui::LogFont{};
    font_.height = height;
    // A weight of 0 means "don't care" and becomes the normal 400. A null or empty face keeps the
    // default of ui::LogFont.
    font_.weight = weight == 0 ? 400 : weight;
    font_.italic = italic;
    font_.underline = underline;
    font_.escapement = escapement;
    if (face && *face) font_.face = QString::fromUtf16(face);
    held_ = true;
    return 1;
}

void LXFont::Set(const ui::LogFont& font)
{
    font_ = font;
    held_ = true;
}

// Each overload returns the previous object by value, so a caller can keep it and select it again
// later, whatever became of the original.
LXPen LXDC::SelectObject(const LXPen& pen) { return LXPen(dc_->selectPen(pen.Desc())); }
LXBrush LXDC::SelectObject(const LXBrush& brush) { return LXBrush(dc_->selectBrush(brush.Desc())); }
LXFont LXDC::SelectObject(const LXFont& font) { return LXFont(dc_->selectFont(font.Desc())); }

void LXDC::Rectangle(const LXRect& r) { dc_->rectangle(r); }

void LXDC::Rectangle(const LXRect& r, const LXBrush& brush)
{
    // The brush is swapped only for this call, leaving the caller's selection as it was.
    const ui::BrushDesc old = dc_->selectBrush(brush.Desc());
    dc_->rectangle(r);
    dc_->selectBrush(old);
}

void LXDC::Rectangle(const LXRect& r, ui::ColorRef fill, ui::ColorRef pen)
{
    const ui::BrushDesc oldBrush = dc_->selectBrush(ui::BrushDesc{fill, false});
    const ui::PenDesc oldPen = dc_->selectPen(ui::PenDesc{pen, 1, false});
    dc_->rectangle(r);
    dc_->selectPen(oldPen);
    dc_->selectBrush(oldBrush);
}

void LXDC::Ellipse(const LXRect& r) { dc_->ellipse(r); }
void LXDC::RoundRect(const LXRect& r, const LXPoint& ellipse) { dc_->roundRect(r, ellipse.x, ellipse.y); }
void LXDC::RoundRect(const LXRect& r, int ellipseWidth, int ellipseHeight) { dc_->roundRect(r, ellipseWidth, ellipseHeight); }
void LXDC::FillRect(const LXRect& r, const LXBrush& brush) { dc_->fillRect(r, brush.Desc()); }
void LXDC::FillSolidRect(const LXRect& r, ui::ColorRef colour) { dc_->fillSolidRect(r, colour); }

void LXDC::TextOutW(int x, int y, const char16_t* text)
{
    const QString s = qtext(text);
    // The masks are the widest values: TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE
    // that of TA_BOTTOM, so each masked result has to be compared as a whole.
    const unsigned across = textAlign_ & TA_CENTER, down = textAlign_ & TA_BASELINE;
    if (across != TA_LEFT) {
        const int width = dc_->getTextExtent(s).cx;
        // Text 80 wide at x 100 starts at 60 when centred and at 20 when right-aligned.
        x -= across == TA_CENTER ? width / 2 : width;
    }
    if (down != TA_TOP) {
        const QFontMetrics fm(ui::Dc::toQFont(dc_->font()));
        // With an ascent of 12 and a height of 15, y 50 becomes 38 for the baseline and 35 for the
        // bottom.
        y -= down == TA_BASELINE ? fm.ascent() : fm.height();
    }
    dc_->textOut(x, y, s);
}

int LXDC::DrawTextW(const char16_t* text, int count, LXRect* r, unsigned format)
{
    ui::Rect rect = r ? static_cast<ui::Rect>(*r) : ui::Rect{};
    // An ampersand is always drawn as itself, whatever format the caller passes. The rectangle is
    // written back only for DT_CALCRECT, so a plain draw leaves the caller's unchanged.
    const int height = dc_->drawText(qtext(text, count), rect, format | ui::DT_NOPREFIX);
    if (r && (format & ui::DT_CALCRECT)) *r = rect;
    return height;
}

void LXDC::BitBlt(int x, int y, int cx, int cy, const LXDC& src, int sx, int sy)
{
    dc_->bitBlt(x, y, cx, cy, *src.dc_, sx, sy);
}

void LXDC::DrawIcon(int x, int y, const QIcon& icon) { DrawIconEx(x, y, icon, 32, 32); }

void LXDC::DrawIconEx(int x, int y, const QIcon& icon, int cx, int cy)
{
    if (icon.isNull() || cx <= 0 || cy <= 0) return;
    dc_->drawImage(x, y, icon.pixmap(cx, cy).toImage());
}

LXSize LXDC::GetTextExtent(const char16_t* text, int length) const { return dc_->getTextExtent(qtext(text, length)); }

void LXDC::GetTextMetricsW(LXTextMetric* tm) const
{
    if (!tm) return;
    const QFontMetrics fm(ui::Dc::toQFont(dc_->font()));
    tm->tmHeight = fm.height();
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmInternalLeading = std::max(0, fm.height() - dc_->font().height);
    tm->tmExternalLeading = std::max(0, fm.leading());
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    tm->tmWeight = dc_->font().weight;
}

// Breaks between any two characters, not at words. If each character is 10 wide and the rectangle
// 35, "abcdefgh" is drawn as "abc", "def" and "gh", with gap pixels between the lines.
void LXDC::DrawMultiText(const char16_t* text, const LXRect& r, int gap)
{
    const QString all = qtext(text);
    const unsigned format = ui::DT_NOPREFIX;
    const int width = r.Width();
    if (dc_->getTextExtent(all).cx <= width) {
        dc_->drawText(all, ui::Rect(r), format);
        return;
    }
    // Each line takes as many characters as fit (at least one, so that a
    // rectangle narrower than a character still ends), and the next line
    // starts with the first character that did not fit. Lines that would
    // start at or below the bottom are not drawn.
    int top = r.top;
    int start = 0;
    while (start < all.size() && top < r.bottom) {
        int end = start + 1;
        while (end < all.size() && dc_->getTextExtent(all.mid(start, end + 1 - start)).cx <= width) ++end;
        const QString line = all.mid(start, end - start);
        dc_->drawText(line, ui::Rect{r.left, top, r.right, r.bottom}, format);
        top += dc_->getTextExtent(line).cy + gap;
        start = end;
    }
}

// The context is null without a window, or if painting could not begin, so callers check GetDC()
// before they draw.
LXPaintDC::LXPaintDC(LXWindow* window) : LXDC(window ? window->beginPaint() : nullptr) {}


namespace {

// Images of off-screen contexts that went, for the next ones of their
// size: a fresh image of a window's size costs its pages' first touches,
// which dwarf the painting itself. A few images of at most kPoolBytes in
// all are kept; GUI thread only.
class ImagePool {
public:
    static ImagePool& instance()
    {
        static ImagePool pool;
        return pool;
    }
    QImage take(int width, int height)
    {
        // At least one pixel each way, because QPainter cannot paint on an empty image.
        const QSize size(std::max(1, width), std::max(1, height));
        const auto it = std::find_if(images_.begin(), images_.end(), [&](const QImage& i) { return i.size() == size; });
        if (it == images_.end()) return QImage(size, QImage::Format_RGB32);
        // Moved out rather than copied: a QImage shared with the pool would duplicate its pixels
        // at the first write. It still shows its former contents, which PooledImageDc paints over.
        QImage image = std::move(*it);
        images_.erase(it);
        return image;
    }
    void give(QImage image)
    {
        // An image above the limit would, placed first, push out all the others and then itself.
        if (image.sizeInBytes() > kPoolBytes) return;
        images_.insert(images_.begin(), std::move(image));
        qsizetype bytes = 0;
        // Adds up sizes from the newest and cuts at the first image that passes the limit. At 1920
        // by 1080 with 4 bytes a pixel, four images take 33,177,600 of 33,554,432 bytes, so a
        // fifth drops the oldest.
        const auto keep = std::find_if(images_.begin(), images_.end(), [&](const QImage& i) {
            bytes += i.sizeInBytes();
            return bytes > kPoolBytes;
        });
        images_.erase(keep, images_.end());
    }

private:
    static constexpr qsizetype kPoolBytes = 32 << 20;
    std::vector<QImage> images_;  // the last given first
};

// A context drawing into an image of the pool, of one colour at first.
class PooledImageDc : public ui::Dc {
public:
    PooledImageDc(int width, int height, ui::ColorRef fill) : image_(ImagePool::instance().take(width, height))
    {
        image_.fill(ui::toQColor(fill));
        painter_ = std::make_unique<QPainter>(&image_);
        attach(painter_.get());
    }
    ~PooledImageDc() override
    {
        // The painter must let go of the image before it moves back to the pool.
        painter_->end();
        ImagePool::instance().give(std::move(image_));
    }
    const QImage* image() const override { return &image_; }

private:
    // Declared before the painter, so it is destroyed after it.
    QImage image_;
    std::unique_ptr<QPainter> painter_;
};

}  // namespace

// Only the rectangle's size counts; drawing coordinates start at 0, 0 whatever its origin. The
// image starts out black.
LXMemDC::LXMemDC(ui::Dc* /*like*/, LXRect r) : mem_(std::make_unique<PooledImageDc>(r.Width(), r.Height(), 0x000000))
{
    dc_ = mem_.get();
}

LXMemDC::LXMemDC(const LXDC* like, LXRect r) : LXMemDC(like ? like->GetDC() : nullptr, r) {}

LXMemDC::LXMemDC(const LXDC* /*like*/, LXRect r, ui::ColorRef fill)
    : mem_(std::make_unique<PooledImageDc>(r.Width(), r.Height(), fill))
{
    dc_ = mem_.get();
}

// Cleared first, as mem_ goes before the base class does and dc_ would then point at a deleted
// context.
LXMemDC::~LXMemDC() { dc_ = nullptr; }
