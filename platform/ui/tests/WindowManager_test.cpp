// Services of the window manager seen from the window: parents, icons,
// z-order, the window manager's minimise, maximise and restore (which the
// window may refuse), size limits, sizing a child by its frame, statics
// that let the mouse through and batched moves.

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include "ui/DeferWindowPos.h"
#include "ui/Wnd.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;

namespace {

// The window rectangle is in screen coordinates, and `screenToClient` puts its origin at the
// parent's client area. A border or thick frame of the parent therefore does not shift the numbers
// the tests compare.
Rect rectIn(const Wnd& parent, const Wnd& child) { return parent.screenToClient(child.getWindowRect()); }

TEST(WindowManager, SetParentKeepsTheCoordinatesInTheNewParentsClientArea)
{
    MessageLog a, b, child;
    ASSERT_TRUE(a.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 300, 300}, WindowHandle::None));
    ASSERT_TRUE(b.create("T", "", WS_VISIBLE | WS_POPUP | WS_THICKFRAME, Rect{400, 0, 700, 300}, WindowHandle::None));
    MessageLog frame;
    ASSERT_TRUE(frame.create("T", "", WS_VISIBLE | WS_CHILD | WS_BORDER, Rect{10, 10, 200, 200}, b.handle()));
    // `a` has no frame and sits at the screen's origin, so its client and screen coordinates
    // agree. The id 44 is what `getDlgItem` looks for below to see which parent lists the child.
    ASSERT_TRUE(child.create("T", "", WS_VISIBLE | WS_CHILD, Rect{20, 30, 70, 60}, a.handle(), 44));

    // `setParent` returns the former parent. The checks after it cover the layer's own record of
    // parents and children as well as the Qt widget tree, since the two have to change together.
    EXPECT_EQ(child.setParent(frame.handle()), a.handle());
    EXPECT_EQ(child.getParent(), frame.handle());
    EXPECT_EQ(frame.getDlgItem(44), child.handle());
    EXPECT_EQ(a.getDlgItem(44), WindowHandle::None);
    EXPECT_EQ(child.widget()->parentWidget(), frame.widget());
    EXPECT_EQ(rectIn(frame, child), (Rect{20, 30, 70, 60}));  // inside the new parent's border
    EXPECT_TRUE(child.isWindowVisible());

    // A window is never put under itself or its own children.
    EXPECT_EQ(frame.setParent(child.handle()), WindowHandle::None);
    EXPECT_EQ(frame.getParent(), b.handle());

    // Without a parent the child becomes a top-level window. Its position is not converted: 20, 30
    // meant `a`'s and then `frame`'s client area, and now means the screen.
    EXPECT_EQ(child.setParent(WindowHandle::None), frame.handle());
    EXPECT_TRUE(child.widget()->isWindow());
    EXPECT_EQ(child.getWindowRect(), (Rect{20, 30, 70, 60}));  // the same numbers, now on the screen
    EXPECT_EQ(findWindow("", ""), a.handle());                 // top-levels by age; the child joined them
    EXPECT_EQ(WindowRegistry::instance().children(WindowHandle::None).back(), child.handle());
}

TEST(WindowManager, TopMostIsSetAndClearedWithoutHidingTheWindow)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    // The order matters: the second pass clears the state that the first one set.
    for (const bool on : {true, false}) {
        ASSERT_TRUE(wnd.setWindowPos(on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
        EXPECT_EQ(wnd.isTopMost(), on);
        // The flag is read from the native window's `QWindow`, not just from the layer's own
        // `isTopMost`. Changing window flags through `QWidget::setWindowFlags` hides a widget,
        // which is why visibility and position are checked after each change.
        EXPECT_EQ(wnd.widget()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), on);
        EXPECT_TRUE(wnd.isWindowVisible());
        EXPECT_EQ(wnd.getWindowRect(), (Rect{0, 0, 100, 100}));
    }
}

