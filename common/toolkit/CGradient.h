#pragma once
// A picture of a colour ramp in 256 bands, prepared off screen and copied
// onto the screen by its caller (bitBlt from GetDc()). Set m_cx and m_cy
// before preparing. GUI thread only.

#include <memory>

#include "ui/Dc.h"

class CGradient {
public:
    CGradient();
    virtual ~CGradient();
    CGradient(const CGradient&) = delete;
    CGradient& operator=(const CGradient&) = delete;

    // 256 horizontal bands from the first colour at the top towards the
    // second. Band i covers rows trunc(i * m_cy / 256) to trunc((i + 1) *
    // m_cy / 256) in colour c1 + i * (c2 - c1) / 256 per channel, truncated
    // and reduced modulo 256 (so an end below 0 wraps round).
    virtual void PrepareVertical(ui::Dc& dc, int r1, int g1, int b1, int r2, int g2, int b2);
    // From (150, 150, 255) down to white; the style is not used.
    virtual void PrepareBlue(ui::Dc& dc, int style);
    // Left to right from (c + 10) mod 256 - 30 to (c + 10) mod 256 per channel.
    virtual void PrepareFaceReverse(ui::Dc& dc, int style, ui::ColorRef c);
    // The same ramp right to left.
    virtual void PrepareFace(ui::Dc& dc, int style, ui::ColorRef c);
    // The same bands across the width.
    void PrepareHorizontal(ui::Dc& dc, int r1, int g1, int b1, int r2, int g2, int b2);

    // The prepared picture (null before the first preparation).
    const ui::MemDc* GetDc() const { return m_pMemDC.get(); }
    // Copies the picture to the context with its top-left corner at (x, y).
    void Draw(ui::Dc& dc, int x, int y) const;
    void Draw(ui::Dc& dc, int x, int y, int cx, int cy) const;

    std::unique_ptr<ui::MemDc> m_pMemDC;
    int m_cx = 0;
    int m_cy = 0;

private:
    void prepare(bool vertical, int r1, int g1, int b1, int r2, int g2, int b2);
};
