#pragma once
// The renderer with the overlay, the motion grid and the local zoom. Its
// frame surface (picture size) is YV12 when the window's sink converts
// planes itself (the caller's planes are then shown uncopied when it lends
// them), else RGB in the display's format. A YV12 picture, or a
// BGRA32 one of the window's size, is shown as it is; other RGB pictures
// are stretched onto a back surface of the window's size. The grid (RGB
// only) and the overlay are drawn onto the back surface, for a picture
// shown as it is onto a copy made when there is something to draw: never
// onto the frame surface, which keeps the picture for redraws.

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
                   int chromaStride, int width, int height, bool fullRange,
                   std::shared_ptr<const void> planes) override;

    // The frame surface's format (1 YV12, 2 BGRA32, 3 BGR24, 4 RGB 5-6-5,
    // 5 RGB 5-5-5), 0 without one.
    int FrameSurfaceFormat();

private:
    // The caller holds m_lock.
    bool CreateSurfaces(uintptr_t window, int width, int height, bool remakeFrame);
    void ReleaseSurfaces(bool frameToo);
    bool Show();
    // Whether the picture is stretched onto the back surface to be shown:
    // RGB in another format or of another size than the window.
    bool Stretches() const;
    // Makes the back surface a copy of the picture, to draw on.
    void CopyPictureToBack();
    void DrawMotionGrid(video::Surface& surface);

    std::unique_ptr<video::Surface> m_frame;
    // The caller's planes of the picture, shown without a copy (YV12 frame
    // surfaces only); null when the picture is in m_frame.
    std::shared_ptr<const video::Frame> m_decoded;
    // The stretched picture, or a copy of the picture to draw on.
    std::unique_ptr<video::Surface> m_back;
    video::Scaler m_scaler;
    int m_destWidth = 0;
    int m_destHeight = 0;
};

}  // namespace devlink
