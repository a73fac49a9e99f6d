#pragma once
// A drawing context over a QPainter with GDI's pixel rules: rectangles
// exclude their right and bottom edges, lines exclude their end point, text
// uses the DT_* placement flags. Pens, brushes and fonts are selected by
// value and the previous one is returned for restoring.
//
// A Dc either borrows a painter (paint messages) or owns an image it draws
// into (MemDc). GUI thread only for borrowed painters; a MemDc may be used on
// any one thread at a time.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <memory>

#include "ui/Codes.h"
#include "ui/UiTypes.h"

namespace ui {

// A font as the drawing code describes it. A negative or positive height is
// the character height in pixels; escapement in tenths of a degree,
// counter-clockwise: text turns about its reference point (the top-left
// corner of its unturned cell), so -900 writes top to bottom with the
// glyphs' tops to the right of the point.
struct LogFont {
    int height = 12;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    int escapement = 0;
    QString face = QStringLiteral("Microsoft YaHei");
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

struct PenDesc {
    ColorRef color = 0;
    int width = 1;
    bool null = false;
    friend bool operator==(const PenDesc&, const PenDesc&) = default;
};

struct BrushDesc {
    ColorRef color = 0xFFFFFF;
    bool null = false;
    friend bool operator==(const BrushDesc&, const BrushDesc&) = default;
};

class Dc {
public:
    // Borrows the painter for the life of the Dc.
    explicit Dc(QPainter* painter);
    virtual ~Dc();
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;

    // For drawing Qt's way: the selected pen and brush are set on it; the
    // selected font once text has been drawn or measured.
    QPainter* painter() const { return painter_; }

    void fillSolidRect(const Rect& r, ColorRef color);
    void fillRect(const Rect& r, const BrushDesc& brush);
    // Outline with the pen and inside with the brush; covers left..right-1.
    void rectangle(const Rect& r);
    // The ellipse that fits the rectangle, and a rectangle with corners
    // rounded by an ellipse of ellipseWidth x ellipseHeight; both outlined
    // with the pen and filled with the brush, right and bottom excluded.
    void ellipse(const Rect& r);
    void roundRect(const Rect& r, int ellipseWidth, int ellipseHeight);
    void moveTo(int x, int y) { pos_ = Point{x, y}; }
    // Draws from the current position up to, not including, (x, y).
    void lineTo(int x, int y);
    Point currentPosition() const { return pos_; }
    // Top and left lines in topLeft, bottom and right in bottomRight.
    void draw3dRect(const Rect& r, ColorRef topLeft, ColorRef bottomRight);
    void drawEdge(const Rect& r, unsigned edge, unsigned flags);
    // Returns the text height; with DT_CALCRECT it measures into r instead.
    // A turned font turns the text about the top-left corner of where it
    // would stand unturned; the clip stays the rectangle.
    int drawText(const QString& text, Rect& r, unsigned format);
    int drawText(const QString& text, const Rect& r, unsigned format);
    // (x, y) is the reference point: the top-left corner of the text cell.
    void textOut(int x, int y, const QString& text);
    // The extent along the text, unturned whatever the escapement.
    Size getTextExtent(const QString& text) const;
    // Text (DST_TEXT, or DST_PREFIXTEXT with & marking the mnemonic) or an
    // image drawn in a state, with a transparent background: DSS_NORMAL in
    // the text colour (images as they are), DSS_DISABLED embossed (the
    // shape in the highlight colour one pixel down and right, then in the
    // shadow colour), DSS_MONO in the brush colour. An image's shape is its
    // alpha channel, or without one every pixel other than the background
    // colour.
    void drawState(Point at, const QString& text, unsigned flags);
    void drawState(Point at, const QImage& image, unsigned flags);
    // A colour ramp from `from` at the left (top) edge towards `to`, which
    // the pixel past the right (bottom) edge would have.
    void gradientFill(const Rect& r, ColorRef from, ColorRef to, bool vertical);
    // The colour the device stores when asked for c (16-bit devices round).
    ColorRef getNearestColor(ColorRef c) const;
    void setPixel(int x, int y, ColorRef color);
    void drawImage(int x, int y, const QImage& image);
    // The source part of the image into the target; smooth filters a
    // stretched image, else pixels are repeated or dropped.
    void drawImage(const Rect& target, const QImage& image, const Rect& source, bool smooth = false);
    // Copies a block of another context's image (MemDc) into this one.
    void bitBlt(int x, int y, int cx, int cy, const Dc& src, int sx, int sy);
    // Blends a block of another context's image over this one, stretched
    // to the target: each source pixel weighs constantAlpha / 255, times its
    // own alpha when the image has one (a transparent MemDc).
    void alphaBlend(const Rect& target, const Dc& src, const Rect& source, int constantAlpha);

