// XviD's RGB conversion of decoded pictures, strip by strip, against one
// XviD call on the whole picture packed in one piece.

#include "media/ColorConversion.h"

#include <gtest/gtest.h>
#include <xvid.h>

#include <cstring>
#include <vector>

#include "media/tests/RenderTestPicture.h"

namespace devlink {
namespace {

using testing::TestPicture;

// Pseudo-random samples, so that every pixel and chroma sample differs.
TestPicture Noise(int width, int height, int pad)
{
    // Ramp supplies the sizes and strides, and its samples are all replaced below. Row padding
    // gets noise too, so a conversion that took padding for picture would give different pixels.
    TestPicture p = TestPicture::Ramp(width, height, 0, 0, pad);
    // The seed depends on the size alone, so a failing case fails again with the same samples.
    uint32_t state = 12345u + uint32_t(width * 31 + height);
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the sample is taken from
        // bits 16 to 23.
        return uint8_t(state >> 16);
    };
    for (auto* plane : {&p.y, &p.u, &p.v})
        for (auto& sample : *plane)
            sample = next();
    return p;
}

int XvidFormat(video::SurfaceFormat format)
{
    switch (format) {
    case video::SurfaceFormat::BGRA32: return XVID_CSP_BGRA;
    case video::SurfaceFormat::BGR24: return XVID_CSP_BGR;
    case video::SurfaceFormat::RGB565: return XVID_CSP_RGB565;
    default: return XVID_CSP_RGB555;
    }
}

// The picture packed whole and converted by one XviD call; full-range
// samples first brought to video's range, rounded to the nearest.
std::vector<uint8_t> WholePicture(const TestPicture& p, video::SurfaceFormat format, int pitch, bool flip)
{
    const int w = p.width, h = p.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Chroma is packed at w / 2 by h / 2, rounded down. For 37 x 35 that is 1295 luma bytes and
    // 306 for each chroma plane; the further 2 * 19 * 18 = 684 bytes stay zero.
    std::vector<uint8_t> packed(size_t(w) * h + 2 * size_t(w / 2) * (h / 2) + 2 * size_t(cw) * ch);
    auto copy = [](const std::vector<uint8_t>& src, int stride, int width, int rows, uint8_t* out) {
        for (int r = 0; r < rows; ++r)
            std::memcpy(out + size_t(r) * width, &src[size_t(r) * stride], size_t(width));
    };
    copy(p.y, p.lumaStride, w, h, packed.data());
    // YV12 puts V before U. XviD gets just plane[0] below, so the chroma has to follow the luma
    // directly and in this order.
    uint8_t* v = packed.data() + size_t(w) * h;
    copy(p.v, p.chromaStride, w / 2, h / 2, v);
    copy(p.u, p.chromaStride, w / 2, h / 2, v + size_t(w / 2) * (h / 2));
    if (p.fullRange) {
        // Luma 0 becomes 16, and 255 becomes 16 + 219 = 235.
        for (size_t i = 0; i < size_t(w) * h; ++i)
            packed[i] = uint8_t(16 + (packed[i] * 219 + 127) / 255);
        for (uint8_t* c = v; c < v + 2 * size_t(w / 2) * (h / 2); ++c) {
            // Integer division truncates towards zero, so negative distances are rounded by their
            // magnitude. For 127, d is -224 and the result 128 - 351 / 255 = 127; adding 127 to d
            // itself would give 128.
            const int d = (*c - 128) * 224;
            *c = uint8_t(128 + (d >= 0 ? (d + 127) / 255 : -((-d + 127) / 255)));
        }
    }
    // The test fills its own output with the same value, so a colour byte that neither conversion
    // writes compares equal.
    std::vector<uint8_t> out(size_t(pitch) * h, 0x5A);
    xvid_gbl_convert_t convert{};
    convert.version = XVID_VERSION;
    convert.input.csp = XVID_CSP_YV12;
    convert.input.plane[0] = packed.data();
    convert.input.stride[0] = w;
    convert.output.csp = XvidFormat(format) | (flip ? XVID_CSP_VFLIP : 0);
    convert.output.plane[0] = out.data();
    convert.output.stride[0] = pitch;
    convert.width = w;
    convert.height = h;
    // ASSERT_GE needs a function returning void, so a failed call is recorded here and the test
    // goes on.
    EXPECT_GE(xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr), 0);
    return out;
}

struct Case {
    int width, height;
    video::SurfaceFormat format;
    bool flip, fullRange;
};

class ConvertYv12Rgb : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertYv12Rgb, EqualsOneCallOnTheWholePicture)
{
    const Case c = GetParam();
    // Comes before both conversions, as WholePicture does no XviD set-up of its own.
    InitColorConversion();
    TestPicture p = Noise(c.width, c.height, 7);
    p.fullRange = c.fullRange;
    const int bytes = video::Surface::BytesPerPixel(c.format);
    // The 12 spare bytes make pitch and row length differ, as in 37 * 4 + 12 = 160. The comparison
    // below leaves them out.
    const int pitch = c.width * bytes + 12;
    const std::vector<uint8_t> expected = WholePicture(p, c.format, pitch, c.flip);
    std::vector<uint8_t> out(size_t(pitch) * c.height, 0x5A);
    ASSERT_TRUE(ConvertYv12(p.y.data(), p.u.data(), p.v.data(), p.lumaStride, p.chromaStride, c.width, c.height,
                            c.fullRange, c.format, out.data(), pitch, c.flip));
    for (int row = 0; row < c.height; ++row)
        for (int x = 0; x < c.width * bytes; ++x) {
            const size_t i = size_t(row) * pitch + x;
            // XviD leaves the fourth byte of BGRA 0; ours is made opaque.
            const int want = bytes == 4 && x % 4 == 3 ? 0xFF : expected[i];
            ASSERT_EQ(out[i], want) << "row " << row << " byte " << x;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ConvertYv12Rgb,
    ::testing::Values(Case{1920, 1080, video::SurfaceFormat::BGRA32, false, false},
                      Case{64, 48, video::SurfaceFormat::BGRA32, true, false},
                      Case{37, 35, video::SurfaceFormat::BGRA32, false, false},
                      Case{37, 35, video::SurfaceFormat::BGRA32, true, true},
                      Case{50, 17, video::SurfaceFormat::BGRA32, true, false},
                      Case{18, 6, video::SurfaceFormat::BGRA32, false, true},
                      Case{704, 576, video::SurfaceFormat::BGR24, true, false},
                      Case{33, 41, video::SurfaceFormat::BGR24, false, false},
                      Case{66, 34, video::SurfaceFormat::RGB565, true, false},
                      Case{45, 31, video::SurfaceFormat::RGB555, false, true}));

}  // namespace
}  // namespace devlink
