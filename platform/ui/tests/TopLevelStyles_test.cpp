// Top-level windows that draw their own frame, layered and shaped windows,
// and standard controls adopted under their Windows class names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "ui/Dc.h"
#include "ui/Dialog.h"
#include "ui/Messages.h"
#include "ui/PictureRegion.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "ui/src/ControlAdapter.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

// Window behaviour is tested from outside: a window or control is created, acted on by synthesized
// input or a direct call, and then compared with rectangles, hit codes, regions or pixels worked
// out from the numbers it was given. Input takes client coordinates, so points given relative to
// the whole window go through windowPoint first. Results that come through the event loop are
// awaited with pumpUntil before they are checked. The adopted control test calls the function
// declared here before it constructs its Dialog, then reaches the same control both by handle and
// as a Qt widget.
void registerUiTestDialogs();

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

namespace {

TEST(DrawnFrame, NonClientAreaAndHitCodes)
{
    MessageLog w;
    ASSERT_TRUE(w.createEx(WS_EX_DRAWNFRAME, QStringLiteral("Drawn"), QStringLiteral("title"), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           Rect{100, 100, 500, 400}, WindowHandle::None));
    const int frame = getSystemMetrics(SM_CXFRAME), caption = getSystemMetrics(SM_CYCAPTION);
    const Rect client = w.getClientRect();
    // The frame is taken off on both sides but the caption only once. With a frame of 4 and a
    // caption of 20, a 400 x 300 window would leave a client area of 392 x 272.
    EXPECT_EQ(client.width(), 400 - 2 * frame);
    EXPECT_EQ(client.height(), 300 - 2 * frame - caption);
    EXPECT_TRUE(w.widget()->windowFlags() & Qt::FramelessWindowHint);  // no window manager's frame
    struct Case {
        Point inWindow;
        LResult hit;
    };
    // Right and bottom are exclusive, so the last column is 399 and the last row 299. A corner
    // point lies on two edges at once and must give the diagonal code: (0, 0) is HTTOPLEFT,
    // neither HTLEFT nor HTTOP.
    const Case cases[] = {
        {{200, frame + 2}, HTCAPTION},
        {{200, 150}, HTCLIENT},
        {{0, 150}, HTLEFT},
        {{399, 150}, HTRIGHT},
        {{200, 0}, HTTOP},
        {{200, 299}, HTBOTTOM},
        {{0, 0}, HTTOPLEFT},
        {{399, 299}, HTBOTTOMRIGHT},
        {{399, 0}, HTTOPRIGHT},
        {{0, 299}, HTBOTTOMLEFT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Input::ncHitTest(w.handle(), Input::windowPoint(w.handle(), c.inWindow)), c.hit)
            << c.inWindow.x << "," << c.inWindow.y;
    // It gets WM_NCPAINT; the frame shows the caption band.
    w.updateWindow();
    const Pixels p = Pixels::ofWindow(w.handle());
    EXPECT_EQ(p.at(200, frame + 1), sysColor(COLOR_HIGHLIGHT));
}

TEST(DrawnFrame, CaptionPressMovesAndEdgePressSizes)
{
    MessageLog w;
    ASSERT_TRUE(w.createEx(WS_EX_DRAWNFRAME, QStringLiteral("Drawn"), QString(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           Rect{100, 100, 400, 300}, WindowHandle::None));
    const int frame = getSystemMetrics(SM_CXFRAME);
    // Three rows below the frame is inside the caption band and clear of the sizing edge, so this
    // press starts a move.
    const Point caption = Input::windowPoint(w.handle(), Point{150, frame + 3});
    // The window moves under the pointer: the release is where the move
    // went, in the moved window's client coordinates.
    Input::press(w.handle(), caption);
    Input::move(w.handle(), Point{caption.x + 30, caption.y + 20});
    // The old point now names a screen position 30 right and 20 down of the press. Passing the
    // moved point here would count the offset twice.
    Input::release(w.handle(), caption);
    ::ui::testing::pumpUntil([&] { return w.getWindowRect().left == 130; });
    // 100 + 30 and 100 + 20 give the new corner, while the size stays 300 x 200.
    EXPECT_EQ(w.getWindowRect(), (Rect{130, 120, 430, 320}));
    // Column 299 is the last one of the 300 wide window, and row 100 is half its height, far from
    // the corners, so the drag changes the width alone: 300 + 50 = 350.
    const Point right = Input::windowPoint(w.handle(), Point{299, 100});
    Input::drag(w.handle(), right, Point{right.x + 50, right.y});
    ::ui::testing::pumpUntil([&] { return w.getWindowRect().width() == 350; });
    EXPECT_EQ(w.getWindowRect().width(), 350);
    // The move and the resize are separate gestures, and each has to announce itself.
    EXPECT_GE(w.count(WM_ENTERSIZEMOVE), 2);
}

TEST(LayeredWindow, ShowsItsImageTimesTheConstantAlpha)
{
    MessageLog w;
    // The window starts hidden and 10 x 10, so the position and size checked below can only come
    // from updateLayeredWindow.
    ASSERT_TRUE(w.createEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, QStringLiteral("Layered"), QString(), WS_POPUP,
                           Rect{0, 0, 10, 10}, WindowHandle::None));
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    EXPECT_TRUE(w.updateLayeredWindow(Point{50, 60}, image, 255));
    // The size is the image's: 50 + 40 and 60 + 30 both give 90.
    EXPECT_EQ(w.getWindowRect(), (Rect{50, 60, 90, 90}));
    EXPECT_EQ(w.layeredImage().size(), QSize(40, 30));
    EXPECT_EQ(w.layeredImage().format(), QImage::Format_ARGB32_Premultiplied);
    // Shown without taking the activation.
    MessageLog active;
    ASSERT_TRUE(active.create(QStringLiteral("Active"), QString(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 100, 100},
                              WindowHandle::None));
    // Another window must hold the activation before the layered one is shown.
    active.widget()->activateWindow();
    ::ui::testing::pumpUntil([&] { return QApplication::activeWindow() == active.widget(); });
    w.showWindow(SW_SHOWNOACTIVATE);
    EXPECT_TRUE(w.widget()->testAttribute(Qt::WA_ShowWithoutActivating));
    // What it paints: the picture with its alpha, at half strength.
    w.updateLayeredWindow(Point{50, 60}, image, 128);
    QImage shown(40, 30, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency makes the alpha read back that of the render alone.
    shown.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the result.
    w.widget()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // The image's alpha and the constant multiply: 128 * 128 / 255 is about 64, with 2 allowed for
    // rounding.
    EXPECT_NEAR(qAlpha(shown.pixel(5, 5)), 64, 2);
    // A window without the style refuses.
    EXPECT_FALSE(active.updateLayeredWindow(Point{0, 0}, image, 255));
}

TEST(WindowRegion, ShapesTheWindow)
{
    MessageLog w;
    ASSERT_TRUE(w.create(QStringLiteral("Shaped"), QString(), WS_POPUP | WS_VISIBLE, Rect{0, 0, 100, 100}, WindowHandle::None));
    // A window with no region of its own reads back as an empty one, and setting an empty region
    // below returns to that state.
    EXPECT_TRUE(w.getWindowRgn().isEmpty());
    EXPECT_TRUE(w.setWindowRgn(QRegion(10, 10, 50, 50, QRegion::Ellipse)));
    // (35, 35) is the centre of the ellipse, whose box runs from 10 to 60; (1, 1) is outside the
    // box.
    EXPECT_TRUE(w.getWindowRgn().contains(QPoint(35, 35)));
    EXPECT_FALSE(w.getWindowRgn().contains(QPoint(1, 1)));
    EXPECT_TRUE(w.setWindowRgn(QRegion()));
    EXPECT_TRUE(w.getWindowRgn().isEmpty());
}

TEST(WindowRegion, APictureLosesItsKeyColouredEdgesOnly)
{
    // 8 x 9, key red. Column 0: red corners of two and three pixels;
    // column 1: all red (both halves cut, the middle row with them);
    // column 2: red in the middle only; column 3: red from the top past
    // half the height; column 4: a nearly red colour; columns 5 to 7 plain.
    const QRgb red = qRgb(255, 0, 0);
    QImage picture(8, 9, QImage::Format_RGB32);
    picture.fill(qRgb(20, 40, 60));
    for (int y : {0, 1, 6, 7, 8}) picture.setPixel(0, y, red);
    for (int y = 0; y < 9; ++y) picture.setPixel(1, y, red);
    for (int y : {3, 4, 5}) picture.setPixel(2, y, red);
    for (int y = 0; y < 7; ++y) picture.setPixel(3, y, red);
    for (int y = 0; y < 9; ++y) picture.setPixel(4, y, qRgb(254, 0, 0));
    const QRegion region = pictureRegion(picture, rgb(255, 0, 0));

    struct Column {
        int x;
        // Equal bounds mean that no row of the column is kept.
        int top, bottom;  // the rows kept, [top, bottom)
    };
    // A run of key pixels is cut from either end, but no further than half the height. Column 3 is
    // red in rows 0 to 6 and loses only 0 to 3, so its red rows 4 to 6 stay and [4, 9) is kept.
    // Column 0 loses 0 and 1 from the top and 6 to 8 from the bottom. Column 2 has no red at
    // either end and stays whole, and column 4 shows that the colour must match exactly.
    const Column columns[] = {{0, 2, 6}, {1, 0, 0}, {2, 0, 9}, {3, 4, 9}, {4, 0, 9}, {5, 0, 9}, {7, 0, 9}};
    for (const Column& c : columns)
        for (int y = 0; y < 9; ++y)
            EXPECT_EQ(region.contains(QPoint(c.x, y)), y >= c.top && y < c.bottom) << "column " << c.x << " row " << y;
    // The cuts do not shrink the bounds, because column 0 keeps some rows and other columns reach
    // both the top and the bottom.
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 8, 9));

    // A picture with a key colour of its own keeps its rectangle whole; a
    // picture of nothing but the key keeps nothing.
    EXPECT_EQ(pictureRegion(picture, rgb(0, 0, 255)), QRegion(0, 0, 8, 9));
    QImage allRed(6, 4, QImage::Format_ARGB32);
    allRed.fill(red);
    EXPECT_TRUE(pictureRegion(allRed, rgb(255, 0, 0)).isEmpty());
    // A null image has no pixels to keep and also gives an empty region.
    EXPECT_TRUE(pictureRegion(QImage(), rgb(255, 0, 0)).isEmpty());

    // The region shapes a window of the picture's size.
    MessageLog w;
    ASSERT_TRUE(w.create(QStringLiteral("Skinned"), QString(), WS_POPUP | WS_VISIBLE, Rect{0, 0, 8, 9}, WindowHandle::None));
    EXPECT_TRUE(w.setWindowRgn(region));
    EXPECT_FALSE(w.getWindowRgn().contains(QPoint(0, 0)));
    EXPECT_TRUE(w.getWindowRgn().contains(QPoint(0, 2)));
}

// Records what reaches an adopted control and keeps the letter 'x' from it.
struct ControlProbe {
    // Filled before the filter decides, so a swallowed message is recorded too.
    std::vector<MsgId> seen;
    WndProcPtr previous;
    // Holds a reference to the procedure for as long as the probe lives. The procedure captures
    // this, so the probe must stay in place while the control can still receive messages.
    WndProcPtr own;
    void subclass(WindowHandle h)
    {
        // previous is read at the time of the call, since it is known only once subclassWindow has
        // returned.
        own = std::make_shared<const WndProc>([this](WindowHandle hw, MsgId m, WParam w, LParam l) -> LResult {
            seen.push_back(m);
            // Only the character is dropped. The key down and key up of 'x' still go on to the
            // control.
            if (m == WM_CHAR && w == 'x') return 0;
            return callWindowProc(previous, hw, m, w, l);
        });
        previous = subclassWindow(h, own);
    }
    bool saw(MsgId m) const { return std::find(seen.begin(), seen.end(), m) != seen.end(); }
};

TEST(AdoptedControls, ClassNamesStylesAndSubclassing)
{
    registerUiTestDialogs();
    Dialog dlg(900);
    ASSERT_TRUE(dlg.createModeless());
    const WindowHandle edit = dlg.getDlgItem(1001);
    ASSERT_NE(edit, WindowHandle::None);
    EXPECT_EQ(WindowRegistry::instance().className(edit), QStringLiteral("Edit"));
    EXPECT_TRUE(WindowRegistry::instance().style(edit) & ES_AUTOHSCROLL);

    ControlProbe probe;
    probe.subclass(edit);
    auto* line = qobject_cast<QLineEdit*>(WindowRegistry::instance().widget(edit));
    ASSERT_NE(line, nullptr);
    // Any initial text would otherwise be part of the comparison after typing.
    line->clear();
    line->setFocus();
    // The keys go to the Qt widget, yet must pass through the window procedure: had WM_CHAR
    // bypassed it, the text would be "axb".
    QTest::keyClicks(line, QStringLiteral("axb"));
    EXPECT_EQ(line->text(), QStringLiteral("ab"));
    EXPECT_TRUE(probe.saw(WM_KEYDOWN));
    EXPECT_TRUE(probe.saw(WM_KEYUP));
    // update() only schedules a paint, so the loop has to run before WM_PAINT can be seen.
    line->update();
    ::ui::testing::pumpUntil([&] { return probe.saw(WM_PAINT); });
    EXPECT_TRUE(probe.saw(WM_PAINT));
    // One message must change both the Qt property and the style bits kept in the registry.
    EXPECT_EQ(sendMessage(edit, EM_SETREADONLY, 1, 0), 1);
    EXPECT_TRUE(line->isReadOnly());
    EXPECT_TRUE(WindowRegistry::instance().style(edit) & ES_READONLY);
    // The probe is declared after the dialog and so would be destroyed first. Destroying the
    // window here ends the control while the probe its procedure points to is still alive.
    dlg.destroyWindow();
}

TEST(AdoptedControls, ClassNameTable)
{
    struct Case {
        QWidget* widget;
        const char* className;
    };
    QWidget parent;
    // The parent owns these controls and deletes them when it leaves scope.
    const Case cases[] = {
        {new QCheckBox(&parent), "Button"},
        {new QLineEdit(&parent), "Edit"},
    };
    for (const Case& c : cases) EXPECT_EQ(windowsClassName(c.widget), QLatin1String(c.className));
    auto* box = new QCheckBox(&parent);
    box->setTristate(true);
    // The mask leaves only the button type, so other style bits cannot disturb the comparison.
    EXPECT_EQ(controlStyle(box) & BS_TYPEMASK, BS_AUTO3STATE);
}

TEST(DcShapes, EllipseRoundRectBlendAndExcludedClip)
{
    MemDc dc(40, 40, 0xFFFFFF);
    dc.selectPen(PenDesc{0, 1, true});
    dc.selectBrush(BrushDesc{0x0000FF, false});
    dc.ellipse(Rect{0, 0, 20, 20});
    EXPECT_EQ(dc.getPixel(10, 10), 0x0000FFu);
    // The centre is (10, 10) and the radius 10; (1, 1) is about 12.7 away, so it keeps the
    // background.
    EXPECT_EQ(dc.getPixel(1, 1), 0xFFFFFFu);
    dc.roundRect(Rect{20, 0, 40, 20}, 10, 10);
    EXPECT_EQ(dc.getPixel(30, 10), 0x0000FFu);
    EXPECT_EQ(dc.getPixel(20, 0), 0xFFFFFFu);  // the rounded corner
    // Column 30 is on the straight part of the top edge, away from both rounded corners, so the
    // fill reaches row 0.
    EXPECT_EQ(dc.getPixel(30, 0), 0x0000FFu);

    MemDc src(10, 10, 0x000000);
    dc.alphaBlend(Rect{0, 20, 10, 30}, src, Rect{0, 0, 10, 10}, 128);
    // Black at 128 of 255 over white leaves 255 - 128 = 127 in the low byte.
    EXPECT_NEAR(static_cast<int>(dc.getPixel(5, 25) & 0xFF), 127, 2);

    dc.excludeClipRect(Rect{20, 20, 30, 30});
    dc.fillSolidRect(Rect{20, 20, 40, 40}, 0x00FF00);
    // The fill covers 20 to 40 both ways, but the excluded square from 20 to 30 keeps its white.
    EXPECT_EQ(dc.getPixel(25, 25), 0xFFFFFFu);
    EXPECT_EQ(dc.getPixel(35, 35), 0x00FF00u);
}

}  // namespace
