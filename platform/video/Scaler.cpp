#include "video/Scaler.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace video {
namespace {

AVPixelFormat AvFormat(SurfaceFormat format)
{
    switch (format) {
    case SurfaceFormat::YV12: return AV_PIX_FMT_YUV420P;
    case SurfaceFormat::BGRA32: return AV_PIX_FMT_BGR0;
    case SurfaceFormat::BGR24: return AV_PIX_FMT_BGR24;
    case SurfaceFormat::RGB565: return AV_PIX_FMT_RGB565LE;
    case SurfaceFormat::RGB555: return AV_PIX_FMT_RGB555LE;
    }
    return AV_PIX_FMT_NONE;
}

// libswscale's converter between sizes alike reads and writes whole groups
// of 16 pixels: past the width of a luma row and of a chroma row.
constexpr int kGroup = 16;

}  // namespace

Scaler::~Scaler() { sws_freeContext(m_context); }

bool Scaler::Blit(const Surface& src, Surface& dst, Filter filter)
{
    if (dst.format() != SurfaceFormat::BGRA32)
        return false;
    m_planar = {};
    m_context = sws_getCachedContext(m_context, src.width(), src.height(), AvFormat(src.format()), dst.width(),
                                     dst.height(), AV_PIX_FMT_BGR0,
                                     filter == Filter::Linear ? SWS_BILINEAR : SWS_FAST_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!m_context)
        return false;
    const uint8_t* srcPlanes[4] = {src.data(), nullptr, nullptr, nullptr};
    int srcStrides[4] = {src.pitch(), 0, 0, 0};
    if (src.format() == SurfaceFormat::YV12) {
        const auto p = src.yv12Planes();  // Y, V, U
        srcPlanes[1] = p[2];
        srcPlanes[2] = p[1];
        srcStrides[1] = srcStrides[2] = src.pitch() / 2;
    }
    uint8_t* dstPlanes[4] = {dst.LockDiscard(), nullptr, nullptr, nullptr};
    int dstStrides[4] = {dst.pitch(), 0, 0, 0};
    return sws_scale(m_context, srcPlanes, srcStrides, 0, src.height(), dstPlanes, dstStrides) == dst.height();
}

bool Scaler::ConvertPlanar(const Frame& frame, uint8_t* dst, int dstStride, bool fullRange)
{
    const int w = frame.width, h = frame.height;
    if ((frame.format != PixelFormat::I420 && frame.format != PixelFormat::YV12) || w < 1 || h < 1 ||
        dstStride < PaddedBgraStride(w))
        return false;
    // The vector converter takes even heights only (others go through the
    // general scaler, which blends chroma rows): an odd picture is
    // converted with its last row twice.
    const int evenHeight = (h + 1) & ~1;
    // Setting the range builds the converter's tables: only when the
    // context or the range is new.
    const PlanarSetup setup{w, evenHeight, fullRange};
    if (!(setup == m_planar)) {
        m_planar = {};
        m_context = sws_getCachedContext(m_context, w, evenHeight, AV_PIX_FMT_YUV420P, w, evenHeight,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        if (!m_context ||
            sws_setColorspaceDetails(m_context, bt601, fullRange ? 1 : 0, bt601, 1, 0, 1 << 16, 1 << 16) < 0)
            return false;
        m_planar = setup;
    }
    const bool yv12 = frame.format == PixelFormat::YV12;
    const uint8_t* planes[3] = {frame.planes[0], yv12 ? frame.planes[2] : frame.planes[1],
                                yv12 ? frame.planes[1] : frame.planes[2]};
    const int strides[3] = {frame.strides[0], yv12 ? frame.strides[2] : frame.strides[1],
                            yv12 ? frame.strides[1] : frame.strides[2]};
    if (!planes[0] || !planes[1] || !planes[2])
        return false;
    // Rows whose reading past the width lands in the next row of the same
    // plane are converted in place; the rest (the last two or three, or all
    // of a picture narrower than a group) from a copy with room behind
    // each row.
    const int direct = w >= kGroup && h >= 4 ? (h - 2) & ~1 : 0;
    uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStrides[4] = {dstStride, 0, 0, 0};
    if (direct > 0) {
        const uint8_t* in[4] = {planes[0], planes[1], planes[2], nullptr};
        const int inStrides[4] = {strides[0], strides[1], strides[2], 0};
        if (sws_scale(m_context, in, inStrides, 0, direct, out, outStrides) != direct)
            return false;
    }
    const int cw = (w + 1) / 2;
    const int rows = evenHeight - direct, chromaRows = rows / 2;
    const int lumaPitch = w + kGroup, chromaPitch = cw + kGroup;
    m_tail.assign(size_t(lumaPitch) * rows + 2 * size_t(chromaPitch) * chromaRows + kGroup, 0);
    uint8_t* tail[3] = {m_tail.data(), m_tail.data() + size_t(lumaPitch) * rows,
                        m_tail.data() + size_t(lumaPitch) * rows + size_t(chromaPitch) * chromaRows};
    for (int r = 0; r < rows; ++r)
        std::memcpy(tail[0] + size_t(r) * lumaPitch, planes[0] + ptrdiff_t(std::min(direct + r, h - 1)) * strides[0],
                    size_t(w));
    for (int p = 1; p < 3; ++p)
        for (int r = 0; r < chromaRows; ++r)
            std::memcpy(tail[p] + size_t(r) * chromaPitch, planes[p] + ptrdiff_t(direct / 2 + r) * strides[p],
                        size_t(cw));
    // The slice's source starts at its first row, its output at the
    // picture's.
    const uint8_t* in[4] = {tail[0], tail[1], tail[2], nullptr};
    const int inStrides[4] = {lumaPitch, chromaPitch, chromaPitch, 0};
    return sws_scale(m_context, in, inStrides, direct, rows, out, outStrides) == rows;
}

}  // namespace video
