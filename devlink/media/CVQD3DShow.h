#pragma once
// The plain renderer: converts each picture to BGRA32 and stretches it,
// with linear filtering, onto a back buffer of the window's size. No
// overlay, grid, zoom or flip. Set-up fails for a window without a sink.

#include <memory>

#include "media/Render.h"
#include "video/Scaler.h"
#include "video/Surface.h"

namespace devlink {

class CVQD3DShow final : public Render {
public:
    CVQD3DShow();
    ~CVQD3DShow() override = default;

    bool Redraw() override;
    void SetWindow(uintptr_t window) override;
    bool Create(uintptr_t window, int width, int height) override;
    void DrawFrame(uintptr_t window, const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride,
                   int chromaStride, int width, int height, bool fullRange,
                   std::shared_ptr<const void> planes) override;

private:
    // The caller holds m_lock.
    bool CreateLocked(uintptr_t window, int width, int height);
    bool Present();

    std::unique_ptr<video::Surface> m_picture;
    std::unique_ptr<video::Surface> m_backBuffer;
    video::Scaler m_scaler;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

}  // namespace devlink
