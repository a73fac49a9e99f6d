#pragma once
// Pens, brushes, fonts and drawing contexts of the framework, over the
// window layer's ui::Dc. A pen, brush or font holds its description; a
// wrapper without one is empty. LXDC borrows a ui::Dc; LXPaintDC is the
// client-area context of a WM_PAINT; LXMemDC draws off screen into an
// image of a rectangle's size (origin 0, 0), copied to the screen with
// BitBlt.

#include <QIcon>
#include <memory>
#include <optional>
#include <utility>

#include "panekit/LXGeometry.h"
#include "panekit/LXString.h"
#include "ui/Dc.h"
#include "ui/GdiObjects.h"

class LXWindow;

// Pen styles of CreatePen.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// A text metric as the framework keeps it.
struct PANEKIT_API LXTextMetric {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 0;
};

class PANEKIT_API LXGDIObject {
public:
    virtual ~LXGDIObject() = default;
    // Forgets the description; 1 (also when there was none).
    int DeleteObject();
    bool IsNull() const { return !held_; }

protected:
    virtual void released() {}
    bool held_ = false;
};

class PANEKIT_API LXPen : public LXGDIObject {
public:
    LXPen() = default;
    explicit LXPen(const ui::PenDesc& pen);
    LXPen(int style, int width, ui::ColorRef colour);
    // PS_NULL draws nothing; other styles draw solid. 1 when a pen results.
    int CreatePen(int style, int width, ui::ColorRef colour);
    const ui::PenDesc& Desc() const { return pen_; }

private:
    ui::PenDesc pen_;
};

// A brush made by CreateSolidBrush() has a handle of the window layer
// (what a WM_CTLCOLOR* handler answers); copies share it.
class PANEKIT_API LXBrush : public LXGDIObject {
public:
    LXBrush() = default;
    explicit LXBrush(const ui::BrushDesc& brush);
    explicit LXBrush(ui::ColorRef colour);
    int CreateSolidBrush(ui::ColorRef colour);
    const ui::BrushDesc& Desc() const { return brush_; }
    // 0 when the brush has no handle.
    ui::LResult Handle() const;

private:
    void released() override;
    ui::BrushDesc brush_;
    std::shared_ptr<ui::Brush> handle_;
};

class PANEKIT_API LXFont : public LXGDIObject {
public:
    LXFont() = default;
    explicit LXFont(const ui::LogFont& font);
    // The arguments of CreateFontW in the framework's order; width,
    // orientation, strike-out, character set, precisions, quality and
    // pitch are accepted and not used (the layer's fonts do not have them).
    int CreateFontW(int height, int width, int weight, const char16_t* face, bool underline, int escapement,
                    int orientation, bool italic, bool strikeOut, int charSet, int outPrecision, int clipPrecision,
                    int quality, int pitchAndFamily);
    const ui::LogFont& Desc() const { return font_; }
    // Replaces the description (the window's font follows SetFont).
    void Set(const ui::LogFont& font);

private:
    ui::LogFont font_;
};

class PANEKIT_API LXDC {
public:
    // Text alignment for TextOutW(): where the reference point lies on the
    // text, one horizontal and one vertical value or'ed.
    static constexpr unsigned TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6;
    static constexpr unsigned TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;

    explicit LXDC(ui::Dc* dc = nullptr) : dc_(dc) {}
    virtual ~LXDC() = default;
    LXDC(const LXDC&) = delete;
    LXDC& operator=(const LXDC&) = delete;

    ui::Dc* GetDC() const { return dc_; }

    // Selects and returns what was selected.
    LXPen SelectObject(const LXPen& pen);
    LXBrush SelectObject(const LXBrush& brush);
    LXFont SelectObject(const LXFont& font);

    void Rectangle(int l, int t, int r, int b) { Rectangle(LXRect(l, t, r, b)); }
    void Rectangle(const LXRect& r);
    void Rectangle(const LXRect& r, const LXBrush& brush);
    void Rectangle(const LXRect& r, ui::ColorRef fill, ui::ColorRef pen);
    void Ellipse(const LXRect& r);
    void RoundRect(const LXRect& r, const LXPoint& ellipse);
    void RoundRect(const LXRect& r, int ellipseWidth, int ellipseHeight);
    void FillRect(const LXRect& r, const LXBrush& brush);
    void FillSolidRect(const LXRect& r, ui::ColorRef colour);
    void FillSolidRect(int l, int t, int r, int b, ui::ColorRef colour) { FillSolidRect(LXRect(l, t, r, b), colour); }
    void MoveToEx(int x, int y) { dc_->moveTo(x, y); }
    void LineTo(int x, int y) { dc_->lineTo(x, y); }
    ui::ColorRef SetTextColor(ui::ColorRef c) { return dc_->setTextColor(c); }
    int SetBkMode(int mode) { return dc_->setBkMode(mode); }
    unsigned SetTextAlign(unsigned align) { return std::exchange(textAlign_, align); }
    // The whole text with its reference point at (x, y), as SetTextAlign() says.
    void TextOutW(int x, int y, const char16_t* text);
    // Always with DT_NOPREFIX: '&' shows as itself. count -1: to the end.
    int DrawTextW(const char16_t* text, int count, LXRect* r, unsigned format);
    void BitBlt(int x, int y, int cx, int cy, const LXDC& src, int sx, int sy);
    void DrawIcon(int x, int y, const QIcon& icon);
    void DrawIconEx(int x, int y, const QIcon& icon, int cx, int cy);
    // length -1: the whole text.
    LXSize GetTextExtent(const char16_t* text, int length = -1) const;
    void GetTextMetricsW(LXTextMetric* tm) const;
    // A text wider than the rectangle as lines, each as much as fits,
    // broken at any character, gap pixels apart; lines stop at the
    // rectangle's bottom.
    void DrawMultiText(const char16_t* text, const LXRect& r, int gap);

protected:
    ui::Dc* dc_;

private:
    unsigned textAlign_ = TA_LEFT | TA_TOP;
};

class PANEKIT_API LXPaintDC : public LXDC {
public:
    // The client-area context of the window's WM_PAINT (empty elsewhere).
    explicit LXPaintDC(LXWindow* window);
};

class PANEKIT_API LXMemDC : public LXDC {
public:
    // An image of the rectangle's size, black at first; its origin is 0, 0
    // whatever the rectangle's left and top. The context given is not
    // needed off screen and only kept for symmetry with the screen. The
    // images of contexts that went are kept for the next ones of their size,
    // so a window's every paint does not map fresh memory.
    LXMemDC(const LXDC* like, LXRect r);
    LXMemDC(ui::Dc* like, LXRect r);
    // The same, of the colour given at first: a paint that covers its
    // window with one colour spares a second fill.
    LXMemDC(const LXDC* like, LXRect r, ui::ColorRef fill);
    ~LXMemDC() override;
    const QImage& Image() const { return *mem_->image(); }

private:
    std::unique_ptr<ui::Dc> mem_;
};
