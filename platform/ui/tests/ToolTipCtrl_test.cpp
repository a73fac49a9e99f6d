/*
 * Checks when a tool tip appears, where it is placed and whose text it shows, on a clock moved by
 * hand. Mouse events go in through Qt, pass the window's preTranslateMessage() and are relayed
 * from there to the tip, which starts or stops its delays; timers.advance() then lets those delays
 * end. A test therefore moves the pointer first, advances second and looks last. Tracking tips are
 * the exception: their owner shows and places them directly.
 */
#include "ui/ToolTipCtrl.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::ManualTimerService;
using ui::testing::MessageLog;

namespace {

// A window that holds tools and relays its mouse input to the tip, as the
// windows of the suite do from their pre-translation.
class ToolWindow : public MessageLog {
public:
    // The tip only watches: returning false lets the message go on to the window as usual.
    bool preTranslateMessage(Msg& msg) override
    {
        if (tip) tip->relayEvent(msg);
        return false;
    }
    // Not owned. While it is null nothing is relayed, and a test may point it at another tip
    // control.
    ToolTipCtrl* tip = nullptr;
};

// The member order matters: members are destroyed in reverse, so the tip goes before its window,
// and both before the timer service.
class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client area starts at screen position (100, 100), so a pointer at (20, 30) in the
        // window is at (120, 130) on the screen.
        ASSERT_TRUE(window.create("ToolWindow", "", WS_VISIBLE, Rect{100, 100, 300, 200}, WindowHandle::None));
        // TTS_ALWAYSTIP shows tips for an inactive window too, so tests using this tip need not
        // wait for activation.
        ASSERT_TRUE(tip.create(window.handle(), TTS_ALWAYSTIP));
        window.tip = &tip;
    }
    void move(int x, int y) { QTest::mouseMove(window.widget()->windowHandle(), QPoint(x, y)); }
    void click(int x, int y) { QTest::mouseClick(window.widget()->windowHandle(), Qt::LeftButton, {}, QPoint(x, y)); }

    ManualTimerService timers;
    ToolWindow window;
    ToolTipCtrl tip;
};

TEST_F(ToolTipTest, ShowsAfterTheDelaysAndHides)
{
    // The ampersand is a mnemonic mark and is left out of the shown text, which reads "First
    // tool".
    ASSERT_TRUE(tip.addTool(window.handle(), "First &tool", Rect{10, 10, 60, 40}, 1));
    ASSERT_TRUE(tip.addTool(window.handle(), "Second", Rect{100, 10, 150, 40}, 2));
    EXPECT_EQ(tip.getToolCount(), 2);
    EXPECT_EQ(tip.getDelayTime(TTDT_INITIAL), 500);
    QWidget* box = tip.widget();
    EXPECT_TRUE(box->isWindow());
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowTransparentForInput));

    // One step acts, moves the clock and then compares what is shown. Steps build on each other:
    // each starts with the tip, pointer and delays the one before it left.
    struct Step {
        const char* what;
        std::function<void()> act;
        unsigned advance_ms;
        QString shown;  // empty: no tip
    };
    // The tip comes at 499 + 1 = 500 and goes 1000 + 4000 = 5000 later, so moving within the tool
    // does not prolong it. Once hidden it stays away until the pointer reaches another tool, and
    // that takes the full 500 again. Changing tools while a tip is up hides it at once and needs
    // only 100 for the next.
    const Step steps[] = {
        {"rests on the first tool", [&] { move(20, 20); }, 499, ""},
        {"initial delay over", [] {}, 1, "First tool"},
        {"moves within the tool", [&] { move(25, 22); }, 1000, "First tool"},
        {"automatic hide", [] {}, 4000, ""},
        {"not again on the same tool", [&] { move(30, 25); }, 1000, ""},
        {"to the second tool", [&] { move(120, 20); }, 500, "Second"},
        {"back while shown: the short delay", [&] { move(20, 20); }, 0, ""},
        {"re-show delay over", [] {}, 100, "First tool"},
        {"a click puts it away", [&] { click(20, 20); }, 1000, ""},
        {"off every tool", [&] { move(80, 80); }, 1000, ""},
        {"out of the window before the delay",
         [&] {
             move(20, 20);
             QEvent leave(QEvent::Leave);
             QCoreApplication::sendEvent(window.widget(), &leave);
         },
         1000, ""},
        {"inactive control",
         [&] {
             tip.activate(false);
             move(20, 20);
         },
         1000, ""},
        {"active again",
         [&] {
             tip.activate(true);
             move(120, 20);
         },
         500, "Second"},
        {"tool deleted while shown", [&] { tip.delTool(window.handle(), 2); }, 1000, ""},
    };
    for (const Step& s : steps) {
        s.act();
        timers.advance(s.advance_ms);
        // Both are checked because the text has to be empty whenever the tip is hidden, not merely
        // out of sight.
        EXPECT_EQ(tip.isTipShown(), !s.shown.isEmpty()) << s.what;
        EXPECT_EQ(tip.shownText(), s.shown) << s.what;
    }
    EXPECT_EQ(tip.getToolCount(), 1);
}