TEST(WindowManager, IconsOfBothSizesReachTheWindowManager)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    QPixmap big(32, 32), small(16, 16);
    big.fill(Qt::red);
    small.fill(Qt::blue);
    // `setIcon` returns the icon it replaces in that size's slot, so both first calls give a null
    // icon. The flag is true for the big icon and false for the small one.
    EXPECT_TRUE(wnd.setIcon(QIcon(big), true).isNull());
    EXPECT_TRUE(wnd.setIcon(QIcon(small), false).isNull());
    EXPECT_EQ(wnd.getIcon(false).availableSizes(), QList<QSize>{QSize(16, 16)});
    // Qt has one window icon per widget, so both slots have to end up as sizes of that single
    // icon.
    const QList<QSize> shown = wnd.widget()->windowIcon().availableSizes();
    EXPECT_TRUE(shown.contains(QSize(32, 32)) && shown.contains(QSize(16, 16)));
    // Clearing the big slot hands back the 32 by 32 icon set above.
    EXPECT_EQ(wnd.setIcon(QIcon(), true).availableSizes(), QList<QSize>{QSize(32, 32)});
}

// What the window manager does to a top-level window is offered to it as
// WM_SYSCOMMAND; a refusal (or a WM_QUERYOPEN of 0 for a restore) puts the
// old state back, since X11 offers no veto.
TEST(WindowManager, TheWindowManagersStateChangesCanBeRefused)
{
    // One row is one transition: the state the window starts in, the state the window manager
    // gives it, the window's two answers, and then what must have been sent and where the window
    // must end.
    struct Case {
        const char* name;
        Qt::WindowState start;
        Qt::WindowState byWindowManager;
        bool passCommand;   // the procedure passes WM_SYSCOMMAND to the default
        LResult queryOpen;  // its answer to WM_QUERYOPEN
        WParam command;
        Qt::WindowState end;
        WParam lastSizeKind;  // ~0: no WM_SIZE
    };
    // No real WM_SIZE kind has this value, so it can stand for "no WM_SIZE" both in the table and
    // for an empty log, and one comparison below covers both.
    const WParam none = ~WParam{0};
    const Case cases[] = {
        {"minimise taken", Qt::WindowNoState, Qt::WindowMinimized, true, 1, SC_MINIMIZE, Qt::WindowMinimized,
         SIZE_MINIMIZED},
        {"minimise refused", Qt::WindowNoState, Qt::WindowMinimized, false, 1, SC_MINIMIZE, Qt::WindowNoState, none},
        {"maximise refused", Qt::WindowNoState, Qt::WindowMaximized, false, 1, SC_MAXIMIZE, Qt::WindowNoState,
         SIZE_RESTORED},  // the window manager's resize comes and goes
        {"restore taken", Qt::WindowMinimized, Qt::WindowNoState, true, 1, SC_RESTORE, Qt::WindowNoState,
         SIZE_RESTORED},
        {"restore kept iconic", Qt::WindowMinimized, Qt::WindowNoState, true, 0, SC_RESTORE, Qt::WindowMinimized,
         none},
    };
    for (const Case& c : cases) {
        MessageLog wnd;
        // Returning true keeps a message from the default procedure, and for WM_SYSCOMMAND that is
        // the refusal. The mask drops the low four bits, which the system keeps for itself. A
        // close is let through even in the refusing rows.
        wnd.handler = [&](MsgId m, WParam w, LParam, LResult& r) {
            r = c.queryOpen;
            return m == WM_QUERYOPEN || (m == WM_SYSCOMMAND && (w & 0xFFF0) != SC_CLOSE && !c.passCommand);
        };
        ASSERT_TRUE(wnd.create("T", "", WS_POPUP | WS_CAPTION, Rect{50, 50, 350, 250}, WindowHandle::None));
        wnd.showWindow(c.start == Qt::WindowMinimized ? SW_SHOWMINIMIZED : SW_SHOW);
        // The show above sends messages of its own. Clearing the log here means the counts below
        // cover only the window manager's change.
        wnd.entries.clear();
        // The state is set on the `QWindow`, past `showWindow`, so that the layer meets a change
        // it did not ask for.
        wnd.widget()->windowHandle()->setWindowState(c.byWindowManager);  // as the window manager reports it
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !wnd.only(WM_SYSCOMMAND).empty(); })) << c.name;
        // The condition is never true, so this pumps events for the whole time. Putting a refused
        // state back is itself a state change, and if that were offered to the window too, the
        // second WM_SYSCOMMAND would show up in the count below.
        ui::testing::pumpUntil([] { return false; }, 30);
        EXPECT_EQ(wnd.only(WM_SYSCOMMAND)[0].w, c.command) << c.name;
        EXPECT_EQ(wnd.only(WM_SYSCOMMAND).size(), 1u) << c.name;
        // The mask leaves out other state flags, such as the one for the active window, which do
        // not belong to the case.
        EXPECT_EQ(wnd.widget()->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.end) << c.name;
        EXPECT_EQ(wnd.isIconic(), c.end == Qt::WindowMinimized) << c.name;
        EXPECT_EQ(wnd.only(WM_QUERYOPEN).size(), c.command == SC_RESTORE ? 1u : 0u) << c.name;
        const auto sizes = wnd.only(WM_SIZE);
        EXPECT_EQ(sizes.empty() ? none : sizes.back().w, c.lastSizeKind) << c.name;
        // The refused maximise matters most here: the window has been resized for a while and must
        // return to exactly the rectangle it was created with.
        if (c.end == Qt::WindowNoState) {
            EXPECT_EQ(wnd.getWindowRect(), (Rect{50, 50, 350, 250})) << c.name;
        }
    }
}

