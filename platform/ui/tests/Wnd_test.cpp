/*
 * Drives real windows through Wnd and checks which messages they get, in what order and with which
 * points, sizes and key codes. A MessageLog stands in for an application window: it records what
 * arrives in its entries, and its handler can answer a message by returning true or let it go on
 * by returning false. Input comes from QTest, from hand-made Qt events or from Input, and the log
 * or the registry is then compared with the expected values. Many tests clear the entries after
 * creating their windows, so that creation messages do not count. A window's own coordinates, its
 * client area inside the frame and the screen are three different systems here, and the expected
 * numbers depend on which one a message uses.
 */
#include "ui/Wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/KeyNames.h"
#include "ui/WindowClass.h"
#include "ui/WindowSubclass.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

namespace {

bool contains(const std::vector<MsgId>& v, MsgId m) { return std::find(v.begin(), v.end(), m) != v.end(); }

// Keeps the order and the repeats of v, so comparing the result with a list also fails when a
// wanted message came twice or too early. The order inside keep does not matter.
std::vector<MsgId> filtered(const std::vector<MsgId>& v, std::initializer_list<MsgId> keep)
{
    std::vector<MsgId> out;
    for (MsgId m : v)
        if (std::find(keep.begin(), keep.end(), m) != keep.end()) out.push_back(m);
    return out;
}

TEST(Wnd, CreationSendsMessagesInOrderWithClientSize)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "title", WS_CHILD | WS_BORDER, Rect{0, 0, 100, 50}, WindowHandle::None));
    // Other messages may come in between without failing the test; only the relative order of
    // these five, and that each comes once, is fixed.
    EXPECT_EQ(filtered(wnd.messages(), {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<MsgId>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    const auto size = wnd.only(WM_SIZE);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0].l, makeLParam(100, 50));  // no parent: a top-level, framed by the window manager
    EXPECT_EQ(wnd.getWindowText(), "title");
}

TEST(Wnd, ChildWithBorderHasSmallerClientAndPlacesInParentClient)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", WS_POPUP | WS_VISIBLE, Rect{10, 10, 210, 110}, WindowHandle::None));
    MessageLog child;
    // The 77 is the control ID, which getDlgCtrlId and the parent's getDlgItem must both give
    // back.
    ASSERT_TRUE(child.create("T", "", WS_CHILD | WS_VISIBLE | WS_BORDER, Rect{5, 6, 45, 36}, parent.handle(), 77));
    // The window is 45 - 5 = 40 wide and 36 - 6 = 30 high; a 1-pixel border on each side leaves 38
    // by 28.
    EXPECT_EQ(child.getClientRect(), (Rect{0, 0, 38, 28}));
    EXPECT_EQ(child.getDlgCtrlId(), 77);
    EXPECT_EQ(parent.getDlgItem(77), child.handle());
    EXPECT_EQ(child.getParent(), parent.handle());
    const Rect wr = child.getWindowRect();
    const Rect pr = parent.getWindowRect();
    // The child's rectangle is given in its parent's client area. This parent has no frame, so its
    // window origin is its client origin and the screen offsets are the plain 5 and 6.
    EXPECT_EQ(wr.left - pr.left, 5);
    EXPECT_EQ(wr.top - pr.top, 6);
    // Client point 0,0 lies one pixel in from the window's corner, behind the border.
    EXPECT_EQ(child.clientToScreen(Point{0, 0}), (Point{wr.left + 1, wr.top + 1}));
}

// A -1 from WM_CREATE makes create return false and leaves no handle behind. WM_NCDESTROY still
// arrives, so cleanup hung on that message also runs for a window that was refused.
TEST(Wnd, CreateFailsWhenWmCreateAnswersMinusOne)
{
    MessageLog wnd;
    // Returning false leaves a message to the usual handling; returning true makes r the answer.
    // Here only WM_CREATE is answered.
    wnd.handler = [](MsgId m, WParam, LParam, LResult& r) {
        if (m != WM_CREATE) return false;
        r = -1;
        return true;
    };
    EXPECT_FALSE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    EXPECT_EQ(wnd.handle(), WindowHandle::None);
    EXPECT_TRUE(contains(wnd.messages(), WM_NCDESTROY));
}

// One list shared by several windows, with a tag for each sender, because separate logs could not
// show how the messages of two windows interleave.
struct Order {
    std::vector<std::pair<int, MsgId>> seen;
};

// Writes its destruction messages to the shared Order and counts the calls of postNcDestroy. It
// holds the Order by reference, so the Order has to be declared before the windows and outlive
// them.
class OrderWnd : public Wnd {
public:
    OrderWnd(Order& o, int t) : order(o), tag(t) {}
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        // Recorded before the base class handles the message, so a window's entry stands ahead of
        // whatever that handling sets off in other windows.
        if (m == WM_DESTROY || m == WM_NCDESTROY) order.seen.emplace_back(tag, m);
        return Wnd::windowProc(m, w, l);
    }
    void postNcDestroy() override { ++postNcDestroyCalls; }
    Order& order;
    int tag;
    int postNcDestroyCalls = 0;
};

