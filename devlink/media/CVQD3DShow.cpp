/*
 * Turns decoded YV12 planes into a picture in a window. DrawFrame converts the planes into
 * m_picture, then Present scales that onto m_backBuffer and hands the result to the sink.
 * CreateLocked makes both surfaces, either on an explicit Create or when a frame or window no
 * longer fits the set-up. The state they share is m_ready: once it is cleared, the next
 * CreateLocked rebuilds. CreateLocked and Present take no lock and count on the caller holding
 * m_lock.
 */
#include "media/CVQD3DShow.h"

#include "media/ColorConversion.h"
#include "video/VideoDevice.h"

namespace devlink {

CVQD3DShow::CVQD3DShow() { InitColorConversion(); }

bool CVQD3DShow::Create(uintptr_t window, int width, int height)
{
    JMutexAutoLock lock(m_lock);
    return CreateLocked(window, width, height);
}

bool CVQD3DShow::CreateLocked(uintptr_t window, int width, int height)
{
    // The arguments are not looked at while m_ready is set, so code that needs a rebuild clears
    // the flag first, as DrawFrame and Present do.
    if (m_ready)
        return true;
    m_backBuffer.reset();
    m_window = window;
    if (!window || width < 1 || height < 1)
        return false;
    const video::SinkGeometry geometry = video::WindowGeometry(uint32_t(window));
    if (geometry.width <= 0 || geometry.height <= 0)
        return false;
    m_clientWidth = geometry.width;
    m_clientHeight = geometry.height;
    // The picture survives a new back buffer of the same picture size, so a
    // redraw after a resize still has it.
    if (!m_picture || width != m_width || height != m_height)
        m_picture = std::make_unique<video::Surface>(video::SurfaceFormat::BGRA32, width, height);
    m_width = width;
    m_height = height;
    m_backBuffer = std::make_unique<video::Surface>(video::SurfaceFormat::BGRA32, m_clientWidth, m_clientHeight);
    m_ready = true;
    return true;
}

void CVQD3DShow::DrawFrame(uintptr_t window, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           int lumaStride, int chromaStride, int width, int height, bool fullRange,
                           std::shared_ptr<const void> /*planes: always converted*/)
{
    JMutexAutoLock lock(m_lock);
    // A chroma row has (width + 1) / 2 samples, so a width of 5 needs a chroma stride of at least
    // 3.
    if (!y || !u || !v || lumaStride < width || chromaStride < (width + 1) / 2)
        return;
    if (!m_ready || window != m_window || width != m_width || height != m_height) {
        m_ready = false;
        if (!CreateLocked(window, width, height))
            return;
    }
    if (!ConvertYv12(y, u, v, lumaStride, chromaStride, width, height, fullRange, video::SurfaceFormat::BGRA32,
                     m_picture->LockDiscard(), m_picture->pitch(), false))
        return;
    Present();
}

bool CVQD3DShow::Present()
{
    const video::SinkGeometry geometry = video::WindowGeometry(uint32_t(m_window));
    if (geometry.width != m_clientWidth || geometry.height != m_clientHeight) {
        m_ready = false;
        if (!CreateLocked(m_window, m_width, m_height))
            return false;
    }
    if (!m_scaler.Blit(*m_picture, *m_backBuffer, video::Scaler::Filter::Linear))
        return false;
    return video::PresentToWindow(uint32_t(m_window), m_backBuffer->ToFrame({}));
}

bool CVQD3DShow::Redraw()
{
    JMutexAutoLock lock(m_lock);
    if (!m_window || !m_picture)
        return false;
    return Present();
}

void CVQD3DShow::SetWindow(uintptr_t window)
{
    JMutexAutoLock lock(m_lock);
    if (window != m_window) {
        // The surfaces stay for now; the cleared flag makes the next DrawFrame rebuild them for
        // the new window.
        m_window = window;
        m_ready = false;
    }
}

}  // namespace devlink
