/*
 * Checks a status bar inside a frame window: how its panes get their widths, texts and styles, and
 * how the bar shares the frame with a view. Each test builds a Frame, sets the indicators, which
 * create the panes, and then styles or sizes them before recalcLayout places everything. The last
 * test lets update handlers set the panes while the message loop is idle.
 */
#include "ui/StatusBar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>

#include "ui/CmdUI.h"
#include "ui/FrameWnd.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Pixels;

namespace {

// The room a pane adds to the width of its text, left and right together.
constexpr int kMargins = 2 * StatusBar::kPaneMargin;

// The frame is declared first, so it is created before its children and destroyed after them.
struct Frame {
    FrameWnd frame;
    Wnd view;
    StatusBar status;
    Frame()
    {
        EXPECT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{0, 0, 800, 600}));
        // Created with an empty rectangle: under this ID the frame's layout gives it the area that
        // the status bar leaves.
        EXPECT_TRUE(view.create("TarvoTestView", "", WS_CHILD | WS_VISIBLE, Rect{}, frame.handle(),
                                static_cast<int>(AFX_IDW_PANE_FIRST)));
        EXPECT_TRUE(status.create(frame.handle()));
    }
    // Waits for the pending layout, then handles the events still queued. A failed ASSERT leaves
    // only this method; the calling test goes on.
    void pumpIdle()
    {
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
        QCoreApplication::processEvents();
    }
};

// Measures in the font of a default LogFont; the expected widths hold only while the bar uses that
// same font.
int textWidth(const QString& text) { return QFontMetrics(Dc::toQFont(LogFont{})).horizontalAdvance(text); }

// The lookup passed to setIndicators. Text 121 is all blanks, which gives its pane a width but
// nothing to see; IDs not listed get an empty text.
QString stringOf(unsigned id)
{
    switch (id) {
    case 121: return QStringLiteral("                          ");
    case 122: return QStringLiteral("正在查询,请稍候......");
    default: return QString();
    }
}

TEST(StatusBar, PanesComeFromIndicatorsAndTheStretchingPaneTakesTheRest)
{
    Frame f;
    ASSERT_TRUE(f.status.setIndicators({ID_SEPARATOR, 121, 122}, stringOf));
    f.status.setPaneStyle(0, SBPS_STRETCH);
    f.frame.recalcLayout();
    ASSERT_EQ(f.status.getCount(), 3);
    EXPECT_EQ(f.status.commandToIndex(122), 2);
    EXPECT_EQ(f.status.commandToIndex(999), -1);
    EXPECT_EQ(f.status.getItemId(1), 121u);
    EXPECT_EQ(f.status.getPaneText(2), stringOf(122));
    EXPECT_EQ(f.status.getPaneText(0), "");

    // Brought into the frame's client coordinates, so it can be compared with the frame's size of
    // 800 by 600.
    const Rect bar = f.frame.screenToClient(f.status.getWindowRect());
    EXPECT_EQ(bar.bottom, 600);
    EXPECT_EQ(bar.width(), 800);
    EXPECT_EQ(f.frame.screenToClient(f.view.getWindowRect()).bottom, bar.top);

    const int client = f.status.getClientRect().width();
    const Rect p0 = f.status.getItemRect(0), p1 = f.status.getItemRect(1), p2 = f.status.getItemRect(2);
    EXPECT_EQ(p1.width(), textWidth(stringOf(121)) + kMargins);
    EXPECT_EQ(p2.width(), textWidth(stringOf(122)) + kMargins);
    EXPECT_EQ(p0.left, 0);
    EXPECT_EQ(p1.left, p0.right + StatusBar::kGap);
    EXPECT_EQ(p2.right, client);

    // A narrower frame narrows the stretching pane alone.
    f.frame.moveWindow(0, 0, 600, 600);
    // The frame goes from 800 to 600 wide, and the stretching pane loses all 200 pixels.
    EXPECT_EQ(f.status.getItemRect(0).width(), p0.width() - 200);
    EXPECT_EQ(f.status.getItemRect(2).width(), p2.width());
}

