/*
 * Shows decoded pictures in a window, with an optional motion grid, a callback-drawn overlay and a
 * zoomed section. DrawFrame either keeps the caller's planes in m_decoded or converts them into
 * m_frame; Show then chooses what to present, draws on m_back where needed and passes a frame to
 * the sink. CreateSurfaces records the window's size, and Show refuses to present once that size
 * has changed, leaving the rebuild to Redraw or the next DrawFrame. The private methods take no
 * lock of their own on this state and rely on m_lock being held.
 */
#include "media/CVQDirectDraw.h"

#include "core/ClientContext.h"
#include "media/ColorConversion.h"
#include "video/OverlayPainter.h"
#include "video/VideoDevice.h"

namespace devlink {
namespace {

// Four equal bytes, so the pixel is the same light grey in any channel order.
constexpr uint32_t kGridPixel = 0xDEDEDEDE;

}  // namespace

CVQDirectDraw::CVQDirectDraw() { InitColorConversion(); }

int CVQDirectDraw::FrameSurfaceFormat()
{
    JMutexAutoLock lock(m_lock);
    return m_frame ? int(m_frame->format()) : 0;
}

void CVQDirectDraw::ReleaseSurfaces(bool frameToo)
{
    m_back.reset();
    if (frameToo)
        m_frame.reset();
}

bool CVQDirectDraw::Create(uintptr_t window, int width, int height)
{
    JMutexAutoLock lock(m_lock);
    return CreateSurfaces(window, width, height, true);
}

// With remakeFrame false the frame surface survives, and with it the converted picture, which is
// what Redraw needs after a resize. Any failure leaves m_ready false, so the next DrawFrame that
// gets past its checks tries again.
bool CVQDirectDraw::CreateSurfaces(uintptr_t window, int width, int height, bool remakeFrame)
{
    m_ready = false;
    ReleaseSurfaces(remakeFrame);
    if (!window || width < 1 || height < 1)
        return false;
    m_window = window;
    m_width = width;
    m_height = height;
    const video::SinkGeometry geometry = video::WindowGeometry(uint32_t(window));
    m_destWidth = geometry.width;
    m_destHeight = geometry.height;
    // Stored before the size is checked, so the client also gets a size that is then refused.
    if (m_client) {
        m_client->windowWidth = geometry.width;
        m_client->windowHeight = geometry.height;
    }
    if (geometry.width <= 0 || geometry.height <= 0)
        return false;

    // A kept frame surface is reused in its old format. For a new one, YV12 needs both a sink that
    // takes planes and a client that has not set direct3D to 1; without a client direct3D counts
    // as off.
    if (!m_frame) {
        const video::DeviceCaps caps = video::GetDeviceCaps();
        const bool direct3D = m_client && m_client->params.direct3D == 1;
        const video::SurfaceFormat format =
            !direct3D && caps.planarSinks ? video::SurfaceFormat::YV12 : caps.displayFormat;
        m_frame = std::make_unique<video::Surface>(format, width, height);
    }
    // Stretches reads m_frame and the window size, so both have to be set by now. A picture shown
    // as it is gets no back surface here; CopyPictureToBack makes one on demand.
    if (Stretches())
        m_back = std::make_unique<video::Surface>(video::SurfaceFormat::BGRA32, geometry.width, geometry.height);
    m_ready = true;
    return true;
}

void CVQDirectDraw::DrawFrame(uintptr_t window, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                              int lumaStride, int chromaStride, int width, int height, bool fullRange,
                              std::shared_ptr<const void> planes)
{
    JMutexAutoLock lock(m_lock);
    // A picture for a window that is not visible is dropped before any conversion, and the
    // previous one stays for redraws.
    if (!y || !u || !v || width < 1 || height < 1 || lumaStride < width || chromaStride < (width + 1) / 2 ||
        !window || !video::WindowGeometry(uint32_t(window)).visible)
        return;
    if (!m_ready || width != m_width || height != m_height || !m_frame) {
        if (!CreateSurfaces(window, width, height, true))
            return;
    }
    const bool flip = m_client && m_client->verticalFlip.load() != 0;
    // Show prefers m_decoded to m_frame, so a leftover here would be shown instead of the picture
    // converted below.
    m_decoded.reset();
    // A flipped picture takes the converting path even when planes are lent, because ConvertYv12
    // is what reverses the rows.
    if (planes && m_frame->format() == video::SurfaceFormat::YV12 && !flip) {
        // The sink converts planes itself: it gets the caller's, uncopied.
        auto f = std::make_shared<video::Frame>();
        f->format = video::PixelFormat::YV12;
        f->width = width;
        f->height = height;
        f->planes = {y, v, u};
        f->strides = {lumaStride, chromaStride, chromaStride};
        // Holds the owner of the planes, so the raw pointers above stay valid as long as this
        // frame or a copy of it lives.
        f->storage = std::move(planes);
        f->fullRange = fullRange;
        m_decoded = std::move(f);
        Show();
        return;
    }
    if (!ConvertYv12(y, u, v, lumaStride, chromaStride, width, height, fullRange, m_frame->format(),
                     m_frame->LockDiscard(), m_frame->pitch(), flip))
        return;
    m_frame->SetFullRange(fullRange);  // a YV12 frame tells the sink
    m_frame->SetOpaque(m_frame->format() == video::SurfaceFormat::BGRA32);
    Show();
}

bool CVQDirectDraw::Stretches() const
{
    const video::SurfaceFormat format = m_frame->format();
    return format != video::SurfaceFormat::YV12 &&
           (format != video::SurfaceFormat::BGRA32 || m_frame->width() != m_destWidth ||
            m_frame->height() != m_destHeight);
}

void CVQDirectDraw::CopyPictureToBack()
{
    // The back surface is reused from picture to picture and remade only when its format or size
    // differs.
    if (!m_back || m_back->format() != m_frame->format() || m_back->width() != m_width ||
        m_back->height() != m_height)
        m_back = std::make_unique<video::Surface>(m_frame->format(), m_width, m_height);
    if (!m_decoded) {
        m_back->CopyFrom(*m_frame);
        return;
    }
    const video::Frame& f = *m_decoded;  // YV12: Y, V, U
    ConvertYv12(f.planes[0], f.planes[2], f.planes[1], f.strides[0], f.strides[1], f.width, f.height, f.fullRange,
                video::SurfaceFormat::YV12, m_back->LockDiscard(), m_back->pitch(), false);
    m_back->SetFullRange(f.fullRange);
}

bool CVQDirectDraw::Show()
{
    const video::SinkGeometry geometry = video::WindowGeometry(uint32_t(m_window));
    if (geometry.width != m_destWidth || geometry.height != m_destHeight) {
        // Makes the next DrawFrame rebuild the surfaces even if no Redraw comes first.
        m_ready = false;
        return false;
    }
    // The picture (the caller's planes or the frame surface) is shown as it
    // is, or stretched onto the back surface. The grid and the overlay go
    // onto the back surface, for a picture shown as it is onto a copy made
    // when something is drawn: never onto the picture, which is kept for
    // redraws.
    bool onBack = false;
    if (Stretches()) {
        if (!m_back || !m_scaler.Blit(*m_frame, *m_back))
            return false;
        onBack = true;
    }
    // The copy is made at the first call and at most once per Show, because onBack is then set. If
    // nothing asks for the surface, the picture goes out uncopied.
    const auto drawing = [&]() -> video::Surface& {
        if (!onBack) {
            CopyPictureToBack();
            onBack = true;
        }
        return *m_back;
    };
    if (m_frame->format() != video::SurfaceFormat::YV12 && m_client && (m_client->overlayMode.load() & 4))
        DrawMotionGrid(drawing());
    if (m_osd && m_client) {
        video::OverlayPainter painter(onBack ? m_back->width() : m_width, onBack ? m_back->height() : m_height,
                                      m_destWidth, m_destHeight, drawing);
        m_osd(m_client->self, &painter, m_osdArg);
    }
    // Read only after the grid and the overlay, since either may have moved the picture to the
    // back surface.
    const int64_t shownWidth = onBack ? m_back->width() : m_width;
    const int64_t shownHeight = onBack ? m_back->height() : m_height;
    video::SourceRect source;
    if (m_client && m_client->localZoomOn.load()) {
        ZoomRect zoom;
        {
            // Copied under the client's own lock, so that the rectangle stays consistent while it
            // is used below without it.
            JMutexAutoLock fields(m_client->fieldLock);
            zoom = m_client->localZoom;
        }
        if (zoom.width > 0 && zoom.height > 0) {
            // The zoom rectangle is in window pixels, inside its frame line.
            const int64_t sw = shownWidth, sh = shownHeight;
            // Scales window pixels to picture pixels, in 64 bits so the products do not overflow.
            // With x 99 and width 202 in a 400-pixel window showing 800 pixels, the left edge is
            // 100 * 800 / 400 = 200 and the right edge 300 * 800 / 400 = 600.
            source = {int((zoom.x + 1) * sw / m_destWidth), int((zoom.y + 1) * sh / m_destHeight),
                      int((zoom.x + zoom.width - 1) * sw / m_destWidth),
                      int((zoom.y + zoom.height - 1) * sh / m_destHeight)};
        }
    }
    std::shared_ptr<const video::Frame> frame;
    if (onBack) {
        frame = m_back->ToFrame(source);
    } else if (m_decoded) {
        // m_decoded is const and kept for redraws, so the source rectangle goes into a copy of the
        // frame; the planes themselves are shared.
        auto f = std::make_shared<video::Frame>(*m_decoded);
        f->source = source;
        frame = std::move(f);
    } else {
        frame = m_frame->ToFrame(source);
    }
    return video::PresentToWindow(uint32_t(m_window), std::move(frame));
}

// Writes 32-bit pixels, which fits because Show calls it only for RGB pictures, and their back
// surface is BGRA32.
void CVQDirectDraw::DrawMotionGrid(video::Surface& surface)
{
    const int rows = m_client->gridRows.load(), columns = m_client->gridColumns.load();
    if (rows <= 0 || columns <= 0)
        return;
    // Integer division can leave a remainder, which gets a line too: 3 columns in 100 pixels give
    // a cell width of 33 and lines at 0, 33, 66 and 99.
    const int cellHeight = m_destHeight / rows, cellWidth = m_destWidth / columns;
    if (cellHeight <= 0 || cellWidth <= 0)
        return;
    uint8_t* data = surface.Lock();
    surface.SetOpaque(false);  // the grid's fourth byte is not 0xFF
    const int width = surface.width();
    for (int i = 0; i < surface.height(); ++i) {
        auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(i) * surface.pitch());
        for (int j = 0; j < width; ++j) {
            // Draws dashes of four pixels with gaps of two: j = 2 and 4 fill pixels 2 to 5, j = 6
            // is skipped, and j = 8 and 10 fill 8 to 11.
            if (j % 2 == 0 && i % cellHeight == 0 && j % 3 != 0) {
                row[j] = kGridPixel;
                if (j + 1 < width)
                    row[j + 1] = kGridPixel;
            }
            // Column lines leave out every fifth row, so they are dashed as well.
            if (j % cellWidth == 0 && i % 5 != 0)
                row[j] = kGridPixel;
        }
    }
}

bool CVQDirectDraw::Redraw()
{
    JMutexAutoLock lock(m_lock);
    if (!m_frame)
        return false;
    // When the first Show fails, for instance after a resize, the surfaces are rebuilt around the
    // kept frame and shown once more. The result true says that a frame surface exists, not that
    // the picture reached the window.
    if (!Show() && CreateSurfaces(m_window, m_width, m_height, false))
        Show();
    return true;
}

void CVQDirectDraw::SetWindow(uintptr_t window)
{
    JMutexAutoLock lock(m_lock);
    if (window != m_window) {
        m_window = window;
        m_ready = false;
    }
}

}  // namespace devlink
