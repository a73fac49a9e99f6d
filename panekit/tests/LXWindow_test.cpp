/*
 * Tests the window base class against the layer of windows beneath it: creation, subclassing,
 * styles, fonts, notifications and scrolling. Small derived classes override WindowProc to record
 * messages or to answer them, and plain layer windows serve as parents or as windows to adopt. A
 * message reaches WindowProc first, and its answer decides whether the default procedure runs as
 * well. Objects are often created in inner scopes, because several tests are about what remains
 * when one of the two, object or window, goes before the other. The scrolling tests compare the
 * pixels on show with a computed picture.
 */
#include "panekit/LXWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <optional>
#include <vector>

#include "panekit/LXApp.h"
#include "ui/Dialog.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

// Declared outside the unnamed namespace, since inside it the name would mean a separate function
// local to this file.
void registerPanekitTestDialogs();

namespace {

using ui::MsgId;

// Answers `paintResult` to WM_PAINT and records what it sees.
class Probe : public LXWindow {
public:
    // 1 would mean that the message is dealt with; 2 lets the default procedure run as well.
    int paintResult = 2;
    std::vector<MsgId> seen;
    int WindowProc(MsgId m, ui::WParam, ui::LParam) override
    {
        seen.push_back(m);
        return m == ui::WM_PAINT ? paintResult : 0;
    }
};

// A layer window whose own procedure records what reaches it.
class Recorder : public ui::Wnd {
public:
    std::vector<MsgId> seen;
    ui::LResult windowProc(MsgId m, ui::WParam w, ui::LParam l) override
    {
        seen.push_back(m);
        // Passes everything on after recording it, so the window still behaves normally.
        return ui::Wnd::windowProc(m, w, l);
    }
};

bool saw(const std::vector<MsgId>& seen, MsgId m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); }

TEST(LXWindow, TwoCreatesOfOneClass)
{
    Probe a, b;
    EXPECT_EQ(a.Create(0, u"LXProbe", u"a", ui::WS_POPUP, 0, 0, 100, 80, ui::WindowHandle::None), 1);
    // The class name is already registered by the first window, and creating a second one with it
    // must still succeed.
    EXPECT_EQ(b.Create(0, u"LXProbe", u"b", ui::WS_POPUP, 10, 10, 100, 80, ui::WindowHandle::None), 1);
    EXPECT_NE(a.GetHwnd(), b.GetHwnd());
    EXPECT_TRUE(saw(a.seen, ui::WM_CREATE));
    LXRect r;
    EXPECT_EQ(a.GetClientRect(r), 1);
    EXPECT_EQ(r, LXRect(0, 0, 100, 80));
    // The position is relative to the first window, which stands at 0, 0, so it equals the screen
    // position. The result holds right and bottom: 10 + 100 and 10 + 80.
    EXPECT_EQ(b.GetWindowRect(r, &a), 1);
    EXPECT_EQ(r, LXRect(10, 10, 110, 90));
    LXString text;
    EXPECT_EQ(b.GetWindowTextW(text, 100), 1);
    EXPECT_EQ(text == u"b", 1);
}

TEST(LXWindow, HandledMessagesSkipTheDefault)
{
    // Only 1 stops a message. With 2 the probe sees it and the adopted window's former procedure
    // gets it too.
    for (int result : {1, 2}) {
        // Declared before the probe so that it is destroyed after it; the probe must let go of a
        // window that still exists.
        Recorder base;
        ASSERT_TRUE(base.create(QStringLiteral("LXBase"), QString(), ui::WS_POPUP, ui::Rect{0, 0, 50, 50}, ui::WindowHandle::None));
        Probe probe;
        probe.paintResult = result;
        ASSERT_EQ(probe.SubClassWindow(base.handle()), 1);
        EXPECT_EQ(ui::Wnd::fromHandle(base.handle()), &probe);
        // Drops what arrived during creation and subclassing, so that only the message sent below
        // counts.
        base.seen.clear();
        EXPECT_EQ(ui::sendMessage(base.handle(), ui::WM_PAINT, 0, 0), 0);
        EXPECT_TRUE(saw(probe.seen, ui::WM_PAINT));
        EXPECT_EQ(saw(base.seen, ui::WM_PAINT), result != 1) << result;
    }
}

TEST(LXWindow, NcActivateAnswers)
{
    Probe w;
    ASSERT_EQ(w.Create(0, u"LXProbe", u"", ui::WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, ui::WindowHandle::None), 1);
    w.Show(ui::SW_SHOW);
    // Deactivation answers 1 and activation 0 while the window is not minimised; once it is, both
    // answer 0.
    EXPECT_EQ(w.SendMessageW(ui::WM_NCACTIVATE, 0, 0), 1);
    EXPECT_EQ(w.SendMessageW(ui::WM_NCACTIVATE, 1, 0), 0);
    w.Show(ui::SW_MINIMIZE);
    if (w.isIconic()) {  // offscreen platforms may not minimise
        EXPECT_EQ(w.SendMessageW(ui::WM_NCACTIVATE, 0, 0), 0);
        EXPECT_EQ(w.SendMessageW(ui::WM_NCACTIVATE, 1, 0), 0);
    }
}

