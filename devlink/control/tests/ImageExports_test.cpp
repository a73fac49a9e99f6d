// Image objects drawn into test sinks: BMP fixtures written by ImageMagick
// (its default V5 header and BMP3) and JPEG fixtures written by cjpeg
// (colour and greyscale), compared pixel for pixel with their source or
// djpeg's decoding; malformed and oversized pictures; handles.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "media/tests/TestVideoSink.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "video/VideoDevice.h"

namespace fs = std::filesystem;
using devlink::testing::RegisteredSink;
using namespace tarvo::testsupport;

namespace {

constexpr int kWidth = 100;
constexpr int kHeight = 50;
// Window id the fixture's sink is registered under. The tests use kWindow + 1 as a window without
// a sink, and the 16-bit test registers its own sink at kWindow + 2.
constexpr uint32_t kWindow = 0x7A10;

// RGB rows, top row first.
using Rgb = std::vector<uint8_t>;

// Reads a binary PNM file into RGB rows, widening greyscale to three equal channels so that both
// kinds compare the same way. Returns an empty picture when the header does not parse.
Rgb ReadPnmRgb(const fs::path& path, int& width, int& height)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    // sscanf needs a terminated string, which the raw byte vector is not.
    const std::string text(bytes.begin(), bytes.end());
    char kind = 0;
    int max = 0, used = 0;
    // %n stores how many characters were read but is not counted in the result, so a full header
    // gives 4.
    if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, &width, &height, &max, &used) != 4)
        return {};
    Rgb rgb;
    // used stops behind the maximum value; the extra 1 skips the single whitespace byte that
    // separates the header from the pixels.
    for (auto it = bytes.begin() + used + 1; it != bytes.end(); ++it) {
        rgb.push_back(*it);
        if (kind == '5') {  // greyscale: the same value in R, G and B
            rgb.push_back(*it);
            rgb.push_back(*it);
        }
    }
    return rgb;
}