TEST(StatusBar, PaneWidthsGivenByTheProgram)
{
    Frame f;
    ASSERT_TRUE(f.status.setIndicators({10001, 10002, 10003}));
    const int widths[] = {110, 200, 200};
    // The width given is that of the content; the pane's rectangle is wider by kMargins, so 110
    // becomes 110 + kMargins.
    for (int i = 0; i < 3; ++i) f.status.setPaneInfo(i, 10001 + static_cast<unsigned>(i), SBPS_NORMAL, widths[i]);
    f.frame.recalcLayout();
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        const Rect r = f.status.getItemRect(i);
        EXPECT_EQ(r.left, x);
        EXPECT_EQ(r.width(), widths[i] + kMargins);
        x = r.right + StatusBar::kGap;
        // Starts from values that differ from the expected ones, so the checks fail if getPaneInfo
        // leaves them unset.
        unsigned id = 0, style = 1;
        int width = 0;
        f.status.getPaneInfo(i, id, style, width);
        EXPECT_EQ(id, 10001u + static_cast<unsigned>(i));
        EXPECT_EQ(style, SBPS_NORMAL);
        EXPECT_EQ(width, widths[i]);
    }
    // Valid indexes are 0 to 2. Index 3 is refused, and its rectangle is empty.
    EXPECT_FALSE(f.status.setPaneText(3, "x"));
    EXPECT_TRUE(f.status.getItemRect(3).isEmpty());
}

TEST(StatusBar, PaneTextsShowUnlessThePaneIsDisabled)
{
    Frame f;
    ASSERT_TRUE(f.status.setIndicators({ID_SEPARATOR, 121}, stringOf));
    f.status.setPaneStyle(0, SBPS_STRETCH);
    f.frame.recalcLayout();
    const Rect r = f.status.getItemRect(1);
    // Two pixels in on each side, to leave the pane's edge out of the colour checks.
    const Rect inside{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    const ColorRef face = sysColor(COLOR_BTNFACE);
    EXPECT_EQ(Pixels::ofClient(f.status.handle()).solid(inside), face);  // blanks
    ASSERT_TRUE(f.status.setPaneText(1, "查询完成"));
    EXPECT_EQ(f.status.getPaneText(1), "查询完成");
    // More than one colour means that text was drawn over the face.
    EXPECT_GT(Pixels::ofClient(f.status.handle()).colours(inside), 1);
    f.status.setPaneStyle(1, SBPS_DISABLED);
    EXPECT_EQ(Pixels::ofClient(f.status.handle()).solid(inside), face);
}

// A text wider than its pane widens the pane, which then keeps that width
// for shorter texts; the stretching pane gives the room.
TEST(StatusBar, AWiderTextWidensItsPane)
{
    Frame f;
    ASSERT_TRUE(f.status.setIndicators({ID_SEPARATOR, 121}, stringOf));
    f.status.setPaneStyle(0, SBPS_STRETCH);
    f.frame.recalcLayout();
    const int stretch = f.status.getItemRect(0).width();
    const QString longer = QStringLiteral("Querying, please wait......");
    // Without this the pane would have no reason to grow and the checks below would prove nothing.
    ASSERT_GT(textWidth(longer), textWidth(stringOf(121)));
    ASSERT_TRUE(f.status.setPaneText(1, longer));
    const int grown = textWidth(longer) + kMargins;
    EXPECT_EQ(f.status.getItemRect(1).width(), grown);
    EXPECT_EQ(f.status.getItemRect(1).right, f.status.getClientRect().width());
    // The stretching pane loses exactly what the other gained.
    EXPECT_EQ(f.status.getItemRect(0).width(), stretch - (grown - (textWidth(stringOf(121)) + kMargins)));
    ASSERT_TRUE(f.status.setPaneText(1, QStringLiteral("Done")));
    EXPECT_EQ(f.status.getItemRect(1).width(), grown);
    ASSERT_TRUE(f.status.setPaneText(0, longer + longer + longer));
    // Its own text, however long, does not widen a stretching pane.
    EXPECT_EQ(f.status.getItemRect(0).width(), stretch - (grown - (textWidth(stringOf(121)) + kMargins)));
}

TEST(StatusBar, IndicatorsTakeTheirStateFromUpdateHandlersAtIdle)
{
    Frame f;
    ASSERT_TRUE(f.status.setIndicators({ID_SEPARATOR, 121, 122, 123}, stringOf));
    // Handlers are registered on the frame under the pane's ID, not on the status bar.
    f.frame.onUpdateCommandUI(121, [](CmdUI& ui) { ui.setText("CAPS"); });
    f.frame.onUpdateCommandUI(122, [](CmdUI& ui) {
        ui.enable(false);
        ui.setCheck(1);
    });
    // Marks a layout as due, which gives pumpIdle something to wait for.
    f.frame.delayRecalcLayout();
    f.pumpIdle();
    EXPECT_EQ(f.status.getPaneText(1), "CAPS");
    // enable(false) shows up as SBPS_DISABLED and setCheck(1) as SBPS_POPOUT.
    EXPECT_EQ(f.status.getPaneStyle(2), SBPS_DISABLED | SBPS_POPOUT);
    EXPECT_EQ(f.status.getPaneStyle(3), 0u);  // no handler: not greyed
    EXPECT_EQ(f.status.getPaneStyle(0), 0u);
}

}  // namespace