TEST_F(ToolTipTest, ShowsBelowThePointerInsideTheScreen)
{
    tip.addTool(window.handle(), "Tip", Rect{0, 0, 50, 50}, 1);
    tip.addTool(window.handle(), "Tip at the edge", Rect{100, 0, 150, 60}, 2);
    move(20, 30);
    timers.advance(500);
    ASSERT_TRUE(tip.isTipShown());
    Rect r = tip.getWindowRect();
    // The pointer is at (120, 130) on the screen: the tip starts at its x and 20 below its y.
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 150);  // 20 pixels below the pointer
    EXPECT_GT(r.width(), 10);
    EXPECT_GT(r.height(), 10);
    const QImage box = tip.widget()->grab().toImage();
    EXPECT_EQ(QColor(box.pixel(0, r.height() / 2)), QColor(0, 0, 0));  // frame
    EXPECT_EQ(QColor(box.pixel(1, 1)), QColor(255, 255, 225));         // background
    EXPECT_EQ(QColor(box.pixel(r.width() - 1, 1)), QColor(0, 0, 0));

    // Near the right and bottom edges the tip moves left, and above the pointer.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is put into the screen's bottom right corner. QRect::right() and bottom() name
    // the last pixel inside, so 1 is added to get the edge that Rect uses.
    window.moveWindow(screen.right() + 1 - 150, screen.bottom() + 1 - 60, 150, 60);
    move(140, 50);
    // The first tip is still up when the pointer reaches the second tool, so the short delay of
    // 100 is enough.
    timers.advance(100);
    ASSERT_EQ(tip.shownText(), "Tip at the edge");
    r = tip.getWindowRect();
    EXPECT_EQ(r.right, screen.right() + 1);
    // The pointer is at 50 of 60, which is 10 above the screen's bottom. There is no room below
    // it, so the tip ends 2 pixels above it.
    EXPECT_EQ(r.bottom, screen.bottom() + 1 - 10 - 2);
}

TEST_F(ToolTipTest, TextsComeFromTheToolsWindowAndUpdateAtOnce)
{
    MessageLog child;
    ASSERT_TRUE(child.create("Child", "", WS_CHILD | WS_VISIBLE, Rect{120, 50, 180, 90}, window.handle(), 7));
    std::vector<std::pair<WindowHandle, std::uintptr_t>> asked;
    // Answers a request for text through the lParam of the tool it is for. The two tools carry 42
    // and 7, so the shown text tells which one was asked about.
    window.handler = [&](MsgId m, WParam, LParam l, LResult&) {
        if (m != WM_NOTIFY) return false;
        auto* info = reinterpret_cast<NmTtDispInfo*>(l);
        if (info->hdr.code != TTN_GETDISPINFO) return false;
        asked.emplace_back(info->hdr.hwndFrom, info->hdr.idFrom);
        info->text = QStringLiteral("asked %1").arg(info->lParam);
        return true;
    };
    ToolTipCtrl::ToolInfo rectTool;
    rectTool.window = window.handle();
    rectTool.id = 5;
    rectTool.rect = Rect{10, 10, 60, 40};
    rectTool.textCallback = true;
    rectTool.lParam = 42;
    tip.addTool(rectTool);
    ToolTipCtrl::ToolInfo childTool;
    // No rectangle is given, so the whole child window is the tool, and requests identify it by
    // the window's handle instead of a number.
    childTool.window = child.handle();
    childTool.textCallback = true;
    childTool.lParam = 7;
    tip.addTool(childTool);
    child.handler = [&](MsgId m, WParam, LParam, LResult&) { return m == WM_NOTIFY; };  // must not be asked

    move(20, 20);
    timers.advance(500);
    EXPECT_EQ(tip.shownText(), "asked 42");
    move(130, 60);  // over the child: its parent is asked, naming the child
    timers.advance(100);
    EXPECT_EQ(tip.shownText(), "asked 7");
    // One request for each showing: the text is fetched when the tip appears, not when the tool is
    // added.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(tip.handle(), std::uintptr_t{5}));
    EXPECT_EQ(asked[1], std::make_pair(tip.handle(), std::uintptr_t{toU32(child.handle())}));
    EXPECT_TRUE(child.only(WM_NOTIFY).empty());

    // Changing the text of the tool being shown redraws the tip at once; changing that of another
    // tool leaves it alone, and an empty text takes the tip down.
    tip.updateTipText("New text", child.handle());
    EXPECT_EQ(tip.shownText(), "New text");
    tip.updateTipText("Other tool's", window.handle(), 5);
    EXPECT_EQ(tip.shownText(), "New text");
    tip.updateTipText("", child.handle());
    EXPECT_FALSE(tip.isTipShown());
}

