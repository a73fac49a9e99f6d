/*
 * Draws through a QPainter by device-context rules: a selected pen, brush and font, text colours,
 * a current position, and rectangles whose right and bottom edges lie outside. Pen and brush reach
 * the painter when selected, the font only through textFont(), and text colours are read at each
 * drawing call. Disabled and one-colour items become a mask in shapeOf(), which drawShape() tints.
 * MemDc brings its own image and painter, while bitBlt() and alphaBlend() copy only from a context
 * whose image() is not null. While painting is audited, text calls also report the room they need
 * and have.
 */
#include "ui/Dc.h"

#include <QFontMetrics>
#include <cstdlib>

#include "ui/WindowAudit.h"

namespace ui {

QColor toQColor(ColorRef c) { return QColor(getRValue(c), getGValue(c), getBValue(c)); }

ColorRef fromQColor(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

// A fixed light palette that does not follow the desktop theme; an index without a case gives
// black.
ColorRef sysColor(int index)
{
    switch (index) {
    case COLOR_MENU: return rgb(240, 240, 240);
    case COLOR_WINDOW: return rgb(255, 255, 255);
    case COLOR_MENUTEXT: return rgb(0, 0, 0);
    case COLOR_WINDOWTEXT: return rgb(0, 0, 0);
    case COLOR_HIGHLIGHT: return rgb(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return rgb(255, 255, 255);
    case COLOR_BTNFACE: return rgb(240, 240, 240);
    case COLOR_BTNSHADOW: return rgb(160, 160, 160);
    case COLOR_GRAYTEXT: return rgb(109, 109, 109);
    case COLOR_BTNTEXT: return rgb(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return rgb(255, 255, 255);
    case COLOR_3DDKSHADOW: return rgb(105, 105, 105);
    case COLOR_3DLIGHT: return rgb(227, 227, 227);
    default: return rgb(0, 0, 0);
    }
}

Dc::Dc(QPainter* painter) { attach(painter); }

Dc::~Dc() = default;

// The painter must not be null and must stay alive while this context draws. A new painter knows
// nothing of the selected pen and brush, so both are applied again.
void Dc::attach(QPainter* painter)
{
    painter_ = painter;
    painter_->setRenderHint(QPainter::Antialiasing, false);
    applyPen();
    applyBrush();
    fontApplied_ = false;  // given to the painter when text needs it
}

// Hands a newly selected font to the painter on first use. Text code calls this before
// painter_->save(): a font first set between save() and restore() would be undone by the restore()
// while fontApplied_ stayed true, and later text would use the old font.
const QFont& Dc::textFont() const
{
    if (!fontApplied_) {
        painter_->setFont(toQFont(font_));
        fontApplied_ = true;
    }
    return painter_->font();
}

QFont Dc::toQFont(const LogFont& f)
{
    QFont q(f.face);
    // The sign of height is dropped, so -12 and 12 both give 12 pixels; 0 becomes 1, since Qt
    // takes only pixel sizes above zero.
    q.setPixelSize(std::max(1, std::abs(f.height)));
    q.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight / 1, 100, 900)));
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    return q;
}

void Dc::applyPen()
{
    if (pen_.null) {
        painter_->setPen(Qt::NoPen);
    } else {
        QPen p(toQColor(pen_.color));
        p.setWidth(pen_.width <= 1 ? 0 : pen_.width);  // 0: cosmetic one-pixel pen
        painter_->setPen(p);
    }
}

void Dc::applyBrush()
{
    painter_->setBrush(brush_.null ? QBrush(Qt::NoBrush) : QBrush(toQColor(brush_.color)));
}

void Dc::fillSolidRect(const Rect& r, ColorRef color)
{
    if (r.isEmpty()) return;
    painter_->fillRect(QRect(r.left, r.top, r.width(), r.height()), toQColor(color));
}

void Dc::fillRect(const Rect& r, const BrushDesc& brush)
{
    if (!brush.null) fillSolidRect(r, brush.color);
}

void Dc::rectangle(const Rect& r)
{
    if (r.isEmpty()) return;
    if (!brush_.null) fillSolidRect(r, brush_.color);
    if (!pen_.null && r.width() > 0 && r.height() > 0) {
        // Qt's drawRect() outlines one pixel more than the given size, hence the - 1: a rectangle
        // from 0 to 10 gets its outline on pixels 0 and 9. The inside is already filled, so the
        // brush is taken off for the outline and applied again after it.
        painter_->setBrush(Qt::NoBrush);
        painter_->drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
        applyBrush();
    }
}

void Dc::ellipse(const Rect& r)
{
    // With the same - 1 as in rectangle(), a width or height of 1 would leave nothing to draw.
    if (r.width() <= 1 || r.height() <= 1) return;
    painter_->drawEllipse(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
}

void Dc::roundRect(const Rect& r, int ellipseWidth, int ellipseHeight)
{
    if (r.width() <= 1 || r.height() <= 1) return;
    // The corner sizes are diameters of the corner ellipse, while Qt wants radii: 8 becomes 4.0.
    painter_->drawRoundedRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1), ellipseWidth / 2.0,
                              ellipseHeight / 2.0, Qt::AbsoluteSize);
}

