// The JPEG layer against files made by cjpeg (colour, greyscale) and
// ImageMagick (CMYK), compared with djpeg's and ImageMagick's decoding, and
// against cut and corrupt files held in buffers of their exact size.

#include "jpeg/JpegDecode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace tarvo::jpeg;
using namespace tarvo::testsupport;

namespace {

// The largest 64-bit value: no width times height can exceed it, so TooLarge is ruled out.
constexpr uint64_t kNoLimit = ~uint64_t(0);
// Neither size is a multiple of 8, the edge of a JPEG block: 37 = 4 * 8 + 5 and 23 = 2 * 8 + 7.
// The decoder therefore has to crop the last block column and row, and rows of 3 * 37 = 111 bytes
// show up any padding.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 (P5) or 3 (P6)
    std::vector<uint8_t> pixels;
};

// Reads a binary PGM or PPM with maximum value 255 as written by djpeg and
// ImageMagick.
Pnm ReadPnm(const fs::path& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    Pnm pnm;
    char kind = 0;
    int max = 0, used = 0;
    const std::string text(bytes.begin(), bytes.end());
    // %n stores the characters consumed so far and is not counted in the result, so 4 means a full
    // header. On failure the empty Pnm has 0 channels, which the callers' channel assertions catch
    // before they index its pixels.
    if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, &pnm.width, &pnm.height, &max, &used) != 4)
        return {};
    pnm.channels = kind == '5' ? 1 : 3;
    // Exactly one whitespace byte separates the maximum from the samples. For "P6\n37 23\n255\n",
    // used is 12 and the samples start at 13. Skipping whitespace in general would swallow samples
    // that happen to have such a value.
    pnm.pixels.assign(bytes.begin() + used + 1, bytes.end());
    return pnm;
}

class JpegDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID keeps test processes running at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("jpeg_test_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // A colour pattern with edges and gradients.
        std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Red rises from left to right up to 36 * 255 / 37 = 248, green from top to bottom
                // up to 22 * 255 / 23 = 243, and blue alternates between 30 and 220 in squares of
                // 8 pixels. Since the channels differ in shape, swapping two of them cannot go
                // unnoticed.
                ppm += char(x * 255 / kWidth);
                ppm += char(y * 255 / kHeight);
                ppm += char((x / 8 + y / 8) % 2 ? 220 : 30);
            }
        }
        WriteFile(dir / "source.ppm", reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a tool writing to `out`; fails the test when it does not run.
    void Make(std::vector<std::string> args, const fs::path& out)
    {
        Redirect redirect;
        redirect.out = out;
        // A fatal assertion returns from this helper only; the calling test goes on to its next
        // statement.
        ASSERT_EQ(RunProgram(std::move(args), redirect), 0);
    }

    fs::path dir;
};

TEST_F(JpegDecodeTest, ColourAndGreyscaleDecodeLikeDjpegInBgrOrder)
{
    const struct {
        const char* name;
        std::vector<std::string> cjpegOptions;
        int fileChannels;
    } cases[] = {
        {"colour", {"-quality", "90"}, 3},
        {"colour-progressive", {"-progressive", "-sample", "1x1"}, 3},
        {"greyscale", {"-grayscale"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path jpg = dir / (std::string(c.name) + ".jpg");
        std::vector<std::string> args = {"cjpeg"};
        args.insert(args.end(), c.cjpegOptions.begin(), c.cjpegOptions.end());
        args.push_back((dir / "source.ppm").string());
        Make(args, jpg);
        Make({"djpeg", "-pnm", jpg.string()}, dir / "reference.pnm");
        const Pnm reference = ReadPnm(dir / "reference.pnm");
        // djpeg writes P5 for one component and P6 for three, so the reference's channels equal
        // the file's components.
        ASSERT_EQ(reference.channels, c.fileChannels);

        const std::vector<uint8_t> file = ReadFile(jpg);
        Picture picture;
        ASSERT_EQ(ReadHeader(file.data(), file.size(), kNoLimit, picture), Status::Ok);
        EXPECT_EQ(picture.width, kWidth);
        EXPECT_EQ(picture.height, kHeight);
        EXPECT_EQ(picture.fileChannels, c.fileChannels);
        ASSERT_EQ(picture.channels, 3);
        // The header alone gives the size to allocate, here 37 * 23 * 3 = 2553 bytes; Decode then
        // fills the picture in afresh.
        std::vector<uint8_t> pixels(picture.Bytes());
        ASSERT_EQ(Decode(file.data(), file.size(), kNoLimit, picture, pixels.data(), pixels.size()), Status::Ok);
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            const uint8_t* bgr = &pixels[3 * i];
            const uint8_t* ref = &reference.pixels[size_t(reference.channels) * i];
            // A grey reference has one sample per pixel, which all three decoded bytes must
            // repeat.
            const uint8_t r = ref[0], g = reference.channels == 3 ? ref[1] : ref[0],
                          b = reference.channels == 3 ? ref[2] : ref[0];
            ASSERT_EQ(bgr[0], b) << "pixel " << i;
            ASSERT_EQ(bgr[1], g) << "pixel " << i;
            ASSERT_EQ(bgr[2], r) << "pixel " << i;
        }
    }
}

TEST_F(JpegDecodeTest, FourComponentsDecodeToFourBytePixels)
{
    const fs::path jpg = dir / "cmyk.jpg";
    ASSERT_EQ(RunProgram({"convert", (dir / "source.ppm").string(), "-colorspace", "CMYK", "-quality", "95",
                          jpg.string()}),
              0);
    ASSERT_EQ(RunProgram({"convert", jpg.string(), "-colorspace", "sRGB", "ppm:" + (dir / "ref.ppm").string()}), 0);
    const Pnm reference = ReadPnm(dir / "ref.ppm");
    ASSERT_EQ(reference.channels, 3);
    const std::vector<uint8_t> file = ReadFile(jpg);
    Picture picture;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(Decode(file.data(), file.size(), kNoLimit, picture, pixels.data(), pixels.size()), Status::Ok);
    EXPECT_EQ(picture.fileChannels, 4);
    ASSERT_EQ(picture.channels, 4);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        // The decoded order is B, G, R and the reference's R, G, B, hence 2 - c: blue, c = 0, is
        // compared with sample 2. The tolerance of 3 leaves room for the two programs rounding the
        // ink conversion differently.
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(pixels[4 * i + size_t(c)], reference.pixels[3 * i + size_t(2 - c)], 3) << "pixel " << i;
        ASSERT_EQ(pixels[4 * i + 3], 0);
    }
}

