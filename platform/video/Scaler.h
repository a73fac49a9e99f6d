#pragma once
// Stretch blit between surfaces with libswscale: any surface format into a
// BGRA32 surface, converting and scaling; and the conversion of a planar
// frame into BGRA32 pixels of its own size. One owner thread; keeps its
// context between calls of the same geometry.

#include <cstdint>
#include <vector>

#include "video/Surface.h"

struct SwsContext;

namespace video {

class Scaler {
public:
    enum class Filter { Fast, Linear };

    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Stretches all of src onto all of dst (BGRA32). False when the formats
    // are not supported or libswscale refuses.
    bool Blit(const Surface& src, Surface& dst, Filter filter = Filter::Fast);

    // Converts a planar 4:2:0 frame (I420 or YV12, BT.601, of the video
    // range or, when fullRange, of the full range as JPEG pictures) into
    // BGRA32 pixels of the frame's size (alpha 255) at dst, rows dstStride
    // bytes apart. libswscale's vector converter writes whole
    // groups of 16 pixels and pairs of rows: dstStride must be at least
    // PaddedBgraStride(width), and dst must hold PaddedBgraBytes(width,
    // height). False when the frame is not planar or libswscale refuses.
    bool ConvertPlanar(const Frame& frame, uint8_t* dst, int dstStride, bool fullRange = false);
    // The width rounded up to 16 pixels of 4 bytes.
    static int PaddedBgraStride(int width) { return (width + 15) / 16 * 64; }
    // PaddedBgraStride rows for the height rounded up to even.
    static size_t PaddedBgraBytes(int width, int height)
    {
        return size_t(PaddedBgraStride(width)) * size_t((height + 1) & ~1);
    }

private:
    // What the context was last set up for by ConvertPlanar; zero width:
    // nothing (or Blit's geometry).
    struct PlanarSetup {
        int width = 0, height = 0;
        bool fullRange = false;
        bool operator==(const PlanarSetup&) const = default;
    };

    SwsContext* m_context = nullptr;
    PlanarSetup m_planar;
    std::vector<uint8_t> m_tail;  // ConvertPlanar's padded copy of the last rows
};

}  // namespace video