// WM_DESTROY goes down from parent to child and WM_NCDESTROY comes back up, so a parent still
// exists, though already told of its end, while its children go.
TEST(Wnd, DestructionRunsParentThenChildrenThenNcDestroyAndClearsHandles)
{
    Order order;
    OrderWnd parent(order, 1), child(order, 2);
    ASSERT_TRUE(parent.create("T", "", WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    ASSERT_TRUE(child.create("T", "", WS_CHILD, Rect{0, 0, 10, 10}, parent.handle()));
    // Copied now, because child.handle() is None after the destruction and could no longer be used
    // to ask isWindow about the old handle.
    const WindowHandle ch = child.handle();
    // QPointer turns null when its widget is deleted. It is checked right after destroyWindow with
    // no events pumped between, so the child's widget must be gone by the time that call returns.
    QPointer<QWidget> childWidget = child.widget();
    EXPECT_TRUE(parent.destroyWindow());
    EXPECT_EQ(order.seen, (std::vector<std::pair<int, MsgId>>{{1, WM_DESTROY}, {2, WM_DESTROY}, {2, WM_NCDESTROY}, {1, WM_NCDESTROY}}));
    EXPECT_EQ(parent.handle(), WindowHandle::None);
    EXPECT_EQ(child.handle(), WindowHandle::None);
    EXPECT_FALSE(isWindow(ch));
    EXPECT_TRUE(childWidget.isNull());
    EXPECT_EQ(parent.postNcDestroyCalls, 1);
    EXPECT_EQ(child.postNcDestroyCalls, 1);
    // A second destroy finds no window and answers false instead of sending the messages again.
    EXPECT_FALSE(parent.destroyWindow());
}

TEST(Wnd, CloseDestroysByDefaultAndCanBeRefused)
{
    MessageLog keep;
    // Returning true for WM_CLOSE keeps the default handling, which destroys the window, from
    // running. The second window has no handler and so shows that default.
    keep.handler = [](MsgId m, WParam, LParam, LResult& r) {
        r = 0;
        return m == WM_CLOSE;
    };
    ASSERT_TRUE(keep.create("T", "", WS_VISIBLE, Rect{0, 0, 50, 50}, WindowHandle::None));
    // Closes through Qt, the way a title bar button would, so the step from Qt's close to WM_CLOSE
    // is tested too.
    keep.widget()->close();
    EXPECT_TRUE(isWindow(keep.handle()));

    MessageLog plain;
    ASSERT_TRUE(plain.create("T", "", WS_VISIBLE, Rect{0, 0, 50, 50}, WindowHandle::None));
    plain.widget()->close();
    EXPECT_EQ(plain.handle(), WindowHandle::None);
}

// The window is destroyed while Qt is still delivering the mouse press to its widget. The handle
// must be gone at once, but the widget may live on until the delivery has unwound.
TEST(Wnd, DestroyInsideOwnHandlerIsSafe)
{
    MessageLog wnd;
    wnd.handler = [&wnd](MsgId m, WParam, LParam, LResult& r) {
        if (m != WM_LBUTTONDOWN) return false;
        wnd.destroyWindow();
        r = 0;
        return true;
    };
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE, Rect{0, 0, 50, 50}, WindowHandle::None));
    // Taken before the click, since the window no longer has a widget to ask for afterwards.
    QPointer<QWidget> w = wnd.widget();
    QTest::mouseClick(w.data(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(wnd.handle(), WindowHandle::None);
    ui::testing::pumpUntil([&] {
        // Qt holds deferred deletes back from plain event processing outside a running loop, so
        // they are sent explicitly here; otherwise the wait could run out with the widget still
        // alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull();
    });
    EXPECT_TRUE(w.isNull());
}

// subclassWindow returns the procedure it replaces, and procedures are compared by pointer, so
// putting prev back must restore the same object and not an equal copy.
TEST(Wnd, SubclassChainsAndRestoresTheExactProcedure)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    const WindowHandle h = wnd.handle();
    const WndProcPtr original = WindowRegistry::instance().proc(h);
    std::vector<int> calls;
    // Captured by reference in the hook, because its value is known only when subclassWindow
    // returns, after the hook has been made.
    WndProcPtr prev;
    auto hook = std::make_shared<const WndProc>([&](WindowHandle hh, MsgId m, WParam w, LParam l) -> LResult {
        if (m == WM_USER) calls.push_back(1);
        return callWindowProc(prev, hh, m, w, l);
    });
    prev = subclassWindow(h, hook);
    EXPECT_EQ(prev, original);
    wnd.entries.clear();
    sendMessage(h, WM_USER, 0, 0);
    // One WM_USER passes the hook once and, through callWindowProc, the log once: nothing is lost
    // or doubled along the chain.
    EXPECT_EQ(calls, std::vector<int>{1});
    EXPECT_EQ(wnd.messages(), std::vector<MsgId>{WM_USER});
    // Taking the hook off is the same exchange in reverse, so the hook itself is what comes back.
    EXPECT_EQ(subclassWindow(h, prev), hook);
    EXPECT_EQ(WindowRegistry::instance().proc(h), original);
}

// An owner's subclass passes on what it does not keep, gives the procedure
// back only while it heads the chain, and forgets a window that is gone.
TEST(Wnd, OwnedSubclassHandsOnAndGivesItsPlaceBack)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    const WindowHandle h = wnd.handle();
    const WndProcPtr original = WindowRegistry::instance().proc(h);
    // Held by pointer so that the test can end its life with reset() and see what its destructor
    // does to the chain.
    auto subclass = std::make_unique<WindowSubclass>();
    std::vector<MsgId> seen;
    // Used three times, for three stages: removal at the head of the chain, destruction under a
    // later procedure, and destruction after the window has gone. The inner procedure reaches
    // subclass by reference, so it uses whichever object is current.
    const auto install = [&] {
        return subclass->install(h, [&](WindowHandle hh, MsgId m, WParam w, LParam l) -> LResult {
            seen.push_back(m);
            // Answered here without callPrevious, so WM_USER never gets to the log, while WM_USER
            // + 1 passes through to it.
            if (m == WM_USER) return 42;
            return subclass->callPrevious(hh, m, w, l);
        });
    };
    ASSERT_TRUE(install());
    wnd.entries.clear();
    EXPECT_EQ(sendMessage(h, WM_USER), 42);
    sendMessage(h, WM_USER + 1);
    EXPECT_EQ(seen, (std::vector<MsgId>{WM_USER, WM_USER + 1}));
    EXPECT_EQ(wnd.messages(), std::vector<MsgId>{WM_USER + 1});
    subclass->remove();
    EXPECT_EQ(WindowRegistry::instance().proc(h), original);

    // A later procedure on top stays where it is.
    ASSERT_TRUE(install());
    // The procedure now at the head, kept to prove below that the later one was stacked directly
    // on it.
    const WndProcPtr mine = WindowRegistry::instance().proc(h);
    WndProcPtr below;
    auto later = std::make_shared<const WndProc>(
        [&](WindowHandle hh, MsgId m, WParam w, LParam l) { return callWindowProc(below, hh, m, w, l); });
    below = subclassWindow(h, later);
    EXPECT_EQ(below, mine);
    // The owner no longer heads the chain. Putting the original back at this point would silently
    // throw out the later procedure as well.
    subclass.reset();
    EXPECT_EQ(WindowRegistry::instance().proc(h), later);
    // Puts the original straight back, which takes both stacked procedures out before the last
    // stage installs a new one.
    subclassWindow(h, original);

    // The window's end: nothing is given back to a dead handle.
    subclass = std::make_unique<WindowSubclass>();
    ASSERT_TRUE(install());
    seen.clear();
    wnd.destroyWindow();
    EXPECT_FALSE(seen.empty());
    // The subclass stays in place through the whole destruction and sees WM_NCDESTROY as its last
    // message.
    EXPECT_EQ(seen.back(), WM_NCDESTROY);
    subclass.reset();
    // The handle h still has its old value but names no window any more, so install refuses it.
    EXPECT_FALSE(WindowSubclass().install(h, [](WindowHandle, MsgId, WParam, LParam) -> LResult { return 0; }));
}

