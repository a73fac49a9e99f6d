/*
 * Pictures live in reference-counted memory that frames share instead of copying. Both lock calls
 * go through Writable, which looks at the reference count to decide whether the current memory may
 * be written or must be swapped for the spare or a new block. ToFrame adds a holder, so the next
 * lock after it moves the surface to other memory for as long as the frame lives. Pointers from an
 * earlier lock must therefore not be used after a frame was made.
 */
#include "video/Surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace video {

int Surface::BytesPerPixel(SurfaceFormat format)
{
    switch (format) {
    case SurfaceFormat::YV12: return 1;
    case SurfaceFormat::BGRA32: return 4;
    case SurfaceFormat::BGR24: return 3;
    case SurfaceFormat::RGB565:
    case SurfaceFormat::RGB555: return 2;
    }
    return 4;
}

Surface::Surface(SurfaceFormat format, int width, int height)
    : m_format(format), m_width(width), m_height(height)
{
    // Even YV12 pitch so that the chroma rows at half the pitch hold half a
    // row of an odd width.
    m_pitch = format == SurfaceFormat::YV12 ? (width + 1) & ~1 : width * BytesPerPixel(format);
    // Both chroma planes together take (height + 1) / 2 rows of full pitch. A 5x3 YV12 picture has
    // pitch 6 and 3 + 2 rows, so 30 bytes: 18 luma, 6 V and 6 U.
    const size_t rows = format == SurfaceFormat::YV12 ? size_t(height) + size_t((height + 1) / 2) : size_t(height);
    m_storage = std::make_shared<std::vector<uint8_t>>(rows * size_t(m_pitch));
}

uint8_t* Surface::Writable(bool keep)
{
    // Other threads (a sink) drop their holds with release ordering: the
    // fence after seeing them gone orders their reads before these writes.
    if (m_storage.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        return m_storage->data();
    }
    // The old block stays alive in this local while its replacement is chosen, because keep may
    // still need to copy from it.
    std::shared_ptr<std::vector<uint8_t>> shown = std::move(m_storage);
    // With a sink that holds only the newest frame, two blocks alternate: the one shown before is
    // free again by the time the current one is shared.
    if (m_spare && m_spare.use_count() == 1 && m_spare->size() == shown->size()) {
        std::atomic_thread_fence(std::memory_order_acquire);
        m_storage = std::move(m_spare);
        if (keep)
            std::memcpy(m_storage->data(), shown->data(), shown->size());
    } else {
        m_storage = keep ? std::make_shared<std::vector<uint8_t>>(*shown)
                         : std::make_shared<std::vector<uint8_t>>(shown->size());
    }
    m_spare = std::move(shown);
    return m_storage->data();
}

uint8_t* Surface::Lock()
{
    return Writable(true);
}

uint8_t* Surface::LockDiscard()
{
    return Writable(false);
}

void Surface::CopyFrom(const Surface& other)
{
    // Discarding skips a copy that would be overwritten at once, and frames made earlier keep
    // their old pixels.
    std::memcpy(LockDiscard(), other.data(), std::min(m_storage->size(), other.m_storage->size()));
    m_fullRange = other.m_fullRange;
    m_opaque = other.m_opaque;
}

std::array<const uint8_t*, 3> Surface::yv12Planes() const
{
    const uint8_t* y = m_storage->data();
    const uint8_t* v = y + size_t(m_pitch) * m_height;
    // V covers the rounded-up half height at half pitch. For 5x3, V starts at byte 18 and U at 24.
    const uint8_t* u = v + size_t(m_pitch / 2) * ((m_height + 1) / 2);
    return {y, v, u};
}

std::shared_ptr<const Frame> Surface::ToFrame(const SourceRect& source) const
{
    auto f = std::make_shared<Frame>();
    f->width = m_width;
    f->height = m_height;
    f->storage = m_storage;
    f->source = source;
    if (m_format == SurfaceFormat::YV12) {
        f->format = PixelFormat::YV12;
        f->fullRange = m_fullRange;
        f->planes = yv12Planes();
        f->strides = {m_pitch, m_pitch / 2, m_pitch / 2};
    } else {
        f->format = PixelFormat::BGRA32;
        f->opaque = m_opaque && m_format == SurfaceFormat::BGRA32;
        f->planes = {m_storage->data(), nullptr, nullptr};
        f->strides = {m_pitch, 0, 0};
    }
    return f;
}

}  // namespace video
