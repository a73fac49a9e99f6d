// BMP reading from hand-made headers: layouts that are read, and malformed
// or undrawn files that are refused, each in a buffer of its exact size so
// that a read past it is seen by the address sanitizer.

#include "media/BmpPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace devlink {
namespace {

// Builds small BMP files in memory and checks which of them ReadBmp turns into upright, unpadded
// pixels and which it refuses. MakeBmp lays out a file from a Layout, with colours computed from
// each pixel's position so that a misplaced row or byte shows up. Faults a Layout cannot express
// are patched into the finished bytes with Put32 or by shortening the buffer. This constant
// switches the size limit off for cases that test something else.
constexpr uint64_t kNoLimit = ~uint64_t(0);

// BMP fields are little-endian, so 0x7FFFFFFF is stored as FF FF FF 7F. Nothing checks the range:
// at + 4 must not exceed the size of b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The defaults describe a valid file of 78 bytes, so each case names just the fields in which it
// differs.
struct Layout {
    int width = 3;
    int height = 2;  // negative: top-down
    int bits = 24;
    uint32_t infoBytes = 40;
    uint32_t gap = 0;  // bytes between the headers and the pixel rows
    uint32_t compression = 0;
};

// Pixel (x, y) of the picture as seen upright: B = x, G = y, R = 200, X = 77.
std::vector<uint8_t> MakeBmp(const Layout& l)
{
    const int bytes = l.bits / 8;
    const size_t rows = size_t(l.height < 0 ? -l.height : l.height);
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes are 9, and (9 + 3) / 4 * 4 =
    // 12.
    const size_t stride = (size_t(l.width) * size_t(bytes) + 3) / 4 * 4;
    const size_t offset = 14 + l.infoBytes + l.gap;
    // The filler 0xEE (238) matches no colour value written or expected here, so padding or gap
    // bytes taken for pixels fail the comparison. The minimum of 54 leaves room for the header
    // writes below even when there are no rows or the info header is short.
    std::vector<uint8_t> b(std::max(offset + stride * rows, size_t(54)), 0xEE);
    for (size_t fileRow = 0; fileRow < rows && bytes >= 3; ++fileRow) {
        // A positive height stores the bottom row first: with 2 rows, file row 0 holds y = 1.
        const size_t y = l.height > 0 ? rows - 1 - fileRow : fileRow;
        for (int x = 0; x < l.width; ++x) {
            uint8_t* p = &b[offset + fileRow * stride + size_t(x * bytes)];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 200;
            if (bytes == 4)
                p[3] = 77;
        }
    }
    // The headers last: with a short info header they overlap the rows.
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, uint32_t(offset));
    Put32(b, 14, l.infoBytes);
    Put32(b, 18, uint32_t(l.width));
    Put32(b, 22, uint32_t(l.height));
    Put16(b, 26, 1);
    Put16(b, 28, uint16_t(l.bits));
    Put32(b, 30, l.compression);
    return b;
}

TEST(BmpPicture, ReadsRowsUprightFromTheGivenOffsetWithoutPadding)
{
    const Layout layouts[] = {
        {},              // 24-bit, 9-byte rows padded to 12
        {.height = -2},  // top-down
        {.bits = 32},    // 32-bit
        {.width = 5, .height = -3, .bits = 32},
        {.infoBytes = 124, .gap = 9},  // V5 header, pixel rows further on
        {.width = 100, .height = 50},
    };
    for (const Layout& l : layouts) {
        const std::vector<uint8_t> file = MakeBmp(l);
        BmpPicture picture;
        ASSERT_TRUE(ReadBmp(file.data(), file.size(), kNoLimit, picture)) << l.width << "x" << l.height;
        const int bytes = l.bits / 8;
        const int height = l.height < 0 ? -l.height : l.height;
        ASSERT_EQ(picture.width, l.width);
        ASSERT_EQ(picture.height, height);
        ASSERT_EQ(picture.bytesPerPixel, bytes);
        // The padding must be gone: the default picture gives 3 * 2 * 3 = 18 bytes, although its
        // rows take 24 in the file.
        ASSERT_EQ(picture.pixels.size(), size_t(l.width * height * bytes));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < l.width; ++x) {
                const uint8_t* p = &picture.pixels[size_t((y * l.width + x) * bytes)];
                ASSERT_EQ(p[0], x);
                ASSERT_EQ(p[1], y);
                ASSERT_EQ(p[2], 200);
            }
        }
    }
}

