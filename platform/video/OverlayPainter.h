#pragma once
// Draws the renderers' overlay (frames, grid lines, short texts) into a
// BGRA32 or YV12 surface. Coordinates are in the window's pixels and are
// mapped onto the surface, so the same drawing fits a surface of another
// size. Everything is clipped to the surface.

#include <cstdint>
#include <functional>
#include <string_view>

#include "video/Surface.h"

namespace video {

class OverlayPainter {
public:
    // Surface must stay alive and unpresented while the painter is used.
    OverlayPainter(Surface& surface, int windowWidth, int windowHeight);
    // Draws onto the surface `target` gives when the first pixel is drawn, of
    // surfaceWidth x surfaceHeight: a caller can then make the surface (a
    // copy of a picture, say) only when there is something to draw.
    OverlayPainter(int surfaceWidth, int surfaceHeight, int windowWidth, int windowHeight,
                   std::function<Surface&()> target);

    // rgb: 0xRRGGBB.
    // A one-pixel frame on the rectangle's edges (right and bottom
    // exclusive).
    void FrameRect(int left, int top, int right, int bottom, uint32_t rgb);
    // A line from (x0, y0) to (x1, y1), both ends included.
    void Line(int x0, int y0, int x1, int y1, uint32_t rgb);
    // Bold text from a built-in font of digits and capitals, cell height
    // about `height` pixels, top-left at (x, y). Unknown characters leave
    // a space.
    void Text(int x, int y, std::string_view text, uint32_t rgb, int height = 20);

private:
    void Pixel(int sx, int sy, uint32_t rgb);  // surface coordinates
    int MapX(int x) const;
    int MapY(int y) const;

    std::function<Surface&()> m_target;
    Surface* m_surface = nullptr;  // and its memory: locked at the first pixel drawn
    uint8_t* m_data = nullptr;
    int m_width;
    int m_height;
    int m_windowWidth;
    int m_windowHeight;
};

}  // namespace video
