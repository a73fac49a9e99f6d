#pragma once
// The renderer with the overlay, the motion grid and the local zoom. Its
// frame surface (picture size) is YV12 when the window's sink converts
// planes itself, else RGB in the display's format; an RGB picture is
// stretched onto a back surface of the window's size, where the grid and
// the overlay are drawn, and the sink shows the back surface.

#include <memory>

#include "media/Render.h"
#include "video/Scaler.h"
#include "video/Surface.h"

namespace devlink {

class CVQDirectDraw final : public Render {
public:
    CVQDirectDraw();
    ~CVQDirectDraw() override = default;

    bool Redraw() override;
    void SetWindow(uintptr_t window) override;
    bool Create(uintptr_t window, int width, int height) override;
    void DrawFrame(uintptr_t window, const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride,
                   int chromaStride, int width, int height, bool fullRange) override;

    // The frame surface's format (1 YV12, 2 BGRA32, 3 BGR24, 4 RGB 5-6-5,
    // 5 RGB 5-5-5), 0 without one.
    int FrameSurfaceFormat();

private:
    // The caller holds m_lock.
    bool CreateSurfaces(uintptr_t window, int width, int height, bool remakeFrame);
    void ReleaseSurfaces(bool frameToo);
    bool Show();
    void DrawMotionGrid();

    std::unique_ptr<video::Surface> m_frame;
    std::unique_ptr<video::Surface> m_back;  // RGB frame surfaces only
    video::Scaler m_scaler;
    int m_destWidth = 0;
    int m_destHeight = 0;
};

}  // namespace devlink
