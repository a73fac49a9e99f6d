#include "ui/WidgetVideoSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ui/Dc.h"
#include "ui/Wnd.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;

namespace {

class SinkWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_ERASEBKGND) return 1;
        if (m == WM_PAINT) {
            ++paints;
            if (Dc* dc = beginPaint(); dc && sink && !sink->paint(*dc, getClientRect()))
                dc->fillSolidRect(getClientRect(), 0);
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
    std::shared_ptr<WidgetVideoSink> sink;
    int paints = 0;
};

std::shared_ptr<const video::Frame> solidBgra(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 0;  // alpha is not used
    }
    return video::Frame::bgra(w, h, px.data(), w * 4);
}

TEST(WidgetVideoSink, FramePresentedFromWorkerIsPaintedOnGuiThread)
{
    SinkWnd wnd;
    ASSERT_TRUE(wnd.create("Video", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 64, 48}, WindowHandle::None));
    wnd.sink = WidgetVideoSink::create(wnd);
    EXPECT_EQ(video::findSink(toU32(wnd.handle())), wnd.sink);
    EXPECT_FALSE(wnd.sink->redraw());
    std::thread worker([sink = wnd.sink] {
        const auto g = sink->geometry();
        EXPECT_EQ(g.width, 64);
        EXPECT_EQ(g.height, 48);
        EXPECT_TRUE(g.visible);
        sink->present(solidBgra(32, 24, 0, 0, 255));
    });
    worker.join();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !wnd.sink->newestImage().isNull(); }));
    const QImage img = wnd.widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(255, 0, 0));  // scaled to the window
    EXPECT_EQ(QColor(img.pixel(63, 47)), QColor(255, 0, 0));
}

TEST(WidgetVideoSink, PlanarFramesConvertWithChromaOrderOfTheirFormat)
{
    // Y=81, U=90, V=240 is BT.601 red; swapping U and V gives a blue-ish colour.
    constexpr int w = 4, h = 4;
    std::vector<std::uint8_t> y(w * h, 81), u(4, 90), v(4, 240);
    const auto i420 = video::Frame::planar(video::PixelFormat::I420, w, h, {y.data(), u.data(), v.data()}, {w, 2, 2});
    const auto yv12 = video::Frame::planar(video::PixelFormat::YV12, w, h, {y.data(), v.data(), u.data()}, {w, 2, 2});
    for (const auto& f : {i420, yv12}) {
        const QColor c(WidgetVideoSink::toImage(*f).pixel(1, 1));
        EXPECT_GT(c.red(), 240);
        EXPECT_LT(c.green(), 10);
        EXPECT_LT(c.blue(), 10);
    }
}

TEST(WidgetVideoSink, FullRangeFramesConvertByTheJpegRange)
{
    // The same planes read as full range (JPEG) and as video's limited range.
    struct Case {
        std::uint8_t y, u, v;
        QColor full, limited;
    } cases[] = {
        {0, 128, 128, QColor(0, 0, 0), QColor(0, 0, 0)},
        {16, 128, 128, QColor(16, 16, 16), QColor(0, 0, 0)},
        {235, 128, 128, QColor(235, 235, 235), QColor(255, 255, 255)},
        {128, 128, 128, QColor(128, 128, 128), QColor(130, 130, 130)},
        {76, 85, 255, QColor(254, 0, 0), QColor(255, 0, 0)},  // JPEG red; limited clips it
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> y(16, c.y), u(4, c.u), v(4, c.v);
        for (const bool full : {true, false}) {
            const auto f =
                video::Frame::planar(video::PixelFormat::I420, 4, 4, {y.data(), u.data(), v.data()}, {4, 2, 2}, full);
            EXPECT_EQ(QColor(WidgetVideoSink::toImage(*f).pixel(1, 1)), full ? c.full : c.limited)
                << int(c.y) << " " << int(c.u) << " " << int(c.v) << (full ? " full" : " limited");
        }
    }
}

