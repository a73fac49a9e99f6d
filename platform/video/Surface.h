#pragma once
// A picture in memory in one of the layouts the renderers draw into; the
// stand-in for an off-screen surface. Not thread-safe: one owner thread.
//
// Presenting hands the sink a frame that shares the surface's memory; a
// later lock then gives the surface memory of its own (copy on write), so a
// presented frame is never written again. The memory presented before is
// taken again once nobody else holds it, so a sink that keeps the newest
// frame costs no new memory per picture.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "video/VideoSink.h"

namespace video {

enum class SurfaceFormat {
    YV12 = 1,    // Y rows at the pitch, then V and U rows at half the pitch
    BGRA32 = 2,  // 4 bytes per pixel: B, G, R, unused
    BGR24 = 3,
    RGB565 = 4,  // 16-bit little-endian, red mask 0xF800
    RGB555 = 5,  // 16-bit little-endian, red mask 0x7C00
};

class Surface {
public:
    // width and height at least 1.
    Surface(SurfaceFormat format, int width, int height);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    SurfaceFormat format() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int pitch() const { return m_pitch; }  // bytes per (luma) row
    // Memory to change the picture in, pitch() bytes per row; the content
    // is kept.
    uint8_t* Lock();
    // As Lock, for a caller that rewrites the whole picture: the content is
    // undefined.
    uint8_t* LockDiscard();
    const uint8_t* data() const { return m_storage->data(); }
    // Takes a copy of the picture of `other`, a surface of the same format
    // and size, with its range and opacity.
    void CopyFrom(const Surface& other);
    // Plane pointers of a YV12 surface in Y, V, U order.
    std::array<const uint8_t*, 3> yv12Planes() const;
    // Whether a YV12 picture uses the full 0-255 range (JPEG) rather than
    // video's limited range; its frames tell the sink.
    void SetFullRange(bool fullRange) { m_fullRange = fullRange; }
    bool fullRange() const { return m_fullRange; }
    // Whether every pixel of a BGRA32 picture has 0xFF in its fourth byte;
    // its frames tell the sink, which may then show them as they are.
    // Whoever writes other fourth bytes clears it.
    void SetOpaque(bool opaque) { m_opaque = opaque; }
    bool opaque() const { return m_opaque; }

    // A frame of the surface's picture for a sink (BGRA32 or YV12 only),
    // showing `source` (empty: everything).
    std::shared_ptr<const Frame> ToFrame(const SourceRect& source) const;

    static int BytesPerPixel(SurfaceFormat format);

private:
    // Memory of the surface's own to write, the picture copied into it when
    // keep is set.
    uint8_t* Writable(bool keep);

    SurfaceFormat m_format;
    int m_width;
    int m_height;
    int m_pitch;
    bool m_fullRange = false;
    bool m_opaque = false;
    std::shared_ptr<std::vector<uint8_t>> m_storage;
    // Memory last presented or shared, written again once only this holds it.
    std::shared_ptr<std::vector<uint8_t>> m_spare;
};

}  // namespace video