TEST_F(JpegDecodeTest, LimitAndBufferAreCheckedBeforeDecoding)
{
    Make({"cjpeg", (dir / "source.ppm").string()}, dir / "a.jpg");
    const std::vector<uint8_t> file = ReadFile(dir / "a.jpg");
    Picture picture;
    // The limit is inclusive: 851 pixels are refused at 850 and accepted at 851.
    EXPECT_EQ(ReadHeader(file.data(), file.size(), uint64_t(kWidth) * kHeight - 1, picture), Status::TooLarge);
    // The dimensions are stored before the limit is checked, so a caller can still report them
    // after a refusal.
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(ReadHeader(file.data(), file.size(), uint64_t(kWidth) * kHeight, picture), Status::Ok);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3 - 1);
    EXPECT_EQ(Decode(file.data(), file.size(), kNoLimit, picture, pixels.data(), pixels.size()),
              Status::BufferTooSmall);
    // The buffer is one byte short here too, but the pixel limit is tested first and decides the
    // status.
    EXPECT_EQ(Decode(file.data(), file.size(), 100, picture, pixels.data(), pixels.size()), Status::TooLarge);
    // Decode has to refuse a null buffer itself, because the shared decompression code takes null
    // to mean header only and would return Ok.
    EXPECT_EQ(Decode(file.data(), file.size(), kNoLimit, picture, nullptr, 0), Status::BufferTooSmall);
}

TEST_F(JpegDecodeTest, CutAndCorruptFilesAreRefused)
{
    Make({"cjpeg", (dir / "source.ppm").string()}, dir / "a.jpg");
    const std::vector<uint8_t> file = ReadFile(dir / "a.jpg");
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    Picture picture;
    // Every cut, each in a buffer of exactly its size so that a read past it
    // is seen by the address sanitizer.
    for (size_t length = 0; length < file.size(); length += (length < 700 ? 1 : 97)) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(length));
        // When data runs out, libjpeg inserts an end marker and merely warns. The decoder's
        // message hook records that warning, which turns an otherwise finished picture into
        // Malformed.
        EXPECT_NE(Decode(cut.data(), cut.size(), kNoLimit, picture, pixels.data(), pixels.size()), Status::Ok)
            << length;
    }
    // Bytes flipped in the header and in the coded data.
    for (size_t at = 2; at < file.size(); at += 13) {
        std::vector<uint8_t> bad = file;
        bad[at] ^= 0xFF;
        const Status status = Decode(bad.data(), bad.size(), kNoLimit, picture, pixels.data(), pixels.size());
        // A flipped byte may still give a decodable file, or change its size or component count,
        // so no single status can be expected. What counts is that the call returns without
        // touching memory outside its buffers.
        EXPECT_TRUE(status == Status::Ok || status == Status::Malformed || status == Status::Unsupported ||
                    status == Status::TooLarge || status == Status::BufferTooSmall)
            << at;
    }
    const uint8_t notJpeg[] = {'B', 'M', 0, 0};
    EXPECT_EQ(ReadHeader(notJpeg, sizeof notJpeg, kNoLimit, picture), Status::Malformed);
    EXPECT_EQ(ReadHeader(nullptr, 10, kNoLimit, picture), Status::Malformed);
}

}  // namespace
