#include "media/ColorConversion.h"

#include <algorithm>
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

// XviD leaves the fourth byte of BGRA pixels 0; the sinks show pictures
// whose fourth byte is 0xFF as they are. The strip XviD has just written is
// in the cache, so the pass goes at the speed of the widest vector
// registers the processor has: one clone of the function for each.
#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void
MakeOpaque(uint8_t* rows, int pitch, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        uint8_t* p = rows + ptrdiff_t(row) * pitch;
        // Whole pixels (B, G, R, A in memory: A is the high byte), sixteen
        // at a time.
        using SixteenPixels = uint32_t __attribute__((vector_size(64)));
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            SixteenPixels pixels;
            std::memcpy(&pixels, p + 4 * x, sizeof pixels);
            pixels |= 0xFF000000u;
            std::memcpy(p + 4 * x, &pixels, sizeof pixels);
        }
        for (; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, p + 4 * x, sizeof pixel);
            pixel |= 0xFF000000u;
            std::memcpy(p + 4 * x, &pixel, sizeof pixel);
        }
    }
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
    // XviD takes one packed YV12 picture of width-byte rows. Its converter
    // works on pairs of rows, each pair from its own chroma row, so the
    // picture goes through in strips of even height: each strip is packed,
    // converted and finished while it is in the cache.
    const int csp = XvidCsp(format);
    if (csp == 0)
        return false;
    constexpr int kStripRows = 16;
    const int halfWidth = width / 2;
    thread_local std::vector<uint8_t> packed;
    // With room after the planes for the chroma of an odd size, which XviD
    // may read.
    packed.resize(size_t(width) * kStripRows + 4 * size_t(cw) * (kStripRows / 2 + 1));
    uint8_t* yPacked = packed.data();
    for (int top = 0; top < height; top += kStripRows) {
        // The last strip takes an odd row left over as a whole picture does.
        const int rows = std::min(kStripRows, height - top);
        const int chromaRows = rows / 2;
        uint8_t* vPacked = yPacked + size_t(width) * rows;
        uint8_t* uPacked = vPacked + size_t(halfWidth) * chromaRows;
        CopyPlane(y + ptrdiff_t(top) * lumaStride, lumaStride, width, rows, yPacked, width, false);
        CopyPlane(v + ptrdiff_t(top / 2) * chromaStride, chromaStride, halfWidth, chromaRows, vPacked, halfWidth, false);
        CopyPlane(u + ptrdiff_t(top / 2) * chromaStride, chromaStride, halfWidth, chromaRows, uPacked, halfWidth, false);
        if (fullRange) {
            // XviD's tables are for the limited range.
            static const RangeTables tables;
            MapPlane(yPacked, size_t(width) * rows, tables.luma);
            MapPlane(vPacked, 2 * size_t(halfWidth) * chromaRows, tables.chroma);
        }
        // Flipped, XviD writes the even rows it converts upwards from the
        // last of them: the strip lands mirrored where the whole picture's
        // conversion puts those rows.
        uint8_t* out = dst + ptrdiff_t(flip ? (height & ~1) - top - (rows & ~1) : top) * dstPitch;
        xvid_gbl_convert_t convert{};
        convert.version = XVID_VERSION;
        convert.input.csp = XVID_CSP_YV12;
        convert.input.plane[0] = yPacked;
        convert.input.stride[0] = width;
        convert.output.csp = csp | (flip ? XVID_CSP_VFLIP : 0);
        convert.output.plane[0] = out;
        convert.output.stride[0] = dstPitch;
        convert.width = width;
        convert.height = rows;
        convert.interlacing = 0;
        if (xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr) < 0)
            return false;
        // Every row opaque, also the last row of an odd picture that XviD
        // leaves as it was.
        if (format == video::SurfaceFormat::BGRA32)
            MakeOpaque(dst + ptrdiff_t(flip ? height - top - rows : top) * dstPitch, dstPitch, width, rows);
    }
    return true;
}

}  // namespace devlink