TEST_F(ToolTipTest, TrackingTipIsPlacedByItsOwner)
{
    ToolTipCtrl::ToolInfo tool;
    tool.flags = TTF_TRACK;
    tool.window = window.handle();
    tool.id = 3;
    tool.text = "00:42";
    tip.addTool(tool);
    // Before activation this only remembers the place; the tip later appears there.
    tip.trackPosition(300, 250);
    EXPECT_FALSE(tip.isTipShown());
    tip.trackActivate(true, window.handle(), 3);
    ASSERT_TRUE(tip.isTipShown());  // at once, without a delay
    EXPECT_EQ(tip.shownText(), "00:42");
    EXPECT_EQ(tip.getWindowRect().left, 300);
    EXPECT_EQ(tip.getWindowRect().top, 250);
    tip.trackPosition(320, 260);
    EXPECT_EQ(tip.getWindowRect().left, 320);
    EXPECT_EQ(tip.getWindowRect().top, 260);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // An x at the last screen column leaves no room for the tip, so it is shifted left until its
    // right edge meets the screen's.
    tip.trackPosition(screen.right(), 10);
    EXPECT_EQ(tip.getWindowRect().right, screen.right() + 1);
    // Mouse input neither shows nor hides a tracking tip.
    move(20, 20);
    // Twice the time after which an ordinary tip hides by itself.
    timers.advance(10000);
    EXPECT_TRUE(tip.isTipShown());
    tip.updateTipText("00:43", window.handle(), 3);
    EXPECT_EQ(tip.shownText(), "00:43");
    tip.trackActivate(false, window.handle(), 3);
    EXPECT_FALSE(tip.isTipShown());
}

TEST_F(ToolTipTest, WithoutAlwaysTipOnlyForTheActiveWindow)
{
    // Created without TTS_ALWAYSTIP. The window relays to this tip from here on, so the fixture's
    // own tip gets no mouse input.
    ToolTipCtrl quiet;
    ASSERT_TRUE(quiet.create(window.handle()));
    window.tip = &quiet;
    quiet.addTool(window.handle(), "Tip");
    MessageLog other;
    ASSERT_TRUE(other.create("Other", "", WS_VISIBLE, Rect{400, 100, 500, 200}, WindowHandle::None));
    // Activation arrives through the event loop, so it is awaited; otherwise the first window
    // might still be active and the tip would rightly show.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return other.widget()->isActiveWindow(); }));
    move(20, 20);
    timers.advance(500);
    EXPECT_FALSE(quiet.isTipShown());
    window.widget()->activateWindow();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return window.widget()->isActiveWindow(); }));
    move(25, 20);
    timers.advance(500);
    EXPECT_TRUE(quiet.isTipShown());
}

TEST_F(ToolTipTest, GoesWithItsOwner)
{
    const WindowHandle box = tip.handle();
    // Destroying the owner destroys the tip's window as well. The C++ object lives on with its
    // handle reset to None, and adding a tool to it then fails.
    window.destroyWindow();
    EXPECT_FALSE(isWindow(box));
    EXPECT_EQ(tip.handle(), WindowHandle::None);
    EXPECT_FALSE(tip.addTool(window.handle(), "late"));
}

}  // namespace
