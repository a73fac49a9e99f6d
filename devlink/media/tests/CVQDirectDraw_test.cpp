// The renderer with overlay, grid and zoom presenting into test sinks.

#include "media/CVQDirectDraw.h"
#include "media/CVQD3DShow.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/ColorConversion.h"
#include "media/tests/RenderTest.h"
#include "video/Scaler.h"

namespace devlink {
namespace {

using testing::CountingOsd;
using testing::g_osdCalls;
using testing::RenderTest;
using testing::TestPicture;

// Draws small test pictures through the renderer into registered sinks and inspects the frames
// these receive. UseCaps chooses between the planar path, where the decoded planes reach the sink,
// and the RGB path, where the picture is converted and stretched to the window. The fixture's
// client carries the settings for flip, zoom, grid and overlay, and a renderer picks up changes to
// them between draws. Presented frames are shared with the sink, so several tests check that a
// later draw leaves them alone.
TEST_F(RenderTest, PlanarSinkGetsTheDecodedPlanes)
{
    UseCaps(true);
    testing::RegisteredSink sink(101);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    const TestPicture p = TestPicture::Ramp(64, 48, 90, 200, 16);
    for (int flip : {0, 1}) {
        m_client.verticalFlip = flip;
        Draw(r, p, sink.window());
        ASSERT_EQ(r.FrameSurfaceFormat(), 1);
        const auto frames = sink->Frames();
        ASSERT_FALSE(frames.empty());
        const video::Frame& f = *frames.back();
        ASSERT_EQ(f.format, video::PixelFormat::YV12);
        ASSERT_EQ(f.width, 64);
        ASSERT_EQ(f.height, 48);
        EXPECT_TRUE(f.source.isEmpty());
        for (int row = 0; row < 48; ++row) {
            // With the flip, row 0 shown is row 47 of the picture, and row 47 is row 0.
            const int srcRow = flip ? 47 - row : row;
            // Compares the 64 visible bytes of a row, each side stepping by its own stride, as
            // padding may differ between frame and picture.
            ASSERT_EQ(0, std::memcmp(f.planes[0] + ptrdiff_t(row) * f.strides[0], &p.y[size_t(srcRow) * p.lumaStride], 64))
                << "flip " << flip << " row " << row;
        }
        // YV12 stores V before U, so plane 1 holds the 200 and plane 2 the 90 that the picture was
        // made with.
        EXPECT_EQ(f.planes[1][0], 200);  // V
        EXPECT_EQ(f.planes[2][0], 90);   // U
    }
    // The client learns the window's size here, not the picture's 64x48.
    EXPECT_EQ(m_client.windowWidth.load(), 320);
    EXPECT_EQ(m_client.windowHeight.load(), 240);
}

TEST_F(RenderTest, PresentedFramesAreNeverOverwritten)
{
    UseCaps(true);
    testing::RegisteredSink sink(102);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    Draw(r, TestPicture::Flat(32, 32, 50, 128, 128), sink.window());
    Draw(r, TestPicture::Flat(32, 32, 200, 128, 128), sink.window());
    // Read after both draws: had the second reused the storage of the first, frame 0 would show
    // 200 as well.
    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->planes[0][0], 50);
    EXPECT_EQ(frames[1]->planes[0][0], 200);
}

// Draws "REC" while g_recText is set.
bool g_recText = true;
// Reads the flag each time it is called, so a test can drop the text between a draw and a redraw
// without changing the callback.
void RecOsd(intptr_t, video::OverlayPainter* painter, void*)
{
    if (g_recText)
        painter->Text(3, 2, "REC", 0xFF0000);
}

// The pixels the renderer showed before it presented pictures as they are:
// the picture converted into a frame surface, an RGB one copied onto a
// back surface by the scaler, the overlay drawn on what is shown.
std::shared_ptr<const video::Frame> FormerPixels(const TestPicture& p, bool planar, bool text)
{
    const auto format = planar ? video::SurfaceFormat::YV12 : video::SurfaceFormat::BGRA32;
    auto frame = std::make_shared<video::Surface>(format, p.width, p.height);
    EXPECT_TRUE(ConvertYv12(p.y.data(), p.u.data(), p.v.data(), p.lumaStride, p.chromaStride, p.width, p.height,
                            false, format, frame->LockDiscard(), frame->pitch(), false));
    auto shown = frame;
    // The overlay must not touch the converted picture in the RGB case, so it is drawn on a scaled
    // copy. A planar picture has no such copy and takes the text directly.
    if (!planar) {
        shown = std::make_shared<video::Surface>(video::SurfaceFormat::BGRA32, p.width, p.height);
        video::Scaler scaler;
        EXPECT_TRUE(scaler.Blit(*frame, *shown));
    }
    video::OverlayPainter painter(*shown, p.width, p.height);
    if (text)
        painter.Text(3, 2, "REC", 0xFF0000);
    return shown->ToFrame({});
}

// What a window shows of a frame: BGR of each pixel, or the visible planes.
std::vector<uint8_t> Shown(const video::Frame& f)
{
    // Leaves out row padding and the fourth byte of BGRA pixels. Neither is visible, and comparing
    // them would report differences that no window shows.
    std::vector<uint8_t> out;
    if (f.format == video::PixelFormat::BGRA32) {
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                out.insert(out.end(), f.planes[0] + ptrdiff_t(y) * f.strides[0] + 4 * x,
                           f.planes[0] + ptrdiff_t(y) * f.strides[0] + 4 * x + 3);
        return out;
    }
    for (int i = 0; i < 3; ++i) {
        // Chroma planes have half the size, rounded up, so an odd width of 5 still has 3 chroma
        // columns.
        const int w = i ? (f.width + 1) / 2 : f.width, h = i ? (f.height + 1) / 2 : f.height;
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), f.planes[i] + ptrdiff_t(y) * f.strides[i], f.planes[i] + ptrdiff_t(y) * f.strides[i] + w);
    }
    return out;
}