void Dc::lineTo(int x, int y)
{
    const Point from = pos_;
    // The position moves even when nothing is drawn, so a null pen still advances a chain of
    // lines.
    pos_ = Point{x, y};
    if (pen_.null || (from.x == x && from.y == y)) return;
    // Step back one pixel along the major axis so the end point stays clear.
    const int dx = x - from.x;
    const int dy = y - from.y;
    int ex = x;
    int ey = y;
    // From (0,0) to (10,5), x is the major axis: ex becomes 9 and ey 5 * 9 / 10 = 4, so the line
    // ends on (9,4) and the next one starts on (10,5) without drawing a pixel twice. The long long
    // product keeps long lines from overflowing.
    if (std::abs(dx) >= std::abs(dy)) {
        ex -= dx > 0 ? 1 : -1;
        ey = from.y + static_cast<int>(static_cast<long long>(dy) * (ex - from.x) / (dx == 0 ? 1 : dx));
    } else {
        ey -= dy > 0 ? 1 : -1;
        ex = from.x + static_cast<int>(static_cast<long long>(dx) * (ey - from.y) / (dy == 0 ? 1 : dy));
    }
    painter_->drawLine(from.x, from.y, ex, ey);
}

void Dc::draw3dRect(const Rect& r, ColorRef topLeft, ColorRef bottomRight)
{
    const int w = r.width();
    const int h = r.height();
    // The top and left strips stop one pixel short, so the top right and bottom left corners
    // belong to bottomRight. In a 10 by 10 rectangle the top strip covers columns 0 to 8 and the
    // right strip all of column 9.
    fillSolidRect(Rect{r.left, r.top, r.left + w - 1, r.top + 1}, topLeft);
    fillSolidRect(Rect{r.left, r.top, r.left + 1, r.top + h - 1}, topLeft);
    fillSolidRect(Rect{r.left + w - 1, r.top, r.right, r.bottom}, bottomRight);
    fillSolidRect(Rect{r.left, r.top + h - 1, r.right, r.bottom}, bottomRight);
}

void Dc::drawEdge(const Rect& rect, unsigned edge, unsigned flags)
{
    Rect r = rect;
    // Draws one frame of one pixel and shrinks r, so a second call lands inside the first. The
    // shrink happens on all sides, even those whose BF_ flag is missing. Bottom and right come
    // last and own the corners they share with top and left.
    auto ring = [&](ColorRef tl, ColorRef br) {
        if (flags & BF_TOP) fillSolidRect(Rect{r.left, r.top, r.right, r.top + 1}, tl);
        if (flags & BF_LEFT) fillSolidRect(Rect{r.left, r.top, r.left + 1, r.bottom}, tl);
        if (flags & BF_BOTTOM) fillSolidRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, br);
        if (flags & BF_RIGHT) fillSolidRect(Rect{r.right - 1, r.top, r.right, r.bottom}, br);
        r.deflate(1, 1);
    };
    // The raised bit wins when both bits of a pair are set. Without an outer bit r is not shrunk,
    // and the inner frame lies on the edge of rect itself.
    if (edge & BDR_RAISEDOUTER) ring(sysColor(COLOR_3DLIGHT), sysColor(COLOR_3DDKSHADOW));
    else if (edge & BDR_SUNKENOUTER) ring(sysColor(COLOR_BTNSHADOW), sysColor(COLOR_BTNHIGHLIGHT));
    if (edge & BDR_RAISEDINNER) ring(sysColor(COLOR_BTNHIGHLIGHT), sysColor(COLOR_BTNSHADOW));
    else if (edge & BDR_SUNKENINNER) ring(sysColor(COLOR_3DDKSHADOW), sysColor(COLOR_3DLIGHT));
}

