#include "video/Scaler.h"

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

}  // namespace

Scaler::~Scaler() { sws_freeContext(m_context); }

bool Scaler::Blit(const Surface& src, Surface& dst, Filter filter)
{
    if (dst.format() != SurfaceFormat::BGRA32)
        return false;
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

}  // namespace video
