/*
 * Covers rectangles that are drawn and erased by toggling, and a nested message loop whose filter
 * sees messages before their window does. A tracker takes screen coordinates; its result is read
 * from the pixels of the window it was given or, without one, from the geometry and mask of a
 * top-level window of its own. runModalLoop does not return until endModalLoop supplies its
 * result, so the loop tests queue their actions on zero timers beforehand.
 */
#include "ui/Tracker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "ui/ModalLoop.h"
#include "ui/WindowClass.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

namespace {

TEST(Tracker, TogglingHasTheMeaningOfAnXorPaint)
{
    const Rect a{10, 10, 50, 40}, b{30, 20, 70, 60};
    struct Step {
        Rect r;
        // 0 means a filled rectangle, a larger number the width of a frame. It must match along
        // with the rectangle for a second toggle to erase the first.
        int thickness;
    };
    struct Case {
        std::vector<Step> steps;
        // What is left after all steps, in the order it was toggled on: a, b, a leaves only b.
        std::vector<Rect> shown;
    };
    const Case cases[] = {
        {{{a, 0}}, {a}},
        {{{a, 0}, {a, 0}}, {}},  // drawn twice: erased
        {{{a, 0}, {b, 0}}, {a, b}},
        {{{a, 0}, {b, 0}, {a, 0}}, {b}},
        {{{a, 3}, {a, 0}}, {a, a}},  // a frame and a filled rectangle are different drawings
        {{{a, 3}, {b, 3}, {a, 3}, {b, 3}}, {}},
    };
    for (const Case& c : cases) {
        Tracker t;
        for (const Step& s : c.steps) t.toggle(s.r, s.thickness);
        EXPECT_EQ(t.rects(), c.shown);
    }
}

// A white window with a white child filling it, 200 x 150 at (50, 60).
struct White {
    MessageLog top, child;
    White()
    {
        // With both windows white, any black pixel found later was painted by the tracker.
        WindowClass::registerClass(WindowClass{"TarvoWhite", 0, Qt::ArrowCursor, rgb(255, 255, 255)});
        EXPECT_TRUE(top.create("TarvoWhite", "", WS_POPUP | WS_VISIBLE, Rect{50, 60, 250, 210}, WindowHandle::None));
        // The child covers the whole of its parent, so a tracker that painted only on the parent
        // would not be visible.
        EXPECT_TRUE(child.create("TarvoWhite", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 200, 150}, top.handle()));
    }
};

TEST(Tracker, AWindowTrackerPaintsAHalftoneOverTheChildrenWhereRectanglesDoNotOverlap)
{
    White w;
    Tracker t(w.top.handle());
    const ColorRef black = rgb(0, 0, 0);
    t.toggle(Rect{60, 70, 100, 90});  // window (10, 10) to (50, 30)
    Pixels p = Pixels::ofWindow(w.top.handle());
    // The halftone sets every second pixel: 40 x 20 is 800 pixels, of which 400 are black.
    EXPECT_EQ(p.count(Rect{10, 10, 50, 30}, black), 40 * 20 / 2);
    EXPECT_EQ(p.count(Rect{0, 0, 200, 10}, black), 0);

    t.toggle(Rect{80, 70, 120, 90}, 0);  // overlaps the first from window x 30 to 50
    p = Pixels::ofWindow(w.top.handle());
    // Where both rectangles lie, the second drawing cancels the first, as XOR would.
    EXPECT_EQ(p.count(Rect{30, 10, 50, 30}, black), 0);
    EXPECT_EQ(p.count(Rect{50, 10, 70, 30}, black), 20 * 20 / 2);

    t.toggle(Rect{60, 70, 100, 90});
    // The matching toggle above passed 0 explicitly; leaving it out here means the same, so the
    // pair cancels.
    t.toggle(Rect{80, 70, 120, 90});
    EXPECT_TRUE(t.rects().empty());
    EXPECT_EQ(Pixels::ofWindow(w.top.handle()).count(Rect{0, 0, 200, 150}, black), 0);

    // A frame leaves its inside alone.
    t.toggle(Rect{60, 70, 100, 110}, 3);
    p = Pixels::ofWindow(w.top.handle());
    EXPECT_GT(p.count(Rect{10, 10, 50, 13}, black), 0);
    // A width of 3 moves each side inwards: 10 + 3 = 13 and 50 - 3 = 47.
    EXPECT_EQ(p.count(Rect{13, 13, 47, 47}, black), 0);
}

// Recognises the tracker's window by its input-transparent flag, which the ordinary test windows
// are not given. A hidden window counts as absent, so null means that nothing is shown, whether or
// not the object still exists.
QWidget* shownScreenTracker()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowTransparentForInput)) return w;
    return nullptr;
}