// A procedure that unhooks itself, dropping the last reference to itself,
// still runs to its end: what it captured lives until the call returns.
TEST(Wnd, AProcedureDroppedDuringItsOwnCallFinishes)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    const WindowHandle h = wnd.handle();
    const WndProcPtr original = WindowRegistry::instance().proc(h);
    // A thousand sevens, of which the hook reads the last one after it has been dropped; the
    // answer 7 shows that its captures were still alive then.
    auto captured = std::make_shared<std::vector<int>>(1000, 7);
    auto hook = std::make_shared<const WndProc>([captured, original](WindowHandle hh, MsgId m, WParam w, LParam l) {
        if (m != WM_USER) return callWindowProc(original, hh, m, w, l);
        // From here on the registry holds the original again, so the nested WM_USER + 1 goes to
        // the log and not back into this hook.
        subclassWindow(hh, original);  // the registry lets go of this procedure
        sendMessage(hh, WM_USER + 1);  // a nested call ends meanwhile
        return static_cast<LResult>((*captured)[999]);
    });
    subclassWindow(h, hook);
    // Gives up the test's own references to the hook and its data, so that the exchange made
    // inside the call really drops the last one.
    hook.reset();
    captured.reset();
    EXPECT_EQ(sendMessage(h, WM_USER), 7);
    EXPECT_EQ(WindowRegistry::instance().proc(h), original);
    EXPECT_EQ(wnd.only(WM_USER + 1).size(), 1u);
}