int Dc::drawText(const QString& text, Rect& r, unsigned format)
{
    QString shown = text;
    if (!(format & DT_NOPREFIX)) {
        // Pairs are parked as \x01 before the single signs go, or both halves of a pair would be
        // removed: "Save && E&xit" becomes "Save & Exit".
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        shown.remove(QLatin1Char('&'));
        shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    const QFontMetrics fm(textFont());
    // Measures only: left and top stay, right and bottom are moved to fit the text, and nothing is
    // drawn. Wrapping uses the width passed in, with a height of 100000 so that it sets no limit.
    // A single line takes the advance width and the font height.
    if (format & DT_CALCRECT) {
        const QRect b = (format & DT_SINGLELINE)
                            ? fm.boundingRect(shown)
                            : fm.boundingRect(QRect(r.left, r.top, std::max(1, r.width()), 100000),
                                              (format & DT_WORDBREAK) ? Qt::TextWordWrap : 0, shown);
        r.right = r.left + fm.horizontalAdvance(shown.split(QLatin1Char('\n')).first());
        if (!(format & DT_SINGLELINE)) r.right = r.left + b.width();
        r.bottom = r.top + ((format & DT_SINGLELINE) ? fm.height() : b.height());
        return r.height();
    }
    int align = 0;
    align |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight
                                                                           : Qt::AlignLeft;
    // Vertical centring and bottom alignment count for single lines only; other text starts at the
    // top.
    if (format & DT_SINGLELINE)
        align |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom
                                                                                 : Qt::AlignTop;
    else
        align |= Qt::AlignTop;
    if (format & DT_WORDBREAK) align |= Qt::TextWordWrap;
    // The character after a single '&' is the access key, drawn underlined
    // (DT_HIDEPREFIX: not underlined); "&&" draws one '&'.
    QString drawn = text;
    if (!(format & DT_NOPREFIX)) align |= (format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    const QRect box(r.left, r.top, r.width(), r.height());
    // The audit gets the whole text, so a line shortened below with an ellipsis still reports its
    // full width.
    if (detail::auditPainting()) noteText(shown, box, format);
    if (format & DT_END_ELLIPSIS) drawn = fm.elidedText(drawn, Qt::ElideRight, box.width(), align);
    // Measured after the ellipsis is in, because this rectangle is the background painted in
    // OPAQUE mode and its top left corner is the pivot of turned text.
    const QRect used = fm.boundingRect(box, align, drawn);
    painter_->save();
    // Intersecting keeps a clip the caller has set; restore() brings back that clip and the line
    // pen.
    if (!(format & DT_NOCLIP)) painter_->setClipRect(box, Qt::IntersectClip);
    turned(used.topLeft(), [&] {
        if (bkMode_ == OPAQUE) painter_->fillRect(used, toQColor(bkColor_));
        painter_->setPen(toQColor(textColor_));
        painter_->drawText(box, align, drawn);
    });
    painter_->restore();
    return used.height();
}

// Runs draw with the painter turned about pivot by the font's escapement, which is in tenths of a
// degree: 900 is a quarter turn, and whole turns (0, 3600) draw directly. Moving the pivot to the
// origin, turning and moving back keeps that point where it is.
template <class Draw>
void Dc::turned(QPointF pivot, Draw draw)
{
    if (font_.escapement % 3600 == 0) {
        draw();
        return;
    }
    painter_->save();
    // Escapement turns counter-clockwise on the screen, whose y axis points down.
    painter_->translate(pivot);
    painter_->rotate(-font_.escapement / 10.0);
    painter_->translate(-pivot);
    draw();
    painter_->restore();
}

int Dc::drawText(const QString& text, const Rect& r, unsigned format)
{
    // The measured rectangle would be lost with the copy, so DT_CALCRECT is taken out and the text
    // is drawn.
    Rect copy = r;
    return drawText(text, copy, format & ~DT_CALCRECT);
}

void Dc::noteText(const QString& text, const QRect& box, unsigned format) const
{
    // Along the line, or down the box for a text that wraps; a text drawn
    // without a clip, or turned, is never cut.
    const QFontMetrics fm(textFont());
    const bool wraps = !(format & DT_SINGLELINE) && (format & DT_WORDBREAK);
    int need = wraps ? fm.boundingRect(box, Qt::TextWordWrap, text).height()
                     : fm.horizontalAdvance(text.split(QLatin1Char('\n')).first());
    const int have = wraps ? box.height() : box.width();
    if ((format & DT_NOCLIP) || font_.escapement % 3600 != 0) need = std::min(need, have);
    // A 120 pixel line in a 100 pixel box is reported as 120 needed and 100 there; with DT_NOCLIP
    // the need is lowered to 100.
    detail::noteDrawnText(painter_, text, box, need, have);
}

void Dc::textOut(int x, int y, const QString& text)
{
    const QFontMetrics fm(textFont());
    if (detail::auditPainting()) {
        const int width = fm.horizontalAdvance(text);
        // Nothing bounds this text, so the width it needs is also the width it has.
        detail::noteDrawnText(painter_, text, QRect(x, y, width, fm.height()), width, width);
    }
    turned(QPointF(x, y), [&] {
        if (bkMode_ == OPAQUE)
            painter_->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), toQColor(bkColor_));
        painter_->save();
        painter_->setPen(toQColor(textColor_));
        // y is the top of the text, but QPainter takes the baseline: with an ascent of 11, text at
        // y 20 is drawn at 31.
        painter_->drawText(x, y + fm.ascent(), text);
        painter_->restore();
    });
}

