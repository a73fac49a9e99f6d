/*
 * Copies a packed picture into a frame surface, scales that onto a back surface of the window's
 * size and presents the result. DrawRgb drives all of it and calls SetUp by itself when the window
 * or picture size differs, so CreateRgbSurfaces beforehand is optional. Show follows changes of
 * the window size. Both surfaces live on between pictures and are replaced only when a size or the
 * window changes.
 */
#include "media/RgbImageRenderer.h"

#include <cstring>

#include "video/VideoDevice.h"

namespace devlink {

bool RgbImageRenderer::CreateRgbSurfaces(uintptr_t window, int width, int height)
{
    JMutexAutoLock lock(m_lock);
    return SetUp(window, width, height);
}

bool RgbImageRenderer::SetUp(uintptr_t window, int width, int height)
{
    // Cleared first, so a set-up that fails half-way leaves the renderer not ready and the next
    // DrawRgb tries again.
    m_ready = false;
    m_frame.reset();
    m_back.reset();
    if (!window || width < 1 || height < 1)
        return false;
    m_window = window;
    const video::SinkGeometry geometry = video::WindowGeometry(uint32_t(window));
    m_destWidth = geometry.width;
    m_destHeight = geometry.height;
    if (geometry.width <= 0 || geometry.height <= 0)
        return false;
    // The frame surface has the display's format, which is why DrawRgb may have to convert pixels;
    // the back surface is BGRA32 whatever the display uses.
    m_frame = std::make_unique<video::Surface>(video::GetDeviceCaps().displayFormat, width, height);
    m_back = std::make_unique<video::Surface>(video::SurfaceFormat::BGRA32, geometry.width, geometry.height);
    m_ready = true;
    return true;
}

bool RgbImageRenderer::DrawRgb(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                               uintptr_t window)
{
    JMutexAutoLock lock(m_lock);
    if (!pixels || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    // A picture of another size than the frame surface is never copied into it.
    if (!m_ready || window != m_window || !m_frame || m_frame->width() != width || m_frame->height() != height) {
        if (!SetUp(window, width, height))
            return false;
    }
    const video::SurfaceFormat format = m_frame->format();
    const int surfaceBytes = format == video::SurfaceFormat::BGRA32  ? 4
                             : format == video::SurfaceFormat::BGR24 ? 3
                                                                     : 0;
    // Set-up accepts any display format, so one that is neither 24 nor 32 bits is turned away
    // here.
    if (surfaceBytes == 0)
        return false;
    uint8_t* out = m_frame->LockDiscard();
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + size_t(y) * rowBytes;
        // Source rows follow each other without padding, while surface rows are pitch bytes apart,
        // so the picture can't be copied in one block.
        uint8_t* row = out + ptrdiff_t(y) * m_frame->pitch();
        if (bytesPerPixel == surfaceBytes) {
            std::memcpy(row, in, rowBytes);
            continue;
        }
        // The two pixel sizes differ here. From 3 to 4 bytes, pixel 2 is read at offset 6 and
        // written at offset 8.
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = in + x * bytesPerPixel;
            uint8_t* q = row + x * surfaceBytes;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            if (surfaceBytes == 4)
                q[3] = 0;
        }
    }
    return Show();
}

// Needs both surfaces, so it may run only after a successful SetUp. While the window has no
// visible size it returns false but keeps the old back surface and m_ready, and a later picture
// can be shown without a new set-up.
bool RgbImageRenderer::Show()
{
    const video::SinkGeometry geometry = video::WindowGeometry(uint32_t(m_window));
    if (geometry.width != m_destWidth || geometry.height != m_destHeight) {
        // The window changed size: a back surface of the new size.
        if (geometry.width <= 0 || geometry.height <= 0)
            return false;
        m_destWidth = geometry.width;
        m_destHeight = geometry.height;
        m_back = std::make_unique<video::Surface>(video::SurfaceFormat::BGRA32, m_destWidth, m_destHeight);
    }
    if (!m_scaler.Blit(*m_frame, *m_back))
        return false;
    return video::PresentToWindow(uint32_t(m_window), m_back->ToFrame({}));
}

}  // namespace devlink