TEST(Wnd, MouseInClientGivesClientMessagesElseNonClientWithHitCode)
{
    MessageLog wnd;
    wnd.handler = [](MsgId m, WParam, LParam l, LResult& r) {
        if (m != WM_NCHITTEST) return false;
        (void)l;
        r = HTCLIENT;
        return false;
    };
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{100, 100, 200, 200}, WindowHandle::None));
    MessageLog child;
    // The child is 50 by 50 with a 4-pixel frame, so its client area covers 4 to 45 in window
    // coordinates on both axes.
    ASSERT_TRUE(child.create("T", "", WS_VISIBLE | WS_CHILD | WS_THICKFRAME, Rect{10, 10, 60, 60}, wnd.handle()));
    QWidget* cw = child.widget();
    child.entries.clear();
    QTest::mousePress(cw, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(cw, Qt::LeftButton, {}, QPoint(20, 20));
    auto downs = child.only(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    // The press at 20,20 is in the widget's coordinates; less the 4-pixel frame that is client
    // point 16,16.
    EXPECT_EQ(pointFromLParam(downs[0].l), (Point{16, 16}));  // client origin inside the 4-pixel frame
    EXPECT_EQ(downs[0].w & MK_LBUTTON, MK_LBUTTON);
    ASSERT_EQ(child.only(WM_LBUTTONUP).size(), 1u);

    child.entries.clear();
    // Column 49 is the last of the 50 and lies in the right frame, while row 20 is well away from
    // the corners, hence HTRIGHT.
    QTest::mousePress(cw, Qt::LeftButton, {}, QPoint(49, 20));  // in the right frame edge
    auto nc = child.only(WM_NCLBUTTONDOWN);
    ASSERT_EQ(nc.size(), 1u);
    EXPECT_EQ(static_cast<LResult>(nc[0].w), HTRIGHT);
    const QPoint g = cw->mapToGlobal(QPoint(49, 20));
    // Non-client mouse messages carry a screen point and put the hit code in wParam, whereas
    // client messages carry a client point and the button flags.
    EXPECT_EQ(pointFromLParam(nc[0].l), (Point{g.x(), g.y()}));
    EXPECT_TRUE(child.only(WM_LBUTTONDOWN).empty());
    // Lets the button go again, so the press does not stay open beyond this test.
    QTest::mouseRelease(cw, Qt::LeftButton, {}, QPoint(49, 20));
}

// Client double clicks need CS_DBLCLKS; non-client ones come regardless.
TEST(Wnd, DoubleClicksFollowTheClassStyleInTheClientOnly)
{
    WindowClass wc;
    wc.name = "DblClass";
    wc.style = CS_DBLCLKS;
    WindowClass::registerClass(wc);
    MessageLog top;
    ASSERT_TRUE(top.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 200, 200}, WindowHandle::None));
    // The point is in window coordinates. In a 50 by 50 window with a 4-pixel frame, 20,20 is in
    // the client area and 1,20 is on the left edge.
    struct Case {
        const char* className;
        Point inWindow;
        MsgId dbl, down;
        std::size_t dbls, downs;
    };
    // A double click is two presses. Where double clicks are reported, the second becomes the
    // double-click message, giving one of each; where they are not, as for Plain in the client
    // area, it stays an ordinary press, giving two.
    const Case cases[] = {
        {"DblClass", {20, 20}, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, 1, 1},
        {"Plain", {20, 20}, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, 0, 2},
        {"DblClass", {1, 20}, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONDOWN, 1, 1},
        {"Plain", {1, 20}, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONDOWN, 1, 1},
    };
    for (const Case& c : cases) {
        // A new window for each case starts its counts at zero.
        MessageLog wnd;
        ASSERT_TRUE(wnd.create(c.className, "", WS_VISIBLE | WS_CHILD | WS_THICKFRAME, Rect{10, 10, 60, 60},
                               top.handle()));
        // dblClick takes a client point, so windowPoint first converts from window coordinates;
        // 1,20 becomes -3,16.
        Input::dblClick(wnd.handle(), Input::windowPoint(wnd.handle(), c.inWindow));
        EXPECT_EQ(wnd.only(c.dbl).size(), c.dbls) << c.className << " " << c.inWindow.x;
        EXPECT_EQ(wnd.only(c.down).size(), c.downs) << c.className << " " << c.inWindow.x;
        // Only the non-client messages have a hit code in wParam to check.
        if (c.dbl != WM_NCLBUTTONDBLCLK) continue;
        for (const auto& e : wnd.only(c.dbl)) EXPECT_EQ(static_cast<LResult>(e.w), HTLEFT);
    }
}

TEST(Wnd, CaptureRoutesMovesAsClientPointsAndReportsLoss)
{
    MessageLog a, b;
    ASSERT_TRUE(a.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 50, 50}, WindowHandle::None));
    ASSERT_TRUE(b.create("T", "", WS_VISIBLE | WS_POPUP, Rect{100, 0, 150, 50}, WindowHandle::None));
    a.setCapture();
    EXPECT_EQ(Wnd::getCapture(), a.handle());
    a.entries.clear();
    // The point lies 10 pixels left of the window. Without capture it would not count as a client
    // move; with it, it is reported as client point -10,5.
    QMouseEvent move(QEvent::MouseMove, QPointF(-10, 5), a.widget()->mapToGlobal(QPointF(-10, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(a.widget(), &move);
    auto moves = a.only(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(pointFromLParam(moves[0].l), (Point{-10, 5}));
    // Captured moves skip the hit test, since the capture has already decided which window gets
    // them.
    EXPECT_TRUE(a.only(WM_NCHITTEST).empty());
    b.setCapture();
    auto lost = a.only(WM_CAPTURECHANGED);
    ASSERT_EQ(lost.size(), 1u);
    // The loser is told who took over: lParam carries the new holder's handle.
    EXPECT_EQ(lost[0].l, static_cast<LParam>(toU32(b.handle())));
    Wnd::releaseCapture();
    EXPECT_EQ(Wnd::getCapture(), WindowHandle::None);
    // Releasing the capture is reported to its holder just as losing it to another window is.
    ASSERT_EQ(b.only(WM_CAPTURECHANGED).size(), 1u);
}

TEST(Wnd, KeysBecomeVirtualKeysAndCharacters)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE, Rect{0, 0, 50, 50}, WindowHandle::None));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        MsgId down;
        int vk;
        bool extended;
    };
    // The same Qt key can stand for two physical keys. Home is extended on its own key and not on
    // the keypad, with the same virtual key. F10 counts as a system key even without Alt, and Alt
    // makes X one.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", WM_KEYDOWN, 'A', false},
        {Qt::Key_Home, Qt::NoModifier, "", WM_KEYDOWN, VK_HOME, true},
        {Qt::Key_Home, Qt::KeypadModifier, "", WM_KEYDOWN, VK_HOME, false},
        {Qt::Key_7, Qt::KeypadModifier, "7", WM_KEYDOWN, VK_NUMPAD0 + 7, false},
        {Qt::Key_F10, Qt::NoModifier, "", WM_SYSKEYDOWN, VK_F10, false},
        {Qt::Key_X, Qt::AltModifier, "x", WM_SYSKEYDOWN, 'X', false},
    };
    for (const Case& c : cases) {
        wnd.entries.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
        QApplication::sendEvent(wnd.widget(), &press);
        ASSERT_FALSE(wnd.entries.empty()) << c.vk;
        EXPECT_EQ(wnd.entries[0].message, c.down) << c.vk;
        EXPECT_EQ(wnd.entries[0].w, static_cast<WParam>(c.vk));
        // The flags are in the high word of lParam, so KF_EXTENDED is shifted up by 16 before the
        // test.
        EXPECT_EQ((wnd.entries[0].l & (KF_EXTENDED << 16)) != 0, c.extended) << c.vk;
        // A key with text gives exactly two messages, the key and then the character. For the
        // first case these are virtual key 'A' and then character 'a': the key code ignores case,
        // the character does not. With Alt the character is a WM_SYSCHAR.
        if (!c.text.isEmpty()) {
            ASSERT_EQ(wnd.entries.size(), 2u);
            EXPECT_EQ(wnd.entries[1].message, c.mods & Qt::AltModifier ? WM_SYSCHAR : WM_CHAR);
            EXPECT_EQ(wnd.entries[1].w, static_cast<WParam>(c.text[0].unicode()));
        }
    }
}