// Every pixel of pictures of any size, the last rows and columns too: the
// vector converter works in groups of 16 pixels and must neither leave
// pixels out nor use another pixel's chroma. The expected colours are the
// BT.601 limited-range formula's.
TEST(WidgetVideoSink, PlanarFramesOfEverySizeConvertAtEveryPixel)
{
    const auto expected = [](int y, int u, int v) {
        const double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
        const auto clamp = [](double x) { return std::clamp(static_cast<int>(std::lround(x)), 0, 255); };
        return QColor(clamp(c + 1.596 * e), clamp(c - 0.392 * d - 0.813 * e), clamp(c + 2.017 * d));
    };
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1, 1}, Size{4, 4}, Size{17, 3}, Size{18, 5}, Size{34, 4}, Size{176, 144},
                            Size{178, 9}, Size{704, 576}, Size{1918, 7}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const int w = size.w, h = size.h, cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<std::uint8_t> y(static_cast<std::size_t>(w) * h), u(static_cast<std::size_t>(cw) * ch),
            v(u.size());
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) y[static_cast<std::size_t>(r) * w + c] = std::uint8_t(40 + (c * 7 + r * 13) % 170);
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                u[static_cast<std::size_t>(r) * cw + c] = std::uint8_t(100 + (c * 5 + r) % 56);
                v[static_cast<std::size_t>(r) * cw + c] = std::uint8_t(100 + (c * 3 + r * 7) % 56);
            }
        const auto frame =
            video::Frame::planar(video::PixelFormat::I420, w, h, {y.data(), u.data(), v.data()}, {w, cw, cw});
        const QImage image = WidgetVideoSink::toImage(*frame);
        ASSERT_EQ(image.size(), QSize(w, h));
        int worst = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const std::size_t ci = static_cast<std::size_t>(r / 2) * cw + c / 2;
                const QColor want = expected(y[static_cast<std::size_t>(r) * w + c], u[ci], v[ci]);
                const QColor got(image.pixel(c, r));
                worst = std::max({worst, std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                  std::abs(got.blue() - want.blue())});
            }
        EXPECT_LE(worst, 3);
    }
}

// A BGRA picture kept at its size (all of it or a part) keeps every pixel,
// made opaque whatever its unused fourth byte holds; rows padded past the
// picture's width are no part of it.
// Opaque frames are shown from their own memory, the others copied with
// their fourth byte made opaque: the same pixels either way, and an image
// outlives the frame it came from.
TEST(WidgetVideoSink, BgraFramesAtTheirOwnSizeKeepEveryPixel)
{
    constexpr int kWidth = 7, kHeight = 5, kStride = 9 * 4;
    for (const bool opaque : {false, true}) {
        std::vector<std::uint8_t> px(kStride * kHeight);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = opaque && i % 4 == 3 ? 0xFF : static_cast<std::uint8_t>(i * 37 + 11);
        const video::SourceRect parts[] = {{}, {1, 2, 6, 5}, {0, 0, 1, 1}};
        for (const video::SourceRect& part : parts) {
            SCOPED_TRACE(std::string(opaque ? "opaque" : "any fourth byte") + ", part " + std::to_string(part.left) +
                         "," + std::to_string(part.top));
            auto frame = std::make_shared<video::Frame>(*video::Frame::bgra(kWidth, kHeight, px.data(), kStride));
            frame->source = part;
            frame->opaque = opaque;
            const QRect r = part.isEmpty() ? QRect(0, 0, kWidth, kHeight)
                                           : QRect(part.left, part.top, part.right - part.left, part.bottom - part.top);
            const QImage image = WidgetVideoSink::toImage(*frame);
            frame.reset();
            ASSERT_EQ(image.size(), r.size());
            for (int y = 0; y < r.height(); ++y)
                for (int x = 0; x < r.width(); ++x) {
                    const std::uint8_t* p = &px[static_cast<std::size_t>((r.top() + y) * kStride + (r.left() + x) * 4)];
                    EXPECT_EQ(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x], qRgb(p[2], p[1], p[0]))
                        << "at " << x << "," << y;
                }
        }
    }
}

