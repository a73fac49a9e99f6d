// Under Xvfb with openbox: the page-bar frame as a real window, driven by
// xdotool as an operator's mouse would. Each step checks the geometry and
// keeps a screen shot in the artefacts.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include "toolkit/tests/PageBarFrame.h"
#include "ui/DockBar.h"
#include "ui/MiniDockFrame.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::pumpUntil;

namespace {

constexpr int kWait_ms = 20000;  // the X server and window manager answer when the machine lets them

// Runs xdotool with the arguments while the program keeps handling its events.
void xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    ASSERT_TRUE(p.waitForStarted(kWait_ms));
    ASSERT_TRUE(pumpUntil([&] { return p.state() == QProcess::NotRunning; }, kWait_ms)) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
    QCoreApplication::processEvents();
}

QStringList at(Point p) { return {"mousemove", "--sync", QString::number(p.x), QString::number(p.y)}; }

// Presses at from, moves in steps to to and releases there.
void drag(Point from, Point to)
{
    QStringList args = at(from);
    args << "mousedown"
         << "1";
    for (int i = 1; i <= 4; ++i)
        args << at(Point{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}) << "sleep"
             << "0.05";
    args << "mouseup"
         << "1";
    xdotool(args);
}

void click(Point p, int count = 1)
{
    xdotool(at(p) + QStringList{"click", "--repeat", QString::number(count), "--delay", "80", "1"});
}

void screenshot(const char* step)
{
    QDir().mkpath(TARVO_ARTIFACT_DIR);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(shot.save(QString(TARVO_ARTIFACT_DIR "/toolkit_page_bars_%1.png").arg(step)));
}

Point corner(const Wnd& w, int x, int y)
{
    const Rect r = w.getWindowRect();
    return Point{r.left + x, r.top + y};
}

TEST(PageBarsX11, TheOperatorSizesDragsFloatsParksAndRestoresBars)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    PageBarFrame f;
    ASSERT_TRUE(pumpUntil([&] { return f.frame.widget()->isVisible() && !f.frame.layoutPending(); }, kWait_ms));
    pumpUntil([] { return false; }, 300);  // the first paint
    screenshot("1_docked");

    // The inner edge of the left column: both bars of the column follow.
    const int before = f.inFrame(f.bars[0]).width();
    const Point edge = corner(f.bars[0], before - 2, 60);
    drag(edge, Point{edge.x + 60, edge.y});
    ASSERT_TRUE(pumpUntil([&] { return f.inFrame(f.bars[0]).width() == before + 60; }, kWait_ms))
        << f.inFrame(f.bars[0]).width();
    EXPECT_EQ(f.inFrame(f.bars[1]).width(), before + 60);
    EXPECT_EQ(f.inFrame(f.view).left, before + 60);
    screenshot("2_sized");

    // The bottom bar's caption into the left band of the view.
    const Rect view = f.view.getWindowRect();
    drag(corner(f.bars[2], 60, 8), Point{view.left + 6, view.top + view.height() / 2});
    ASSERT_TRUE(pumpUntil([&] { return f.bars[2].dockBar() == f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT); }, kWait_ms));
    ASSERT_TRUE(pumpUntil([&] { return !f.frame.layoutPending(); }, kWait_ms));
    EXPECT_GT(f.inFrame(f.bars[2]).left, f.inFrame(f.bars[0]).left);
    EXPECT_LE(f.inFrame(f.bars[2]).width(), view.width() / 2 + 4);
    EXPECT_NEAR(f.inFrame(f.bars[2]).bottom, 700, 2);  // the whole height, now that the bottom is free
    screenshot("3_docked_beside_view");

    // Dropped in the middle of the view it floats; a double click on its
    // floating frame's caption docks it back.
    const Rect view2 = f.view.getWindowRect();
    drag(corner(f.bars[1], 60, 8), Point{view2.left + view2.width() / 2, view2.top + view2.height() / 2});
    ASSERT_TRUE(pumpUntil([&] { return f.bars[1].isFloating(); }, kWait_ms));
    FrameWnd* mini = f.bars[1].getDockingFrame();
    ASSERT_NE(mini, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return mini->widget()->isVisible(); }, kWait_ms));
    pumpUntil([] { return false; }, 300);
    screenshot("4_floating");
    click(corner(*mini, 30, MiniDockFrame::kBorder + 6), 2);
    ASSERT_TRUE(pumpUntil([&] { return f.bars[1].dockBar() == f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT); }, kWait_ms));
    ASSERT_TRUE(pumpUntil([&] { return !f.frame.layoutPending(); }, kWait_ms));
    EXPECT_TRUE(f.bars[1].isWindowVisible());
    screenshot("5_docked_back");

    // The pin corner parks bar 50000 on the left strip; pointing at its
    // second page slides it out; the slide window's pin puts the bar back.
    click(corner(f.bars[0], 4, 8));
    CAutoHideBar* strip = f.frame.Strip(CAutoHideFrame::kStripLeft);
    ASSERT_TRUE(pumpUntil([&] { return !strip->items.empty() && strip->isWindowVisible(); }, kWait_ms));
    EXPECT_FALSE(f.bars[0].isWindowVisible());
    EXPECT_EQ(f.inFrame(*strip), (Rect{0, 0, 24, 700}));
    screenshot("6_parked");
    CHideItem& item = *strip->items.front();
    const Rect entry = strip->clientToScreen(item.pageItems[1]->tabRect);
    xdotool(at(Point{entry.left + 8, entry.top + 8}));
    ASSERT_TRUE(pumpUntil([&] { return item.slideWnd.isWindowVisible() && !item.slideWnd.sliding; }, kWait_ms));
    EXPECT_EQ(f.inFrame(item.slideWnd), item.slideWnd.finalRect);
    EXPECT_EQ(item.slideWnd.finalRect.left, 24);
    EXPECT_TRUE(f.pages[1].isWindowVisible());
    pumpUntil([] { return false; }, 200);
    screenshot("7_slid_out");
    const Rect pin = item.slideWnd.pinButton.GetButtonRect();
    click(corner(item.slideWnd, pin.left + 5, pin.top + 5));
    ASSERT_TRUE(pumpUntil([&] { return strip->items.empty(); }, kWait_ms));
    ASSERT_TRUE(pumpUntil([&] { return !f.frame.layoutPending(); }, kWait_ms));
    EXPECT_TRUE(f.bars[0].isWindowVisible());
    EXPECT_FALSE(strip->isWindowVisible());
    EXPECT_EQ(f.bars[0].PageCount(), 2);
    EXPECT_EQ(f.inFrame(f.bars[0]).left, 0);
    pumpUntil([] { return false; }, 200);
    screenshot("8_restored");
}

}  // namespace