// True when the frame shows exactly the RGB picture (at 1:1 scale).
::testing::AssertionResult Shows(const std::shared_ptr<const video::Frame>& frame, const Rgb& rgb, int width,
                                 int height)
{
    if (!frame)
        return ::testing::AssertionFailure() << "no frame";
    if (frame->format != video::PixelFormat::BGRA32 || frame->width != width || frame->height != height)
        return ::testing::AssertionFailure() << "frame " << frame->width << "x" << frame->height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are reached through the stride, which may be wider than 4 * width. The frame
            // holds blue first and the reference red first, so indexes 0 and 2 are crossed; the
            // fourth byte is not compared.
            const uint8_t* p = frame->planes[0] + ptrdiff_t(y) * frame->strides[0] + 4 * x;
            const uint8_t* s = &rgb[size_t(3 * (y * width + x))];
            if (p[0] != s[2] || p[1] != s[1] || p[2] != s[0])
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << int(p[2]) << " "
                                                     << int(p[1]) << " " << int(p[0]) << " for " << int(s[0])
                                                     << " " << int(s[1]) << " " << int(s[2]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs each test once per surface format, with a fresh sink and a folder of its own that holds the
// source picture. Tests make further files from that picture with command line tools, draw them
// into the sink's window and look at the last frame.
class ImageExportsTest : public ::testing::TestWithParam<video::SurfaceFormat> {
protected:
    void SetUp() override
    {
        // The device caps are process-wide, so TearDown sets them back to the default for later
        // tests.
        video::SetDeviceCaps({true, GetParam()});
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("image_test_" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Red grows to the right (up to 252), green grows downwards (up to 245) and blue
                // is a checkerboard of 10-pixel squares. A mirrored, flipped or channel-swapped
                // picture therefore cannot match.
                source.push_back(uint8_t(x * 255 / kWidth));
                source.push_back(uint8_t(y * 5));
                source.push_back(uint8_t((x / 10 + y / 10) % 2 ? 230 : 20));
            }
        }
        ppm.append(source.begin(), source.end());
        WriteFile(dir / "source.ppm", reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size());
        // The window has the picture's own size, so drawing is 1:1 and pixels can be compared
        // exactly.
        sink->SetGeometry(kWidth, kHeight);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        video::SetDeviceCaps({});
    }

    // Runs a tool that writes its picture to standard output and stores that output as name in the
    // test folder.
    fs::path Made(std::vector<std::string> args, const std::string& name)
    {
        const fs::path out = dir / name;
        Redirect redirect;
        redirect.out = out;
        EXPECT_EQ(RunProgram(std::move(args), redirect), 0) << name;
        return out;
    }
    // Converts the source picture to a BMP. A target with a prefix, such as "BMP3:bmp3.bmp", is
    // written as BMP3 to the part behind the colon; a plain name gets the tool's default header.
    fs::path Convert(const std::string& target)
    {
        // Without a colon find gives npos, and npos + 1 wraps to 0, so the whole name is kept.
        const fs::path out = dir / target.substr(target.find(':') + 1);
        EXPECT_EQ(RunProgram({"convert", (dir / "source.ppm").string(), target.find(':') == std::string::npos ? out.string() : "BMP3:" + out.string()}),
                  0);
        return out;
    }
    // The newest frame the sink received, or null when nothing was drawn; Shows reports null as a
    // failure.
    std::shared_ptr<const video::Frame> Last() const
    {
        const auto frames = sink->Frames();
        return frames.empty() ? nullptr : frames.back();
    }

    fs::path dir;
    Rgb source;
    RegisteredSink sink{kWindow};
};

TEST_P(ImageExportsTest, ImageMagickBmpFilesAreDrawnUpright)
{
    for (const std::string target : {"v5.bmp", "BMP3:bmp3.bmp"}) {
        const fs::path bmp = Convert(target);
        const std::vector<uint8_t> file = ReadFile(bmp);
        // 54 bytes are the file header (14) and the smallest info header used here (40), so a
        // longer file also makes the read of byte 14 valid.
        ASSERT_GT(file.size(), 54u);
        // Byte 14 is the low byte of the info header's size field: 124 for V5 and 40 for BMP3.
        // This proves that the two files really differ in kind.
        EXPECT_EQ(file[14], target == "v5.bmp" ? 124 : 40) << "info header size of " << target;
        const intptr_t h = LoadImage2(bmp.c_str(), IMAGE_BMP);
        ASSERT_NE(h, 0) << target;
        EXPECT_EQ(Draw(h, kWindow), 1);
        EXPECT_TRUE(Shows(Last(), source, kWidth, kHeight)) << target;
        EXPECT_EQ(DrawImage(h, file.data(), int(file.size())), 0);  // not a JPEG stream object
        ReleaseImage(h);
        // A released handle must be refused, not drawn again.
        EXPECT_EQ(Draw(h, kWindow), 0);
    }
}

TEST_P(ImageExportsTest, CjpegFilesAreDrawnAsDjpegDecodesThem)
{
    for (const bool grey : {false, true}) {
        std::vector<std::string> args = {"cjpeg", "-quality", "85"};
        if (grey)
            args.push_back("-grayscale");
        args.push_back((dir / "source.ppm").string());
        const fs::path jpg = Made(args, grey ? "grey.jpg" : "colour.jpg");
        // JPEG is lossy, so the drawn picture is compared with djpeg's decoding of the same file
        // and not with the source.
        Made({"djpeg", "-pnm", jpg.string()}, "reference.pnm");
        int w = 0, hgt = 0;
        const Rgb reference = ReadPnmRgb(dir / "reference.pnm", w, hgt);
        ASSERT_EQ(w, kWidth);

        const intptr_t h = LoadImage2(jpg.c_str(), IMAGE_JPEG);
        ASSERT_NE(h, 0);
        EXPECT_EQ(Draw(h, kWindow), 1);
        EXPECT_TRUE(Shows(Last(), reference, kWidth, kHeight)) << (grey ? "grey" : "colour");
        ReleaseImage(h);

        // The same bytes given to a JPEG stream object.
        const intptr_t stream = CreateImage(kWindow, 0, 0, IMAGE_JPEG);
        ASSERT_NE(stream, 0);
        const std::vector<uint8_t> bytes = ReadFile(jpg);
        // Counted first, because the picture drawn from the file above is identical and Last()
        // alone could not tell a new frame from the old one.
        const size_t before = sink->FrameCount();
        EXPECT_EQ(DrawImage(stream, bytes.data(), int(bytes.size())), 1);
        EXPECT_EQ(sink->FrameCount(), before + 1);
        EXPECT_TRUE(Shows(Last(), reference, kWidth, kHeight));
        EXPECT_EQ(Draw(stream, kWindow), 0);  // not a loaded picture
        ReleaseImage(stream);
    }
}

TEST_P(ImageExportsTest, LargerSecondPictureAndWindowSizes)
{
    const fs::path small = Made({"cjpeg", (dir / "source.ppm").string()}, "small.jpg");
    ASSERT_EQ(RunProgram({"convert", (dir / "source.ppm").string(), "-scale", "300%",
                          (dir / "large.ppm").string()}),
              0);
    const fs::path large = Made({"cjpeg", (dir / "large.ppm").string()}, "large.jpg");
    Made({"djpeg", "-pnm", large.string()}, "large_ref.pnm");
    int w = 0, hgt = 0;
    const Rgb largeReference = ReadPnmRgb(dir / "large_ref.pnm", w, hgt);
    ASSERT_EQ(w, 3 * kWidth);

    const intptr_t stream = CreateImage(kWindow, 0, 0, IMAGE_JPEG);
    // One stream object gets a 100x50 picture and then a 300x150 one, so whatever it keeps from
    // the first must not limit the second.
    for (const fs::path& jpg : {small, large}) {
        const std::vector<uint8_t> bytes = ReadFile(jpg);
        EXPECT_EQ(DrawImage(stream, bytes.data(), int(bytes.size())), 1) << jpg;
    }
    // The window shows the larger picture stretched to its size; at its own
    // size it is shown pixel for pixel.
    EXPECT_EQ(Last()->width, kWidth);
    sink->SetGeometry(3 * kWidth, 3 * kHeight);
    const std::vector<uint8_t> bytes = ReadFile(large);
    EXPECT_EQ(DrawImage(stream, bytes.data(), int(bytes.size())), 1);
    EXPECT_TRUE(Shows(Last(), largeReference, 3 * kWidth, 3 * kHeight));
    ReleaseImage(stream);

    // Objects of another type draw nothing.
    const intptr_t none = CreateImage(kWindow, 0, 0, IMAGE_BMP);
    ASSERT_NE(none, 0);
    EXPECT_EQ(DrawImage(none, bytes.data(), int(bytes.size())), 0);
    ReleaseImage(none);
}

TEST_P(ImageExportsTest, MalformedAndOversizedPicturesAreRefused)
{
    const fs::path jpg = Made({"cjpeg", (dir / "source.ppm").string()}, "a.jpg");
    const std::vector<uint8_t> jpeg = ReadFile(jpg);
    const intptr_t stream = CreateImage(kWindow, 0, 0, IMAGE_JPEG);
    const size_t frames = sink->FrameCount();
    // The cuts fall inside the start marker, right behind it, among the headers, in mid-picture
    // and 3 bytes before the end, which removes the two-byte end marker and one byte more.
    for (const size_t length : {size_t(1), size_t(2), size_t(100), jpeg.size() / 2, jpeg.size() - 3}) {
        const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + ptrdiff_t(length));
        EXPECT_EQ(DrawImage(stream, cut.data(), int(cut.size())), 0) << length;
        WriteFile(dir / "cut.jpg", cut.data(), cut.size());
        const intptr_t h = LoadImage2((dir / "cut.jpg").c_str(), IMAGE_JPEG);
        // Loading may refuse the cut file with 0 or return a handle that then fails to draw;
        // either passes. ReleaseImage takes the 0 of the first case.
        EXPECT_EQ(h ? Draw(h, kWindow) : 0, 0) << length;
        ReleaseImage(h);
    }
    // Refused pictures must not reach the window even in part.
    EXPECT_EQ(sink->FrameCount(), frames);
    EXPECT_EQ(DrawImage(stream, nullptr, 10), 0);
    EXPECT_EQ(DrawImage(stream, jpeg.data(), 0), 0);

    const fs::path bmp = Convert("v5.bmp");
    std::vector<uint8_t> cutBmp = ReadFile(bmp);
    // A single missing byte at the end is enough for the load to fail.
    cutBmp.pop_back();
    WriteFile(dir / "cut.bmp", cutBmp.data(), cutBmp.size());
    EXPECT_EQ(LoadImage2((dir / "cut.bmp").c_str(), IMAGE_BMP), 0);
    WriteFile(dir / "empty.bmp", nullptr, 0);
    EXPECT_EQ(LoadImage2((dir / "empty.bmp").c_str(), IMAGE_BMP), 0);
    EXPECT_EQ(LoadImage2((dir / "missing.bmp").c_str(), IMAGE_BMP), 0);
    EXPECT_EQ(LoadImage2(nullptr, IMAGE_BMP), 0);

    // Above the size limit: refused before any pixel buffer is made.
    const int64_t before = DURED_SetImageSizeLimit(kWidth * kHeight - 1);
    EXPECT_EQ(before, int64_t(8192) * 8192);
    EXPECT_EQ(LoadImage2(bmp.c_str(), IMAGE_BMP), 0);
    EXPECT_EQ(LoadImage2(jpg.c_str(), IMAGE_JPEG), 0);
    EXPECT_EQ(DrawImage(stream, jpeg.data(), int(jpeg.size())), 0);
    // Used for its return value, which shows that 4999 was in force.
    EXPECT_EQ(DURED_SetImageSizeLimit(0), kWidth * kHeight - 1);
    // The limit outlives the test, so it is put back. The draw that follows also shows that the
    // stream object still works after all the refusals.
    DURED_SetImageSizeLimit(before);
    EXPECT_EQ(DrawImage(stream, jpeg.data(), int(jpeg.size())), 1);
    ReleaseImage(stream);
}

