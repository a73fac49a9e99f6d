#include "ui/WidgetVideoSink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/PumpUntil.h"
#include "ui/Dc.h"
#include "ui/Wnd.h"

using namespace ui;

namespace {

class SinkWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override {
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

std::shared_ptr<const video::Frame> solidBgra(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 0;  // alpha is not used
    }
    return video::Frame::bgra(w, h, px.data(), w * 4);
}

TEST(WidgetVideoSink, FramePresentedFromWorkerIsPaintedOnGuiThread) {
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

TEST(WidgetVideoSink, PlanarFramesConvertWithChromaOrderOfTheirFormat) {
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

TEST(WidgetVideoSink, SinkOutlivesItsWindowQuietly) {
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
TEST(WidgetVideoSink, PresentScalesTheSourcePartToTheWindow) {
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

}  // namespace