TEST(LXWindow, ModifyStyleTable)
{
    struct Case {
        std::uint32_t remove, add;
        bool resizable;
        std::uint32_t styleAfter;  // of a window created WS_POPUP | WS_BORDER
    };
    // WS_THICKFRAME is kept as a separate resizable flag and never shows up in the window's style,
    // though the mask below would reveal it. Other bits change the style itself and leave the flag
    // alone, as the third case shows.
    const Case cases[] = {
        {0, ui::WS_THICKFRAME, true, ui::WS_POPUP | ui::WS_BORDER},
        {ui::WS_THICKFRAME, 0, false, ui::WS_POPUP | ui::WS_BORDER},
        {ui::WS_BORDER, ui::WS_VISIBLE, true, ui::WS_POPUP | ui::WS_VISIBLE},  // the flag as it was
    };
    for (const Case& c : cases) {
        Probe w;
        ASSERT_EQ(w.Create(0, u"LXProbe", u"", ui::WS_POPUP | ui::WS_BORDER, 0, 0, 60, 40, ui::WindowHandle::None), 1);
        w.ModifyStyle(0, ui::WS_THICKFRAME);  // resizable first, to see the second case clear it
        EXPECT_EQ(w.ModifyStyle(c.remove, c.add), 1);
        EXPECT_EQ(w.IsResizable(), c.resizable);
        EXPECT_EQ(w.getStyle() & (ui::WS_POPUP | ui::WS_BORDER | ui::WS_VISIBLE | ui::WS_THICKFRAME), c.styleAfter);
    }
}

// Records the keys of an adopted edit and eats the digits.
class DigitEater : public LXWindow {
public:
    std::vector<MsgId> seen;
    int WindowProc(MsgId m, ui::WParam w, ui::LParam) override
    {
        seen.push_back(m);
        // Only the character message is swallowed. The key-down for a digit goes on to the edit,
        // and the text still stays free of it because the edit inserts on the character.
        return (m == ui::WM_CHAR && w >= '0' && w <= '9') ? 1 : 0;
    }
};

TEST(LXWindow, SubclassedLayerEdit)
{
    registerPanekitTestDialogs();
    ui::Dialog dlg(900);
    ASSERT_TRUE(dlg.createModeless());
    const ui::WindowHandle edit = dlg.getDlgItem(1001);
    ASSERT_NE(edit, ui::WindowHandle::None);
    // The Qt widget behind the control, needed to type real keys and to read the text without
    // going through the window messages under test.
    auto* line = qobject_cast<QLineEdit*>(ui::Wnd::fromHandle(dlg.handle())->widget()->findChild<QLineEdit*>(QStringLiteral("editName")));
    ASSERT_NE(line, nullptr);
    line->clear();
    {
        DigitEater eater;
        ASSERT_EQ(eater.SubClassWindow(edit), 1);
        EXPECT_EQ(eater.className(), QStringLiteral("Edit"));
        line->setFocus();
        QTest::keyClicks(line, QStringLiteral("a1b2"));
        EXPECT_EQ(line->text(), QStringLiteral("ab"));  // the rest reached the edit's own procedure
        EXPECT_TRUE(saw(eater.seen, ui::WM_KEYDOWN));
        EXPECT_TRUE(saw(eater.seen, ui::WM_CHAR));
    }
    // The object went first; the edit lives on with its own procedure.
    ASSERT_TRUE(ui::isWindow(edit));
    // A digit is typed because the object would have swallowed it; its arrival proves that the
    // edit has its former procedure back.
    QTest::keyClicks(line, QStringLiteral("3"));
    EXPECT_EQ(line->text(), QStringLiteral("ab3"));
    dlg.destroyWindow();
}

// Counts its messages in its own part; the base's destructor must not
// reach it.
class Fragile : public LXWindow {
public:
    // Points to a counter in the test, which can still be read when the object is gone.
    int* afterDeath;
    bool dead = false;
    explicit Fragile(int* counter) : afterDeath(counter) {}
    // Runs before the base destructor, which destroys the window, so messages sent during that
    // destruction come after the flag is set.
    ~Fragile() override { dead = true; }
    int WindowProc(MsgId, ui::WParam, ui::LParam) override
    {
        if (dead) ++*afterDeath;
        return 0;
    }
};