// A sink that keeps the newest frame only, as a window does, and checks at
// each present that the frame it held was not written meanwhile.
class NewestOnlySink final : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame> frame) override
    {
        std::lock_guard lock(m_mutex);
        // The held frame is read again and compared with the pixels noted when it arrived; a
        // difference means the renderer wrote into it meanwhile. This has to happen before the new
        // frame replaces it, as that gives up the sink's hold on the old one.
        if (m_frame && Shown(*m_frame) != m_pixels)
            ++m_overwritten;
        m_frame = std::move(frame);
        m_pixels = Shown(*m_frame);
        ++m_count;
    }
    bool redraw() override { return true; }
    video::SinkGeometry geometry() const override { return {m_width, m_height, true}; }
    void clear() override {}

    int m_width = 0, m_height = 0;
    // Guards the frame, the pixels and the counters, which the test also reads between draws.
    std::mutex m_mutex;
    std::shared_ptr<const video::Frame> m_frame;
    std::vector<uint8_t> m_pixels;
    int m_count = 0, m_overwritten = 0;
};

// Pictures shown as they are (planes, lent or copied, and BGRA of the
// window's size) show the pixels the copying renderer showed, with and
// without the overlay and across redraws; the overlay never stays on the
// kept picture, and no frame is written while a sink holds it.
TEST_F(RenderTest, PicturesShownAsTheyAreKeepTheFormerPixels)
{
    // The second value decides who is offered the planes: Draw goes through the fixture's helper,
    // while the direct DrawFrame call passes null as its last argument and so forces a copy. For
    // RGB just one way is tried.
    for (const auto& [planar, lend] : {std::pair{true, true}, {true, false}, {false, true}}) {
        SCOPED_TRACE(planar ? (lend ? "planes lent" : "planes copied") : "RGB");
        UseCaps(planar);
        auto sink = std::make_shared<NewestOnlySink>();
        // The same size as the pictures, so no stretching is needed and an RGB picture can be
        // shown as it is.
        sink->m_width = 64;
        sink->m_height = 48;
        video::registerSink(120, sink);
        CVQDirectDraw r;
        r.SetClient(&m_client);
        r.SetOsd(RecOsd, nullptr);
        const TestPicture pictures[] = {TestPicture::Ramp(64, 48, 90, 200, 16), TestPicture::Ramp(64, 48, 30, 140),
                                        TestPicture::Ramp(64, 48, 160, 60, 3)};
        // The steps take the text away and bring it back both on redraws and on new pictures. Text
        // left behind on the kept picture would show in "redraw, text gone".
        const struct {
            const char* step;
            int picture;  // -1: a redraw of the last one
            bool text;
        } steps[] = {{"draw with text", 0, true}, {"redraw with text", -1, true}, {"redraw, text gone", -1, false}, {"draw without text", 1, false}, {"text back", 2, true}, {"draw, text gone", 0, false}, {"redraw with text", -1, true}};
        int last = 0;
        for (const auto& s : steps) {
            SCOPED_TRACE(s.step);
            // Set before the draw, because RecOsd reads it while the picture is being presented.
            g_recText = s.text;
            if (s.picture < 0) {
                ASSERT_TRUE(r.Redraw());
            } else {
                const TestPicture& p = pictures[s.picture];
                if (lend)
                    Draw(r, p, 120);
                else
                    r.DrawFrame(120, p.y.data(), p.u.data(), p.v.data(), p.lumaStride, p.chromaStride, p.width,
                                p.height, false, nullptr);
                last = s.picture;
            }
            // Held to the end of this step and no longer, since present takes the same lock in the
            // next one.
            std::lock_guard lock(sink->m_mutex);
            ASSERT_TRUE(sink->m_frame);
            // A redraw is measured against the last picture drawn, which is why last changes on
            // draws alone.
            EXPECT_EQ(sink->m_pixels, Shown(*FormerPixels(pictures[last], planar, s.text)));
            if (!planar) {
                EXPECT_TRUE(sink->m_frame->opaque);
            }
        }
        // One present for each step, redraws included, so no step may present twice or be dropped.
        EXPECT_EQ(sink->m_count, int(std::size(steps)));
        EXPECT_EQ(sink->m_overwritten, 0);
        // Frees the window number for the next round, which registers a new sink under it.
        video::unregisterSink(120);
    }
    // Restores the starting value, as the flag is shared by the whole file.
    g_recText = true;
}