TEST_P(ImageExportsTest, HandlesAreValidatedIdsOfTheirKind)
{
    EXPECT_EQ(Draw(0, kWindow), 0);
    EXPECT_EQ(Draw(123456789, kWindow), 0);
    EXPECT_EQ(DrawImage(0, nullptr, 0), 0);
    // These calls return nothing; the test only requires that unknown handles do no harm.
    ReleaseImage(0);
    ReleaseImage(987654321);
    DrawRGBImage(0);

    const intptr_t rgb = CreateRGBImage(kWindow, 320, 240);
    ASSERT_NE(rgb, 0);
    DrawRGBImage(rgb);
    // Draw takes loaded pictures, so a valid handle of the RGB kind is refused too.
    EXPECT_EQ(Draw(rgb, kWindow), 0);
    ReleaseImage(rgb);
    EXPECT_EQ(CreateRGBImage(kWindow + 1, 320, 240), 0);  // no sink
    EXPECT_EQ(CreateRGBImage(kWindow, 0, 240), 0);

    // A file of another type is kept and draws nothing.
    const intptr_t other = LoadImage2((dir / "source.ppm").c_str(), 7);
    ASSERT_NE(other, 0);
    EXPECT_EQ(Draw(other, kWindow), 0);
    ReleaseImage(other);
    // A window without a sink is not drawn into.
    const intptr_t bmp = LoadImage2(Convert("v5.bmp").c_str(), IMAGE_BMP);
    EXPECT_EQ(Draw(bmp, kWindow + 1), 0);
    ReleaseImage(bmp);
}

