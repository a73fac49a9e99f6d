#include "ui/FrameWnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "ui/CmdUI.h"
#include "ui/ControlBar.h"
#include "ui/DockBar.h"
#include "ui/Menu.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;

namespace {

// A bar of fixed sizes that counts what the frame asks of it.
class TestBar : public ControlBar {
public:
    explicit TestBar(Size horz = {120, 30}, Size vert = {30, 120}) : horz_(horz), vert_(vert) {}
    Size calcFixedLayout(bool stretch, bool horz) override
    {
        Size s = horz ? horz_ : vert_;
        if (stretch) (horz ? s.cx : s.cy) = 32767;
        return s;
    }
    void onUpdateCmdUI(FrameWnd* target, bool disableIfNoHandler) override
    {
        ++updates;
        lastTarget = target;
        lastDisable = disableIfNoHandler;
    }
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_SIZEPARENT) ++sizeParents;
        return ControlBar::windowProc(m, w, l);
    }
    int sizeParents = 0;
    int updates = 0;
    FrameWnd* lastTarget = nullptr;
    bool lastDisable = false;

private:
    Size horz_, vert_;
};

// A view that handles a command of its own.
class CommandView : public Wnd, public CmdTarget {};

constexpr unsigned kBarId = 5001;

// An 800 x 600 frame (no window-manager frame: client = window) with a view
// and dock bars on every side.
struct Frame {
    FrameWnd frame;
    CommandView view;
    Frame()
    {
        EXPECT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{100, 100, 900, 700}));
        EXPECT_TRUE(view.create("TarvoTestView", "", WS_CHILD | WS_VISIBLE, Rect{}, frame.handle(),
                                static_cast<int>(AFX_IDW_PANE_FIRST)));
        frame.enableDocking(CBRS_ALIGN_ANY);
    }
    Rect inFrame(const Wnd& w) const { return frame.screenToClient(w.getWindowRect()); }
    void dock(TestBar& bar, unsigned dockBarId, const Rect* rect = nullptr, unsigned id = kBarId)
    {
        ASSERT_TRUE(bar.createBar(frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_TOP, id));
        bar.enableDocking(CBRS_ALIGN_ANY);
        frame.dockControlBar(&bar, dockBarId, rect);
    }
};

void pumpIdle(FrameWnd& frame)
{
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
    QCoreApplication::processEvents();
}

TEST(FrameWnd, BarsOnEachSideTakeTheirPartAndTheViewGetsTheRest)
{
    struct Case {
        unsigned dockBar;
        Rect bar;  // frame client coordinates
        Rect view;
    };
    // Top, left and right dock bars keep a 2-pixel band at their top; a bar
    // starts at its dock bar's window edge.
    const Case cases[] = {
        {AFX_IDW_DOCKBAR_TOP, {0, 2, 120, 32}, {0, 32, 800, 600}},
        {AFX_IDW_DOCKBAR_BOTTOM, {0, 570, 120, 600}, {0, 0, 800, 570}},
        {AFX_IDW_DOCKBAR_LEFT, {0, 0, 30, 120}, {30, 0, 800, 600}},
        {AFX_IDW_DOCKBAR_RIGHT, {770, 0, 800, 120}, {0, 0, 770, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dockBar);
        Frame f;
        TestBar bar;
        f.dock(bar, c.dockBar);
        f.frame.recalcLayout();
        EXPECT_EQ(bar.getParent(), f.frame.getDockBar(c.dockBar)->handle());
        EXPECT_EQ(f.inFrame(bar), c.bar);
        EXPECT_EQ(f.inFrame(f.view), c.view);
        EXPECT_FALSE(bar.isFloating());
        EXPECT_EQ(bar.isHorz(), c.dockBar == AFX_IDW_DOCKBAR_TOP || c.dockBar == AFX_IDW_DOCKBAR_BOTTOM);
        EXPECT_EQ(f.frame.getControlBar(kBarId), &bar);
    }
}

TEST(FrameWnd, DockingWithoutADockBarIdTakesTheFirstSideTheBarAllows)
{
    Frame f;
    TestBar bar;
    ASSERT_TRUE(bar.createBar(f.frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_TOP, kBarId));
    bar.enableDocking(CBRS_ALIGN_RIGHT | CBRS_ALIGN_LEFT);
    f.frame.dockControlBar(&bar);
    EXPECT_EQ(bar.dockBar(), f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT));
    EXPECT_EQ(bar.getBarStyle() & CBRS_ALIGN_ANY, CBRS_ALIGN_LEFT);
}

