// The display thread decoding clips made by ffmpeg from a conduit into a
// test sink: every presented picture against ffmpeg's framemd5 of the same
// clip, key-frame waiting, pictures larger than announced, snapshots
// (decoded by djpeg) and replay.

#include "media/CAVDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "media/Md5.h"
#include "media/tests/FakePacingClock.h"
#include "media/tests/MediaPeer.h"
#include "media/tests/TestVideoSink.h"
#include "paths/Paths.h"
#include "video/OverlayPainter.h"
#include "video/Surface.h"
#include "video/VideoDevice.h"

namespace devlink {
namespace {

using testing::Bytes;

struct Clip {
    const char* name;
    uint8_t payloadType;
    AVCodecID codec;
    std::vector<std::string> encodeArgs;  // codec options and raw format
};

const Clip kH264{"h264", 96, AV_CODEC_ID_H264, {"-c:v", "libx264", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-f", "h264"}};
const Clip kH265{"h265", 98, AV_CODEC_ID_HEVC, {"-c:v", "libx265", "-x265-params", "bframes=0:keyint=10:min-keyint=10:repeat-headers=1:log-level=error", "-pix_fmt", "yuv420p", "-f", "hevc"}};
const Clip kMjpeg{"mjpeg", 26, AV_CODEC_ID_MJPEG, {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", "-f", "mjpeg"}};

// Splits an elementary stream into access units with libavcodec's parser.
std::vector<Bytes> SplitFrames(AVCodecID codec, const Bytes& stream)
{
    std::vector<Bytes> frames;
    AVCodecParserContext* parser = av_parser_init(codec);
    AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(codec));
    const uint8_t* data = stream.data();
    int left = int(stream.size());
    while (true) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0)
            frames.emplace_back(out, out + outSize);
        if (left == 0 && outSize == 0)
            break;
        data += used;
        left -= used;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return frames;
}

// The MD5 column of ffmpeg's framemd5 lines, one per decoded picture.
std::vector<std::string> ReferenceDigests(const std::filesystem::path& clip, const std::filesystem::path& out)
{
    if (testing::Ffmpeg({"-i", clip.string(), "-f", "framemd5", out.string()}) != 0)
        return {};
    std::vector<std::string> digests;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            digests.push_back(line.substr(line.rfind(',') + 2));
    return digests;
}

// The MD5 of a YV12 frame's planes in Y, U, V order, rows without padding.
std::string FrameDigest(const video::Frame& f)
{
    MD5Context ctx;
    MD5Init(&ctx);
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    for (int row = 0; row < f.height; ++row)
        MD5Update(&ctx, f.planes[0] + ptrdiff_t(row) * f.strides[0], size_t(f.width));
    for (int plane : {2, 1})
        for (int row = 0; row < ch; ++row)
            MD5Update(&ctx, f.planes[plane] + ptrdiff_t(row) * f.strides[plane], size_t(cw));
    uint8_t digest[16];
    MD5Final(digest, &ctx);
    char hex[33];
    MD5ToHex(digest, hex);
    return hex;
}

TEST(IsKeyFrame, ByNalTypeAfterTheStartCodeAndDelimiters)
{
    struct Case {
        uint8_t type;
        Bytes frame;
        bool key;
    };
    const Case cases[] = {
        {96, {0, 0, 0, 1, 0x67, 0x42}, true},                                // H.264 SPS
        {96, {0, 0, 1, 0x67, 0x42}, true},                                   // three-byte start code
        {96, {0, 0, 0, 1, 0x41, 0x9A}, false},                               // P slice
        {96, {0, 0, 0, 1, 0x65, 0x88}, false},                               // IDR without its SPS in front
        {98, {0, 0, 0, 1, 0x40, 0x01}, true},                                // VPS
        {98, {0, 0, 0, 1, 0x26, 0x01}, true},                                // IDR_W_RADL
        {98, {0, 0, 0, 1, 0x28, 0x01}, true},                                // IDR_N_LP
        {98, {0, 0, 0, 1, 0x2A, 0x01}, true},                                // CRA
        {98, {0, 0, 0, 1, 0x02, 0x01}, false},                               // TRAIL_R
        {98, {0, 0, 0, 1, 0x42, 0x01}, false},                               // SPS alone
        {98, {0, 0, 0, 1}, false},                                           // too short
        {96, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42}, true},        // delimiter, SPS
        {96, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0x9A}, false},          // delimiter, P slice
        {96, {0, 0, 0, 1, 0x09, 0xF0}, false},                               // delimiter alone
        {98, {0, 0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 0, 1, 0x40, 0x01}, true},  // delimiter, VPS
        {98, {0, 0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 1, 0x02, 0x01}, false},    // delimiter, TRAIL_R
        {26, {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsKeyFrame(c.type, c.frame.data(), int(c.frame.size())), c.key)
            << int(c.type) << " byte " << int(c.frame.size() > 4 ? c.frame[4] : 0);
}

// The overlay drawn into a window-sized surface.
class DrawOsdTest : public ::testing::Test {
protected:
    DrawOsdTest()
    {
        m_client.self = 5;
        m_client.params.videoWindow = 77;
        m_client.windowWidth = 352;
        m_client.windowHeight = 288;
    }
    uint32_t Pixel(int x, int y) const
    {
        const uint8_t* p = m_surface.data() + y * m_surface.pitch() + x * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    void Draw()
    {
        video::OverlayPainter painter(m_surface, 352, 288);
        CAVDisplay::DrawOsd(m_client.self, &painter, &m_client);
    }

    ClientContext m_client;
    video::Surface m_surface{video::SurfaceFormat::BGRA32, 352, 288};
};

TEST_F(DrawOsdTest, RegionsAreScaledFromD1AndZoomIsFramed)
{
    m_client.overlayMode = 1;
    m_client.motionRegions.rect[2][0] = 704 / 2;  // left half-way: x 176
    m_client.motionRegions.rect[2][1] = 0;
    m_client.motionRegions.rect[2][2] = 704;
    m_client.motionRegions.rect[2][3] = 576 / 2;  // y 144
    m_client.localZoom = {10, 20, 30, 40};
    Draw();
    EXPECT_EQ(Pixel(176, 50), 0xFFFFFFu);   // left edge of the region
    EXPECT_EQ(Pixel(200, 143), 0xFFFFFFu);  // bottom edge
    EXPECT_EQ(Pixel(200, 100), 0u);         // inside: untouched
    EXPECT_EQ(Pixel(10, 30), 0x00FF00u);    // zoom frame
    EXPECT_EQ(Pixel(39, 30), 0x00FF00u);
}

TEST_F(DrawOsdTest, RecentMotionFadesAfterThreeSeconds)
{
    m_client.overlayMode = 2;
    m_client.motionRegions.rect[0][0] = 8;  // 32 x 24 grid cells
    m_client.motionRegions.rect[0][1] = 6;
    m_client.motionRegions.rect[0][2] = 16;
    m_client.motionRegions.rect[0][3] = 12;
    m_client.motionMask = 1;
    m_client.regionMotionTicks[0] = PacingClock::System().NowMs();
    Draw();
    EXPECT_EQ(Pixel(88, 100), 0xFF0000u);  // left edge at 8 * 352 / 32
    EXPECT_EQ(m_client.motionMask.load(), 1u);
    m_client.regionMotionTicks[0] = PacingClock::System().NowMs() - 3000;
    Draw();
    EXPECT_EQ(m_client.motionMask.load(), 0u);
}

TEST_F(DrawOsdTest, NothingWithoutAWindowOrHandle)
{
    m_client.overlayMode = 1;
    m_client.localZoom = {10, 20, 30, 40};
    m_client.params.videoWindow = 0;
    Draw();
    EXPECT_EQ(Pixel(10, 30), 0u);
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedCaps = video::GetDeviceCaps();
        video::SetDeviceCaps({true, video::SurfaceFormat::BGRA32});
        ASSERT_TRUE(m_conduit.Init(4194304, false, 8192, true));
        m_client.videoConduit = &m_conduit;
        m_client.self = 1;
        m_client.params.viewFlag = 1;
        m_client.params.videoWindow = m_sink.window();
        m_client.frameRate = 25;
        m_client.width = 320;
        m_client.height = 240;
    }
    void TearDown() override { video::SetDeviceCaps(m_savedCaps); }

    // Makes a one-second 320x240 clip; fills m_frames and m_reference.
    void MakeClip(const Clip& clip, int frames = 25)
    {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v",
                                         std::to_string(frames)};
        args.insert(args.end(), clip.encodeArgs.begin(), clip.encodeArgs.end());
        const auto path = m_dir / (std::string("clip.") + clip.name);
        args.push_back(path.string());
        ASSERT_EQ(testing::Ffmpeg(args), 0);
        m_frames = SplitFrames(clip.codec, testing::ReadFile(path));
        m_reference = ReferenceDigests(path, m_dir / "ref.framemd5");
        ASSERT_EQ(m_reference.size(), size_t(frames));
        ASSERT_EQ(m_frames.size(), size_t(frames));
        m_client.videoPayloadType = clip.payloadType;
    }

    void Feed(size_t first = 0, uint32_t wordB = 0)
    {
        for (size_t i = first; i < m_frames.size(); ++i)
            ASSERT_TRUE(m_conduit.PutData(m_frames[i].data(), uint32_t(m_frames[i].size()), 1, uint32_t(i * 40), wordB));
    }

    // Runs the display until the sink holds `count` frames (or `limit`
    // passes).
    void RunUntil(CAVDisplay& display, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        ASSERT_EQ(display.Start(), 0);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_sink->FrameCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no extra pictures come
        display.Stop();
    }

    // Runs the display until the conduit is empty and the last frame had
    // time to be drawn.
    void RunUntilDrained(CAVDisplay& display)
    {
        ASSERT_EQ(display.Start(), 0);
        for (int i = 0; i < 1000 && m_conduit.GetFrameCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display.Stop();
    }

    std::vector<std::string> PresentedDigests() const
    {
        std::vector<std::string> digests;
        for (const auto& f : m_sink->Frames())
            digests.push_back(FrameDigest(*f));
        return digests;
    }

    testing::ScratchDir m_dir{"cavdisplay"};
    testing::RegisteredSink m_sink{201};
    testing::FakePacingClock m_clock;
    CBufferConduit m_conduit;
    ClientContext m_client;
    std::vector<Bytes> m_frames;
    std::vector<std::string> m_reference;
    video::DeviceCaps m_savedCaps;
};

class DisplayCodecs : public DisplayTest, public ::testing::WithParamInterface<const Clip*> {};

TEST_P(DisplayCodecs, EveryPictureMatchesFfmpeg)
{
    MakeClip(*GetParam());
    Feed();
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    RunUntil(display, m_reference.size());
    EXPECT_EQ(PresentedDigests(), m_reference);
    EXPECT_EQ(m_client.decodedWidth.load(), 320);
    EXPECT_EQ(m_client.decodedHeight.load(), 240);
    EXPECT_EQ(m_client.pictureShown.load(), 1);
    EXPECT_EQ(m_client.decoderBusy.load(), 0);
}

TEST_P(DisplayCodecs, LiveStreamWaitsForAKeyFrame)
{
    MakeClip(*GetParam());
    Feed(3);  // joins in the middle of the first group of ten
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    const size_t first = GetParam()->payloadType == 26 ? 3 : 10;
    RunUntil(display, m_reference.size() - first);
    EXPECT_EQ(PresentedDigests(), std::vector<std::string>(m_reference.begin() + long(first), m_reference.end()));
}

INSTANTIATE_TEST_SUITE_P(Codecs, DisplayCodecs, ::testing::Values(&kH264, &kH265, &kMjpeg),
                         [](const auto& param) { return std::string(param.param->name); });

// Motion JPEG pictures use the full range. A planar sink is told so; an RGB
// surface shows the grey ffmpeg's own conversion gives (48), where reading
// the samples as video's limited range darkens it (to 37).
TEST_F(DisplayTest, MotionJpegIsDrawnInTheFullRange)
{
    for (const Clip* clip : {&kMjpeg, &kH264}) {
        SCOPED_TRACE(clip->name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=0x303030:size=320x240:rate=25", "-frames:v", "2"};
        args.insert(args.end(), clip->encodeArgs.begin(), clip->encodeArgs.end());
        const auto path = m_dir / (std::string("grey.") + clip->name);
        args.push_back(path.string());
        ASSERT_EQ(testing::Ffmpeg(args), 0);
        m_frames = SplitFrames(clip->codec, testing::ReadFile(path));
        m_client.videoPayloadType = clip->payloadType;
        const bool jpeg = clip == &kMjpeg;
        const auto reference = m_dir / "first.bgra";
        ASSERT_EQ(testing::Ffmpeg({"-i", path.string(), "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo",
                                   reference.string()}),
                  0);
        const Bytes expected = testing::ReadFile(reference);
        ASSERT_EQ(expected.size(), 320u * 240u * 4u);

        for (const bool planar : {true, false}) {
            SCOPED_TRACE(planar ? "planar sink" : "RGB surface");
            video::SetDeviceCaps({planar, video::SurfaceFormat::BGRA32});
            m_conduit.Reset();
            Feed();
            CAVDisplay display(m_clock);
            display.Attach(&m_client);
            ASSERT_TRUE(display.OpenDecoder());
            const size_t before = m_sink->FrameCount();
            RunUntil(display, before + 1);
            ASSERT_GT(m_sink->FrameCount(), before);
            const video::Frame& f = *m_sink->Frames()[before];
            if (planar) {
                EXPECT_EQ(f.format, video::PixelFormat::YV12);
                EXPECT_EQ(f.fullRange, jpeg);
                continue;
            }
            ASSERT_EQ(f.format, video::PixelFormat::BGRA32);
            double difference = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    for (int c = 0; c < 3; ++c)
                        difference += std::abs(int(f.planes[0][ptrdiff_t(y) * f.strides[0] + x * 4 + c]) -
                                               int(expected[(size_t(y) * 320 + size_t(x)) * 4 + size_t(c)]));
            EXPECT_LT(difference / (320 * 240 * 3), 2.0) << "mean difference per sample from ffmpeg's colours";
        }
    }
}

TEST_F(DisplayTest, PictureSizeComesFromTheDecoder)
{
    MakeClip(kH264, 5);
    m_client.width = 0;  // nothing announced
    m_client.height = 0;
    Feed();
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    RunUntil(display, 5);
    EXPECT_EQ(PresentedDigests(), m_reference);
}

// With a buffering depth the live display waits until that many frames are
// queued, draws down to one, waits again; a wait of more than two 10 ms
// polls before a frame deepens the buffer by one.
TEST_F(DisplayTest, LiveBufferingWaitsForTheDepthAndDeepensAfterAWait)
{
    MakeClip(kMjpeg, 4);
    m_client.framesToHold = 3;
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    auto put = [&](size_t i) {
        ASSERT_TRUE(m_conduit.PutData(m_frames[i].data(), uint32_t(m_frames[i].size()), 1, uint32_t(i * 40), 0));
    };
    auto settle = [&](size_t pictures) {
        for (int i = 0; i < 400 && m_sink->FrameCount() < pictures; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes
    };
    put(0);
    put(1);
    ASSERT_EQ(display.Start(), 0);
    settle(1);
    EXPECT_EQ(m_sink->FrameCount(), 1u);  // drawn down to one queued frame
    EXPECT_EQ(m_client.framesToHold.load(), 3);
    put(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(m_sink->FrameCount(), 1u);  // two of three
    put(3);
    settle(3);
    display.Stop();
    EXPECT_EQ(m_sink->FrameCount(), 3u);  // three queued, drawn down to one
    EXPECT_EQ(m_client.framesToHold.load(), 4);
    EXPECT_EQ(m_conduit.GetFrameCount(), 1);
    EXPECT_EQ(PresentedDigests(), std::vector<std::string>(m_reference.begin(), m_reference.begin() + 3));
}

// At the least delay (no depth) each frame is drawn as soon as it comes:
// the wait for the next one, a frame interval, neither deepens the buffer
// nor lets the pacing hold a picture back for the ones before it.
TEST_F(DisplayTest, LeastDelayDrawsEachFrameAsItComes)
{
    MakeClip(kMjpeg, 6);
    m_client.framesToHold = 0;
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    ASSERT_EQ(display.Start(), 0);
    for (size_t i = 0; i < m_frames.size(); ++i) {
        ASSERT_TRUE(m_conduit.PutData(m_frames[i].data(), uint32_t(m_frames[i].size()), 1, uint32_t(i * 40), 0));
        for (int n = 0; n < 400 && m_sink->FrameCount() <= i; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(m_sink->FrameCount(), i + 1) << "frame " << i << " was not drawn when it came";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the next frame is due later
    }
    display.Stop();
    EXPECT_EQ(m_client.framesToHold.load(), 0);
    EXPECT_TRUE(m_clock.Sleeps().empty());
    EXPECT_EQ(PresentedDigests(), m_reference);
}

TEST_F(DisplayTest, NothingIsDrawnWhileViewingIsOff)
{
    MakeClip(kH264, 5);
    m_client.params.viewFlag = 0;
    Feed();
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    ASSERT_EQ(display.Start(), 0);
    for (int i = 0; i < 100 && m_conduit.GetFrameCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    display.Stop();
    EXPECT_EQ(m_conduit.GetFrameCount(), 0);
    EXPECT_EQ(m_sink->FrameCount(), 0u);
    EXPECT_EQ(m_client.pictureShown.load(), 0);
}

TEST_F(DisplayTest, ReopenToAnUnknownPayloadTypeDrawsNothingMore)
{
    MakeClip(kH264, 5);
    Feed();
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    // After the first picture the source asks for a decoder of a type the
    // display cannot open: the thread keeps running, draws nothing more and
    // keeps the request.
    m_client.videoPayloadType = 97;
    m_client.decoderReopen = 1;
    RunUntil(display, 2, std::chrono::milliseconds(500));
    EXPECT_EQ(m_sink->FrameCount(), 1u);
    EXPECT_EQ(m_client.decoderReopen.load(), 1);

    m_client.videoPayloadType = 97;
    EXPECT_FALSE(display.OpenDecoder());
}

TEST_F(DisplayTest, SnapshotIsAJpegOfThePicture)
{
    MakeClip(kH264, 3);
    Feed();
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    const auto path = m_dir / "shots" / "deeper" / "snap.jpg";
    ASSERT_EQ(display.RequestSnapshot(path.c_str()), 1);
    RunUntil(display, 3);
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(testing::Run({"djpeg", "-grayscale", "-pnm", path.string()}, m_dir / "snap.pgm"), 0);
    const Bytes pgm = testing::ReadFile(m_dir / "snap.pgm");
    ASSERT_GT(pgm.size(), 320u * 240);
    EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + 11), "P5\n320 240\n");
    // Luma against the first presented picture's, widened from the limited
    // range of H.264 to the JPEG's full range.
    const video::Frame& f = *m_sink->Frames().at(0);
    Bytes luma;
    for (int row = 0; row < 240; ++row)
        for (int col = 0; col < 320; ++col)
            luma.push_back(uint8_t(std::clamp(std::lround((f.planes[0][row * f.strides[0] + col] - 16) * 255.0 / 219.0), 0L, 255L)));
    EXPECT_GE(testing::Psnr(luma.data(), pgm.data() + pgm.size() - luma.size(), luma.size()), 30.0);
}

// The Client spells a snapshot's path in the drive form, as it does its
// record files: the picture goes to the folder the drive letter maps to,
// never to a file named after the whole text in the working folder.
TEST_F(DisplayTest, ASnapshotInTheDriveFormGoesToThatRecordDrive)
{
    const std::filesystem::path home = m_dir / "home";
    ::setenv("TARVO_HOME", home.c_str(), 1);
    MakeClip(kH264, 3);
    Feed();
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    const std::string path = "C:\\Snapshot\\\\2026-12-25\\Camera 1_2026_12_25_10_00_00_77.jpg";
    ASSERT_EQ(display.RequestSnapshot(path.c_str()), 1);
    RunUntil(display, 3);
    const auto expected =
        tarvo::paths::RecordDriveRoot('C') / "Snapshot" / "2026-12-25" / "Camera 1_2026_12_25_10_00_00_77.jpg";
    EXPECT_TRUE(std::filesystem::exists(expected)) << expected;
    EXPECT_FALSE(std::filesystem::exists(path)) << "written into the working folder";
    EXPECT_EQ(testing::Run({"djpeg", "-pnm", expected.string()}, m_dir / "drive.ppm"), 0);
    ::unsetenv("TARVO_HOME");
}

// A JPEG's samples are full range: a snapshot of a limited-range picture
// (H.264) is widened to it, one of a full-range picture (Motion JPEG) is
// written as it is; either way it shows the colours the stream has.
TEST_F(DisplayTest, SnapshotsHaveThePicturesColours)
{
    for (const Clip* clip : {&kMjpeg, &kH264}) {
        SCOPED_TRACE(clip->name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=0x3060c0:size=320x240:rate=25", "-frames:v", "2"};
        args.insert(args.end(), clip->encodeArgs.begin(), clip->encodeArgs.end());
        const auto path = m_dir / (std::string("colour.") + clip->name);
        args.push_back(path.string());
        ASSERT_EQ(testing::Ffmpeg(args), 0);
        m_frames = SplitFrames(clip->codec, testing::ReadFile(path));
        m_client.videoPayloadType = clip->payloadType;
        const auto toBgra = [&](const std::filesystem::path& in, const char* out) {
            EXPECT_EQ(testing::Ffmpeg({"-i", in.string(), "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo",
                                       (m_dir / out).string()}),
                      0);
            return testing::ReadFile(m_dir / out);
        };
        const Bytes expected = toBgra(path, "expected.bgra");
        ASSERT_EQ(expected.size(), 320u * 240u * 4u);

        m_conduit.Reset();
        Feed();
        CAVDisplay display(m_clock);
        display.Attach(&m_client);
        ASSERT_TRUE(display.OpenDecoder());
        const auto shot = m_dir / (std::string("shot-") + clip->name + ".jpg");
        ASSERT_EQ(display.RequestSnapshot(shot.c_str()), 1);
        RunUntil(display, m_sink->FrameCount() + 1);
        ASSERT_TRUE(std::filesystem::exists(shot));
        const Bytes got = toBgra(shot, "got.bgra");
        ASSERT_EQ(got.size(), expected.size());
        double difference = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (i % 4 != 3)
                difference += std::abs(int(got[i]) - int(expected[i]));
        EXPECT_LT(difference / (320 * 240 * 3), 2.0) << "mean difference per sample from ffmpeg's colours";
    }
}

TEST_F(DisplayTest, SnapshotPathIsCutTo255Characters)
{
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    const std::string path = (m_dir / std::string(300, 'a')).string();
    // The folder exists; the long leaf is only stored.
    ASSERT_EQ(display.RequestSnapshot(path.c_str()), 1);
    EXPECT_EQ(std::string(m_client.snapshotPath), path.substr(0, 255));
}

TEST_F(DisplayTest, FileReplayPlaysEveryFrameAtTheFileRate)
{
    MakeClip(kH264, 10);
    m_client.fileReplay = 1;
    Feed(0, 25);
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    RunUntil(display, 10);
    EXPECT_EQ(PresentedDigests(), m_reference);
    // Paced at 25 per second on the test clock: 10 pictures, 400 ms.
    uint32_t slept = 0;
    for (uint32_t s : m_clock.Sleeps())
        slept += s;
    EXPECT_NEAR(slept, 400u, 40u);
    EXPECT_EQ(m_client.currentTime.load(), 0);
}

TEST_F(DisplayTest, FastReplayDecodesOnlyTheHeadOfEachGroup)
{
    // Groups of ten at x8. The first group is measured against the
    // starting length of 30: frames counted up to 2 * (30 / 8) = 6 go on
    // (each counts twice), so frames 0 to 3. Later groups have a measured
    // length of 14, then 12: two frames each.
    MakeClip(kH264);
    m_client.fileReplay = 1;
    m_client.replaySpeed = 3;
    Feed(0, 25);
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    RunUntilDrained(display);
    std::vector<std::string> expected;
    for (int i : {0, 1, 2, 3, 10, 11, 20, 21})
        expected.push_back(m_reference[size_t(i)]);
    EXPECT_EQ(PresentedDigests(), expected);
}

// Above 2x only the head of each group is drawn; the position must still
// run at the speed. Five seconds of stream in groups of ten, drained at
// 4x, 8x and 16x: the pacing clock (the test's, so a slow machine's decode
// time does not count) lets the stamps of the drawn pictures pass at 2^n
// times their own pace.
TEST_F(DisplayTest, FastReplayPositionRunsAtTheSpeed)
{
    MakeClip(kH264, 125);
    m_client.fileReplay = 1;
    for (int exponent : {2, 3, 4}) {
        m_conduit.Reset();
        Feed(0, 25);
        m_client.replaySpeed = exponent;
        CAVDisplay display(m_clock);
        display.Attach(&m_client);
        ASSERT_TRUE(display.OpenDecoder());
        const uint32_t start = m_clock.NowMs();
        RunUntilDrained(display);
        const double paced = m_clock.NowMs() - start;
        // The last group starts at 4800 ms and its head is drawn.
        ASSERT_GE(m_sink->FrameCount(), 2u) << exponent;
        const double rate = 4800.0 / paced;
        EXPECT_NEAR(rate, double(1 << exponent), double(1 << exponent) * 0.1) << "speed x" << (1 << exponent);
    }
}

TEST_F(DisplayTest, PausedReplayShowsOnePicturePerSeek)
{
    MakeClip(kH264, 5);
    m_client.fileReplay = 1;
    m_client.replayMode = 1;  // paused
    Feed(0, 25);
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    ASSERT_EQ(display.Start(), 0);
    auto distinct = [&] {
        std::vector<std::string> d = PresentedDigests();
        d.erase(std::unique(d.begin(), d.end()), d.end());
        return d;
    };
    auto waitFor = [&](size_t n) {
        for (int i = 0; i < 400 && distinct().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    waitFor(1);
    // While paused the picture is drawn again every 100 ms, and a snapshot
    // asked for is written from it.
    const auto shot = m_dir / "paused.jpg";
    ASSERT_EQ(display.RequestSnapshot(shot.c_str()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_GE(m_sink->FrameCount(), 3u);
    EXPECT_EQ(distinct(), std::vector<std::string>(m_reference.begin(), m_reference.begin() + 1));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
    m_client.seekWhilePaused = 1;
    waitFor(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(distinct(), std::vector<std::string>(m_reference.begin(), m_reference.begin() + 2));
    display.Stop();
}

TEST_F(DisplayTest, SteppingShowsOnePicturePerStepRequest)
{
    MakeClip(kH264, 5);
    m_client.fileReplay = 1;
    m_client.replayMode = 2;
    Feed(0, 25);
    CAVDisplay display(m_clock);
    display.Attach(&m_client);
    ASSERT_TRUE(display.OpenDecoder());
    ASSERT_EQ(display.Start(), 0);
    auto distinctCount = [&] {
        std::vector<std::string> d = PresentedDigests();
        return size_t(std::unique(d.begin(), d.end()) - d.begin());
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(distinctCount(), 1u);
    for (size_t step = 2; step <= 3; ++step) {
        m_client.stepRequest = 1;
        for (int i = 0; i < 100 && distinctCount() < step; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(distinctCount(), step);
    }
    display.Stop();
}

}  // namespace
}  // namespace devlink
