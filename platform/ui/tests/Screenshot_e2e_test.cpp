// Under a real X server (Xvfb): a dialog with Chinese text and a window
// showing a test picture through its video sink, saved as a screenshot.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <set>
#include <vector>

#include "testing/PumpUntil.h"
#include "ui/Dc.h"
#include "ui/Dialog.h"
#include "ui/WidgetVideoSink.h"

void registerE2eDialogs();

using namespace ui;

namespace {

class VideoWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override {
        if (m == WM_ERASEBKGND) return 1;
        if (m == WM_PAINT) {
            if (Dc* dc = beginPaint(); dc && (!sink || !sink->paint(*dc, getClientRect())))
                dc->fillSolidRect(getClientRect(), 0);
            ++paints;
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
    std::shared_ptr<WidgetVideoSink> sink;
    int paints = 0;
};

// Eight vertical colour bars as an I420 picture.
std::shared_ptr<const video::Frame> colourBars(int w, int h) {
    struct Yuv {
        std::uint8_t y, u, v;
    };
    const Yuv bars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                         {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    std::vector<std::uint8_t> y(static_cast<std::size_t>(w) * h), u(static_cast<std::size_t>(w / 2) * (h / 2)),
        v(u.size());
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) y[static_cast<std::size_t>(row) * w + x] = bars[x * 8 / w].y;
    for (int row = 0; row < h / 2; ++row)
        for (int x = 0; x < w / 2; ++x) {
            u[static_cast<std::size_t>(row) * (w / 2) + x] = bars[x * 2 * 8 / w].u;
            v[static_cast<std::size_t>(row) * (w / 2) + x] = bars[x * 2 * 8 / w].v;
        }
    return video::Frame::planar(video::PixelFormat::I420, w, h, {y.data(), u.data(), v.data()}, {w, w / 2, w / 2});
}

TEST(Screenshot, DialogWithChineseTextAndVideoSink) {
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    registerE2eDialogs();
    VideoWnd video;
    ASSERT_TRUE(video.create("Video", QStringLiteral("视频"), WS_POPUP | WS_VISIBLE, Rect{20, 20, 340, 260},
                             WindowHandle::None));
    video.sink = WidgetVideoSink::create(video);
    video.sink->present(colourBars(320, 240));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return video.paints > 0 && video.sink->geometry().visible; }, 5000));

    Dialog dlg(900);
    QImage shot;
    Dialog::setOpenHook([&](Dialog& d) {
        d.moveWindow(380, 20, d.getWindowRect().width(), d.getWindowRect().height());
        ui::testing::pumpUntil([] { return false; }, 300);  // let the X server draw
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        d.endDialog(IDCANCEL);
    });
    dlg.doModal();
    ASSERT_FALSE(shot.isNull());
    const QString dir = QStringLiteral(TARVO_ARTIFACT_DIR);
    QDir().mkpath(dir);
    ASSERT_TRUE(shot.save(dir + "/ui_screenshot.png", "PNG"));

    // The first and last bars of the picture (white, black) at their places.
    const QColor first(shot.pixel(20 + 10, 20 + 120));
    const QColor last(shot.pixel(20 + 310, 20 + 120));
    EXPECT_GT(first.lightness(), 220);
    EXPECT_LT(last.lightness(), 40);
    // The dialog area holds drawn text: more than a couple of distinct colours.
    std::set<QRgb> colours;
    for (int y = 30; y < 60; ++y)
        for (int x = 390; x < 480; ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3u);
}

}  // namespace
