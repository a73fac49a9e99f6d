#include "media/ColorConversion.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <xvid.h>

namespace devlink {
namespace {

void CopyPlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstPitch, bool flip)
{
    for (int row = 0; row < height; ++row) {
        const int srcRow = flip ? height - 1 - row : row;
        std::memcpy(dst + ptrdiff_t(row) * dstPitch, src + ptrdiff_t(srcRow) * srcStride, size_t(width));
    }
}

// Full range (0-255) to video's limited range: luma 16-235, chroma 16-240
// around 128, rounded to the nearest.
struct RangeTables {
    uint8_t luma[256];
    uint8_t chroma[256];
    RangeTables()
    {
        for (int i = 0; i < 256; ++i) {
            luma[i] = uint8_t(16 + (i * 219 + 127) / 255);
            const int c = (i - 128) * 224;
            chroma[i] = uint8_t(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
        }
    }
};

void MapPlane(uint8_t* plane, size_t bytes, const uint8_t (&table)[256])
{
    for (size_t i = 0; i < bytes; ++i)
        plane[i] = table[plane[i]];
}

int XvidCsp(video::SurfaceFormat format)
{
    switch (format) {
    case video::SurfaceFormat::BGRA32: return XVID_CSP_BGRA;
    case video::SurfaceFormat::BGR24: return XVID_CSP_BGR;
    case video::SurfaceFormat::RGB565: return XVID_CSP_RGB565;
    case video::SurfaceFormat::RGB555: return XVID_CSP_RGB555;
    case video::SurfaceFormat::YV12: break;
    }
    return 0;
}

}  // namespace

void InitColorConversion()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        init.cpu_flags = 0;  // detect the processor's features
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
}

bool ConvertYv12(const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride, int chromaStride,
                 int width, int height, bool fullRange, video::SurfaceFormat format, uint8_t* dst, int dstPitch,
                 bool flip)
{
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (format == video::SurfaceFormat::YV12) {
        CopyPlane(y, lumaStride, width, height, dst, dstPitch, flip);
        uint8_t* vDst = dst + ptrdiff_t(dstPitch) * height;
        uint8_t* uDst = vDst + ptrdiff_t(dstPitch / 2) * ch;
        CopyPlane(v, chromaStride, cw, ch, vDst, dstPitch / 2, flip);
        CopyPlane(u, chromaStride, cw, ch, uDst, dstPitch / 2, flip);
        return true;
    }
    // XviD takes one packed YV12 picture of width-byte rows.
    thread_local std::vector<uint8_t> packed;
    packed.resize(size_t(width) * height + 2 * size_t(width / 2) * (height / 2) + 2 * size_t(cw) * ch);
    CopyPlane(y, lumaStride, width, height, packed.data(), width, false);
    uint8_t* vPacked = packed.data() + size_t(width) * height;
    uint8_t* uPacked = vPacked + size_t(width / 2) * (height / 2);
    CopyPlane(v, chromaStride, width / 2, height / 2, vPacked, width / 2, false);
    CopyPlane(u, chromaStride, width / 2, height / 2, uPacked, width / 2, false);
    if (fullRange) {
        // XviD's tables are for the limited range.
        static const RangeTables tables;
        MapPlane(packed.data(), size_t(width) * height, tables.luma);
        MapPlane(vPacked, 2 * size_t(width / 2) * (height / 2), tables.chroma);
    }

    xvid_gbl_convert_t convert{};
    convert.version = XVID_VERSION;
    convert.input.csp = XVID_CSP_YV12;
    convert.input.plane[0] = packed.data();
    convert.input.stride[0] = width;
    convert.output.csp = XvidCsp(format) | (flip ? XVID_CSP_VFLIP : 0);
    convert.output.plane[0] = dst;
    convert.output.stride[0] = dstPitch;
    convert.width = width;
    convert.height = height;
    convert.interlacing = 0;
    return xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr) >= 0;
}

}  // namespace devlink
