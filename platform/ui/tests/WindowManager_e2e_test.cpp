// Under Xvfb with openbox: what the window manager does to top-level
// windows, driven by xdotool as a user's desktop would, and seen on the
// screen: a top-most window stays above a raised one; a refused minimise
// is undone; WM_QUERYOPEN keeps a minimised window down; a window hidden
// and shown again at once is on the screen; an owned window names its
// owner's native window for the window manager after the owner got a new
// one; an owned window of any kind, a modal dialog among them, stays above
// its owner; a message box without an owner shows above the program's
// top-most main window; an unmap that arrives after a refused minimise leaves the
// window on the screen (that one without openbox, whose part the test
// plays).

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "ui/Dc.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

void registerE2eDialogs();

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;
using ui::testing::pumpUntil;

namespace {

// The window manager answers when the machine lets it: on a loaded machine
// openbox, the X server and the test share little time.
constexpr int kWait_ms = 60000;

class SolidWnd : public MessageLog {
public:
    explicit SolidWnd(ColorRef c) : colour(c) {}
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_ERASEBKGND) {
            reinterpret_cast<Dc*>(w)->fillSolidRect(getClientRect(), colour);
            return 1;
        }
        return MessageLog::windowProc(m, w, l);
    }
    ColorRef colour;
};

ColorRef onScreen(Point p)
{
    return Pixels(QGuiApplication::primaryScreen()->grabWindow(0).toImage()).at(p);
}

bool shows(Point p, ColorRef c) { return onScreen(p) == c; }

void xdotool(const QString& command, WId window)
{
    const int status = QProcess::execute("xdotool", {command, QString::number(window)});
    EXPECT_EQ(status, 0) << command.toStdString();
}

void xdotool(const QString& command, const Wnd& wnd) { xdotool(command, wnd.widget()->winId()); }