TEST(FrameWnd, RowsStackWithOverlapAndBreaksStartNewRows)
{
    Frame f;
    TestBar a, b, c;
    f.dock(a, AFX_IDW_DOCKBAR_TOP, nullptr, 1);
    f.frame.recalcLayout();
    // b joins a's row at x 300 (screen coordinates of the frame at 100, 100).
    const Rect beside{400, 102, 520, 132};
    f.dock(b, AFX_IDW_DOCKBAR_TOP, &beside, 2);
    f.dock(c, AFX_IDW_DOCKBAR_TOP, nullptr, 3);
    f.frame.recalcLayout();
    DockBar* top = f.frame.getDockBar(AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(top->bars, (std::vector<ControlBar*>{&a, &b, nullptr, &c, nullptr}));
    EXPECT_EQ(f.inFrame(a), (Rect{0, 2, 120, 32}));
    EXPECT_EQ(f.inFrame(b), (Rect{300, 2, 420, 32}));  // keeps its place in the row
    EXPECT_EQ(f.inFrame(c), (Rect{0, 30, 120, 60}));   // rows overlap by 2
    EXPECT_EQ(f.inFrame(f.view).top, 60);

    // A break behind a (as a bar sharing its row puts one) moves b down.
    top->bars.insert(top->bars.begin() + 1, nullptr);
    f.frame.recalcLayout();
    EXPECT_EQ(f.inFrame(b).top, 30);
    EXPECT_EQ(f.inFrame(c).top, 58);
    EXPECT_EQ(f.inFrame(f.view).top, 88);

    // Hiding a bar closes its row's room; removing it drops the row.
    f.frame.showControlBar(&b, false, false);
    EXPECT_EQ(f.inFrame(c).top, 30);
    EXPECT_EQ(f.inFrame(f.view).top, 60);
    top->removeControlBar(&b);
    EXPECT_EQ(top->bars, (std::vector<ControlBar*>{&a, nullptr, &c, nullptr}));
}

TEST(FrameWnd, BarsInARowAreLaidEndToEndAndPulledBackAtTheRowsEnd)
{
    struct Case {
        int requestedX;  // where b is docked, frame client x
        int expectedX;
    };
    const Case cases[] = {
        {0, 118},    // behind a, overlapping its border
        {300, 300},  // further along: stays
        {750, 680},  // past the end: pulled back to end at 800
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestedX);
        Frame f;
        TestBar a, b;
        f.dock(a, AFX_IDW_DOCKBAR_BOTTOM, nullptr, 1);
        f.frame.recalcLayout();
        const Rect r{100 + c.requestedX, 100 + 575, 100 + c.requestedX + 120, 100 + 605};
        f.dock(b, AFX_IDW_DOCKBAR_BOTTOM, &r, 2);
        f.frame.recalcLayout();
        EXPECT_EQ(f.frame.getDockBar(AFX_IDW_DOCKBAR_BOTTOM)->rowOf(&b), (std::vector<ControlBar*>{&a, &b}));
        EXPECT_EQ(f.inFrame(b), (Rect{c.expectedX, 570, c.expectedX + 120, 600}));
    }
}

TEST(FrameWnd, VerticalRowsRunDownFromTheDockBarsTopEdge)
{
    Frame f;
    TestBar a, b;
    f.dock(a, AFX_IDW_DOCKBAR_LEFT, nullptr, 1);
    f.frame.recalcLayout();
    const Rect below{100, 300, 130, 420};
    f.dock(b, AFX_IDW_DOCKBAR_LEFT, &below, 2);
    f.frame.recalcLayout();
    EXPECT_EQ(f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT)->rowOf(&a), (std::vector<ControlBar*>{&a, &b}));
    EXPECT_EQ(f.inFrame(a), (Rect{0, 0, 30, 120}));
    EXPECT_EQ(f.inFrame(b), (Rect{0, 200, 30, 320}));
    EXPECT_EQ(f.inFrame(f.view), (Rect{30, 0, 800, 600}));
}