TEST(WidgetVideoSink, SinkOutlivesItsWindowQuietly)
{
    auto wnd = std::make_unique<SinkWnd>();
    ASSERT_TRUE(wnd->create("Video", "", WS_VISIBLE, Rect{0, 0, 16, 16}, WindowHandle::None));
    auto sink = WidgetVideoSink::create(*wnd);
    wnd.reset();
    sink->present(solidBgra(4, 4, 1, 2, 3));
    QCoreApplication::processEvents();
    EXPECT_FALSE(sink->geometry().visible);
    EXPECT_EQ(sink->geometry().width, 0);
}

// The presenting thread hands the GUI an image of the window's size, of
// the frame's source part (local zoom), so painting only copies it.
TEST(WidgetVideoSink, PresentScalesTheSourcePartToTheWindow)
{
    std::vector<std::uint8_t> px(64 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>(y * 64 + x) * 4];
            p[0] = x < 32 ? 0 : 255;  // left half red, right half blue
            p[2] = x < 32 ? 255 : 0;
        }
    struct Case {
        video::SourceRect source;
        QColor colour;
    };
    const Case cases[] = {{{}, QColor()}, {{32, 0, 64, 32}, QColor(0, 0, 255)}, {{0, 8, 16, 24}, QColor(255, 0, 0)}};
    for (const Case& c : cases) {
        SinkWnd wnd;
        ASSERT_TRUE(wnd.create("Video", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 20, 10}, WindowHandle::None));
        wnd.sink = WidgetVideoSink::create(wnd);
        auto frame = std::make_shared<video::Frame>(*video::Frame::bgra(64, 32, px.data(), 64 * 4));
        frame->source = c.source;
        std::thread([&] { wnd.sink->present(frame); }).join();
        const QImage shown = wnd.sink->newestImage();
        EXPECT_EQ(shown.size(), QSize(20, 10));
        if (c.colour.isValid()) {
            EXPECT_EQ(QColor(shown.pixel(1, 1)), c.colour);
            EXPECT_EQ(QColor(shown.pixel(18, 8)), c.colour);
        } else {
            EXPECT_EQ(QColor(shown.pixel(1, 1)), QColor(255, 0, 0));
            EXPECT_EQ(QColor(shown.pixel(18, 8)), QColor(0, 0, 255));
        }
    }
}

// The process's totals: every present counts; a frame counts as shown once,
// when a paint draws it first, so frames replaced before the window painted
// and paints of the same frame again add nothing. The last image presented
// has the window's size.
TEST(WidgetVideoSink, TotalsCountPresentedFramesAndFramesShownOnce)
{
    SinkWnd wnd;
    ASSERT_TRUE(wnd.create("Video", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 32, 24}, WindowHandle::None));
    wnd.sink = WidgetVideoSink::create(wnd);
    const WidgetVideoSink::Totals before = WidgetVideoSink::totals();
    std::thread([sink = wnd.sink] {
        for (std::uint8_t i = 0; i < 3; ++i) sink->present(solidBgra(8, 6, i, 0, 0));
    }).join();
    EXPECT_EQ(WidgetVideoSink::totals().presented, before.presented + 3);
    EXPECT_EQ(WidgetVideoSink::totals().lastPresented, QSize(32, 24));  // the window's size, not the frame's

    const auto paintedOnce = [&] {
        const int paints = wnd.paints;
        wnd.widget()->update();
        return ui::testing::pumpUntil([&] { return wnd.paints > paints; });
    };
    ASSERT_TRUE(paintedOnce());
    EXPECT_EQ(WidgetVideoSink::totals().shown, before.shown + 1);  // the newest of the three
    ASSERT_TRUE(paintedOnce());
    EXPECT_EQ(WidgetVideoSink::totals().shown, before.shown + 1);

    wnd.sink->present(solidBgra(8, 6, 9, 9, 9));
    ASSERT_TRUE(paintedOnce());
    EXPECT_EQ(WidgetVideoSink::totals().shown, before.shown + 2);
    wnd.sink->clear();
    ASSERT_TRUE(paintedOnce());
    EXPECT_EQ(WidgetVideoSink::totals().shown, before.shown + 2);  // nothing drawn
    EXPECT_EQ(WidgetVideoSink::totals().presented, before.presented + 4);
}

}  // namespace
