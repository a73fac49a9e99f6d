// Under a real X server with a window manager: a window of one colour holds
// a video window that shows colour bars through its sink, beside a dialog
// with Chinese text. The screen shot, kept as an artefact, must show every
// bar in its colour at its place, the window's colour around them, the
// black root outside and the dialog's text.
//
// With TARVO_SCREENSHOT_UNPAINTED set, the windows paint nothing: the same
// checks must then fail (ctest expects that run to fail).

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "ui/Dc.h"
#include "ui/Dialog.h"
#include "ui/WidgetVideoSink.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

void registerE2eDialogs();

using namespace ui;
using ui::testing::Pixels;

namespace {

const bool kUnpainted = qEnvironmentVariableIsSet("TARVO_SCREENSHOT_UNPAINTED");
constexpr ColorRef kWindowColour = rgb(40, 110, 170);
constexpr Rect kWindow{40, 40, 560, 400};  // on the screen
constexpr Rect kVideo{100, 60, 420, 300};  // in the window's client area

class ColourWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_ERASEBKGND) {
            if (!kUnpainted) reinterpret_cast<Dc*>(w)->fillSolidRect(getClientRect(), kWindowColour);
            return 1;
        }
        if (m == WM_PAINT) return 0;
        return Wnd::windowProc(m, w, l);
    }
};

class VideoWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_ERASEBKGND) return 1;
        if (m == WM_PAINT) {
            if (Dc* dc = beginPaint(); dc && !kUnpainted && sink) sink->paint(*dc, getClientRect());
            ++paints;
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
    std::shared_ptr<WidgetVideoSink> sink;
    int paints = 0;
};

struct Yuv {
    std::uint8_t y, u, v;
};
// Full-intensity bars: white, yellow, cyan, green, magenta, red, blue, black.
const Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34}, {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
const ColorRef kBarColours[8] = {rgb(255, 255, 255), rgb(255, 255, 0), rgb(0, 255, 255), rgb(0, 255, 0),
                                 rgb(255, 0, 255), rgb(255, 0, 0), rgb(0, 0, 255), rgb(0, 0, 0)};

std::shared_ptr<const video::Frame> colourBars(int w, int h)
{
    std::vector<std::uint8_t> y(static_cast<std::size_t>(w) * h), u(static_cast<std::size_t>(w / 2) * (h / 2)),
        v(u.size());
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) y[static_cast<std::size_t>(row) * w + x] = kBars[x * 8 / w].y;
    for (int row = 0; row < h / 2; ++row)
        for (int x = 0; x < w / 2; ++x) {
            u[static_cast<std::size_t>(row) * (w / 2) + x] = kBars[x * 2 * 8 / w].u;
            v[static_cast<std::size_t>(row) * (w / 2) + x] = kBars[x * 2 * 8 / w].v;
        }
    return video::Frame::planar(video::PixelFormat::I420, w, h, {y.data(), u.data(), v.data()}, {w, w / 2, w / 2});
}

bool near(ColorRef a, ColorRef b)
{
    constexpr int kSlack = 24;  // colour conversion of the decoder's YUV
    return std::abs(getRValue(a) - getRValue(b)) <= kSlack && std::abs(getGValue(a) - getGValue(b)) <= kSlack &&
           std::abs(getBValue(a) - getBValue(b)) <= kSlack;
}

// What is wrong with the pattern window in the shot; empty when all is right.
std::vector<std::string> patternProblems(const Pixels& shot)
{
    std::vector<std::string> problems;
    const Rect video{kWindow.left + kVideo.left, kWindow.top + kVideo.top, kWindow.left + kVideo.right,
                     kWindow.top + kVideo.bottom};
    for (int i = 0; i < 8; ++i) {
        // The middle of each 40-pixel bar, clear of the blends at its edges.
        const Rect inner{video.left + 40 * i + 8, video.top + 20, video.left + 40 * i + 32, video.bottom - 20};
        const auto solid = shot.solid(inner);
        if (!solid || !near(*solid, kBarColours[i])) problems.push_back("bar " + std::to_string(i));
    }
    const Rect margins[] = {{kWindow.left + 5, kWindow.top + 5, video.left - 5, kWindow.bottom - 5},
                            {video.left, kWindow.top + 5, video.right, video.top - 5},
                            {video.right + 5, kWindow.top + 5, kWindow.right - 5, kWindow.bottom - 5},
                            {video.left, video.bottom + 5, video.right, kWindow.bottom - 5}};
    for (const Rect& m : margins)
        if (shot.solid(m) != kWindowColour) problems.push_back("window colour at " + std::to_string(m.left));
    if (shot.solid(Rect{0, 0, 30, 30}) != rgb(0, 0, 0)) problems.push_back("root");
    return problems;
}

TEST(Screenshot, ColourBarsOnAWindowOfItsOwnColourBesideAChineseDialog)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    registerE2eDialogs();
    ColourWnd window;
    ASSERT_TRUE(window.create("Pattern", QStringLiteral("图案"), WS_POPUP | WS_VISIBLE, kWindow, WindowHandle::None));
    VideoWnd video;
    ASSERT_TRUE(video.create("Video", QString(), WS_CHILD | WS_VISIBLE, kVideo, window.handle()));
    video.sink = WidgetVideoSink::create(video);
    video.sink->present(colourBars(kVideo.width(), kVideo.height()));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return video.paints > 0 && video.sink->geometry().visible; }, 10000));

    QImage shot;
    int dialogColours = 0;
    std::optional<ColorRef> dialogFace;
    ui::testing::DialogScript script;
    script.onOpen(900, [&](Dialog& d) {
        d.moveWindow(620, 40, d.getWindowRect().width(), d.getWindowRect().height());
        // Until the X server shows it all, or the time is up.
        ui::testing::pumpUntil(
            [&] {
                shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                const Rect dlg = d.getWindowRect();
                const Pixels px(shot);
                dialogColours = px.colours(Rect{dlg.left + 10, dlg.top + 10, dlg.left + 120, dlg.top + 40});
                dialogFace = px.solid(Rect{dlg.right - 12, dlg.bottom - 8, dlg.right - 4, dlg.bottom - 4});
                return patternProblems(px).empty() && dialogColours > 3 && dialogFace == sysColor(COLOR_BTNFACE);
            },
            10000);
        d.endDialog(IDCANCEL);
    });
    Dialog dlg(900);
    dlg.doModal();
    ASSERT_FALSE(shot.isNull());
    const QString dir = QStringLiteral(TARVO_ARTIFACT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + (kUnpainted ? "/ui_screenshot_unpainted.png" : "/ui_screenshot.png"), "PNG"));

    for (const std::string& p : patternProblems(Pixels(shot))) ADD_FAILURE() << "wrong on screen: " << p;
    EXPECT_GT(dialogColours, 3) << "no text drawn in the dialog";
    EXPECT_EQ(dialogFace, sysColor(COLOR_BTNFACE));
}

}  // namespace
