// Cursors over windows: the standard ones, a parent choosing the cursor
// over its child, sizing edges, pictures with hot spots and the wait cursor.

#include "ui/Cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "ui/Dispatcher.h"
#include "ui/WindowClass.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;

namespace {

// The last row is a number without a cursor of its own: it falls back to the arrow.
TEST(Cursor, StandardNumbersGiveTheirShapes)
{
    const std::pair<int, Qt::CursorShape> cases[] = {
        {IDC_HAND, Qt::PointingHandCursor},
        {IDC_SIZEALL, Qt::SizeAllCursor},
        {IDC_WAIT, Qt::WaitCursor},
        {IDC_SIZEWE, Qt::SizeHorCursor},
        {IDC_SIZENS, Qt::SizeVerCursor},
        {IDC_SIZENWSE, Qt::SizeFDiagCursor},
        {IDC_SIZENESW, Qt::SizeBDiagCursor},
        {IDC_ARROW, Qt::ArrowCursor},
        {4711, Qt::ArrowCursor},
    };
    for (const auto& [idc, shape] : cases) EXPECT_EQ(loadCursor(idc).qcursor().shape(), shape) << idc;
}

// The cursor over a window follows WM_SETCURSOR: a parent may choose it for
// its child, a sizing edge shows its arrows, else the class cursor shows.
TEST(Cursor, WmSetCursorChoosesTheCursorOverTheWindowUnderThePointer)
{
    // The cross differs from both the arrow and the parent's hand, so the shape seen tells which
    // source won.
    WindowClass::registerClass(WindowClass{"CrossPane", 0, Qt::CrossCursor, std::nullopt});
    MessageLog parent, child;
    bool parentPicksHand = true;
    parent.handler = [&](MsgId m, WParam, LParam l, LResult& r) {
        // The low word of lParam is the hit-test code, read as signed 16 bits because some codes
        // are negative. Declining everything but HTCLIENT leaves the sizing edges to the child.
        if (m != WM_SETCURSOR || !parentPicksHand || static_cast<std::int16_t>(loWord(static_cast<WParam>(l))) != HTCLIENT)
            return false;
        setCursor(loadCursor(IDC_HAND));
        // A nonzero result says the cursor has been chosen, so the child's class cursor is not put
        // in its place.
        r = 1;
        return true;
    };
    ASSERT_TRUE(parent.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 300, 200}, WindowHandle::None));
    // The child is 100 by 100 pixels, so in the cases below x = 99 is its last column, on the
    // right sizing edge, and (0, 0) is its top left corner.
    ASSERT_TRUE(child.create("CrossPane", "", WS_VISIBLE | WS_CHILD | WS_THICKFRAME, Rect{20, 20, 120, 120},
                             parent.handle()));
    struct Case {
        bool parentPicks;
        Point inWindow;
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        {true, {50, 50}, Qt::PointingHandCursor},
        {true, {99, 50}, Qt::SizeHorCursor},  // edges are the child's own
        {false, {50, 50}, Qt::CrossCursor},
        {false, {0, 0}, Qt::SizeFDiagCursor},
    };
    for (const Case& c : cases) {
        // The handler reads this variable by reference, so it has to be set before the pointer
        // moves.
        parentPicksHand = c.parentPicks;
        Input::move(child.handle(), Input::windowPoint(child.handle(), c.inWindow));
        EXPECT_EQ(child.widget()->cursor().shape(), c.shape) << c.inWindow.x << " " << c.parentPicks;
    }
    EXPECT_NE(parent.widget()->cursor().shape(), Qt::PointingHandCursor);  // shown over the child only
}

// A program may move the pointer: the window under it sees the move.
TEST(Cursor, SetCursorPosMovesThePointerOverAWindow)
{
    MessageLog window;
    ASSERT_TRUE(window.create("T", "", WS_VISIBLE | WS_POPUP, Rect{40, 30, 240, 130}, WindowHandle::None));
    const Point target = window.clientToScreen(Point{100, 50});
    setCursorPos(target);
    // The move arrives as an event, so the log holds no WM_MOUSEMOVE until the events have been
    // processed.
    QApplication::processEvents();
    EXPECT_EQ(getCursorPos(), target);
    ASSERT_FALSE(window.only(WM_MOUSEMOVE).empty());
    // The message carries client coordinates, so the point converted to the screen above must come
    // back as (100, 50).
    EXPECT_EQ(window.only(WM_MOUSEMOVE).back().l, makeLParam(100, 50));
}

TEST(Cursor, APictureKeepsItsHotSpot)
{
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 50, 50}, WindowHandle::None));
    wnd.handler = [&](MsgId m, WParam, LParam, LResult& r) {
        if (m != WM_SETCURSOR) return false;
        setCursor(Cursor::fromImage(picture, Point{3, 7}));
        r = 1;
        return true;
    };
    // The handler sets the picture in answer to WM_SETCURSOR, which the pointer's move brings
    // about; the widget's cursor is read only after that.
    Input::move(wnd.handle(), Point{10, 10});
    const QCursor shown = wnd.widget()->cursor();
    EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.hotSpot(), QPoint(3, 7));
    EXPECT_EQ(shown.pixmap().size(), QSize(24, 24));
    // A file that cannot be loaded gives the arrow, not an empty cursor.
    EXPECT_EQ(Cursor::fromFile("/nonexistent.png").qcursor().shape(), Qt::ArrowCursor);
}

TEST(Cursor, WaitCursorCoversTheProgramWhileItLivesAndNests)
{
    // Override cursors form a stack shared by the whole application. One left over from an earlier
    // test would spoil the checks below, so the test stops here if there is one.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        WaitCursor outer;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            WaitCursor inner;
            // This replaces the top entry of the stack without adding one, so restore() must put
            // the shape back in place and leave the depth alone.
            QApplication::changeOverrideCursor(Qt::ArrowCursor);  // as a message box might
            inner.restore();
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        {
            // Work in the background: the busy arrow, kept by restore() too.
            WaitCursor background(WaitCursor::Kind::Background);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
            QApplication::changeOverrideCursor(Qt::ArrowCursor);
            background.restore();
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        }
        // Both inner objects have gone out of scope and taken their entries with them, which
        // uncovers the cursor of `outer`.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
