// The message loop, the caret, clipboard text and the popup grab.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "ui/Caret.h"
#include "ui/Clipboard.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"
#include "ui/PopupGrab.h"
#include "ui/Post.h"
#include "ui/Wnd.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;

namespace {

TEST(MessageLoop, QuitEndsTheLoopAfterWhatWasPostedBefore)
{
    MessageLog w;
    ASSERT_TRUE(w.createMessageOnly());
    std::vector<MsgId> observed;
    QTimer::singleShot(0, [&] {
        w.postMessage(WM_USER + 1);
        postQuitMessage(3);
        w.postMessage(WM_USER + 2);  // after the quit: handled by this loop or the next
    });
    EXPECT_EQ(runMessageLoop([&](const Msg& m) { observed.push_back(m.message); }), 3);
    EXPECT_EQ(w.count(WM_USER + 1), 1);
    ASSERT_GE(observed.size(), 2u);
    EXPECT_EQ(observed[0], WM_USER + 1);
    EXPECT_NE(std::find(observed.begin(), observed.end(), WM_QUIT), observed.end());
    ::ui::testing::pumpUntil([&] { return w.count(WM_USER + 2) == 1; });
}

TEST(MessageLoop, NestedLoopsEndInnermostFirst)
{
    int inner = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { postQuitMessage(1); });
        inner = runMessageLoop();
        postQuitMessage(2);
    });
    EXPECT_EQ(runMessageLoop(), 2);
    EXPECT_EQ(inner, 1);
    // A quit with no loop running ends the next loop at once.
    postQuitMessage(9);
    ::ui::testing::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(runMessageLoop(), 9);
}

TEST(Caret, ShowHideAndPosition)
{
    MessageLog w;
    ASSERT_TRUE(w.create(QStringLiteral("CaretHost"), QString(), WS_POPUP | WS_VISIBLE, Rect{0, 0, 100, 40}, WindowHandle::None));
    EXPECT_FALSE(showCaret(w.handle()));  // no caret yet
    ASSERT_TRUE(createCaret(w.handle(), 1, 14));
    EXPECT_FALSE(caretState().shown);
    EXPECT_TRUE(showCaret(w.handle()));
    EXPECT_FALSE(showCaret(w.handle()));  // shown already
    EXPECT_TRUE(setCaretPos(12, 3));
    CaretState s = caretState();
    EXPECT_TRUE(s.shown);
    EXPECT_TRUE(s.barVisible);
    EXPECT_EQ(s.window, w.handle());
    EXPECT_EQ(s.rect, (Rect{12, 3, 13, 17}));
    EXPECT_EQ(getCaretPos(), (Point{12, 3}));
    // It blinks: the bar goes away within a blink time and comes back.
    EXPECT_TRUE(::ui::testing::pumpUntil([] { return !caretState().barVisible; }, 4 * static_cast<int>(getCaretBlinkTime())));
    EXPECT_TRUE(::ui::testing::pumpUntil([] { return caretState().barVisible; }, 4 * static_cast<int>(getCaretBlinkTime())));
    // Two hides need two shows.
    EXPECT_TRUE(hideCaret(w.handle()));
    EXPECT_TRUE(hideCaret());
    EXPECT_TRUE(showCaret());
    EXPECT_FALSE(caretState().shown);
    EXPECT_TRUE(showCaret());
    EXPECT_TRUE(caretState().shown);
    // It dies with its window.
    w.destroyWindow();
    EXPECT_EQ(caretState().window, WindowHandle::None);
    EXPECT_FALSE(destroyCaret());
}

TEST(Clipboard, KeepsUtf16Text)
{
    const std::u16string text = u"中文 and \U0001F600";
    setClipboardText(text);
    const auto got = getClipboardText();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, text);
}

TEST(PopupGrab, PressesAnywhereGoToThePopup)
{
    MessageLog owner, popup;
    ASSERT_TRUE(owner.create(QStringLiteral("GrabOwner"), QString(), WS_POPUP | WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    ASSERT_TRUE(popup.create(QStringLiteral("GrabPopup"), QString(), WS_POPUP | WS_VISIBLE, Rect{300, 300, 400, 360}, owner.handle()));
    ASSERT_TRUE(setPopupGrab(popup.handle()));
    EXPECT_EQ(popupGrab(), popup.handle());
    owner.entries.clear();
    Input::click(owner.handle(), Point{10, 10});
    EXPECT_EQ(owner.count(WM_LBUTTONDOWN), 0);
    ASSERT_EQ(popup.count(WM_LBUTTONDOWN), 1);
    for (const MessageLog::Entry& m : popup.entries) {
        if (m.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(pointFromLParam(m.l), (Point{-290, -290}));  // outside its client area
        }
    }
    releasePopupGrab();
    EXPECT_EQ(popupGrab(), WindowHandle::None);
    Input::click(owner.handle(), Point{10, 10});
    EXPECT_EQ(owner.count(WM_LBUTTONDOWN), 1);
    EXPECT_FALSE(setPopupGrab(WindowHandle::None));
}

// Where Qt believes a window is on the screen can be wrong for a while after
// the window manager has placed it: a press in the pop-up's own window is
// placed by its position in that window, not by the screen's.
TEST(PopupGrab, APressInThePopupsWindowIsPlacedByThatWindow)
{
    MessageLog popup;
    ASSERT_TRUE(popup.create(QStringLiteral("GrabPopup"), QString(), WS_POPUP | WS_VISIBLE, Rect{300, 300, 400, 360},
                             WindowHandle::None));
    ASSERT_TRUE(setPopupGrab(popup.handle()));
    QWindow* window = popup.widget()->windowHandle();
    ASSERT_NE(window, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 15), QPointF(20, 15), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    const std::vector<MessageLog::Entry> presses = popup.only(WM_LBUTTONDOWN);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(pointFromLParam(presses[0].l), (Point{20, 15}));
    releasePopupGrab();
}

}  // namespace