    ColorRef setTextColor(ColorRef c);
    ColorRef textColor() const { return textColor_; }
    ColorRef setBkColor(ColorRef c);
    ColorRef bkColor() const { return bkColor_; }
    int setBkMode(int mode);
    int bkMode() const { return bkMode_; }
    PenDesc selectPen(const PenDesc& pen);
    BrushDesc selectBrush(const BrushDesc& brush);
    LogFont selectFont(const LogFont& font);
    const LogFont& font() const { return font_; }

    // Clip rectangle in this context's coordinates (empty: none set).
    void intersectClipRect(const Rect& r);
    // Leaves the rectangle out of what later drawing may touch.
    void excludeClipRect(const Rect& r);
    // The image behind this context, when it draws into one.
    virtual const QImage* image() const { return nullptr; }

    static QFont toQFont(const LogFont& f);

protected:
    Dc() = default;
    void attach(QPainter* painter);

private:
    void applyPen();
    void applyBrush();
    // The selected font, given to the painter on first use.
    const QFont& textFont() const;
    // Runs draw with the painter turned by the font's escapement about pivot.
    template <class Draw>
    void turned(QPointF pivot, Draw draw);
    // A shape's coverage as an alpha mask (white elsewhere).
    QImage shapeOf(const QString& text, bool prefix) const;
    QImage shapeOf(const QImage& image) const;
    void drawShape(Point at, const QImage& shape, ColorRef colour);
    // Tells the window audit what drawText() shows in the box.
    void noteText(const QString& text, const QRect& box, unsigned format) const;

    QPainter* painter_ = nullptr;
    Point pos_;
    ColorRef textColor_ = 0;
    ColorRef bkColor_ = 0xFFFFFF;
    int bkMode_ = OPAQUE;
    PenDesc pen_;
    BrushDesc brush_;
    LogFont font_;
    mutable bool fontApplied_ = false;
};

// A context over its own image, for drawing off screen and copying in one
// block: 32 bits per pixel, or 16 as a 16-bit screen would keep it.
class MemDc : public Dc {
public:
    struct Transparent {};
    MemDc(int width, int height, ColorRef fill = 0xFFFFFF, int bitsPerPixel = 32);
    // A 32-bit image with an alpha channel, every pixel transparent at
    // first: what a layered window shows.
    MemDc(int width, int height, Transparent);
    ~MemDc() override;
    const QImage* image() const override { return &image_; }
    ColorRef getPixel(int x, int y) const;

private:
    QImage image_;
    std::unique_ptr<QPainter> ownPainter_;
};

// A context for measuring text outside a paint message (what a window's
// context is used for before it paints); what is drawn into it shows
// nowhere.
class ClientDc : public MemDc {
public:
    ClientDc() : MemDc(1, 1) {}
};

QColor toQColor(ColorRef c);
ColorRef fromQColor(const QColor& c);
// A fixed table of the classic system colours (BTNFACE is 240, 240, 240).
ColorRef sysColor(int index);

}  // namespace ui