TEST(LXWindow, NoMessageReachesAHalfGoneObject)
{
    int afterDeath = 0;
    ui::WindowHandle h;
    {
        Fragile w(&afterDeath);
        ASSERT_EQ(w.Create(0, u"LXFragile", u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 40, 40, ui::WindowHandle::None), 1);
        h = w.GetHwnd();
    }
    // The destructor must have taken the window along, and done so without calling the derived
    // procedure.
    EXPECT_FALSE(ui::isWindow(h));
    EXPECT_EQ(afterDeath, 0);
}

TEST(LXWindow, FontFollowsTheApplication)
{
    {
        Probe before;
        // Without a running application there is no shared font yet, and a window falls back to a
        // default description.
        EXPECT_EQ(before.GetFont()->Desc(), ui::LogFont{});
    }
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    {
        Probe after;
        EXPECT_EQ(after.GetFont()->Desc(), LXApp::m_pMsDefultFont->Desc());
        ui::LogFont other;
        other.height = 30;
        // SetFont answers the font it replaces, which here is still the application's.
        EXPECT_EQ(after.SetFont(other), LXApp::m_pMsDefultFont->Desc());
        EXPECT_EQ(after.GetFont()->Desc().height, 30);
    }
    app.ExitInstance();
}

TEST(LXWindow, NotifyGoesToTheParentUnlessSet)
{
    // Gives the test a public way to call NotifyMessage from within a derived class.
    struct Notifier : Probe {
        ui::LResult notify(MsgId m) { return NotifyMessage(m, 0, 0); }
    };
    Recorder parent, other;
    ASSERT_TRUE(parent.create(QStringLiteral("LXBase"), QString(), ui::WS_POPUP, ui::Rect{0, 0, 100, 100}, ui::WindowHandle::None));
    ASSERT_TRUE(other.create(QStringLiteral("LXBase"), QString(), ui::WS_POPUP, ui::Rect{0, 0, 100, 100}, ui::WindowHandle::None));
    Notifier child;
    // The last argument is the control id, read back on the next line.
    ASSERT_EQ(child.Create(0, u"LXProbe", u"", ui::WS_CHILD, 0, 0, 10, 10, parent.handle(), 5), 1);
    EXPECT_EQ(child.GetDlgCtrlID(), 5);
    child.notify(21025);
    EXPECT_TRUE(saw(parent.seen, 21025));
    child.SetNotifyMsgWindow(other.handle());
    child.notify(21026);
    EXPECT_TRUE(saw(other.seen, 21026));
    // A window that has been set replaces the parent as receiver; the message does not go to both.
    EXPECT_FALSE(saw(parent.seen, 21026));
}

TEST(LXWindow, SetHwndReplacesOnlyTheHandle)
{
    Probe a;
    Recorder other;
    ASSERT_EQ(a.Create(0, u"LXProbe", u"first", ui::WS_POPUP, 0, 0, 10, 10, ui::WindowHandle::None), 1);
    ASSERT_TRUE(other.create(QStringLiteral("LXBase"), QStringLiteral("second"), ui::WS_POPUP, ui::Rect{0, 0, 10, 10},
                             ui::WindowHandle::None));
    const ui::WindowHandle first = a.GetHwnd();
    // Calls on the object now act on the other window, while the message routing of both windows
    // stays as it was.
    a.SetHwnd(other.handle());
    EXPECT_EQ(a.GetHwnd(), other.handle());
    LXString text;
    a.GetWindowTextW(text, 10);
    EXPECT_EQ(text == u"second", 1);
    // The first window lives on and still reports to the object.
    ASSERT_TRUE(ui::isWindow(first));
    ui::sendMessage(first, 21027, 0, 0);
    EXPECT_TRUE(saw(a.seen, 21027));
    EXPECT_FALSE(saw(other.seen, 21027));
    EXPECT_EQ(other.getWindowText(), QStringLiteral("second"));
    a.SetHwnd(first);  // the object's own window again, for its destructor
}

// The integer division gives one colour per 10-pixel cell: x = 37 yields 3 * 20 = 60 for red. Blue
// is fixed at 100, so no cell can equal the repaint colour, whose blue is 255.
ui::ColorRef cellColour(int x, int y) { return ui::rgb(x / 10 * 20, y / 10 * 20, 100); }
const ui::ColorRef repainted = ui::rgb(255, 0, 255);

// Paints 10-pixel cells of distinct colours, and once `repaint` is set,
// whatever it is asked to paint again in one colour.
class Cells : public LXWindow {
public:
    bool repaint = false;
    int WindowProc(MsgId m, ui::WParam, ui::LParam) override
    {
        if (m != ui::WM_PAINT) return 0;
        ui::Dc* dc = beginPaint();
        // Fills the whole area on every paint. Outside the part to be repainted nothing changes on
        // show, which is what lets the repaint colour mark exactly the uncovered strip.
        for (int y = 0; y < 80; y += 10)
            for (int x = 0; x < 100; x += 10)
                dc->fillSolidRect(ui::Rect{x, y, x + 10, y + 10}, repaint ? repainted : cellColour(x, y));
        endPaint();
        // Keeps the default procedure from painting after the cells.
        return 1;
    }
    // What the window shows now: its backing store, not a fresh rendering.
    ui::testing::Pixels shown() const
    {
        return ui::testing::Pixels(QGuiApplication::primaryScreen()->grabWindow(widget()->winId()).toImage());
    }
};

