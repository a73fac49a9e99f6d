/*
 * Checks how windows get their colours: before it paints, a control asks its parent with a
 * WM_CTLCOLOR message, and the parent may set text colour, background mode and background colour
 * on the Dc it is handed and return a brush. One set of tests uses a dialog that records who asked
 * and gives prepared answers. Another uses a plain window with a static child, which is asked
 * itself once its parent has declined. The painting tests render the client area with
 * Pixels::ofClient and sample places clear of text. Brushes travel as LResult handles, where 0
 * means no answer.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <map>

#include "ui/Dialog.h"
#include "ui/GdiObjects.h"
#include "ui/WindowClass.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

// The dialog tests call this before they create a ColourDialog. It may run several times in one
// process, so it has to bear repeated calls.
void registerUiTestDialogs();

using namespace ui;
using ui::testing::MessageLog;
using ui::testing::Pixels;

namespace {

constexpr ColorRef kRed = rgb(255, 0, 0);
constexpr ColorRef kBlue = rgb(0, 0, 255);
constexpr ColorRef kGreen = rgb(0, 255, 0);
constexpr ColorRef kYellow = rgb(255, 255, 0);

// Dialog 900 on a red background; its controls get what `answer` says.
class ColourDialog : public Dialog {
public:
    ColourDialog() : Dialog(900) {}
    struct Answer {
        LResult brush = 0;
        ColorRef text = CLR_NONE;
        int bkMode = 0;  // 0: left as it is
        ColorRef bk = CLR_NONE;
    };
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        // wParam carries the Dc to prepare and lParam the handle of the window that asks.
        if (m == WM_CTLCOLORDLG || m == WM_CTLCOLORSTATIC || m == WM_CTLCOLOREDIT || m == WM_CTLCOLORBTN) {
            const WindowHandle from = handleFromU32(static_cast<std::uint32_t>(l));
            // The dialog asks itself for its own background and has no control ID here, so it is
            // filed under 0.
            const int id = from == handle() ? 0 : WindowRegistry::instance().ctrlId(from);
            // Recorded before an answer is looked up, so controls without an entry in `answers`
            // are noted too. A later message from the same control replaces the earlier one.
            asked[id] = m;
            if (m == WM_CTLCOLORDLG) return background.handle();
            auto it = answers.find(id);
            // No entry means the default handling of the base class. That differs from an entry
            // whose brush is 0, which returns 0 without asking the base.
            if (it == answers.end()) return Dialog::windowProc(m, w, l);
            auto* dc = reinterpret_cast<Dc*>(w);
            // Only the values the answer gives reach the Dc; CLR_NONE and a mode of 0 leave what
            // was already set there.
            if (it->second.text != CLR_NONE) dc->setTextColor(it->second.text);
            if (it->second.bkMode != 0) dc->setBkMode(it->second.bkMode);
            if (it->second.bk != CLR_NONE) dc->setBkColor(it->second.bk);
            return it->second.brush;
        }
        return Dialog::windowProc(m, w, l);
    }
    // A member, because its handle is returned on each background request while the dialog exists.
    Brush background{kRed};
    std::map<int, Answer> answers;
    std::map<int, MsgId> asked;  // control ID (0: the dialog) -> the message it sent
};

// The widget's place in its parent's coordinates, with right and bottom exclusive: x 10 and width
// 50 give right 60. It matches pixels of the dialog's client area as long as the control is a
// direct child of the dialog.
Rect rectOf(const QWidget* w) { return Rect{w->x(), w->y(), w->x() + w->width(), w->y() + w->height()}; }

TEST(CtlColor, EachControlKindAsksItsParentBeforeItPaints)
{
    registerUiTestDialogs();
    ColourDialog dlg;
    ASSERT_TRUE(dlg.createModeless());
    // Has to come before the painting, as the edit's state then decides which message it sends.
    dlg.control<QLineEdit>(1002)->setReadOnly(true);
    Pixels::ofClient(dlg.handle());  // paints everything
    const struct {
        int id;
        MsgId message;
    } cases[] = {
        {0, WM_CTLCOLORDLG},        // the dialog, for its own background
        {1005, WM_CTLCOLORSTATIC},  // label
        {1001, WM_CTLCOLOREDIT},
        {1002, WM_CTLCOLORSTATIC},  // a read-only edit paints as a static
        {1003, WM_CTLCOLORSTATIC},  // check box
        {1010, WM_CTLCOLORSTATIC},  // radio button
        {IDOK, WM_CTLCOLORBTN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Must be asserted before the lookup below, since operator[] on a missing ID would quietly
        // add an entry.
        ASSERT_EQ(dlg.asked.count(c.id), 1u);
        EXPECT_EQ(dlg.asked[c.id], c.message);
    }
    EXPECT_EQ(Pixels::ofClient(dlg.handle()).at(300, 190), kRed);  // the dialog's brush
    dlg.destroyWindow();
}

TEST(CtlColor, TheAnswerPaintsTheStaticAndAHollowBrushShowsTheParent)
{
    registerUiTestDialogs();
    Brush blue(kBlue);
    const struct {
        const char* what;
        // False leaves the dialog's map empty, so the label's request goes to the default
        // handling.
        bool answers;
        ColourDialog::Answer answer;
        ColorRef area;   // the label right of its text
        ColorRef inked;  // a colour the label must show somewhere (CLR_NONE: no check)
    } cases[] = {
        {"hollow: the dialog's red shows through", true, {getStockBrush(HOLLOW_BRUSH), kGreen, TRANSPARENT, CLR_NONE}, kRed, kGreen},
        {"a blue brush", true, {blue.handle(), kGreen, TRANSPARENT, CLR_NONE}, kBlue, kGreen},
        {"no answer: the default face", false, {}, sysColor(COLOR_BTNFACE), CLR_NONE},
        {"opaque text on a hollow brush", true, {getStockBrush(HOLLOW_BRUSH), kGreen, OPAQUE, kYellow}, kRed, kYellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ColourDialog dlg;
        // Stored before the window exists, so that the first paint already finds it.
        if (c.answers) dlg.answers[1005] = c.answer;
        ASSERT_TRUE(dlg.createModeless());
        const Rect label = rectOf(dlg.control(1005));
        const Pixels px = Pixels::ofClient(dlg.handle());
        // A strip at the label's right end, one pixel in from its border: a label ending at x =
        // 100 is sampled in columns 94 to 98. The text must be short enough to stay out of it.
        EXPECT_EQ(px.solid(Rect{label.right - 6, label.top + 1, label.right - 1, label.bottom - 1}), c.area);
        // How much ink there is depends on the font, so a single pixel of the exact colour is
        // enough.
        if (c.inked != CLR_NONE) {
            EXPECT_GT(px.count(label, c.inked), 0);
        }
        dlg.destroyWindow();
    }
}

TEST(CtlColor, AnEditsBrushIsItsBase)
{
    registerUiTestDialogs();
    Brush yellow(kYellow);
    ColourDialog dlg;
    dlg.answers[1001] = ColourDialog::Answer{yellow.handle(), CLR_NONE, 0, CLR_NONE};
    ASSERT_TRUE(dlg.createModeless());
    const Rect edit = rectOf(dlg.control(1001));
    Pixels::ofClient(dlg.handle());  // the first paint sets the colours
    const Pixels px = Pixels::ofClient(dlg.handle());
    // Samples 20 columns, well inside the frame. The edit must hold no text reaching that far, or
    // the area would not be solid.
    EXPECT_EQ(px.solid(Rect{edit.right - 30, edit.top + 6, edit.right - 10, edit.bottom - 6}), kYellow);
    dlg.destroyWindow();
}

// A static window of the layer ("Static" class) that may answer its own
// reflected WM_CTLCOLORSTATIC.
class OwnStatic : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        // A reflected message has its own number, the original plus WM_REFLECT_BASE, so it cannot
        // be confused with a request from a child. The count rises even when the brush returned is
        // 0.
        if (m == WM_REFLECT_BASE + WM_CTLCOLORSTATIC) {
            ++reflected;
            return reflectedBrush;
        }
        return Wnd::windowProc(m, w, l);
    }
    LResult reflectedBrush = 0;
    int reflected = 0;
};

TEST(CtlColor, StaticWindowsAskTheirParentAndThenThemselves)
{
    // The parent's class background is red, so red inside the label's area means that a hollow
    // brush let the parent show.
    WindowClass::registerClass(WindowClass{"RedPane", 0, Qt::ArrowCursor, kRed});
    Brush blue(kBlue);
    Brush green(kGreen);
    const struct {
        const char* what;
        LResult parentBrush;
        LResult reflectedBrush;
        ColorRef area;
        // How often the static is asked itself: not at all when the parent returned a brush, once
        // when it declined.
        int reflected;
    } cases[] = {
        {"the parent's hollow brush", getStockBrush(HOLLOW_BRUSH), blue.handle(), kRed, 0},
        {"the parent's own brush wins", green.handle(), blue.handle(), kGreen, 0},
        {"the static answers its reflection", 0, blue.handle(), kBlue, 1},
        {"nobody answers", 0, 0, sysColor(COLOR_BTNFACE), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog parent;
        parent.handler = [&](MsgId m, WParam w, LParam l, LResult& r) {
            // Returning false leaves the message unanswered, which sends the request on to the
            // static's own reflection.
            if (m != WM_CTLCOLORSTATIC || c.parentBrush == 0) return false;
            reinterpret_cast<Dc*>(w)->setBkMode(TRANSPARENT);
            reinterpret_cast<Dc*>(w)->setTextColor(kYellow);
            (void)l;
            r = c.parentBrush;
            return true;
        };
        ASSERT_TRUE(parent.create("RedPane", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 200, 100}, WindowHandle::None));
        // Declared after `parent`, so it is destroyed before the window it sits in.
        OwnStatic label;
        label.reflectedBrush = c.reflectedBrush;
        ASSERT_TRUE(label.create("Static", "WWW", WS_CHILD | WS_VISIBLE, Rect{10, 10, 110, 40}, parent.handle(), 1274));
        const Pixels px = Pixels::ofClient(parent.handle());
        EXPECT_EQ(px.solid(Rect{80, 12, 108, 38}), c.area);  // right of the text
        // This point lies outside the label, which starts at (10, 10), so the label's brush must
        // not have reached it.
        EXPECT_EQ(px.at(5, 5), kRed);
        if (c.parentBrush != 0) {
            EXPECT_GT(px.count(Rect{10, 10, 110, 40}, kYellow), 0);  // its text colour
        }
        EXPECT_EQ(label.reflected, c.reflected);
    }
}

TEST(CtlColor, BrushHandles)
{
    Brush b(kBlue);
    const LResult h = b.handle();
    ASSERT_NE(h, 0);
    EXPECT_EQ(brushFromHandle(h)->color, kBlue);
    EXPECT_TRUE(brushFromHandle(getStockBrush(HOLLOW_BRUSH))->null);
    EXPECT_EQ(brushFromHandle(getStockBrush(BLACK_BRUSH))->color, rgb(0, 0, 0));
    // Repeated calls give the same handle, so callers may ask at each paint without piling up
    // brushes.
    EXPECT_EQ(getSysColorBrush(COLOR_BTNFACE), getSysColorBrush(COLOR_BTNFACE));
    // An unknown stock number gives 0, the same value as "no brush".
    EXPECT_EQ(getStockBrush(99), 0);
    b.deleteObject();
    // The number in `h` outlives the brush; once the object is deleted, looking it up yields an
    // empty optional instead of a stale colour.
    EXPECT_FALSE(brushFromHandle(h).has_value());
    EXPECT_FALSE(brushFromHandle(0).has_value());
}

}  // namespace