void xdo(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

TEST(WindowManagerX11, ATopMostWindowStaysAboveARaisedOne)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    SolidWnd low(rgb(200, 30, 30)), high(rgb(30, 30, 200));
    ASSERT_TRUE(low.create("T", "", WS_POPUP | WS_VISIBLE, Rect{100, 100, 400, 400}, WindowHandle::None));
    ASSERT_TRUE(low.setWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    ASSERT_TRUE(high.create("T", "", WS_POPUP | WS_VISIBLE, Rect{250, 250, 550, 550}, WindowHandle::None));
    high.widget()->raise();
    high.widget()->activateWindow();
    const Point overlap{300, 300}, highOnly{500, 500};
    EXPECT_TRUE(pumpUntil([&] { return shows(overlap, low.colour) && shows(highOnly, high.colour); }, kWait_ms))
        << "overlap shows " << std::hex << onScreen(overlap);

    ASSERT_TRUE(low.setWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    high.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(pumpUntil([&] { return shows(overlap, high.colour); }, kWait_ms))
        << "overlap shows " << std::hex << onScreen(overlap);
}

// Shows a captioned window that refuses a minimise when `refuse`.
bool createMinimisable(SolidWnd& wnd, bool refuse)
{
    wnd.handler = [refuse](MsgId m, WParam w, LParam, LResult& r) {
        r = 0;
        return refuse && m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MINIMIZE;
    };
    return wnd.create("T", "", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{200, 200, 500, 400}, WindowHandle::None);
}

// X11 lets no program refuse the window manager's minimise: the layer asks
// the window (WM_SYSCOMMAND) and, when it refuses, restores it again.
TEST(WindowManagerX11, AMinimiseTheWindowRefusesIsUndone)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    for (const bool refuse : {true, false}) {
        // A colour of its own: the refusing window ends on the screen where
        // the next one opens, and until the screen has dropped it, it would
        // pass for the next one shown before that is mapped.
        SolidWnd wnd(refuse ? rgb(30, 160, 60) : rgb(60, 30, 160));
        ASSERT_TRUE(createMinimisable(wnd, refuse));
        const Point middle{350, 300};
        ASSERT_TRUE(pumpUntil([&] { return shows(middle, wnd.colour); }, kWait_ms));
        wnd.entries.clear();
        xdotool("windowminimize", wnd);
        ASSERT_TRUE(pumpUntil([&] { return !wnd.only(WM_SYSCOMMAND).empty(); }, kWait_ms)) << refuse;
        EXPECT_EQ(wnd.only(WM_SYSCOMMAND)[0].w, SC_MINIMIZE);
        if (refuse) {
            // Which side lags shows in the message: the layer still minimised,
            // or the layer restored while the window manager keeps it down.
            EXPECT_TRUE(pumpUntil([&] { return !wnd.isIconic() && shows(middle, wnd.colour); }, kWait_ms))
                << "minimised: " << wnd.isIconic() << ", screen shows " << std::hex << onScreen(middle);
        } else {
            EXPECT_TRUE(pumpUntil([&] { return wnd.isIconic() && !shows(middle, wnd.colour); }, kWait_ms));
            EXPECT_EQ(wnd.only(WM_SIZE).back().w, SIZE_MINIMIZED);
        }
    }
}

// Activating a minimised window restores it, unless it answers WM_QUERYOPEN
// with 0.
TEST(WindowManagerX11, WmQueryOpenDecidesWhetherAMinimisedWindowOpens)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    for (const LResult open : {LResult{0}, LResult{1}}) {
        SolidWnd wnd(rgb(160, 60, 160));
        wnd.handler = [&](MsgId m, WParam, LParam, LResult& r) {
            r = open;
            return m == WM_QUERYOPEN;
        };
        ASSERT_TRUE(wnd.create("T", "", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{200, 200, 500, 400},
                               WindowHandle::None));
        const Point middle{350, 300};
        ASSERT_TRUE(pumpUntil([&] { return shows(middle, wnd.colour); }, kWait_ms));
        xdotool("windowminimize", wnd);
        ASSERT_TRUE(pumpUntil([&] { return wnd.isIconic() && !shows(middle, wnd.colour); }, kWait_ms));
        wnd.entries.clear();
        xdotool("windowactivate", wnd);
        ASSERT_TRUE(pumpUntil([&] { return !wnd.only(WM_QUERYOPEN).empty(); }, kWait_ms)) << open;
        if (open) {
            EXPECT_TRUE(pumpUntil([&] { return !wnd.isIconic() && shows(middle, wnd.colour); }, kWait_ms));
        } else {
            pumpUntil([] { return false; }, 500);  // what the window manager would show meanwhile
            EXPECT_TRUE(pumpUntil([&] { return wnd.isIconic() && !shows(middle, wnd.colour); }, kWait_ms));
        }
    }
}

// A program may hide a window it has just shown and show it again a few
// milliseconds later, while the window manager is still taking in the first
// show (a pane made hidden at start-up and opened with the file of the
// command line). The window must end up on the screen whatever the window
// manager has done by then: the pauses stand for the program's own work
// between the calls, without events handled.
TEST(WindowManagerX11, AWindowHiddenAndShownAgainAtOnceIsOnTheScreen)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    const Point middle{350, 300};
    for (int round = 0; round < 3; ++round) {
        for (const int pause_ms : {0, 5, 10, 15, 20, 30}) {
            SolidWnd wnd(rgb(40, 120, 200));
            ASSERT_TRUE(wnd.create("T", "", WS_POPUP | WS_CAPTION, Rect{200, 200, 500, 400}, WindowHandle::None));
            wnd.showWindow(SW_SHOW);
            wnd.showWindow(SW_HIDE);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            wnd.showWindow(SW_SHOW);
            EXPECT_TRUE(pumpUntil([&] { return shows(middle, wnd.colour); }, kWait_ms))
                << "pause " << pause_ms << " ms, round " << round;
            wnd.destroyWindow();
            ASSERT_TRUE(pumpUntil([&] { return !shows(middle, wnd.colour); }, kWait_ms));
        }
    }
}