// A top-level window the window manager moves or sizes hears of its new
// place as from the system's move loop: WM_SIZE or WM_MOVE, then
// WM_WINDOWPOSCHANGED with the whole rectangle; an unchanged place, none.
TEST(WindowManager, MovesByTheWindowManagerEndWithWmWindowPosChanged)
{
    MessageLog wnd;
    WindowPos reported;
    // The structure behind `l` belongs to the sender, so it is copied while the message is being
    // handled. Returning false lets the default procedure run as usual.
    wnd.handler = [&](MsgId m, WParam, LParam l, LResult&) {
        if (m == WM_WINDOWPOSCHANGED) reported = *reinterpret_cast<const WindowPos*>(l);
        return false;
    };
    ASSERT_TRUE(wnd.create("T", "", WS_POPUP | WS_VISIBLE, Rect{50, 50, 350, 250}, WindowHandle::None));
    struct Case {
        const char* name;
        QRect geometry;  // as the window manager gives it
        MsgId report;    // WM_MOVE or WM_SIZE; 0: nothing changed
    };
    // The rows run in order on one window and build on each other. The second keeps the origin 80,
    // 90 and changes only the size, and the third repeats the second's geometry so that nothing
    // changes.
    const Case cases[] = {{"moved", QRect(80, 90, 300, 200), WM_MOVE},
                          {"sized", QRect(80, 90, 320, 210), WM_SIZE},
                          {"same place", QRect(80, 90, 320, 210), 0}};
    for (const Case& c : cases) {
        wnd.entries.clear();
        // The log is read straight after this call without pumping events, so the messages have to
        // be sent before `setGeometry` returns.
        wnd.widget()->setGeometry(c.geometry);
        const auto changed = wnd.only(WM_WINDOWPOSCHANGED);
        if (c.report == 0) {
            EXPECT_TRUE(changed.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(changed.size(), 1u) << c.name;
        EXPECT_EQ(reported.hwnd, wnd.handle()) << c.name;
        EXPECT_EQ((QRect(reported.x, reported.y, reported.cx, reported.cy)), c.geometry) << c.name;
        const auto messages = wnd.messages();
        // If the report was never sent, `report` is the end iterator and cannot come before
        // `done`, so the order check below fails for a missing message too.
        const auto report = std::find(messages.begin(), messages.end(), c.report);
        const auto done = std::find(messages.begin(), messages.end(), WM_WINDOWPOSCHANGED);
        EXPECT_TRUE(report < done) << c.name;
        // `QRect::right()` is the last column inside, while `Rect` holds the edge just past it.
        // For the first row, left 80 and width 300 give a `right()` of 379 and an expected right
        // edge of 380.
        EXPECT_EQ(wnd.getWindowRect(), (Rect{c.geometry.left(), c.geometry.top(), c.geometry.right() + 1,
                                             c.geometry.bottom() + 1}))
            << c.name;
    }
}

TEST(WindowManager, TheProgramsRestoreAsksWmQueryOpenAndItsOwnChangesAreNotOffered)
{
    MessageLog wnd;
    LResult open = 0;
    // `open` is captured by reference, so the assignment further down changes the answer of the
    // same window.
    wnd.handler = [&](MsgId m, WParam, LParam, LResult& r) {
        r = open;
        return m == WM_QUERYOPEN;
    };
    ASSERT_TRUE(wnd.create("T", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 200, 100}, WindowHandle::None));
    wnd.showWindow(SW_MINIMIZE);
    EXPECT_TRUE(wnd.isIconic());
    // `open` is still 0, so the window is asked, declines, and stays minimised.
    wnd.showWindow(SW_RESTORE);
    EXPECT_TRUE(wnd.isIconic());
    open = 1;
    wnd.sendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);  // through the default procedure
    EXPECT_FALSE(wnd.isIconic());
    wnd.sendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(wnd.isZoomed());
    // Two restores were tried, one declined and one allowed, and each asked once. The maximise
    // starts from a normal window and adds no question.
    EXPECT_EQ(wnd.only(WM_QUERYOPEN).size(), 2u);
    // The two `sendMessage` calls account for both entries. `showWindow` changes the state without
    // offering it as a command.
    EXPECT_EQ(wnd.only(WM_SYSCOMMAND).size(), 2u);  // only the program's own
    EXPECT_EQ(wnd.only(WM_SIZE).back().w, SIZE_MAXIMIZED);
}

