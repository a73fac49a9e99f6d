#pragma once
// Small synthetic YUV 4:2:0 pictures for the renderer and display tests.

#include <cstdint>
#include <vector>

namespace devlink::testing {

struct TestPicture {
    int width, height, lumaStride, chromaStride;
    std::vector<uint8_t> y, u, v;
    bool fullRange = false;  // samples in the full 0-255 range (JPEG)

    // Luma ramp per row and column (so flips and crops show), flat chroma;
    // strides padded by `pad` bytes.
    static TestPicture Ramp(int width, int height, uint8_t u, uint8_t v, int pad = 0)
    {
        TestPicture p{width, height, width + pad, (width + 1) / 2 + pad, {}, {}, {}, false};
        p.y.resize(size_t(p.lumaStride) * height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < p.lumaStride; ++col)
                p.y[size_t(row) * p.lumaStride + col] = uint8_t(16 + (row * 3 + col) % 200);
        p.u.assign(size_t(p.chromaStride) * ((height + 1) / 2), u);
        p.v.assign(size_t(p.chromaStride) * ((height + 1) / 2), v);
        return p;
    }
    // One colour: Y, U, V.
    static TestPicture Flat(int width, int height, uint8_t y, uint8_t u, uint8_t v)
    {
        TestPicture p = Ramp(width, height, u, v);
        std::fill(p.y.begin(), p.y.end(), y);
        return p;
    }
};

}  // namespace devlink::testing