// A window that draws its caption (the lock strip): a press there starts
// the window manager's move only once the pointer moves, so a double click
// on the caption reaches the window, and a drag still moves it.
TEST(WindowManagerX11, ADoubleClickOnADrawnCaptionArrivesAndADragStillMoves)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(kWait_ms);  // the clicks are as far apart as the machine makes them
    SolidWnd wnd(rgb(200, 160, 40));
    ASSERT_TRUE(wnd.createEx(WS_EX_DRAWNFRAME, "T", "strip", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                             Rect{200, 200, 500, 400}, WindowHandle::None));
    ASSERT_TRUE(pumpUntil([&] { return shows(Point{350, 300}, wnd.colour); }, kWait_ms));
    const Rect start = wnd.getWindowRect();
    const Point inCaption = Input::windowPoint(wnd.handle(), Point{150, getSystemMetrics(SM_CYDLGFRAME) + 5});
    ASSERT_EQ(Input::ncHitTest(wnd.handle(), inCaption), HTCAPTION);
    const Point caption = Input::screenPoint(wnd.handle(), inCaption);
    xdo({"mousemove", QString::number(caption.x), QString::number(caption.y)});
    xdo({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return wnd.count(WM_NCLBUTTONDOWN) == 1; }, kWait_ms));
    xdo({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return wnd.count(WM_NCLBUTTONDBLCLK) == 1; }, kWait_ms));
    EXPECT_EQ(wnd.getWindowRect(), start);
    hints->setMouseDoubleClickInterval(interval);

    xdo({"mousedown", "1"});
    ASSERT_TRUE(pumpUntil([&] { return wnd.count(WM_NCLBUTTONDOWN) == 2; }, kWait_ms));
    // The pointer moves on, a little each time, until the window follows on
    // the screen. Where the window manager carries the move it tells the
    // window its new place only when the button is released, so the screen
    // shows the move first.
    const Point rightOfStart{start.right + 1, (start.top + start.bottom) / 2};
    EXPECT_TRUE(pumpUntil(
        [&] {
            xdo({"mousemove_relative", "--", "3", "2"});
            return shows(rightOfStart, wnd.colour);
        },
        kWait_ms));
    xdo({"mouseup", "1"});
    EXPECT_TRUE(pumpUntil([&] { return wnd.getWindowRect().left > start.left; }, kWait_ms));
}

// What xprop reads of a window's WM_TRANSIENT_FOR: the window it names,
// 0 when it names none, and nothing when the window does not exist.
std::optional<WId> transientFor(WId window)
{
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), "WM_TRANSIENT_FOR"});
    if (!xprop.waitForFinished(kWait_ms) || xprop.exitCode() != 0) return std::nullopt;
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("# "));
    return at < 0 ? 0 : out.mid(at + 2).trimmed().toULongLong(nullptr, 0);  // "0x..."
}

// Waits until the window manager has handled all that was asked of it so
// far: it takes a new title of `wnd` only after that, and shows that it did
// in _NET_WM_VISIBLE_NAME.
bool windowManagerCaughtUp(const Wnd& wnd)
{
    static int round = 0;
    const QString title = QStringLiteral("round %1").arg(++round);
    wnd.setWindowText(title);
    const QString expected = QStringLiteral("_NET_WM_VISIBLE_NAME(UTF8_STRING) = \"%1\"").arg(title);
    return pumpUntil(
        [&] {
            QProcess xprop;
            xprop.start("xprop", {"-id", QString::number(wnd.widget()->windowHandle()->winId()),
                                  "_NET_WM_VISIBLE_NAME"});
            return xprop.waitForFinished(kWait_ms) &&
                   QString::fromUtf8(xprop.readAllStandardOutput()).trimmed() == expected;
        },
        kWait_ms);
}

// Whether the window manager stacks `upper` above `lower` (its
// _NET_CLIENT_LIST_STACKING lists them bottom to top).
bool stackedAbove(WId upper, WId lower)
{
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!xprop.waitForFinished(kWait_ms)) return false;
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("# "));
    std::vector<WId> order;
    for (const QString& id : out.mid(at + 2).split(QLatin1Char(','))) order.push_back(id.trimmed().toULongLong(nullptr, 0));
    const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
    return at >= 0 && u != order.end() && l != order.end() && u > l;
}

