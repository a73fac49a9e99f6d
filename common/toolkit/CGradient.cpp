/*
 * Renders a two-colour ramp into an off-screen bitmap that Draw later copies out. The public
 * Prepare methods all end in prepare, which replaces the bitmap using the current m_cx and m_cy,
 * so a later size change needs another preparation.
 */
#include "toolkit/CGradient.h"

#include <algorithm>

namespace {

// Band i's value between two ends, truncated and reduced modulo 256.
int band(int from, int to, int i)
{
    // The last band stops short of the end colour: 150 to 255 gives 254 at i = 255. A negative
    // remainder is lifted by 256, so -20 becomes 236.
    const int v = static_cast<int>(from + i * (to - from) / 256.0);
    return ((v % 256) + 256) % 256;
}

}  // namespace

CGradient::CGradient() = default;

CGradient::~CGradient() = default;

void CGradient::prepare(bool vertical, int r1, int g1, int b1, int r2, int g2, int b2)
{
    m_pMemDC = std::make_unique<ui::MemDc>(std::max(1, m_cx), std::max(1, m_cy));
    const int length = vertical ? m_cy : m_cx;
    for (int i = 0; i < 256; ++i) {
        const int from = i * length / 256;
        const int to = (i + 1) * length / 256;
        // Below 256 pixels some bands are empty: at length 100, bands 0 and 1 are skipped and band
        // 2 paints pixel 0.
        if (to <= from) continue;
        const ui::ColorRef c = ui::rgb(band(r1, r2, i), band(g1, g2, i), band(b1, b2, i));
        m_pMemDC->fillSolidRect(vertical ? ui::Rect{0, from, m_cx, to} : ui::Rect{from, 0, to, m_cy}, c);
    }
}

void CGradient::PrepareVertical(ui::Dc&, int r1, int g1, int b1, int r2, int g2, int b2)
{
    prepare(true, r1, g1, b1, r2, g2, b2);
}

void CGradient::PrepareHorizontal(ui::Dc&, int r1, int g1, int b1, int r2, int g2, int b2)
{
    prepare(false, r1, g1, b1, r2, g2, b2);
}

void CGradient::PrepareBlue(ui::Dc& dc, int) { PrepareVertical(dc, 150, 150, 255, 255, 255, 255); }

void CGradient::PrepareFaceReverse(ui::Dc& dc, int, ui::ColorRef c)
{
    const int r = (ui::getRValue(c) + 10) % 256, g = (ui::getGValue(c) + 10) % 256, b = (ui::getBValue(c) + 10) % 256;
    PrepareHorizontal(dc, r - 30, g - 30, b - 30, r, g, b);
}

void CGradient::PrepareFace(ui::Dc& dc, int, ui::ColorRef c)
{
    const int r = (ui::getRValue(c) + 10) % 256, g = (ui::getGValue(c) + 10) % 256, b = (ui::getBValue(c) + 10) % 256;
    PrepareHorizontal(dc, r, g, b, r - 30, g - 30, b - 30);
}

void CGradient::Draw(ui::Dc& dc, int x, int y) const { Draw(dc, x, y, m_cx, m_cy); }

void CGradient::Draw(ui::Dc& dc, int x, int y, int cx, int cy) const
{
    // Draws nothing before the first preparation.
    if (m_pMemDC) dc.bitBlt(x, y, cx, cy, *m_pMemDC, 0, 0);
}