TEST(WindowManager, TheCloseButtonIsASystemCommandThatCanBeTaken)
{
    for (const bool take : {true, false}) {
        MessageLog wnd;
        // When the command is taken, it never reaches the default procedure, which would turn it
        // into WM_CLOSE. That is why the count of WM_CLOSE below is 0 in that pass and 1 in the
        // other.
        wnd.handler = [&](MsgId m, WParam w, LParam, LResult& r) {
            r = 0;
            return take && m == WM_SYSCOMMAND && w == SC_CLOSE;  // e.g. hide to the tray instead
        };
        ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP | WS_CAPTION, Rect{0, 0, 200, 100}, WindowHandle::None));
        // The handle is kept beforehand because in the second pass the window no longer exists
        // when it is asked about.
        const WindowHandle h = wnd.handle();
        wnd.widget()->close();
        EXPECT_EQ(isWindow(h), take);
        EXPECT_EQ(wnd.only(WM_CLOSE).size(), take ? 0u : 1u);
    }
}

TEST(WindowManager, SizeLimitsOfTopLevelWindowsGoToTheWindowManager)
{
    MessageLog wnd;
    // The limits written through `l` are the whole answer: returning true with a result of 0 skips
    // the default procedure.
    wnd.handler = [](MsgId m, WParam, LParam l, LResult& r) {
        if (m != WM_GETMINMAXINFO) return false;
        auto* mmi = reinterpret_cast<MinMaxInfo*>(l);
        mmi->minTrackSize = Point{200, 150};
        mmi->maxTrackSize = Point{400, 300};
        r = 0;
        return true;
    };
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP | WS_CAPTION | WS_THICKFRAME, Rect{0, 0, 100, 100},
                           WindowHandle::None));
    EXPECT_EQ(wnd.widget()->minimumSize(), QSize(200, 150));
    EXPECT_EQ(wnd.widget()->maximumSize(), QSize(400, 300));
    EXPECT_EQ(wnd.getWindowRect().width(), 200);  // the creation size grew to the minimum

    // A window that sets no limits keeps Qt's default maximum, and no minimum is forced on it, so
    // even 30 by 20 stays as asked.
    MessageLog plain;
    ASSERT_TRUE(plain.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 30, 20}, WindowHandle::None));
    EXPECT_EQ(plain.widget()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(plain.getWindowRect(), (Rect{0, 0, 30, 20}));
}