// Packs its row the way a sizing bar does when the frame lays it out: the
// bars' leading edges at 0, 120 - 2, ... from the dock bar's window edge,
// moved in the dock bar's client coordinates 2 pixels higher except at the
// bottom, and a re-layout at idle whenever a bar moved.
class AligningBar : public TestBar {
public:
    Size calcDynamicLayout(int length, unsigned mode) override
    {
        DockBar* dock = dockBar();
        if (length == -1 && (mode & (LM_HORZDOCK | LM_VERTDOCK)) && dock && dock->rowOf(this).front() == this) align(*dock);
        return ControlBar::calcDynamicLayout(length, mode);
    }
    int moves = 0;

private:
    void align(DockBar& dock)
    {
        const Rect edge = dock.getWindowRect();
        const bool horz = isHorz();
        int pos = 0;
        bool moved = false;
        for (ControlBar* bar : dock.rowOf(this)) {
            if (!bar->isVisible()) continue;
            Rect r = bar->getWindowRect();
            r.offset(-edge.left, -edge.top);
            const Size s = bar->calcFixedLayout(false, horz);
            if ((horz ? r.left : r.top) != pos) {
                Rect to = horz ? Rect{pos, r.top, pos + s.cx, r.top + s.cy} : Rect{r.left, pos, r.left + s.cx, pos + s.cy};
                if (dock.getDlgCtrlId() != static_cast<int>(AFX_IDW_DOCKBAR_BOTTOM)) to.offset(0, -2);
                bar->moveWindow(to);
                moved = true;
                ++moves;
            }
            pos += (horz ? s.cx : s.cy) - 2;
        }
        if (moved) dockSite()->delayRecalcLayout();
    }
};

TEST(FrameWnd, ARowPackedTheWayASizingBarPacksItStaysPut)
{
    struct Case {
        unsigned dockBar;
        Rect second;  // screen rectangle the second bar is docked at (frame at 100, 100)
    };
    const Case cases[] = {
        {AFX_IDW_DOCKBAR_TOP, {500, 102, 620, 132}},
        {AFX_IDW_DOCKBAR_BOTTOM, {500, 675, 620, 705}},
        {AFX_IDW_DOCKBAR_LEFT, {100, 400, 130, 520}},
        {AFX_IDW_DOCKBAR_RIGHT, {870, 400, 900, 520}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dockBar);
        Frame f;
        AligningBar a, b;
        for (AligningBar* bar : {&a, &b}) {
            ASSERT_TRUE(bar->createBar(f.frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_SIZE_DYNAMIC,
                                       bar == &a ? 1 : 2));
            bar->enableDocking(CBRS_ALIGN_ANY);
        }
        f.frame.dockControlBar(&a, c.dockBar);
        f.frame.recalcLayout();
        f.frame.dockControlBar(&b, c.dockBar, &c.second);
        f.frame.recalcLayout();  // b is packed behind a, once
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
        EXPECT_FALSE(f.frame.layoutPending());
        EXPECT_EQ(a.moves, 1);
        const Rect ra = f.inFrame(a), rb = f.inFrame(b);
        if (a.isHorz()) EXPECT_EQ(rb.left, ra.right - 2);
        else EXPECT_EQ(rb.top, ra.bottom - 2);
    }
}