TEST(BmpPicture, RefusesMalformedUndrawnAndOversizedFiles)
{
    const struct {
        const char* name;
        Layout layout;
        // Runs on the finished file; null leaves it as built. A negative width has to be set this
        // way, since MakeBmp would compute the row size from it.
        void (*spoil)(std::vector<uint8_t>&);
        uint64_t limit;
    } cases[] = {
        {"16-bit", {.bits = 16}, nullptr, kNoLimit},
        {"8-bit", {.bits = 8}, nullptr, kNoLimit},
        {"run-length compressed", {.compression = 1}, nullptr, kNoLimit},
        {"bit fields", {.bits = 32, .compression = 3}, nullptr, kNoLimit},
        {"core header", {.infoBytes = 12}, nullptr, kNoLimit},
        {"width 0", {.width = 0}, nullptr, kNoLimit},
        {"height 0", {.height = 0}, nullptr, kNoLimit},
        {"negative width", {}, [](std::vector<uint8_t>& b) { Put32(b, 18, uint32_t(-3)); }, kNoLimit},
        {"rows cut short", {}, [](std::vector<uint8_t>& b) { b.pop_back(); }, kNoLimit},
        {"offset past the end", {}, [](std::vector<uint8_t>& b) { Put32(b, 10, uint32_t(b.size() + 1)); }, kNoLimit},
        {"offset inside the headers", {}, [](std::vector<uint8_t>& b) { Put32(b, 10, 20); }, kNoLimit},
        {"huge height", {}, [](std::vector<uint8_t>& b) { Put32(b, 22, 0x7FFFFFFF); }, kNoLimit},
        {"lowest height", {}, [](std::vector<uint8_t>& b) { Put32(b, 22, 0x80000000u); }, kNoLimit},
        {"huge info header", {}, [](std::vector<uint8_t>& b) { Put32(b, 14, 0xFFFFFFF0u); }, kNoLimit},
        {"not BM", {}, [](std::vector<uint8_t>& b) { b[1] = 'A'; }, kNoLimit},
        {"headers only", {}, [](std::vector<uint8_t>& b) { b.resize(53); }, kNoLimit},
        {"above the size limit", {}, nullptr, 5},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = MakeBmp(c.layout);
        if (c.spoil)
            c.spoil(file);
        // pop_back and resize keep the old capacity, so without this a read just past the end
        // could still land in allocated memory and go unnoticed.
        file.shrink_to_fit();
        BmpPicture picture;
        EXPECT_FALSE(ReadBmp(file.data(), file.size(), c.limit, picture)) << c.name;
        // The picture is new for each case, so this shows that a refusal leaves no pixels behind.
        EXPECT_TRUE(picture.pixels.empty()) << c.name;
    }
    const std::vector<uint8_t> file = MakeBmp({});
    BmpPicture picture;
    // The limit counts pixels and includes its own value: 3 * 2 = 6 passes at 6, while the case
    // above is refused at 5.
    EXPECT_TRUE(ReadBmp(file.data(), file.size(), 6, picture));
    // Each shorter length must fail, even 75 to 77, where all pixels are present and just the last
    // row's padding is incomplete. The picture still holds the pixels read above, so only the
    // return value is checked.
    for (size_t length = 0; length < file.size(); ++length) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(length));
        EXPECT_FALSE(ReadBmp(cut.data(), cut.size(), kNoLimit, picture)) << length;
    }
}

}  // namespace
}  // namespace devlink