// The first pixel of the client area that does not show expected(x, y).
template <class Expected>
std::optional<QPoint> firstMismatch(const ui::testing::Pixels& shown, Expected expected)
{
    // Goes row by row over 100 by 80 pixels, so windows compared here must be created in that
    // size. An empty result means that all of them match.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (shown.at(x, y) != expected(x, y)) return QPoint(x, y);
    return std::nullopt;
}

TEST(LXWindow, ScrollWindowMovesThePixelsAndRepaintsTheUncoveredStrip)
{
    struct Case {
        const char* name;
        int dx, dy;
        std::optional<LXRect> scroll, clip;
        QRect moved;  // what the scroll and clip rectangles leave to move
    };
    // The last column is the overlap of scroll rectangle, clip rectangle and client area. In the
    // diagonal case x runs from 20 to 60 and y from 10 to 50, hence 40 by 40; in the last one 200,
    // 200 is cut back to 100, 80.
    const Case cases[] = {
        {"whole area down", 0, 10, {}, {}, QRect(0, 0, 100, 80)},
        {"whole area left", -20, 0, {}, {}, QRect(0, 0, 100, 80)},
        {"scroll rectangle", 0, 10, LXRect(10, 10, 60, 50), {}, QRect(10, 10, 50, 40)},
        {"clip rectangle", 0, 10, {}, LXRect(0, 0, 100, 40), QRect(0, 0, 100, 40)},
        {"both, diagonal", 10, 10, LXRect(10, 10, 60, 50), LXRect(20, 0, 100, 80), QRect(20, 10, 40, 40)},
        {"scroll rectangle past the edge", 0, -10, LXRect(50, 40, 200, 200), {}, QRect(50, 40, 50, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cells w;
        ASSERT_EQ(w.Create(0, u"LXCells", u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 100, 80, ui::WindowHandle::None), 1);
        // The first picture must be complete before the repaint colour is switched on, or a late
        // first paint would already use it.
        ASSERT_TRUE(ui::testing::pumpUntil(
            [&] { return !firstMismatch(w.shown(), [](int x, int y) { return cellColour(x, y); }); }, 120000));
        w.repaint = true;
        ASSERT_EQ(w.ScrollWindow(c.dx, c.dy, c.scroll ? &*c.scroll : nullptr, c.clip ? &*c.clip : nullptr), 1);
        const auto expected = [&](int x, int y) {
            if (!c.moved.contains(x, y)) return cellColour(x, y);
            // A pixel shows what lay at its source if the source was inside the moved part,
            // otherwise it was uncovered. Scrolling down by 10, (5, 25) takes the colour of (5,
            // 15), while the source of (5, 3) is above the area, so it is repainted.
            return c.moved.contains(x - c.dx, y - c.dy) ? cellColour(x - c.dx, y - c.dy) : repainted;
        };
        // Set anew on each try, so after a timeout it names the pixel that was still wrong. The
        // message is built only on failure, when a value is present.
        std::optional<QPoint> wrong;
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return !(wrong = firstMismatch(w.shown(), expected)); }, 120000))
            << "first wrong pixel at " << wrong->x() << "," << wrong->y();
    }
}

TEST(LXWindow, ScrollWindowMovesChildrenOnlyWithTheWholeArea)
{
    Probe parent, child;
    ASSERT_EQ(parent.Create(0, u"LXProbe", u"", ui::WS_POPUP, 0, 0, 100, 80, ui::WindowHandle::None), 1);
    ASSERT_EQ(child.Create(0, u"LXProbe", u"", ui::WS_CHILD | ui::WS_VISIBLE, 30, 20, 10, 10, parent.GetHwnd()), 1);
    // The child's top left corner in the parent's coordinates.
    const auto childAt = [&] {
        LXRect r;
        child.GetWindowRect(r, &parent);
        return QPoint(r.left, r.top);
    };
    const LXRect all(0, 0, 100, 80);
    // The rectangle covers the entire client area, yet passing one at all keeps the children in
    // place. Without it they move along: 30 - 4 = 26 and 20 + 5 = 25.
    parent.ScrollWindow(0, 5, &all);
    EXPECT_EQ(childAt(), QPoint(30, 20));
    parent.ScrollWindow(-4, 5);
    EXPECT_EQ(childAt(), QPoint(26, 25));
}

}  // namespace