// Fills its client area with one colour and leaves the rest to the base class, so any other colour
// in its image comes from the default frame painting.
class PaintWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_PAINT) {
            Dc* dc = beginPaint();
            // beginPaint may give no Dc; the fill is skipped then, but endPaint is called in
            // either case to keep the pair complete.
            if (dc) dc->fillSolidRect(getClientRect(), rgb(10, 200, 30));
            endPaint();
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
};

TEST(Wnd, PaintDrawsClientAndDefaultNcPaintDrawsBorder)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    PaintWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_CHILD | WS_BORDER, Rect{0, 0, 40, 30}, parent.handle()));
    // grab renders the widget into an image without relying on what is visible on the screen.
    const QImage img = wnd.widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(20, 15)), QColor(10, 200, 30));
    // In a 40 by 30 window with a 1-pixel border, 1,1 is the first client pixel, while 0,0 and
    // 39,29 are opposite corners of the border.
    EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(10, 200, 30));
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(100, 100, 100));
    EXPECT_EQ(QColor(img.pixel(39, 29)), QColor(100, 100, 100));
}

TEST(Wnd, SetWindowPosSendsSizeEvenWhenHiddenAndPosChanging)
{
    MessageLog wnd;
    wnd.handler = [](MsgId m, WParam, LParam l, LResult&) {
        // lParam points to the proposed position, which the window may change in place. Returning
        // false lets the normal handling carry on with the changed values.
        if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WindowPos*>(l)->cx = 77;
        return false;
    };
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    wnd.entries.clear();
    ASSERT_TRUE(wnd.moveWindow(0, 0, 50, 20));
    const auto size = wnd.only(WM_SIZE);
    ASSERT_EQ(size.size(), 1u);
    // The call asked for 50 by 20; the handler replaced the width, so 77 by 20 is what WM_SIZE,
    // the packed size and the snapshot must agree on.
    EXPECT_EQ(size[0].l, makeLParam(77, 20));
    EXPECT_EQ(wnd.only(WM_WINDOWPOSCHANGED).size(), 1u);
    EXPECT_EQ(windowSnapshot(wnd.handle()).clientRect, (Rect{0, 0, 77, 20}));
}

// A window laid out in its parent's WM_SIZE reports its place on the screen
// at once, the parent its new place while it hears of it; a child left
// where it was follows its parent's moves, not its resizes.
TEST(Wnd, SnapshotsHoldTheNewPlaceWhileTheWindowHearsOfIt)
{
    MessageLog parent;
    Wnd laidOut, left;
    Rect parentDuringSize, laidOutDuringSize;
    parent.handler = [&](MsgId m, WParam, LParam l, LResult&) {
        // The parent already gets a WM_SIZE during its own creation, when laidOut has no window
        // yet; the second condition skips that one.
        if (m == WM_SIZE && laidOut) {
            parentDuringSize = windowSnapshot(parent.handle()).windowRect;
            // The low word of lParam is the parent's new client width, so this child always spans
            // its parent.
            laidOut.moveWindow(0, 0, loWord(static_cast<WParam>(l)), 10);
            laidOutDuringSize = windowSnapshot(laidOut.handle()).windowRect;
        }
        return false;
    };
    ASSERT_TRUE(parent.create("T", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 100, 50}, WindowHandle::None));
    ASSERT_TRUE(laidOut.create("T", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 100, 10}, parent.handle()));
    ASSERT_TRUE(left.create("T", "", WS_CHILD | WS_VISIBLE, Rect{5, 20, 25, 30}, parent.handle()));

    ASSERT_TRUE(parent.moveWindow(30, 40, 200, 100));
    // The arguments are position and size, so the right edge is 30 + 200 = 230 and the bottom edge
    // 40 + 100 = 140. The value was taken inside WM_SIZE, which shows the snapshot is updated
    // before the message is sent.
    EXPECT_EQ(parentDuringSize, (Rect{30, 40, 230, 140}));
    EXPECT_EQ(laidOutDuringSize, (Rect{30, 40, 230, 50}));
    // This child was never moved itself. Its 5,20 to 25,30 is shifted by the parent's 30,40 to
    // 35,60 and 55,70.
    EXPECT_EQ(windowSnapshot(left.handle()).windowRect, (Rect{35, 60, 55, 70}));

    ASSERT_TRUE(parent.moveWindow(30, 40, 150, 60));  // resized in place
    EXPECT_EQ(laidOutDuringSize, (Rect{30, 40, 180, 50}));
    EXPECT_EQ(windowSnapshot(left.handle()).windowRect, (Rect{35, 60, 55, 70}));
    // The handler refers to laidOut and the rectangles, which are destroyed before parent because
    // they were declared after it. Dropping it keeps the parent's last messages from reaching
    // them.
    parent.handler = nullptr;
}