// Draws the text black on a transparent image, so that its alpha is the shape. The size is at
// least 1 by 1 because empty text would otherwise give a null image, on which a painter cannot
// start.
QImage Dc::shapeOf(const QString& text, bool prefix) const
{
    const QFontMetrics fm(textFont());
    const int flags = Qt::AlignLeft | Qt::AlignTop | (prefix ? Qt::TextShowMnemonic : 0);
    const QRect box = fm.boundingRect(QRect(0, 0, 100000, 100000), flags, text);
    QImage shape(std::max(1, box.width()), std::max(1, fm.height()), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter p(&shape);
    p.setFont(textFont());
    p.setPen(Qt::black);
    p.drawText(shape.rect(), flags, text);
    return shape;
}

QImage Dc::shapeOf(const QImage& image) const
{
    if (image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage shape(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Without alpha the background colour marks what is transparent, so setBkColor() has to match
    // the picture first. Alpha is forced to 255 in the comparison, which then rests on colour
    // alone.
    const QRgb background = toQColor(bkColor_).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            shape.setPixel(x, y, (image.pixel(x, y) | 0xFF000000u) == background ? 0u : 0xFF000000u);
    return shape;
}

void Dc::drawShape(Point at, const QImage& shape, ColorRef colour)
{
    // A one-bit shape, as a monochrome mask gives: two colours, no blending.
    QImage painted = shape;
    for (int y = 0; y < painted.height(); ++y) {
        // scanLine() detaches the copy, so shape stays whole for a second call. The cast needs
        // 32-bit pixels, which both shapeOf() functions give. Alpha 128 and above becomes solid,
        // 127 and below vanishes.
        auto* line = reinterpret_cast<QRgb*>(painted.scanLine(y));
        for (int x = 0; x < painted.width(); ++x) line[x] = qAlpha(line[x]) >= 128 ? 0xFF000000u : 0u;
    }
    QPainter p(&painted);
    // SourceIn keeps the mask's alpha and takes only the colour from the fill.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(painted.rect(), toQColor(colour));
    p.end();
    painter_->drawImage(QPoint(at.x, at.y), painted);
}

void Dc::drawState(Point at, const QString& text, unsigned flags)
{
    const QImage shape = shapeOf(text, (flags & 0x000F) == DST_PREFIXTEXT);  // also the normal text's box
    if (detail::auditPainting())
        detail::noteDrawnText(painter_, text, QRect(at.x, at.y, shape.width(), shape.height()), shape.width(),
                              shape.width());
    if (flags & DSS_DISABLED) {
        // The light copy goes first, one pixel right and down, so that the shadow copy covers it
        // and leaves only a bright rim. DSS_DISABLED wins over DSS_MONO.
        drawShape(Point{at.x + 1, at.y + 1}, shape, sysColor(COLOR_BTNHIGHLIGHT));
        drawShape(at, shape, sysColor(COLOR_BTNSHADOW));
    } else if (flags & DSS_MONO) {
        drawShape(at, shape, brush_.color);
    } else {
        // shapeOf() has already given the painter the selected font, through textFont(), so it is
        // in place before this save().
        painter_->save();
        painter_->setPen(toQColor(textColor_));
        painter_->drawText(QRect(at.x, at.y, shape.width(), shape.height()),
                           Qt::AlignLeft | Qt::AlignTop | ((flags & 0x000F) == DST_PREFIXTEXT ? Qt::TextShowMnemonic : 0),
                           text);
        painter_->restore();
    }
}

void Dc::drawState(Point at, const QImage& image, unsigned flags)
{
    if (flags & DSS_DISABLED) {
        const QImage shape = shapeOf(image);
        drawShape(Point{at.x + 1, at.y + 1}, shape, sysColor(COLOR_BTNHIGHLIGHT));
        drawShape(at, shape, sysColor(COLOR_BTNSHADOW));
    } else if (flags & DSS_MONO) {
        // As for text, the one colour is that of the selected brush.
        drawShape(at, shapeOf(image), brush_.color);
    } else {
        painter_->drawImage(QPoint(at.x, at.y), image);
    }
}

// Paints strips one pixel thick. Dividing by steps makes the first strip exactly from and the last
// stop short of to: 0 to 100 over 4 pixels gives 0, 25, 50, 75. An empty rectangle has no steps,
// so nothing is divided by zero.
void Dc::gradientFill(const Rect& r, ColorRef from, ColorRef to, bool vertical)
{
    const int steps = vertical ? r.height() : r.width();
    for (int i = 0; i < steps; ++i) {
        const auto mix = [&](int a, int b) { return a + (b - a) * i / steps; };
        const ColorRef c = rgb(mix(getRValue(from), getRValue(to)), mix(getGValue(from), getGValue(to)),
                               mix(getBValue(from), getBValue(to)));
        fillSolidRect(vertical ? Rect{r.left, r.top + i, r.right, r.top + i + 1}
                               : Rect{r.left + i, r.top, r.left + i + 1, r.bottom},
                      c);
    }
}

// Lets Qt do the rounding: the colour is written to a single pixel in the format of the target and
// read back, so a 16-bit target returns what its fewer bits can hold.
ColorRef Dc::getNearestColor(ColorRef c) const
{
    QImage::Format format = QImage::Format_RGB32;
    if (const QImage* img = image()) format = img->format();
    else if (painter_->device() && painter_->device()->depth() == 16) format = QImage::Format_RGB16;
    QImage pixel(1, 1, format);
    pixel.setPixelColor(0, 0, toQColor(c));
    return fromQColor(pixel.pixelColor(0, 0));
}

// The text is measured as it stands, so an '&' counts as a character; empty text still has the
// height of the font.
Size Dc::getTextExtent(const QString& text) const
{
    const QFontMetrics fm(textFont());
    return Size{fm.horizontalAdvance(text), fm.height()};
}

void Dc::setPixel(int x, int y, ColorRef color) { painter_->fillRect(QRect(x, y, 1, 1), toQColor(color)); }

void Dc::drawImage(int x, int y, const QImage& image) { painter_->drawImage(QPoint(x, y), image); }

// Scales source to target when their sizes differ; the smoothing hint is set between save() and
// restore() so that it does not stay on for later drawing.
void Dc::drawImage(const Rect& target, const QImage& image, const Rect& source, bool smooth)
{
    painter_->save();
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter_->drawImage(QRect(target.left, target.top, target.width(), target.height()), image,
                        QRect(source.left, source.top, source.width(), source.height()));
    painter_->restore();
}

void Dc::bitBlt(int x, int y, int cx, int cy, const Dc& src, int sx, int sy)
{
    const QImage* img = src.image();
    if (!img) return;
    painter_->drawImage(QPoint(x, y), *img, QRect(sx, sy, cx, cy));
}

void Dc::alphaBlend(const Rect& target, const Dc& src, const Rect& source, int constantAlpha)
{
    const QImage* img = src.image();
    if (!img || target.isEmpty() || source.isEmpty()) return;
    painter_->save();
    // The opacity multiplies the alpha of each source pixel: 255 leaves it as it is, 0 draws
    // nothing, and values outside that range are clamped.
    painter_->setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
    painter_->drawImage(QRect(target.left, target.top, target.width(), target.height()), *img,
                        QRect(source.left, source.top, source.width(), source.height()));
    painter_->restore();
}

// This and the setters below return the old value, which the caller passes back to restore it.
ColorRef Dc::setTextColor(ColorRef c) { return std::exchange(textColor_, c); }

ColorRef Dc::setBkColor(ColorRef c) { return std::exchange(bkColor_, c); }

int Dc::setBkMode(int mode) { return std::exchange(bkMode_, mode); }

PenDesc Dc::selectPen(const PenDesc& pen)
{
    PenDesc prev = std::exchange(pen_, pen);
    applyPen();
    return prev;
}

BrushDesc Dc::selectBrush(const BrushDesc& brush)
{
    BrushDesc prev = std::exchange(brush_, brush);
    applyBrush();
    return prev;
}

LogFont Dc::selectFont(const LogFont& font)
{
    LogFont prev = std::exchange(font_, font);
    // Not handed over here: textFont() does it, so selecting a font without drawing text costs the
    // painter nothing.
    fontApplied_ = false;
    return prev;
}

void Dc::intersectClipRect(const Rect& r)
{
    // The clip can only get smaller this way; widening it again takes a restore() of the painter.
    painter_->setClipRect(QRect(r.left, r.top, r.width(), r.height()), Qt::IntersectClip);
}

void Dc::excludeClipRect(const Rect& r)
{
    // What may be drawn now, in this context's coordinates: the clip, or
    // else the whole device.
    QRegion allowed = painter_->hasClipping()
                          ? painter_->clipRegion()
                          : QRegion(painter_->transform().inverted().mapRect(QRect(QPoint(0, 0), QSize(painter_->device()->width(),
                                                                                                       painter_->device()->height()))));
    // Without a clip clipRegion() is empty, and subtracting from that would hide all later
    // drawing, hence the device rectangle. It goes through the inverse transform because clips are
    // set in logical coordinates. allowed already includes the old clip, so it replaces it.
    painter_->setClipRegion(allowed.subtracted(QRegion(r.left, r.top, r.width(), r.height())), Qt::ReplaceClip);
}

// At least 1 by 1, since a painter cannot start on an empty image. Any depth other than 16 gives
// 32-bit pixels without alpha.
MemDc::MemDc(int width, int height, ColorRef fill, int bitsPerPixel)
    : image_(std::max(1, width), std::max(1, height),
             bitsPerPixel == 16 ? QImage::Format_RGB16 : QImage::Format_RGB32)
{
    image_.fill(toQColor(fill));
    ownPainter_ = std::make_unique<QPainter>(&image_);
    attach(ownPainter_.get());
}

MemDc::MemDc(int width, int height, Transparent)
    : image_(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied)
{
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn or blended
    // from it.
    image_.fill(Qt::transparent);
    ownPainter_ = std::make_unique<QPainter>(&image_);
    attach(ownPainter_.get());
}

// The painter has to let go of image_ before the image is destroyed.
MemDc::~MemDc() { ownPainter_->end(); }

ColorRef MemDc::getPixel(int x, int y) const
{
    // Outside the image the result is 0xFFFFFFFF, so callers can tell it from a colour read
    // inside; alpha is dropped there.
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return 0xFFFFFFFF;
    return fromQColor(QColor(image_.pixel(x, y)));
}

}  // namespace ui