TEST(Tracker, AScreenTrackerIsAShapedWindowThatTakesNoFocusNorInput)
{
    White w;
    w.top.widget()->activateWindow();
    // The window must really be active first, or the later check could not tell that the tracker
    // left the activation alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.top.widget()));
    {
        Tracker t;
        const Rect r{300, 200, 400, 260};
        t.toggle(r, 3);
        QWidget* window = shownScreenTracker();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->geometry(), QRect(300, 200, 100, 60));
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        // The mask is in the window's own coordinates: a 100 x 60 block less its inside, which is
        // 100 - 6 by 60 - 6 and starts at (3, 3).
        EXPECT_EQ(window->mask(), QRegion(0, 0, 100, 60).subtracted(QRegion(3, 3, 94, 54)));
        // Gives a change of activation the chance to arrive before it is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), w.top.widget());
        t.toggle(r, 3);
        EXPECT_EQ(shownScreenTracker(), nullptr);
        // Shown once more so that the destructor has a visible window to remove.
        t.toggle(r, 3);
    }
    EXPECT_EQ(shownScreenTracker(), nullptr);  // gone with its tracker
}

TEST(ModalLoop, EveryBuiltMessagePassesTheFilterFirst)
{
    MessageLog target;
    ASSERT_TRUE(target.create("T", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 100, 100}, WindowHandle::None));
    std::vector<Msg> seen;
    // The timer cannot fire until the loop runs, so these messages meet the filter.
    QTimer::singleShot(0, [&] {
        target.postMessage(WM_USER + 1, 5, 6);
        Input::click(target.handle(), Point{10, 20});
        // Ending from a further timer, rather than at once, leaves the loop time to take the
        // posted message.
        QTimer::singleShot(0, [] { endModalLoop(7); });
    });
    const int result = runModalLoop([&](const Msg& m) {
        seen.push_back(m);
        return m.message == WM_USER + 1;  // eats the posted message, lets the click through
    });
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(isModalLoopRunning());
    auto find = [&](MsgId m) {
        auto it = std::find_if(seen.begin(), seen.end(), [m](const Msg& s) { return s.message == m; });
        // A message that was not seen yields an empty Msg, so the checks below fail on its values
        // instead of reading past the end.
        return it == seen.end() ? Msg{} : *it;
    };
    EXPECT_EQ(find(WM_USER + 1).wParam, 5u);
    // The click was given in client coordinates, but the filter gets the point in screen
    // coordinates.
    EXPECT_EQ(find(WM_LBUTTONDOWN).pt, Input::screenPoint(target.handle(), Point{10, 20}));
    EXPECT_EQ(find(WM_LBUTTONUP).hwnd, target.handle());
    // Returning true kept the posted message from the window, while the click, answered with
    // false, arrived once.
    EXPECT_TRUE(target.only(WM_USER + 1).empty());
    EXPECT_EQ(target.only(WM_LBUTTONDOWN).size(), 1u);
}

TEST(ModalLoop, TheInnermostLoopSeesTheMessagesAndCaptureChanges)
{
    MessageLog a, b;
    ASSERT_TRUE(a.create("T", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 100, 100}, WindowHandle::None));
    ASSERT_TRUE(b.create("T", "", WS_POPUP | WS_VISIBLE, Rect{200, 0, 300, 100}, WindowHandle::None));
    // Taken before either loop runs, so this capture reaches no filter; it gives b something to
    // take away.
    a.setCapture();
    std::vector<MsgId> outer, inner;
    QTimer::singleShot(0, [&] {
        // Queued from inside the outer loop's callback, this runs only once the inner loop has
        // started below.
        QTimer::singleShot(0, [&] {
            b.setCapture();
            Wnd::releaseCapture();
            endModalLoop(2);
        });
        EXPECT_EQ(runModalLoop([&](const Msg& m) {
                      inner.push_back(m.message);
                      if (m.message == WM_CAPTURECHANGED) {
                          // When b takes the capture, a is told and lParam names the new owner. On
                          // release b is told, with lParam 0.
                          EXPECT_EQ(m.hwnd, m.lParam == 0 ? b.handle() : a.handle());
                      }
                      return false;
                  }),
                  2);
        // The inner loop has returned by now, so this ends the outer one.
        endModalLoop(1);
    });
    EXPECT_EQ(runModalLoop([&](const Msg& m) {
                  outer.push_back(m.message);
                  return false;
              }),
              1);
    EXPECT_TRUE(outer.empty());
    // One change for b taking the capture and one for its release, both seen by the inner filter
    // alone.
    EXPECT_EQ(inner, (std::vector<MsgId>{WM_CAPTURECHANGED, WM_CAPTURECHANGED}));
}

}  // namespace