INSTANTIATE_TEST_SUITE_P(SurfaceFormats, ImageExportsTest,
                         ::testing::Values(video::SurfaceFormat::BGRA32, video::SurfaceFormat::BGR24));

// 16-bit display surfaces take no RGB picture.
TEST(ImageExports16Bit, NothingIsDrawnInto16BitSurfaces)
{
    const fs::path dir = fs::temp_directory_path() / ("image16_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A 2x2 picture in mid-grey: 4 pixels of 3 bytes each, all 0x80.
    const std::string ppm = "P6\n2 2\n255\n" + std::string(12, '\x80');
    WriteFile(dir / "grey.ppm", reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size());
    Redirect redirect;
    redirect.out = dir / "grey.jpg";
    ASSERT_EQ(RunProgram({"cjpeg", (dir / "grey.ppm").string()}, redirect), 0);
    const std::vector<uint8_t> jpeg = ReadFile(dir / "grey.jpg");
    // The JPEG is in memory by now, so the folder can go before any check on the drawing.
    fs::remove_all(dir);

    RegisteredSink sink(kWindow + 2);
    // Set before the stream object is created, and reset at the end because the caps apply to the
    // whole process.
    video::SetDeviceCaps({true, video::SurfaceFormat::RGB565});
    const intptr_t stream = CreateImage(kWindow + 2, 0, 0, IMAGE_JPEG);
    EXPECT_EQ(DrawImage(stream, jpeg.data(), int(jpeg.size())), 0);
    EXPECT_EQ(sink->FrameCount(), 0u);
    ReleaseImage(stream);
    video::SetDeviceCaps({});
}

}  // namespace