// Pairs a display format with the number FrameSurfaceFormat must then report, 2 to 5; the planar
// surface reports 1.
struct RgbCase {
    video::SurfaceFormat display;
    int expectedFormat;
};

class RenderRgb : public RenderTest, public ::testing::WithParamInterface<RgbCase> {};

TEST_P(RenderRgb, ConvertsAndStretchesToTheWindow)
{
    UseCaps(false, GetParam().display);
    testing::RegisteredSink sink(103);
    // Differs from the picture's 64x48 in both directions, so the frame's size shows whether it
    // was stretched.
    sink->SetGeometry(200, 150);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    // BT.601 limited-range red: Y 81, U 90, V 240.
    Draw(r, TestPicture::Flat(64, 48, 81, 90, 240), sink.window());
    EXPECT_EQ(r.FrameSurfaceFormat(), GetParam().expectedFormat);
    ASSERT_EQ(sink->FrameCount(), 1u);
    const video::Frame& f = *sink->Frames()[0];
    // The sink receives BGRA32 whatever the display format, so one pixel check serves all four
    // cases.
    ASSERT_EQ(f.format, video::PixelFormat::BGRA32);
    EXPECT_EQ(f.width, 200);
    EXPECT_EQ(f.height, 150);
    // A pixel in the middle, away from any edge effects. The bounds leave room for the rounding of
    // the 16-bit formats.
    const auto bgr = Bgr(f, 100, 75);
    EXPECT_LE(bgr[0], 16);
    EXPECT_LE(bgr[1], 16);
    EXPECT_GE(bgr[2], 230);
}

INSTANTIATE_TEST_SUITE_P(DisplayFormats, RenderRgb,
                         ::testing::Values(RgbCase{video::SurfaceFormat::BGRA32, 2},
                                           RgbCase{video::SurfaceFormat::BGR24, 3},
                                           RgbCase{video::SurfaceFormat::RGB565, 4},
                                           RgbCase{video::SurfaceFormat::RGB555, 5}));