TEST(Wnd, TrackedMouseReportsHoverOnceAndLeave)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 50, 50}, WindowHandle::None));
    // Puts the mouse at a known point first, because the hover message reports where it rests.
    QTest::mouseMove(wnd.widget(), QPoint(10, 12));
    ASSERT_TRUE(wnd.trackMouseEvent(TME_HOVER | TME_LEAVE, 10));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !wnd.only(WM_MOUSEHOVER).empty(); }));
    EXPECT_EQ(pointFromLParam(wnd.only(WM_MOUSEHOVER)[0].l), (Point{10, 12}));
    // A condition that never holds makes pumpUntil run its full time, long enough for a second
    // hover to show up if the request were repeated.
    ui::testing::pumpUntil([] { return false; }, 40);
    EXPECT_EQ(wnd.only(WM_MOUSEHOVER).size(), 1u);  // once per request
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(wnd.widget(), &leave);
    // The first leave uses up the request, so the second must not produce another message.
    QApplication::sendEvent(wnd.widget(), &leave);
    EXPECT_EQ(wnd.only(WM_MOUSELEAVE).size(), 1u);
}

TEST(Wnd, KeyNamesFollowTheExtendedFlag)
{
    struct Case {
        int vk;
        bool extended;
        const char* name;
    };
    // The flag picks between two keys with one code, and not in the same sense for all: extended
    // Home is the key of its own, while extended Return is the one on the number pad.
    const Case cases[] = {{VK_HOME, true, "Home"}, {VK_HOME, false, "Num 7"}, {'A', false, "A"}, {VK_F1 + 4, false, "F5"}, {VK_DELETE, true, "Delete"}, {VK_RETURN, true, "Num Enter"}, {VK_OEM_5, false, "\\"}, {0xE8, false, ""}};
    for (const Case& c : cases) EXPECT_EQ(keyNameText(c.vk, c.extended), QString::fromLatin1(c.name)) << c.vk;
}

// Notes every message offered to it, then eats the Return key-down by returning true; the rest go
// on to their target.
class EnterEater : public MessageLog {
public:
    bool preTranslateMessage(Msg& msg) override
    {
        offered.push_back(msg);
        return msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN;
    }
    std::vector<Msg> offered;
};

TEST(Wnd, PreTranslateSeesChildInputOnceAndCanEatIt)
{
    EnterEater parent;
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    MessageLog child;
    ASSERT_TRUE(child.create("T", "", WS_VISIBLE | WS_CHILD | WS_BORDER, Rect{10, 10, 60, 60}, parent.handle()));
    QTest::keyClick(child.widget(), Qt::Key_Return);
    QTest::keyClick(child.widget(), Qt::Key_A);
    std::vector<WParam> downs;
    for (const auto& e : child.only(WM_KEYDOWN)) downs.push_back(e.w);
    // Return was eaten by the parent before the child saw it, while A passed through.
    EXPECT_EQ(downs, std::vector<WParam>{'A'});
    // Forgets the offers made for the keys, so only those from the click are counted.
    parent.offered.clear();
    QTest::mouseClick(child.widget(), Qt::LeftButton, {}, QPoint(5, 6));
    ASSERT_EQ(parent.offered.size(), 2u);  // press and release, each once
    EXPECT_EQ(parent.offered[0].message, WM_LBUTTONDOWN);
    // The parent is asked first, but the message still names the child it is meant for, with a
    // point in that child's client area: 5,6 less the 1-pixel border is 4,5.
    EXPECT_EQ(parent.offered[0].hwnd, child.handle());
    EXPECT_EQ(pointFromLParam(parent.offered[0].lParam), (Point{4, 5}));  // inside the 1-pixel border
}

// A key pressed with Alt reaches the windows before Qt lets a button's
// access key take it: a menu bar over a page whose button has the same
// letter opens its menu. A key the windows leave still presses its button,
// and each key is offered once, whether a button takes it or nothing does.
TEST(Wnd, AnAltKeyIsOfferedBeforeAButtonsAccessKey)
{
    class AltSEater : public MessageLog {
    public:
        bool preTranslateMessage(Msg& msg) override
        {
            // The press of Alt itself is also a system key, so it is left out to keep only the
            // letters.
            if (msg.message == WM_SYSKEYDOWN && msg.wParam != VK_MENU) downs.push_back(msg.wParam);
            return msg.message == WM_SYSKEYDOWN && msg.wParam == 'S';
        }
        std::vector<WParam> downs;
    };
    AltSEater top;
    ASSERT_TRUE(top.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 300, 200}, WindowHandle::None));
    MessageLog page;
    ASSERT_TRUE(page.create("T", "", WS_VISIBLE | WS_CHILD, Rect{0, 0, 300, 200}, top.handle()));
    // The page's widget is the parent of both buttons and so owns them; they go when it does.
    auto* search = new QPushButton(QStringLiteral("&Search"), page.widget());
    auto* open = new QPushButton(QStringLiteral("&Open"), page.widget());
    open->move(0, 40);
    search->show();
    open->show();
    int searches = 0, opens = 0;
    QObject::connect(search, &QPushButton::clicked, [&] { ++searches; });
    QObject::connect(open, &QPushButton::clicked, [&] { ++opens; });
    // Qt matches access keys only in the active window, and activation may take a while, so the
    // test waits for it before sending keys.
    top.widget()->activateWindow();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return top.widget()->isActiveWindow(); }));
    search->setFocus();
    // Three outcomes: S is eaten by the window, O is left and presses its button, and Q is taken
    // by neither. The keys go to the QWindow rather than a widget, so that Qt's own shortcut
    // handling takes part.
    for (const Qt::Key key : {Qt::Key_S, Qt::Key_O, Qt::Key_Q})
        QTest::keyClick(top.widget()->windowHandle(), key, Qt::AltModifier);
    // An access key presses its button for a moment, as a click does.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return opens == 1; }, 60000)) << "Alt+O is the button's";
    EXPECT_EQ(searches, 0) << "the window took Alt+S";
    EXPECT_EQ(top.downs, (std::vector<WParam>{'S', 'O', 'Q'})) << "Alt+Q, which nothing takes, offered once";
    // Takes the windows down while the counters captured by the click handlers still exist.
    top.destroyWindow();
}