// A top-level window the program hides gets a new native window when it
// shows again (see WindowHost::renewWithdrawnNativeWindow); the old one is
// destroyed. The tool window it owns, shown all along or shown with it as a
// skinned dialog shows its shadow (on WM_SHOWWINDOW, before the owner's new
// window exists), then names the new one for the window manager, which
// keeps it above its owner when the owner is raised.
TEST(WindowManagerX11, AnOwnedWindowNamesItsOwnersNewNativeWindow)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    // The native windows' own ids: QWidget::winId() lags a renewal.
    const auto nativeId = [](const Wnd& w) { return w.widget()->windowHandle()->winId(); };
    for (const bool followsOwner : {false, true}) {
        SCOPED_TRACE(followsOwner ? "shown with its owner" : "shown all along");
        SolidWnd owner(rgb(40, 40, 160)), owned(rgb(160, 40, 40));
        owner.handler = [&](MsgId m, WParam w, LParam, LResult&) {
            if (followsOwner && m == WM_SHOWWINDOW) owned.showWindow(w ? SW_SHOWNOACTIVATE : SW_HIDE);
            return false;
        };
        ASSERT_TRUE(owner.create("T", "owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{100, 100, 500, 400},
                                 WindowHandle::None));
        ASSERT_TRUE(owned.createEx(WS_EX_TOOLWINDOW, "T", "owned", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                   Rect{200, 200, 400, 300}, owner.handle()));
        const auto namesOwner = [&] {
            return pumpUntil([&] { return transientFor(nativeId(owned)) == nativeId(owner); }, kWait_ms);
        };
        const auto staysAbove = [&] {
            xdotool("windowactivate", nativeId(owner));
            return windowManagerCaughtUp(owner) && stackedAbove(nativeId(owned), nativeId(owner));
        };
        ASSERT_TRUE(namesOwner());
        ASSERT_TRUE(staysAbove());
        const WId first = nativeId(owner);
        owner.showWindow(SW_HIDE);
        owner.showWindow(SW_SHOW);
        ASSERT_NE(nativeId(owner), first);
        ASSERT_TRUE(pumpUntil([&] { return !transientFor(first); }, kWait_ms)) << "the old window is still there";
        EXPECT_TRUE(namesOwner()) << std::hex << "names " << transientFor(nativeId(owned)).value_or(~WId{0})
                                  << ", owner " << nativeId(owner) << ", first " << first;
        EXPECT_TRUE(staysAbove());
        // The owned window's own next show names the owner's new window too.
        owned.showWindow(SW_HIDE);
        owned.showWindow(SW_SHOW);
        EXPECT_TRUE(namesOwner()) << std::hex << "names " << transientFor(nativeId(owned)).value_or(~WId{0})
                                  << " after the owned window's show";
        owner.handler = nullptr;
    }
}

// The toolkit names an owner for the window manager only for the kinds of
// window it takes for dialogs and tool windows; the layer's owned windows
// are plain top-level windows, its dialogs too. Each names its owner, so
// the window manager keeps it above the owner when the owner is raised (a
// modal dialog that fell behind would leave the program looking frozen).
TEST(WindowManagerX11, AnOwnedWindowOfAnyKindStaysAboveItsRaisedOwner)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    registerE2eDialogs();
    const auto nativeId = [](const Wnd& w) { return w.widget()->windowHandle()->winId(); };
    SolidWnd owner(rgb(40, 40, 160));
    ASSERT_TRUE(owner.create("T", "owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{50, 50, 750, 550},
                             WindowHandle::None));
    ASSERT_TRUE(pumpUntil([&] { return shows(Point{400, 300}, owner.colour); }, kWait_ms));
    // `owned` names the owner and stays above it once the owner is activated.
    const auto staysAbove = [&](const Wnd& owned) {
        EXPECT_TRUE(pumpUntil([&] { return transientFor(nativeId(owned)) == nativeId(owner); }, kWait_ms))
            << std::hex << "names " << transientFor(nativeId(owned)).value_or(~WId{0});
        xdotool("windowactivate", nativeId(owner));
        ASSERT_TRUE(windowManagerCaughtUp(owner));
        EXPECT_TRUE(stackedAbove(nativeId(owned), nativeId(owner)));
    };
    {
        SCOPED_TRACE("an owned window");
        SolidWnd owned(rgb(160, 40, 40));
        ASSERT_TRUE(owned.create("T", "owned", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{200, 200, 400, 300},
                                 owner.handle()));
        staysAbove(owned);
    }
    {
        SCOPED_TRACE("a modal dialog");
        ui::testing::DialogScript script;
        script.onOpen(900, [&](Dialog& d) {
            staysAbove(d);
            d.endDialog(IDCANCEL);
        });
        Dialog dlg(900, owner.handle());
        EXPECT_EQ(dlg.doModal(), IDCANCEL);
    }
}