// Greys drawn as full range (JPEG) keep their level; as video's limited
// range 16 and 235 are black and white. A planar sink gets the planes as
// they are and is told the range.
TEST_F(RenderTest, FullRangePicturesAreShownInTheirRange)
{
    // Limited range stretches 16 to 235 over 0 to 255: (235 - 16) * 255 / 219 is 255, and 16 gives
    // 0. In full range the level is shown unchanged.
    const struct {
        uint8_t y;
        bool fullRange;
        int shown;
    } greys[] = {{16, true, 16}, {235, true, 235}, {128, true, 128}, {16, false, 0}, {235, false, 255}};
    for (const char* renderer : {"planar sink", "RGB surface", "Direct3D"}) {
        const bool planar = renderer == std::string("planar sink");
        UseCaps(planar);
        for (const auto& g : greys) {
            SCOPED_TRACE(::testing::Message() << renderer << ", Y " << int(g.y) << (g.fullRange ? " full" : " limited"));
            testing::RegisteredSink sink(110);
            std::unique_ptr<Render> r;
            if (renderer == std::string("Direct3D"))
                r = std::make_unique<CVQD3DShow>();
            else
                r = std::make_unique<CVQDirectDraw>();
            r->SetClient(&m_client);
            TestPicture p = TestPicture::Flat(32, 32, g.y, 128, 128);
            p.fullRange = g.fullRange;
            Draw(*r, p, sink.window());
            ASSERT_EQ(sink->FrameCount(), 1u);
            const video::Frame& f = *sink->Frames()[0];
            if (planar) {
                ASSERT_EQ(f.format, video::PixelFormat::YV12);
                EXPECT_EQ(f.fullRange, g.fullRange);
                // No conversion happens on this path: the sample arrives as drawn and the flag
                // tells the sink how to read it.
                EXPECT_EQ(f.planes[0][5], g.y);
                continue;
            }
            ASSERT_EQ(f.format, video::PixelFormat::BGRA32);
            for (const int level : Bgr(f, 10, 10))
                EXPECT_NEAR(level, g.shown, 4);  // XviD rounds a little low
        }
    }
}

TEST_F(RenderTest, RgbFlipTurnsThePictureUpsideDown)
{
    UseCaps(false);
    testing::RegisteredSink sink(104);
    sink->SetGeometry(16, 16);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    TestPicture p = TestPicture::Flat(16, 16, 235, 128, 128);
    // Eight rows of 16 luma samples; the rest stays at 235, which is white.
    std::fill(p.y.begin(), p.y.begin() + 16 * 8, 16);  // top half black
    Draw(r, p, sink.window());
    m_client.verticalFlip = 1;
    Draw(r, p, sink.window());
    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), 2u);
    // Row 2 is black as drawn and white once the flip has brought the lower half up. The setting
    // changes between two draws of one renderer, so it may not be fixed at the first.
    EXPECT_LT(Bgr(*frames[0], 8, 2)[1], 40);
    EXPECT_GT(Bgr(*frames[1], 8, 2)[1], 200);
}

TEST_F(RenderTest, PortraitPicturesAreDrawnByBothRenderers)
{
    UseCaps(false);
    testing::RegisteredSink sink(105);
    // Higher than wide, unlike the pictures of the other tests, and drawn by both renderers into
    // the same sink, which must end up with one frame from each.
    const TestPicture p = TestPicture::Flat(48, 64, 81, 90, 240);
    CVQDirectDraw dd;
    dd.SetClient(&m_client);
    Draw(dd, p, sink.window());
    CVQD3DShow d3d;
    d3d.SetClient(&m_client);
    Draw(d3d, p, sink.window());
    EXPECT_EQ(sink->FrameCount(), 2u);
}

TEST_F(RenderTest, RefusesBadStridesAndHiddenOrMissingWindows)
{
    UseCaps(true);
    testing::RegisteredSink sink(106);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    TestPicture p = TestPicture::Flat(32, 32, 100, 128, 128);
    // Each call breaks one thing: a luma stride of 31 for 32 pixels, then a chroma stride of 15
    // where 16 are needed, then no window.
    r.DrawFrame(sink.window(), p.y.data(), p.u.data(), p.v.data(), 31, 16, 32, 32, false, nullptr);
    r.DrawFrame(sink.window(), p.y.data(), p.u.data(), p.v.data(), 32, 15, 32, 32, false, nullptr);
    r.DrawFrame(0, p.y.data(), p.u.data(), p.v.data(), 32, 16, 32, 32, false, nullptr);
    Draw(r, p, 999);  // no sink
    sink->SetGeometry(320, 240, false);
    Draw(r, p, sink.window());
    EXPECT_EQ(sink->FrameCount(), 0u);
    sink->SetGeometry(320, 240, true);
    // Shows that the refusals leave the renderer usable: the same picture appears once the window
    // is visible again.
    Draw(r, p, sink.window());
    EXPECT_EQ(sink->FrameCount(), 1u);
}