// Input enters at the top-level window and Qt routes it down: each window
// gets its own client point, or its non-client message outside the client.
TEST(Wnd, InputThroughQtReachesNestedWindowsAtTheirOwnPoints)
{
    MessageLog top, framed, inner;
    ASSERT_TRUE(top.create("T", "", WS_VISIBLE | WS_POPUP, Rect{100, 100, 300, 300}, WindowHandle::None));
    ASSERT_TRUE(framed.create("T", "", WS_VISIBLE | WS_CHILD | WS_THICKFRAME, Rect{10, 10, 110, 110}, top.handle()));
    ASSERT_TRUE(inner.create("T", "", WS_VISIBLE | WS_CHILD | WS_BORDER, Rect{5, 5, 45, 45}, framed.handle()));
    struct Case {
        MessageLog* target;
        Point at;  // client point of target
        MsgId down;
        WParam w;  // hit code of non-client messages
    };
    // The frame points are given in window coordinates and converted: 1,50 in the framed window is
    // client point -3,46. The point 60,60 is past the inner window, which ends at 45, so the
    // framed window gets it itself. A plain border gives HTBORDER, a thick frame an edge or corner
    // code.
    const Case cases[] = {
        {&inner, {3, 4}, WM_LBUTTONDOWN, MK_LBUTTON},
        {&framed, {60, 60}, WM_LBUTTONDOWN, MK_LBUTTON},
        {&framed, Input::windowPoint(framed.handle(), {1, 50}), WM_NCLBUTTONDOWN, static_cast<WParam>(HTLEFT)},
        {&framed, Input::windowPoint(framed.handle(), {99, 99}), WM_NCLBUTTONDOWN,
         static_cast<WParam>(HTBOTTOMRIGHT)},
        {&inner, Input::windowPoint(inner.handle(), {0, 10}), WM_NCLBUTTONDOWN, static_cast<WParam>(HTBORDER)},
    };
    for (const Case& c : cases) {
        // The rounds share the three windows, so the logs are emptied before each click.
        for (MessageLog* w : {&top, &framed, &inner}) w->entries.clear();
        Input::click(c.target->handle(), c.at);
        const auto downs = c.target->only(c.down);
        ASSERT_EQ(downs.size(), 1u) << c.at.x << "," << c.at.y;
        EXPECT_EQ(downs[0].w, c.w);
        // Client messages are expected with the client point as given, non-client ones with the
        // same place in screen coordinates.
        const Point expected = c.down == WM_LBUTTONDOWN ? c.at : Input::screenPoint(c.target->handle(), c.at);
        EXPECT_EQ(pointFromLParam(downs[0].l), expected);
        for (MessageLog* other : {&top, &framed, &inner}) {
            if (other == c.target) continue;
            EXPECT_TRUE(other->only(c.down).empty());
        }
    }
}

TEST(Wnd, DragHoldsTheButtonAndCaptureFollowsOutsideTheWindow)
{
    MessageLog top, child;
    ASSERT_TRUE(top.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 200, 200}, WindowHandle::None));
    ASSERT_TRUE(child.create("T", "", WS_VISIBLE | WS_CHILD, Rect{10, 10, 60, 60}, top.handle()));
    // Takes the capture on the press and gives it back on the release, as a dragging control does,
    // and returns false so that the log and the default handling go on as usual.
    child.handler = [&](MsgId m, WParam, LParam, LResult&) {
        if (m == WM_LBUTTONDOWN) child.setCapture();
        if (m == WM_LBUTTONUP) Wnd::releaseCapture();
        return false;
    };
    Input::drag(child.handle(), {5, 5}, {125, 45}, Qt::LeftButton, 4);
    std::vector<MessageLog::Entry> moves;  // those after the press
    bool pressed = false;
    for (const auto& e : child.entries) {
        // Moves before the press are left out, since bringing the mouse to the starting point may
        // cause one; only the 4 steps of the drag count.
        pressed = pressed || e.message == WM_LBUTTONDOWN;
        if (pressed && e.message == WM_MOUSEMOVE) moves.push_back(e);
    }
    ASSERT_EQ(moves.size(), 4u);
    for (const auto& m : moves) EXPECT_EQ(m.w & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(pointFromLParam(moves.back().l), (Point{125, 45}));  // beyond the child's right edge
    ASSERT_EQ(child.only(WM_LBUTTONUP).size(), 1u);
    // The end point is 135,55 in the top window, inside its area, so without the capture it would
    // have received the last moves.
    EXPECT_TRUE(top.only(WM_MOUSEMOVE).empty());
}

TEST(Wnd, PixelsSampleClientAndFrame)
{
    MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    PaintWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_CHILD | WS_BORDER, Rect{0, 0, 40, 30}, parent.handle()));
    const Pixels client = Pixels::ofClient(wnd.handle());
    EXPECT_EQ(client.bounds(), (Rect{0, 0, 38, 28}));
    EXPECT_EQ(client.solid(client.bounds()), rgb(10, 200, 30));
    const Pixels whole = Pixels::ofWindow(wnd.handle());
    EXPECT_EQ(whole.solid(Rect{0, 0, 40, 1}), rgb(100, 100, 100));
    // The second row already holds client pixels between its two border pixels, so the area has no
    // single colour and the answer is nullopt.
    EXPECT_EQ(whole.solid(Rect{0, 0, 40, 2}), std::nullopt);
    EXPECT_EQ(whole.extentOf(rgb(10, 200, 30)), (Rect{1, 1, 39, 29}));
    // The two full rows give 2 * 40 and the side columns 2 * 28 without the corners, so no pixel
    // is counted twice: 136 in all.
    EXPECT_EQ(whole.count(whole.bounds(), rgb(100, 100, 100)), 2 * 40 + 2 * 28);
}