TEST(FrameWnd, ChildBarsTakeTheirSideInCreationOrderBeforeTheDockBars)
{
    // A bar made before enableDocking() lies outside the dock bars (a
    // status bar at the very bottom under the bottom dock bar).
    FrameWnd frame;
    ASSERT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{0, 0, 800, 600}));
    TestBar status({100, 20}, {20, 100});
    ASSERT_TRUE(status.createBar(frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, 0xE801));
    frame.enableDocking(CBRS_ALIGN_ANY);
    TestBar docked;
    ASSERT_TRUE(docked.createBar(frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_TOP, kBarId));
    docked.enableDocking(CBRS_ALIGN_ANY);
    frame.dockControlBar(&docked, AFX_IDW_DOCKBAR_BOTTOM);
    frame.recalcLayout();
    EXPECT_EQ(frame.screenToClient(status.getWindowRect()), (Rect{0, 580, 800, 600}));  // stretched along its side
    EXPECT_EQ(frame.screenToClient(docked.getWindowRect()), (Rect{0, 550, 120, 580}));
    EXPECT_EQ(frame.repositionBars(true), (Rect{0, 0, 800, 550}));
}

TEST(FrameWnd, ManyDelayedLayoutsRunOnceAtIdle)
{
    FrameWnd frame;
    ASSERT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{0, 0, 400, 300}));
    TestBar bar;
    ASSERT_TRUE(bar.createBar(frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_TOP, kBarId));
    frame.recalcLayout();
    const int before = bar.sizeParents;
    for (int i = 0; i < 100; ++i) frame.delayRecalcLayout();
    EXPECT_EQ(bar.sizeParents, before);
    pumpIdle(frame);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(bar.sizeParents, before + 1);
}

TEST(FrameWnd, IdlePassUpdatesTheBarsOfAVisibleFrame)
{
    Frame f;
    TestBar bar;
    f.dock(bar, AFX_IDW_DOCKBAR_TOP);
    pumpIdle(f.frame);
    EXPECT_GT(bar.updates, 0);
    EXPECT_EQ(bar.lastTarget, &f.frame);
    EXPECT_TRUE(bar.lastDisable);

    // A posted message is a dispatch: another pass follows it.
    const int seen = bar.updates;
    f.view.postMessage(WM_NULL);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return bar.updates > seen; }));

    // A hidden frame lays out at idle but updates nothing.
    f.frame.showWindow(SW_HIDE);
    const int hidden = bar.updates;
    f.frame.delayRecalcLayout();
    pumpIdle(f.frame);
    EXPECT_EQ(bar.updates, hidden);
}

TEST(FrameWnd, DelayedShowHappensAtTheNextLayout)
{
    Frame f;
    TestBar bar;
    f.dock(bar, AFX_IDW_DOCKBAR_TOP);
    f.frame.recalcLayout();
    f.frame.showControlBar(&bar, false, true);
    EXPECT_TRUE(bar.isWindowVisible());
    EXPECT_FALSE(bar.isVisible());
    pumpIdle(f.frame);
    EXPECT_FALSE(bar.isWindowVisible());
    EXPECT_EQ(f.inFrame(f.view).top, 0);
    f.frame.showControlBar(&bar, true, false);
    EXPECT_TRUE(bar.isWindowVisible());
    EXPECT_EQ(f.inFrame(f.view).top, 32);
}

std::unique_ptr<Menu> testMenu()
{
    auto menu = std::make_unique<Menu>();
    menu->appendMenu(MF_STRING, 100, "&Handled");
    menu->appendMenu(MF_STRING, 101, "&Update only");
    menu->appendMenu(MF_STRING, 102, "&Nothing");
    menu->appendMenu(MF_STRING, 103, "&Disabled by update");
    menu->appendMenu(MF_STRING, 104, "&View's");
    menu->appendMenu(MF_SEPARATOR);
    menu->appendMenu(MF_STRING, 0xF060, "&Close");
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 105, "Inner");
    menu->appendMenu(MF_POPUP, 0, "&More", std::move(sub));
    return menu;
}

struct Commands : Frame {
    std::vector<unsigned> ran;
    Commands()
    {
        frame.onCommand(100, [this] { ran.push_back(100); });
        frame.onUpdateCommandUI(101, [](CmdUI& ui) { ui.setCheck(1); });
        frame.onCommand(103, [this] { ran.push_back(103); });
        frame.onUpdateCommandUI(103, [](CmdUI& ui) { ui.enable(false); });
        view.onCommand(104, [this] { ran.push_back(104); });
        frame.onUpdateCommandUI(100, [](CmdUI& ui) { ui.setText("&Renamed"); });
    }
};

