/*
 * Builds frames that own a tightly packed copy of the caller's pixels, and keeps the table that
 * maps window handles to sinks. A frame's plane pointers point into the buffer its storage member
 * holds, so the two must be set together. The table is only touched under its mutex, which is
 * released before a caller uses the sink it found.
 */
#include "video/VideoSink.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace video {
namespace {

std::mutex g_mutex;
// Weak pointers leave ownership with whoever made the sink, so a registration alone does not keep
// it alive.
std::unordered_map<std::uint32_t, std::weak_ptr<VideoSink>> g_sinks;  // guarded by g_mutex

}  // namespace

std::shared_ptr<const Frame> Frame::bgra(int width, int height, const std::uint8_t* pixels, int stride)
{
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * 4 * height);
    // Copying row by row drops the source's row padding. The signed offset also allows a negative
    // stride, with pixels then pointing at the top row of a bottom-up picture.
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->data() + static_cast<std::size_t>(y) * width * 4, pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    auto f = std::make_shared<Frame>();
    f->format = PixelFormat::BGRA32;
    f->width = width;
    f->height = height;
    f->planes = {buffer->data(), nullptr, nullptr};
    f->strides = {width * 4, 0, 0};
    f->storage = buffer;
    return f;
}

std::shared_ptr<const Frame> Frame::planar(PixelFormat format, int width, int height,
                                           const std::array<const std::uint8_t*, 3>& planes,
                                           const std::array<int, 3>& strides, bool fullRange)
{
    // Rounding up gives an odd last column or row its chroma sample: 5x3 has 3x2 chroma planes, so
    // the buffer is 15 + 2 * 6 = 27 bytes.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    const std::size_t ySize = static_cast<std::size_t>(width) * height;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(ySize + 2 * cSize);
    auto copyPlane = [](std::uint8_t* dst, const std::uint8_t* src, int srcStride, int w, int h) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * w, src + static_cast<std::ptrdiff_t>(y) * srcStride,
                        static_cast<std::size_t>(w));
    };
    copyPlane(buffer->data(), planes[0], strides[0], width, height);
    // Planes 1 and 2 are copied in the order given, so the caller's order must match format: U, V
    // for I420 and V, U for YV12.
    copyPlane(buffer->data() + ySize, planes[1], strides[1], cw, ch);
    copyPlane(buffer->data() + ySize + cSize, planes[2], strides[2], cw, ch);
    auto f = std::make_shared<Frame>();
    f->format = format;
    f->width = width;
    f->height = height;
    f->planes = {buffer->data(), buffer->data() + ySize, buffer->data() + ySize + cSize};
    f->strides = {width, cw, cw};
    f->storage = buffer;
    f->fullRange = fullRange;
    return f;
}

void registerSink(std::uint32_t window, std::weak_ptr<VideoSink> sink)
{
    std::lock_guard lock(g_mutex);
    // Registering a window again replaces its earlier sink.
    g_sinks[window] = std::move(sink);
}

void unregisterSink(std::uint32_t window)
{
    std::lock_guard lock(g_mutex);
    g_sinks.erase(window);
}

std::shared_ptr<VideoSink> findSink(std::uint32_t window)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sinks.find(window);
    // Locking the weak pointer yields null for a sink already destroyed, even if its entry is
    // still in the table.
    return it == g_sinks.end() ? nullptr : it->second.lock();
}

}  // namespace video
