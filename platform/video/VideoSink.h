#pragma once
// Where renderers put pictures: a window's video sink. Qt-free; the window
// layer implements it for widgets, tests implement it in memory.
//
// present(), redraw(), geometry() and clear() may be called from any
// thread and never block on the GUI.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(TARVO_VIDEO_SINK_BUILDING)
#define TARVO_VIDEO_SINK_API __attribute__((visibility("default")))
#else
#define TARVO_VIDEO_SINK_API
#endif

namespace video {

enum class PixelFormat {
    BGRA32,  // one plane, 4 bytes per pixel: B, G, R, A (A ignored)
    I420,    // three planes Y, U, V; chroma at half width and height
    YV12,    // three planes Y, V, U; chroma at half width and height
};

struct SourceRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return right <= left || bottom <= top; }
};

// A picture. Immutable once presented; sinks keep it by reference.
struct TARVO_VIDEO_SINK_API Frame {
    PixelFormat format = PixelFormat::BGRA32;
    int width = 0;
    int height = 0;
    // Planes in their order of the format (BGRA32 uses plane 0 only); each
    // pointer stays valid while `storage` lives.
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};  // bytes per row of each plane
    std::shared_ptr<const void> storage;
    SourceRect source;  // part of the picture to show (local zoom); empty: all
    // Planar formats: luma and chroma use the full 0-255 range (JPEG, BT.601
    // full range); otherwise the limited range of video (Y 16-235).
    bool fullRange = false;
    // BGRA32: the fourth byte of every pixel is 0xFF, so a sink may show
    // the picture's memory as it is.
    bool opaque = false;

    // A frame owning a copy of a BGRA32 picture.
    static std::shared_ptr<const Frame> bgra(int width, int height, const std::uint8_t* pixels, int stride);
    // A frame owning a copy of a planar 4:2:0 picture (I420 or YV12).
    static std::shared_ptr<const Frame> planar(PixelFormat format, int width, int height,
                                               const std::array<const std::uint8_t*, 3>& planes,
                                               const std::array<int, 3>& strides, bool fullRange = false);
};

// Size and visibility of the target window, as last seen by the GUI.
struct SinkGeometry {
    int width = 0;
    int height = 0;
    bool visible = false;
};

class VideoSink {
public:
    virtual ~VideoSink() = default;
    // Replaces the newest frame; the sink shows it when its window paints
    // next. Never blocks; a slow window skips frames.
    virtual void present(std::shared_ptr<const Frame> frame) = 0;
    // Asks for the newest frame to be shown again; false when there is none.
    virtual bool redraw() = 0;
    virtual SinkGeometry geometry() const = 0;
    // Forgets the frame; the window shows its background.
    virtual void clear() = 0;
};

// Sinks by the 32-bit window handle the suite's records carry. Any thread.
// One registry per process: this part is a shared library so that the
// program and the libraries that render see the same one.
TARVO_VIDEO_SINK_API void registerSink(std::uint32_t window, std::weak_ptr<VideoSink> sink);
TARVO_VIDEO_SINK_API void unregisterSink(std::uint32_t window);
// The sink of the window, or null when none is registered or it is gone.
TARVO_VIDEO_SINK_API std::shared_ptr<VideoSink> findSink(std::uint32_t window);

}  // namespace video