// A box that names no owner (a refusal of the program's own, a start-up
// failure) goes over the window in use: a window the window manager keeps
// on top would otherwise hide it while it holds every window of the
// program.
TEST(WindowManagerX11, ABoxWithoutOwnerShowsAboveTheTopMostMainWindow)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    SolidWnd main(rgb(40, 160, 160));
    ASSERT_TRUE(main.create("T", "main", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{50, 50, 750, 550},
                            WindowHandle::None));
    setMainWnd(main.handle());
    ASSERT_TRUE(main.setWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    ASSERT_TRUE(pumpUntil([&] { return shows(Point{400, 300}, main.colour); }, kWait_ms));
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (box = QApplication::activeModalWidget()) && box->isVisible(); }, kWait_ms));
        if (!box) return;
        const WId boxId = box->windowHandle()->winId(), mainId = main.widget()->windowHandle()->winId();
        EXPECT_TRUE(pumpUntil([&] { return windowManagerCaughtUp(main) && stackedAbove(boxId, mainId); }, kWait_ms));
        checked = true;
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    EXPECT_EQ(messageBox(WindowHandle::None, QStringLiteral("No access right"), MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_TRUE(checked);
    setMainWnd(WindowHandle::None);
}

// Without a window manager, the test plays its part to give the events an
// order openbox gives only now and then: it announces a minimise (WM_STATE
// iconic) and unmaps the window only after the window has refused it and
// the toolkit has asked to map it again. The late unmap must not leave a
// refused minimise on the screen as a window that is gone; an accepted one
// stays down.
class ExposeWatch : public QObject {
public:
    bool unexposed = false;
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && !static_cast<QWindow*>(obj)->isExposed()) unexposed = true;
        return false;
    }
};

TEST(X11WithoutWindowManager, AnUnmapArrivingAfterARefusedMinimiseLeavesTheWindowMapped)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const auto atom = [c](const char* name) {
        const auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    const xcb_atom_t wmState = atom("WM_STATE");
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "accepted");
        SolidWnd wnd(rgb(30, 160, 60));
        ASSERT_TRUE(createMinimisable(wnd, refuse));
        QWindow* native = wnd.widget()->windowHandle();
        ASSERT_TRUE(pumpUntil([&] { return native->isExposed(); }, kWait_ms));
        const auto window = static_cast<xcb_window_t>(native->winId());
        const std::uint32_t iconic[] = {3, XCB_WINDOW_NONE};  // IconicState, no icon window
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, iconic);
        xcb_flush(c);
        ASSERT_TRUE(pumpUntil([&] { return !wnd.only(WM_SYSCOMMAND).empty(); }, kWait_ms));
        EXPECT_EQ(wnd.only(WM_SYSCOMMAND)[0].w, SC_MINIMIZE);
        EXPECT_EQ(wnd.isIconic(), !refuse);

        ExposeWatch watch;
        native->installEventFilter(&watch);
        xcb_unmap_window(c, window);
        xcb_flush(c);
        ASSERT_TRUE(pumpUntil([&] { return watch.unexposed; }, kWait_ms));
        native->removeEventFilter(&watch);
        // The layer handled the unmap before this asks the server.
        const auto attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->map_state != XCB_MAP_STATE_UNMAPPED, refuse) << int{attributes->map_state};
        EXPECT_EQ(wnd.isIconic(), !refuse);
    }
}

}  // namespace