TEST_F(RenderTest, ResizeFailsOnePresentThenRemakes)
{
    UseCaps(false);
    testing::RegisteredSink sink(107);
    sink->SetGeometry(100, 80);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    const TestPicture p = TestPicture::Flat(32, 32, 100, 128, 128);
    Draw(r, p, sink.window());
    sink->SetGeometry(120, 90);
    Draw(r, p, sink.window());
    // The draw that meets the new size presents nothing, so the count stays at 1. The next draw
    // works with surfaces of the new size.
    EXPECT_EQ(sink->FrameCount(), 1u);
    Draw(r, p, sink.window());
    ASSERT_EQ(sink->FrameCount(), 2u);
    EXPECT_EQ(sink->Frames()[1]->width, 120);
    EXPECT_EQ(m_client.windowWidth.load(), 120);
    // A redraw after another resize remakes the back surface and shows.
    sink->SetGeometry(60, 40);
    // Unlike a draw, the redraw may not lose a present to the resize: it remakes and shows within
    // the one call.
    EXPECT_TRUE(r.Redraw());
    ASSERT_EQ(sink->FrameCount(), 3u);
    EXPECT_EQ(sink->Frames()[2]->width, 60);
}

TEST_F(RenderTest, ZoomRectangleSelectsTheSource)
{
    UseCaps(false);
    testing::RegisteredSink sink(108);
    sink->SetGeometry(400, 300);
    CVQDirectDraw r;
    r.SetClient(&m_client);
    const TestPicture p = TestPicture::Flat(64, 48, 100, 128, 128);
    m_client.localZoomOn = 1;
    // The third value is the width; at zero there is no area to zoom into, so the frame's source
    // stays empty and the whole picture is shown.
    m_client.localZoom = {100, 50, 0, 100};
    Draw(r, p, sink.window());
    m_client.localZoom = {100, 50, 200, 100};
    Draw(r, p, sink.window());
    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0]->source.isEmpty());
    const video::SourceRect s = frames[1]->source;
    // The rectangle is drawn in by one pixel on each side: 100 becomes 101 and 100 + 200 becomes
    // 299; 50 becomes 51 and 50 + 100 becomes 149. The values exceed the 64x48 picture because
    // they refer to the 400x300 window.
    EXPECT_EQ(s.left, 101);
    EXPECT_EQ(s.top, 51);
    EXPECT_EQ(s.right, 299);
    EXPECT_EQ(s.bottom, 149);
}

TEST_F(RenderTest, GridOnlyOnRgbSurfacesOverlayOnBoth)
{
    testing::RegisteredSink sink(109);
    sink->SetGeometry(64, 48);
    m_client.overlayMode = 4;
    m_client.gridRows = 4;
    m_client.gridColumns = 4;
    const TestPicture p = TestPicture::Flat(64, 48, 16, 128, 128);  // black
    // The counter is global and other tests raise it too, so it starts from zero here.
    g_osdCalls = 0;

    UseCaps(false);
    CVQDirectDraw rgb;
    rgb.SetClient(&m_client);
    rgb.SetOsd(CountingOsd, nullptr);
    Draw(rgb, p, sink.window());
    ASSERT_EQ(sink->FrameCount(), 1u);
    const video::Frame& f = *sink->Frames()[0];
    // Column 16 is a grid column (cell width 16); row 12 a grid row.
    const uint8_t* px = f.planes[0] + 3 * f.strides[0] + 16 * 4;
    EXPECT_EQ(px[0], 0xDE);
    // The fourth byte is checked as well: a grid pixel is written in all four bytes.
    EXPECT_EQ(px[3], 0xDE);
    // Column 20 is not a multiple of 16, so the colour here can come from the grid row alone.
    EXPECT_EQ(Bgr(f, 20, 12)[0], 0xDE);
    EXPECT_EQ(Bgr(f, 0, 0)[1], 0xFF);  // the overlay's green frame

    UseCaps(true);
    CVQDirectDraw planar;
    planar.SetClient(&m_client);
    planar.SetOsd(CountingOsd, nullptr);
    Draw(planar, p, sink.window());
    ASSERT_EQ(sink->FrameCount(), 2u);
    const video::Frame& yv = *sink->Frames()[1];
    // The same place as the grid column checked above, still at the picture's black.
    EXPECT_EQ(yv.planes[0][3 * yv.strides[0] + 16], 16);  // no grid
    EXPECT_GT(yv.planes[0][0], 100);                      // the overlay, in luma
    // One call for each of the two draws, so the callback runs on planar surfaces too.
    EXPECT_EQ(g_osdCalls, 2);
}

}  // namespace
}  // namespace devlink
