// The snapshot encoder: exact entropy data for a flat picture, its tables
// against libjpeg's standard ones (cjpeg), and pictures of several sizes and
// strides decoded by djpeg with their luma compared to the source.

#include "media/EncodeJpeg.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "media/tests/MediaPeer.h"

namespace devlink {
namespace {

using testing::Bytes;

// The segments of a JPEG file up to SOS: marker -> payloads (after the
// length), and the entropy-coded bytes between SOS and EOI.
struct JpegParts {
    // A multimap, because a file may hold several segments with one marker, such as its
    // quantisation tables. Equal keys keep their file order, which the quantisation test relies
    // on.
    std::multimap<int, Bytes> segments;
    // Still byte-stuffed: a 0x00 after 0xFF has not been removed.
    Bytes scan;
    bool endsWithEoi = false;
};

JpegParts ParseJpeg(const Bytes& f)
{
    JpegParts p;
    // Steps over SOI without checking it. An empty file, as Encode returns after a failure, passes
    // neither size test and gives empty parts.
    size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        const int marker = f[i + 1];
        // The length counts its own two bytes but not the marker. With a length of 67 the payload
        // is the 65 bytes from i + 4, and the next marker is at i + 69.
        const size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        p.segments.emplace(marker, Bytes(f.begin() + long(i) + 4, f.begin() + long(i + 2 + len)));
        i += 2 + len;
        // Coded data follows the SOS header with no length of its own, so i now stands at its
        // first byte and the rest, less the last two bytes, is the scan.
        if (marker == 0xDA)
            break;
    }
    if (f.size() >= i + 2) {
        p.scan.assign(f.begin() + long(i), f.end() - 2);
        p.endsWithEoi = f[f.size() - 2] == 0xFF && f[f.size() - 1] == 0xD9;
    }
    return p;
}

// Picture planes with strides wider than the picture.
struct Picture {
    int width, height, lumaStride, chromaStride;
    Bytes y, u, v;
};

Picture Flat(int w, int h, uint8_t value)
{
    // Chroma sizes round up, so an odd last column or row still has a chroma sample. A 1 x 1
    // picture has one sample in each plane.
    Picture p{w, h, w, (w + 1) / 2, {}, {}, {}};
    p.y.assign(size_t(w) * h, value);
    p.u.assign(size_t(p.chromaStride) * ((h + 1) / 2), value);
    p.v = p.u;
    return p;
}

Bytes Encode(const Picture& p, size_t capacity, int* result)
{
    Bytes out(capacity);
    size_t length = 0;
    *result = EncodeJpeg(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.chromaStride,
                         p.lumaStride, out.data(), out.size(), &length);
    // Cuts the buffer to the reported length; a refused encode reports 0 and so gives an empty
    // file.
    out.resize(length);
    return out;
}

TEST(EncodeJpeg, FlatGreyIsZeroDcAndEobPerBlock)
{
    int rc = -1;
    // 128 is the middle of the sample range and becomes 0 after JPEG's level shift, so no block
    // has a nonzero coefficient.
    const Bytes file = Encode(Flat(16, 16, 128), 4096, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    const JpegParts parts = ParseJpeg(file);
    EXPECT_TRUE(parts.endsWithEoi);

    const Bytes& app0 = parts.segments.find(0xE0)->second;
    // After the name and its zero come version 1.1, no density unit, a 1:1 pixel aspect and a
    // thumbnail of 0 x 0.
    EXPECT_EQ(app0, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

    // Four units; each: Y DC "00" + EOB "1010", Cb and Cr DC "00" + EOB "00".
    std::string bits;
    for (int unit = 0; unit < 4; ++unit)
        bits += "001010"
                "0000"
                "0000";
    // Four units of 14 bits make 56 bits, exactly seven bytes, so no padding bits are expected at
    // the end. The first three bytes are 0x28, 0x00 and 0xA0.
    Bytes expected;
    for (size_t i = 0; i < bits.size(); i += 8)
        expected.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
    EXPECT_EQ(parts.scan, expected);
}

TEST(EncodeJpeg, QuantTablesAreThirtyPercentOfTheStandard)
{
    int rc = -1;
    const JpegParts parts = ParseJpeg(Encode(Flat(8, 8, 0), 4096, &rc));
    ASSERT_EQ(rc, 0);
    auto [first, last] = parts.segments.equal_range(0xDB);
    // Requires one segment for each table, luma first; both tables in a single segment would fail
    // here.
    ASSERT_EQ(std::distance(first, last), 2);
    const Bytes& luma = first->second;
    const Bytes& chroma = std::next(first)->second;
    // The first payload byte holds the precision in its high half and the table id in its low
    // half, so 0 means 8-bit values for table 0. The 64 values follow from index 1.
    EXPECT_EQ(luma[0], 0);
    EXPECT_EQ(luma[1], 5);  // 16 -> (16 * 30 + 50) / 100
    EXPECT_EQ(chroma[0], 1);
    EXPECT_EQ(chroma[64], 30);  // 99 -> 30
}

TEST(EncodeJpeg, EscapesFfInTheScan)
{
    // A noisy picture gives 0xFF bytes in the coded data; each is stuffed.
    Picture p = Flat(64, 64, 0);
    uint32_t seed = 12345;
    for (auto* plane : {&p.y, &p.u, &p.v})
        for (auto& b : *plane)
            b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    int rc = -1;
    const JpegParts parts = ParseJpeg(Encode(p, 1 << 20, &rc));
    ASSERT_EQ(rc, 0);
    int ffCount = 0;
    // Stops one short because each check looks at the next byte; the last byte has its own check
    // below.
    for (size_t i = 0; i + 1 < parts.scan.size(); ++i)
        if (parts.scan[i] == 0xFF) {
            ++ffCount;
            EXPECT_EQ(parts.scan[i + 1], 0x00) << "at " << i;
        }
    // Without any 0xFF in the scan the loop would have checked nothing.
    EXPECT_GT(ffCount, 0);
    // A final 0xFF would run into the EOI marker that follows it.
    EXPECT_NE(parts.scan.back(), 0xFF);
}

TEST(EncodeJpeg, NeverWritesPastItsBuffer)
{
    Picture p = Flat(64, 48, 0);
    for (size_t i = 0; i < p.y.size(); ++i)
        p.y[i] = uint8_t(i * 7);
    int rc = -1;
    // The first encode has ample room and yields the exact size that the capacities below are
    // built around.
    const size_t full = Encode(p, 1 << 20, &rc).size();
    ASSERT_EQ(rc, 0);
    // full - 1 is the closest miss, one byte short of the whole file; full must succeed with
    // nothing to spare.
    for (size_t capacity : {size_t(0), size_t(1), size_t(20), size_t(600), full - 1, full}) {
        // The 64 extra bytes are a guard zone that the encoder isn't told of: it is given
        // capacity, not out.size().
        Bytes out(capacity + 64, 0xA5);
        // Starts at a value no outcome expects, so a failing call must set the length to 0 itself.
        size_t length = 99;
        rc = EncodeJpeg(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.chromaStride,
                        p.lumaStride, out.data(), capacity, &length);
        EXPECT_EQ(rc, capacity == full ? 0 : -1) << capacity;
        EXPECT_EQ(length, capacity == full ? full : 0u) << capacity;
        for (size_t i = capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << "capacity " << capacity << " byte " << i;
    }
}

TEST(EncodeJpeg, RefusesInvalidArguments)
{
    Picture p = Flat(16, 16, 0);
    Bytes out(4096);
    size_t length = 0;
    struct Case {
        int w, h, chromaStride, lumaStride;
    };
    // In turn: no width, no height, a luma stride below the width, a chroma stride below (16 + 1)
    // / 2 = 8, and a width above the 65535 that a JPEG frame header can hold. The planes have just
    // 16 x 16 samples, so the last case must be refused before its pixels are read.
    for (Case c : {Case{0, 16, 8, 16}, Case{16, 0, 8, 16}, Case{16, 16, 8, 15}, Case{16, 16, 7, 16},
                   Case{70000, 1, 35000, 70000}}) {
        EXPECT_EQ(EncodeJpeg(p.y.data(), p.u.data(), p.v.data(), c.w, c.h, c.chromaStride, c.lumaStride,
                             out.data(), out.size(), &length),
                  -1);
        EXPECT_EQ(length, 0u);
    }
    EXPECT_EQ(EncodeJpeg(nullptr, p.u.data(), p.v.data(), 16, 16, 8, 16, out.data(), out.size(), &length), -1);
}

// --- against libjpeg-turbo's tools ---

// Huffman tables by class/id and quant tables by id of a JPEG file.
std::map<int, Bytes> Tables(const Bytes& file, int marker)
{
    // Keyed by the id byte, so files compare equal whether their tables share a segment or have
    // one each.
    std::map<int, Bytes> tables;
    const JpegParts parts = ParseJpeg(file);
    auto [first, last] = parts.segments.equal_range(marker);
    for (auto it = first; it != last; ++it) {
        const Bytes& s = it->second;
        size_t i = 0;
        while (i < s.size()) {
            const int id = s[i];
            size_t len = 64;
            // A Huffman table is 16 counts, one for each code length, followed by as many symbols
            // as the counts add up to. With 12 symbols len is 28, and the next table starts 29
            // bytes on. Quantisation tables are taken as 64 values of one byte.
            if (marker == 0xC4) {
                len = 16;
                for (int k = 0; k < 16; ++k)
                    len += s[i + 1 + k];
            }
            tables[id] = Bytes(s.begin() + long(i) + 1, s.begin() + long(i + 1 + len));
            i += 1 + len;
        }
    }
    return tables;
}

TEST(EncodeJpegPeer, TablesAreLibjpegStandardOnes)
{
    testing::ScratchDir dir("encodejpeg_tables");
    const std::string ppm = "P6\n16 16\n255\n" + std::string(16 * 16 * 3, '\x40');
    testing::WriteFile(dir / "in.ppm", reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size());
    // Quality 50 keeps the standard quantisation tables unscaled.
    ASSERT_EQ(testing::Run({"cjpeg", "-quality", "50", "-baseline", "-sample", "1x1",
                            "-outfile", (dir / "ref.jpg").string(), (dir / "in.ppm").string()}),
              0);
    const Bytes ref = testing::ReadFile(dir / "ref.jpg");

    int rc = -1;
    const Bytes ours = Encode(Flat(16, 16, 64), 4096, &rc);
    ASSERT_EQ(rc, 0);
    // Compares ids, code length counts and symbols, so a table under another id fails as well.
    EXPECT_EQ(Tables(ours, 0xC4), Tables(ref, 0xC4));

    std::map<int, Bytes> expectedQ = Tables(ref, 0xDB);
    ASSERT_EQ(expectedQ.size(), 2u);
    // Scales the reference tables in place by the encoder's 30 percent with rounding, which checks
    // all 64 values of both tables.
    for (auto& [id, table] : expectedQ)
        for (auto& q : table)
            q = uint8_t(std::clamp((q * 30 + 50) / 100, 1, 255));
    EXPECT_EQ(Tables(ours, 0xDB), expectedQ);
}

// Reads a binary PGM (P5) as written by djpeg.
bool ReadPgm(const Bytes& f, int* w, int* h, Bytes* pixels)
{
    // The header fits well within 64 bytes, so the pixels needn't all go through the text stream.
    std::string head(f.begin(), f.begin() + long(std::min<size_t>(f.size(), 64)));
    std::istringstream in(head);
    std::string magic;
    int maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P5" || maxval != 255)
        return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixels that look like whitespace. For "P5", "320 240" and "255" on lines of their
    // own, tellg gives 14 and the pixels start at 15.
    const size_t offset = size_t(in.tellg()) + 1;
    if (f.size() < offset + size_t(*w) * *h)
        return false;
    pixels->assign(f.begin() + long(offset), f.begin() + long(offset + size_t(*w) * *h));
    return true;
}

struct SizeCase {
    // The pads are the bytes added to each row beyond the picture's own width, for luma and for
    // each chroma plane.
    int width, height, lumaPad, chromaPad;
};

class EncodeJpegDjpeg : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EncodeJpegDjpeg, DecodesToTheSourceLuma)
{
    const SizeCase c = GetParam();
    testing::ScratchDir dir("encodejpeg_djpeg");
    // A natural-looking picture at an even size, cropped to the case's size.
    const int ew = c.width + (c.width & 1), eh = c.height + (c.height & 1);
    ASSERT_EQ(testing::Ffmpeg({"-f", "lavfi", "-i",
                               "mandelbrot=size=" + std::to_string(ew) + "x" + std::to_string(eh) +
                                   ":start_scale=0.8,gblur=sigma=0.7",
                               "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
                               (dir / "src.yuv").string()}),
              0);
    const Bytes raw = testing::ReadFile(dir / "src.yuv");
    // The even size makes 4:2:0 come out whole: 101 x 75 is generated as 102 x 76, which is 7752 *
    // 3 / 2 = 11628 bytes.
    ASSERT_EQ(raw.size(), size_t(ew) * eh * 3 / 2);

    Picture p{c.width, c.height, c.width + c.lumaPad, (c.width + 1) / 2 + c.chromaPad, {}, {}, {}};
    // Padding keeps 0xEE after the rows are copied in, so an encoder that mixed up stride and
    // width would spoil the comparison.
    p.y.assign(size_t(p.lumaStride) * c.height, 0xEE);
    p.u.assign(size_t(p.chromaStride) * ((c.height + 1) / 2), 0xEE);
    p.v = p.u;
    for (int row = 0; row < c.height; ++row)
        std::copy_n(raw.begin() + long(row) * ew, c.width, p.y.begin() + long(row) * p.lumaStride);
    // The raw file holds Y, then U, then V. Both even dimensions are halved for chroma, hence
    // exactly a quarter of the luma size.
    const size_t ySize = size_t(ew) * eh, cSize = ySize / 4;
    for (int row = 0; row < (c.height + 1) / 2; ++row) {
        std::copy_n(raw.begin() + long(ySize) + long(row) * (ew / 2), (c.width + 1) / 2,
                    p.u.begin() + long(row) * p.chromaStride);
        std::copy_n(raw.begin() + long(ySize + cSize) + long(row) * (ew / 2), (c.width + 1) / 2,
                    p.v.begin() + long(row) * p.chromaStride);
    }

    int rc = -1;
    // The fixed 4096 bytes leave room for the headers, which far outweigh the pixels in the 1 x 1
    // case.
    const Bytes jpeg = Encode(p, size_t(p.lumaStride) * c.height + 4096, &rc);
    ASSERT_EQ(rc, 0);
    testing::WriteFile(dir / "snap.jpg", jpeg.data(), jpeg.size());
    // Grayscale output is the decoded luma itself, with no conversion through RGB to add errors.
    ASSERT_EQ(testing::Run({"djpeg", "-grayscale", "-pnm", (dir / "snap.jpg").string()}, dir / "y.pgm"), 0);

    int w = 0, h = 0;
    Bytes decoded;
    ASSERT_TRUE(ReadPgm(testing::ReadFile(dir / "y.pgm"), &w, &h, &decoded));
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    // Drops the row padding, as the decoded picture has none.
    Bytes source;
    for (int row = 0; row < c.height; ++row)
        source.insert(source.end(), p.y.begin() + long(row) * p.lumaStride,
                      p.y.begin() + long(row) * p.lumaStride + c.width);
    // At a peak of 255, 35 dB is a mean squared error of about 20.6, or roughly 4.5 levels.
    EXPECT_GE(testing::Psnr(source.data(), decoded.data(), source.size()), 35.0);


    // Chroma: ffmpeg's decoder gives the Cb plane at full size (no range
    // change with yuvj444p); it matches the source Cb spread over 2 x 2.
    ASSERT_EQ(testing::Ffmpeg({"-i", (dir / "snap.jpg").string(), "-pix_fmt", "yuvj444p", "-f", "rawvideo",
                               (dir / "out444.yuv").string()}),
              0);
    const Bytes planes444 = testing::ReadFile(dir / "out444.yuv");
    ASSERT_EQ(planes444.size(), size_t(c.width) * c.height * 3);
    Bytes sourceCb, sourceCr;
    for (int row = 0; row < c.height; ++row)
        for (int col = 0; col < c.width; ++col) {
            // Halving row and column repeats each sample over 2 x 2 pixels. At width 101 the last
            // column, 100, uses sample 50, the last of 51.
            sourceCb.push_back(p.u[size_t(row / 2) * p.chromaStride + col / 2]);
            sourceCr.push_back(p.v[size_t(row / 2) * p.chromaStride + col / 2]);
        }
    const size_t n = size_t(c.width) * c.height;
    // Cb starts after n luma bytes and Cr after 2 * n. Checking both also shows up swapped planes.
    EXPECT_GE(testing::Psnr(sourceCb.data(), planes444.data() + n, n), 35.0);
    EXPECT_GE(testing::Psnr(sourceCr.data(), planes444.data() + 2 * n, n), 35.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncodeJpegDjpeg,
                         ::testing::Values(SizeCase{320, 240, 0, 0}, SizeCase{704, 576, 32, 16},
                                           SizeCase{240, 320, 0, 8}, SizeCase{101, 75, 3, 5},
                                           SizeCase{1, 1, 0, 0}),
                         [](const auto& param) {
                             // Test names may hold just letters, digits and underscores, and must
                             // differ: 704 x 576 becomes 704x576_pad32_16.
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height) +
                                    "_pad" + std::to_string(param.param.lumaPad) + "_" +
                                    std::to_string(param.param.chromaPad);
                         });

}  // namespace
}  // namespace devlink
