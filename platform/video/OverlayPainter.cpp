/*
 * Every shape ends up as single pixels written by Pixel(), which alone clips and touches the
 * surface's memory. Line() and Text() map their window coordinates once and then walk in surface
 * pixels, while FrameRect() passes its edges to Line(). The first pixel inside the surface fetches
 * and locks the target, and later pixels reuse that pointer.
 */
#include "video/OverlayPainter.h"

#include <algorithm>
#include <cstdlib>

namespace video {
namespace {

// 5 x 7 glyphs, one byte per row, bit 4 leftmost.
struct Glyph {
    char ch;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
};

// Matches exactly, so lowercase letters and capitals absent from the table give nullptr.
const Glyph* FindGlyph(char ch)
{
    for (const Glyph& g : kGlyphs)
        if (g.ch == ch)
            return &g;
    return nullptr;
}

// BT.601 limited range, as the decoders' pictures are.
void ToYuv(uint32_t rgb, uint8_t* y, uint8_t* u, uint8_t* v)
{
    // Adding 128 rounds before the shift: white gives y = 16 + (56228 >> 8) = 235, and u = v = 128
    // because the chroma weights sum to zero.
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    *y = uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    *u = uint8_t(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
    *v = uint8_t(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
}

}  // namespace

OverlayPainter::OverlayPainter(Surface& surface, int windowWidth, int windowHeight)
    : OverlayPainter(surface.width(), surface.height(), windowWidth, windowHeight,
                     [&surface]() -> Surface& { return surface; })
{
}

// A window size below 1 becomes 1, since MapX() and MapY() divide by it.
OverlayPainter::OverlayPainter(int surfaceWidth, int surfaceHeight, int windowWidth, int windowHeight,
                               std::function<Surface&()> target)
    : m_target(std::move(target)), m_width(surfaceWidth), m_height(surfaceHeight),
      m_windowWidth(std::max(windowWidth, 1)), m_windowHeight(std::max(windowHeight, 1))
{
}

int OverlayPainter::MapX(int x) const
{
    // Multiplies in 64 bits before dividing, to keep precision without overflow: on a 360-wide
    // surface for a 720-wide window, x = 101 gives 50.
    return int(int64_t(x) * m_width / m_windowWidth);
}

int OverlayPainter::MapY(int y) const
{
    return int(int64_t(y) * m_height / m_windowHeight);
}

void OverlayPainter::Pixel(int sx, int sy, uint32_t rgb)
{
    // Clipping comes before the lock, so a drawing wholly outside never asks for the target.
    if (sx < 0 || sy < 0 || sx >= m_width || sy >= m_height)
        return;
    if (!m_data) {
        m_surface = &m_target();
        m_data = m_surface->Lock();
    }
    const int pitch = m_surface->pitch();
    if (m_surface->format() == SurfaceFormat::YV12) {
        uint8_t y, u, v;
        ToYuv(rgb, &y, &u, &v);
        m_data[size_t(sy) * pitch + sx] = y;
        // V follows luma, then U, each at half pitch with the rows rounded up: pitch 16 and height
        // 6 put V at 96 and U at 120. Four luma pixels share one chroma sample, so the last one
        // drawn colours the block.
        uint8_t* vPlane = m_data + size_t(pitch) * m_height;
        uint8_t* uPlane = vPlane + size_t(pitch / 2) * ((m_height + 1) / 2);
        const size_t c = size_t(sy / 2) * (pitch / 2) + sx / 2;
        vPlane[c] = v;
        uPlane[c] = u;
        return;
    }
    if (m_surface->format() == SurfaceFormat::BGRA32) {
        uint8_t* p = m_data + size_t(sy) * pitch + size_t(sx) * 4;
        p[0] = uint8_t(rgb);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb >> 16);
        p[3] = 0xFF;
    }
}

void OverlayPainter::FrameRect(int left, int top, int right, int bottom, uint32_t rgb)
{
    // Line() includes both ends, hence the -1 below; an empty rectangle would otherwise draw
    // backwards.
    if (right <= left || bottom <= top)
        return;
    Line(left, top, right - 1, top, rgb);
    Line(left, bottom - 1, right - 1, bottom - 1, rgb);
    Line(left, top, left, bottom - 1, rgb);
    Line(right - 1, top, right - 1, bottom - 1, rgb);
}

void OverlayPainter::Line(int x0, int y0, int x1, int y1, uint32_t rgb)
{
    int sx0 = MapX(x0), sy0 = MapY(y0);
    const int sx1 = MapX(x1), sy1 = MapY(y1);
    // Bresenham's walk, with dy kept negative so that err balances both axes. From (0, 0) to (3,
    // 1), err starts at 2 and the points are (0, 0), (1, 0), (2, 1), (3, 1).
    const int dx = std::abs(sx1 - sx0), dy = -std::abs(sy1 - sy0);
    const int stepX = sx0 < sx1 ? 1 : -1, stepY = sy0 < sy1 ? 1 : -1;
    // Clip the walk to the surface (plus the line's own extent).
    const int limit = std::max(m_width, m_height) * 2 + dx - dy;
    int err = dx + dy;
    for (int i = 0; i <= limit; ++i) {
        Pixel(sx0, sy0, rgb);
        if (sx0 == sx1 && sy0 == sy1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            sx0 += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            sy0 += stepY;
        }
    }
}

void OverlayPainter::Text(int x, int y, std::string_view text, uint32_t rgb, int height)
{
    // Only the position is mapped; height counts surface pixels. The default 20 gives scale 2:
    // glyphs 14 high and 11 wide with the bold column, 13 apart.
    const int scale = std::max(1, height / 8);
    int penX = MapX(x);
    const int penY = MapY(y);
    for (char ch : text) {
        if (const Glyph* g = FindGlyph(ch)) {
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col) {
                    if (!(g->rows[row] & (0x10 >> col)))
                        continue;
                    // Bold: each dot one pixel wider.
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx <= scale; ++dx)
                            Pixel(penX + col * scale + dx, penY + row * scale + dy, rgb);
                }
        }
        penX += 6 * scale + 1;
    }
}

}  // namespace video
