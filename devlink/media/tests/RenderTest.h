#pragma once
// The renderer tests' fixture: device capabilities restored after each test,
// a client block, drawing a test picture, reading presented pixels.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "core/ClientContext.h"
#include "media/Render.h"
#include "media/tests/RenderTestPicture.h"
#include "media/tests/TestVideoSink.h"
#include "video/OverlayPainter.h"
#include "video/VideoDevice.h"

namespace devlink::testing {

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { m_savedCaps = video::GetDeviceCaps(); }
    void TearDown() override { video::SetDeviceCaps(m_savedCaps); }

    static void UseCaps(bool planar, video::SurfaceFormat display = video::SurfaceFormat::BGRA32)
    {
        video::SetDeviceCaps({planar, display});
    }
    void Draw(Render& r, const TestPicture& p, uint32_t window)
    {
        // The planes lent, as the display lends the decoder's.
        const auto lent = std::make_shared<const TestPicture>(p);
        r.DrawFrame(window, lent->y.data(), lent->u.data(), lent->v.data(), p.lumaStride, p.chromaStride, p.width,
                    p.height, p.fullRange, lent);
    }
    // BGRA of the pixel (x, y) of a BGRA frame.
    static std::array<int, 3> Bgr(const video::Frame& f, int x, int y)
    {
        const uint8_t* p = f.planes[0] + ptrdiff_t(y) * f.strides[0] + x * 4;
        return {p[0], p[1], p[2]};
    }

    ClientContext m_client;
    video::DeviceCaps m_savedCaps;
};

// Counts its calls and frames the top-left 10 x 10 pixels in green.
inline int g_osdCalls = 0;
inline void CountingOsd(intptr_t, video::OverlayPainter* painter, void*)
{
    ++g_osdCalls;
    painter->FrameRect(0, 0, 10, 10, 0x00FF00);
}

}  // namespace devlink::testing