// A press on the frame of a child window with a thick frame sizes it by
// that edge, never below the minimum its WM_GETMINMAXINFO gives.
TEST(WindowManager, AChildsThickEdgeSizesItDownToItsMinimum)
{
    struct Case {
        const char* name;
        Point pressInWindow;
        Point by;
        Rect expected;  // in the parent's client area
    };
    // The child is 200 wide and 150 high, so a press at x 198 or y 148 is on the far edges. Past
    // the minimum only the dragged edge gives way: moving the top down by 120 would leave a height
    // of 30, so it stops at 200 - 90 = 110 while the bottom stays at 200. The last row shows that
    // the parent's height of 300 does not limit the child.
    const Case cases[] = {
        {"right", {198, 75}, {40, 0}, {50, 50, 290, 200}},
        {"left", {1, 75}, {30, 0}, {80, 50, 250, 200}},
        {"top-left", {1, 1}, {-20, -10}, {30, 40, 250, 200}},
        {"bottom-right past the minimum", {198, 148}, {-150, -150}, {50, 50, 170, 140}},
        {"top past the minimum", {100, 1}, {0, 120}, {50, 110, 250, 200}},
        {"bottom, beyond the parent", {100, 148}, {0, 400}, {50, 50, 250, 600}},
    };
    for (const Case& c : cases) {
        MessageLog parent, child;
        ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 400, 300}, WindowHandle::None));
        child.handler = [](MsgId m, WParam, LParam l, LResult&) {
            // Only the minimum is filled in, and returning false still lets the default procedure
            // see the message.
            if (m == WM_GETMINMAXINFO) reinterpret_cast<MinMaxInfo*>(l)->minTrackSize = Point{120, 90};
            return false;
        };
        ASSERT_TRUE(child.create("T", "", WS_VISIBLE | WS_CHILD | WS_THICKFRAME, Rect{50, 50, 250, 200},
                                 parent.handle()));
        const Point from = Input::windowPoint(child.handle(), c.pressInWindow);
        Input::drag(child.handle(), from, Point{from.x + c.by.x, from.y + c.by.y});
        EXPECT_EQ(rectIn(parent, child), c.expected) << c.name;
        // However many pointer moves a drag has, it is one sizing loop with one start and one end,
        // and it must give the mouse capture back.
        EXPECT_EQ(child.only(WM_ENTERSIZEMOVE).size(), 1u) << c.name;
        EXPECT_EQ(child.only(WM_EXITSIZEMOVE).size(), 1u) << c.name;
        EXPECT_FALSE(child.only(WM_SIZING).empty()) << c.name;
        EXPECT_EQ(getCapture(), WindowHandle::None) << c.name;
    }
}

TEST(WindowManager, SizingLetsTheWindowAdjustTheRectangle)
{
    MessageLog parent, child;
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 400, 300}, WindowHandle::None));
    std::vector<WParam> edges;
    child.handler = [&](MsgId m, WParam w, LParam l, LResult&) {
        if (m != WM_SIZING) return false;
        edges.push_back(w);
        auto* r = reinterpret_cast<Rect*>(l);
        // The layer must use the rectangle as the handler leaves it. The drag by 68 asks for a
        // width of 168, and (168 + 25) / 50 * 50 in whole numbers makes that 150, the width
        // expected below.
        r->right = r->left + (r->width() + 25) / 50 * 50;  // whole steps of 50
        return false;
    };
    ASSERT_TRUE(child.create("T", "", WS_VISIBLE | WS_CHILD | WS_THICKFRAME, Rect{0, 0, 100, 100}, parent.handle()));
    const Point from = Input::windowPoint(child.handle(), {98, 50});
    Input::drag(child.handle(), from, Point{from.x + 68, from.y}, Qt::LeftButton, 2);
    EXPECT_EQ(child.getWindowRect().width(), 150);
    EXPECT_EQ(edges.front(), WMSZ_RIGHT);
}

// Statics let the mouse through to the window beneath unless they notify;
// a notifying one reports clicks and double clicks to its parent.
TEST(WindowManager, StaticsWithoutNotifyLetTheMouseThrough)
{
    struct Case {
        std::uint32_t style;
        bool dbl;
        std::size_t parentDowns;
        int notification;  // -1: none
    };
    const Case cases[] = {
        {0, false, 1, -1},
        {SS_NOTIFY, false, 0, STN_CLICKED},
        {SS_NOTIFY, true, 0, STN_DBLCLK},
    };
    for (const Case& c : cases) {
        MessageLog parent, label;
        ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 200, 200}, WindowHandle::None));
        ASSERT_TRUE(label.create("Static", "text", WS_VISIBLE | WS_CHILD | c.style, Rect{10, 10, 60, 40},
                                 parent.handle(), 1200));
        // The same point inside the label serves every row. The label sits at 10, 10 in its
        // parent, so a press that falls through must arrive there as 15, 15, translated and not
        // merely passed on.
        if (c.dbl) Input::dblClick(label.handle(), Point{5, 5});
        else Input::click(label.handle(), Point{5, 5});
        const auto downs = parent.only(WM_LBUTTONDOWN);
        ASSERT_EQ(downs.size(), c.parentDowns) << c.style;
        for (const auto& d : downs) EXPECT_EQ(pointFromLParam(d.l), (Point{15, 15}));
        std::vector<int> codes;
        // WM_COMMAND carries the control's id in the low word and the notification code in the
        // high word. Filtering by 1200 keeps only what the label sent.
        for (const auto& e : parent.only(WM_COMMAND))
            if (loWord(e.w) == 1200) codes.push_back(hiWord(e.w));
        // A double click begins with an ordinary click, so the parent hears STN_CLICKED first and
        // STN_DBLCLK after it.
        const std::vector<int> expected = c.notification < 0 ? std::vector<int>{}
                                          : c.dbl            ? std::vector<int>{STN_CLICKED, STN_DBLCLK}
                                                             : std::vector<int>{STN_CLICKED};
        EXPECT_EQ(codes, expected) << c.style;
    }
}