// Children are kept per parent and by control ID: the first child with an
// ID answers, the next takes its place when it goes, and a changed ID moves
// the child in the index.
TEST(Wnd, ChildrenAndControlIdsFollowCreationChangesAndDestruction)
{
    MessageLog parent, other;
    ASSERT_TRUE(parent.create("T", "", WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    ASSERT_TRUE(other.create("T", "", WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    std::vector<std::unique_ptr<MessageLog>> kids;
    // Two children share ID 5, so that the test can show which answers first and which takes over.
    for (int id : {5, 7, 5, 0}) {
        kids.push_back(std::make_unique<MessageLog>());
        ASSERT_TRUE(kids.back()->create("T", "", WS_CHILD, Rect{0, 0, 5, 5}, parent.handle(), id));
    }
    MessageLog grandchild, elsewhere;
    // ID 9 is one level too deep for parent.getDlgItem, which looks among direct children only. ID
    // 7 under the other parent must not mix with the 7 used here.
    ASSERT_TRUE(grandchild.create("T", "", WS_CHILD, Rect{0, 0, 2, 2}, kids[0]->handle(), 9));
    ASSERT_TRUE(elsewhere.create("T", "", WS_CHILD, Rect{0, 0, 2, 2}, other.handle(), 7));
    WindowRegistry& reg = WindowRegistry::instance();
    const auto handles = [&](std::initializer_list<int> idx) {
        std::vector<WindowHandle> out;
        for (int i : idx) out.push_back(kids[static_cast<std::size_t>(i)]->handle());
        return out;
    };
    EXPECT_EQ(reg.children(parent.handle()), handles({0, 1, 2, 3}));
    struct Case {
        int id;
        WindowHandle expected;
    };
    // Zero is looked up like any other ID and finds the last child. IDs 9 and 8 belong to no
    // direct child and give None.
    const Case before[] = {{5, kids[0]->handle()}, {7, kids[1]->handle()}, {0, kids[3]->handle()}, {9, WindowHandle::None}, {8, WindowHandle::None}};
    for (const Case& c : before) EXPECT_EQ(parent.getDlgItem(c.id), c.expected) << c.id;

    // With the first holder of ID 5 gone, kids[2] answers for it. The ID change then makes kids[1]
    // answer to 8 and no longer to 7.
    kids[0]->destroyWindow();
    reg.setCtrlId(kids[1]->handle(), 8);
    EXPECT_EQ(reg.children(parent.handle()), handles({1, 2, 3}));
    const Case after[] = {{5, kids[2]->handle()}, {7, WindowHandle::None}, {8, kids[1]->handle()}};
    for (const Case& c : after) EXPECT_EQ(parent.getDlgItem(c.id), c.expected) << c.id;
    // The 7 of the other parent still answers, so changing an ID touches one parent's index only.
    EXPECT_EQ(other.getDlgItem(7), elsewhere.handle());
}

TEST(Wnd, FindWindowByClassAndText)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("FindMeClass", "Find me", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    // Class names match without regard to case: the window was created as FindMeClass.
    EXPECT_EQ(findWindow("findmeclass", ""), wnd.handle());
    EXPECT_EQ(findWindow("", "Find me"), wnd.handle());
    // When class and text are both given, both have to match; the right class alone is not enough.
    EXPECT_EQ(findWindow("FindMeClass", "other"), WindowHandle::None);
}

TEST(Wnd, MainWindowTopLevelParentAndActiveWindow)
{
    MessageLog frame, popup;
    ASSERT_TRUE(frame.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    MessageLog child, grandChild;
    ASSERT_TRUE(child.create("T", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 100, 100}, frame.handle()));
    ASSERT_TRUE(grandChild.create("T", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 50, 50}, child.handle()));
    // Gives frame as the owner, not as a parent in the child sense, so the climb from the popup
    // stops at the popup.
    ASSERT_TRUE(popup.create("T", "", WS_POPUP, Rect{0, 0, 50, 50}, frame.handle()));
    EXPECT_EQ(getTopLevelParent(grandChild.handle()), frame.handle());
    EXPECT_EQ(getTopLevelParent(frame.handle()), frame.handle());
    EXPECT_EQ(getTopLevelParent(popup.handle()), popup.handle());  // owned, not a child
    EXPECT_EQ(getTopLevelParent(WindowHandle::None), WindowHandle::None);

    // Relies on no earlier test in this process having left a main window set; the last line of
    // this test keeps to the same rule.
    EXPECT_EQ(getMainWnd(), WindowHandle::None);
    setMainWnd(frame.handle());
    EXPECT_EQ(getMainWnd(), frame.handle());
    frame.widget()->activateWindow();
    // Activation goes through the window system and may come later, so the test pumps events until
    // it is reported.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return getActiveWindow() == frame.handle(); }));
    // Destroying the frame clears its own handle, so the old value is kept to ask about it
    // afterwards.
    const WindowHandle gone = frame.handle();
    frame.destroyWindow();
    EXPECT_EQ(getMainWnd(), WindowHandle::None);  // a dead main window is none
    EXPECT_FALSE(isWindow(gone));
    setMainWnd(WindowHandle::None);
}

}  // namespace