TEST(FrameWnd, OpeningAPopupGreysCommandsWithoutAHandler)
{
    struct Case {
        unsigned id;
        bool greyed;
        bool checked;
    };
    const Case cases[] = {
        {100, false, false},     // a handler
        {101, true, true},       // an update handler alone: checked, but nothing runs it
        {102, true, false},      // nothing at all
        {103, true, false},      // its update handler disables it
        {104, false, false},     // the view handles it
        {0xF060, false, false},  // the system's own commands are left alone
    };
    Commands c;
    auto menu = testMenu();
    sendMessage(c.frame.handle(), WM_INITMENUPOPUP, menu->handle(), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        const unsigned state = menu->getMenuState(k.id, MF_BYCOMMAND);
        EXPECT_EQ((state & MF_GRAYED) != 0, k.greyed);
        EXPECT_EQ((state & MF_CHECKED) != 0, k.checked);
    }
    EXPECT_EQ(menu->getMenuString(100, MF_BYCOMMAND), "&Renamed");
    EXPECT_EQ(menu->getMenuState(105, MF_BYCOMMAND) & MF_GRAYED, 0u);  // a submenu opens on its own

    // A handler that appears enables the item again; without autoMenuEnable
    // nothing is greyed for want of one.
    c.frame.onCommand(102, [] {});
    sendMessage(c.frame.handle(), WM_INITMENUPOPUP, menu->handle(), 0);
    EXPECT_EQ(menu->getMenuState(102, MF_BYCOMMAND) & MF_GRAYED, 0u);
    auto fresh = testMenu();
    c.frame.autoMenuEnable = false;
    sendMessage(c.frame.handle(), WM_INITMENUPOPUP, fresh->handle(), 0);
    EXPECT_EQ(fresh->getMenuState(101, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST(FrameWnd, APopupTrackedForTheFrameShowsItsCommandStates)
{
    Commands c;
    auto menu = testMenu();
    QTimer::singleShot(0, [] { cancelPopupMenus(); });
    trackPopupMenu(*menu, TPM_RETURNCMD, 200, 200, c.frame.handle());
    EXPECT_NE(menu->getMenuState(102, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(menu->getMenuState(100, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST(FrameWnd, CommandsRunThroughTheViewThenTheFrameUnlessDisabled)
{
    Commands c;
    for (unsigned id : {100u, 102u, 103u, 104u}) sendMessage(c.frame.handle(), WM_COMMAND, makeWParam(static_cast<int>(id), 0), 0);
    sendMessage(c.frame.handle(), WM_COMMAND, makeWParam(100, 1), 0);  // an accelerator
    EXPECT_EQ(c.ran, (std::vector<unsigned>{100, 104, 100}));
}

TEST(FrameWnd, TheActiveViewIsThePaneUnlessOneWasSet)
{
    Frame f;
    EXPECT_EQ(f.frame.getActiveView(), &f.view);
    Wnd other;
    ASSERT_TRUE(other.create("TarvoTestView", "", WS_CHILD, Rect{}, f.frame.handle(), 20001));
    f.frame.setActiveView(&other);
    EXPECT_EQ(f.frame.getActiveView(), &other);
    other.destroyWindow();
    EXPECT_EQ(f.frame.getActiveView(), &f.view);
}

TEST(FrameWnd, DestroyingBarsAndFramesInEitherOrderLeavesNothingBehind)
{
    auto f = std::make_unique<Frame>();
    auto early = std::make_unique<TestBar>();
    TestBar late;
    f->dock(*early, AFX_IDW_DOCKBAR_TOP, nullptr, 1);
    f->dock(late, AFX_IDW_DOCKBAR_TOP, nullptr, 2);
    early.reset();
    DockBar* top = f->frame.getDockBar(AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(top->bars, (std::vector<ControlBar*>{&late, nullptr}));
    EXPECT_EQ(f->frame.getControlBar(1), nullptr);
    f.reset();
    EXPECT_EQ(late.handle(), WindowHandle::None);
    EXPECT_EQ(late.dockBar(), nullptr);
    EXPECT_EQ(late.dockSite(), nullptr);
}

}  // namespace