// A batch moves every window; each has its say before any moves, and a
// window that died meanwhile fails the batch without stopping the others.
TEST(WindowManager, DeferredPositionsMoveAllAfterEveryWindowHadItsSay)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 400, 300}, WindowHandle::None));
    std::vector<std::pair<int, MsgId>> order;
    std::vector<std::unique_ptr<MessageLog>> panes;
    for (int i = 0; i < 3; ++i) {
        panes.push_back(std::make_unique<MessageLog>());
        // `i` is captured by value because the loop variable is gone when the messages arrive. All
        // panes write to the one `order` list, which makes the sequence across windows visible.
        panes.back()->handler = [&order, i](MsgId m, WParam, LParam l, LResult&) {
            if (m == WM_WINDOWPOSCHANGING || m == WM_WINDOWPOSCHANGED) order.emplace_back(i, m);
            // Pane 1 changes its height before the move, and the batch must honour it: asked for
            // 50 from y 5, it ends at 5 + 33 = 38.
            if (m == WM_WINDOWPOSCHANGING && i == 1) reinterpret_cast<WindowPos*>(l)->cy = 33;
            return false;
        };
        ASSERT_TRUE(panes.back()->create("T", "", WS_VISIBLE | WS_CHILD, Rect{0, 0, 10, 10}, parent.handle()));
    }
    MessageLog gone;
    ASSERT_TRUE(gone.create("T", "", WS_VISIBLE | WS_CHILD, Rect{0, 0, 10, 10}, parent.handle()));
    // Four windows take part although `defer` is called five times, because the last call names a
    // window already in the batch.
    DeferWindowPos batch(4);
    for (int i = 0; i < 3; ++i)
        batch.defer(panes[static_cast<std::size_t>(i)]->handle(), WindowHandle::None, 100 * i, 5, 90, 50,
                    SWP_NOZORDER);
    batch.defer(gone.handle(), WindowHandle::None, 0, 0, 5, 5, SWP_NOZORDER);
    batch.defer(panes[0]->handle(), WindowHandle::None, 1, 5, 90, 50, SWP_NOZORDER);  // replaces the first
    // The window goes after it was queued and before `end`, so the batch holds a handle that no
    // longer names a window.
    gone.destroyWindow();
    EXPECT_FALSE(batch.end());
    EXPECT_EQ(rectIn(parent, *panes[0]), (Rect{1, 5, 91, 55}));
    EXPECT_EQ(rectIn(parent, *panes[1]), (Rect{100, 5, 190, 38}));
    EXPECT_EQ(rectIn(parent, *panes[2]), (Rect{200, 5, 290, 55}));
    // Pane 0 appears once in each half although it was deferred twice: the later entry took the
    // place of the earlier one, and its position 1, 5 is the one applied.
    EXPECT_EQ(order, (std::vector<std::pair<int, MsgId>>{{0, WM_WINDOWPOSCHANGING}, {1, WM_WINDOWPOSCHANGING}, {2, WM_WINDOWPOSCHANGING}, {0, WM_WINDOWPOSCHANGED}, {1, WM_WINDOWPOSCHANGED}, {2, WM_WINDOWPOSCHANGED}}));
    // The parent must be able to repaint after the batch, also when `end` reports a failure as it
    // does here.
    EXPECT_TRUE(parent.widget()->updatesEnabled());
}

}  // namespace
