// The pop-out window on an X server managed by openbox: full screen covers
// the primary screen with the hosted page, and a window that was maximised
// comes back in its normal size, its page handed back to the frame.

#include <gtest/gtest.h>

#include <QWidget>

#include "client/shell/CPopWndPane.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/WindowClass.h"
#include "ui/testing/PumpUntil.h"

// Takes one pop-out window through normal, maximised and full screen and back, with a frame that
// records the returned page and a child page as content. Window state is settled by the window
// manager at some later time, so each change is awaited with pumpUntil before the next step builds
// on it. The 900 by 700 size set at the start is what the last check compares against.
void registerClientDialogs();

namespace {

constexpr int kWaitMs = 20000;

// The frame: it takes pages back (0x429).
class Frame : public ui::Wnd {
public:
    // Keeps the page handle from the give-back message and answers 0; other messages go to the
    // base class.
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override
    {
        if (message == CPopWndPane::kMsgGiveBack) {
            givenBack = ui::handleFromU32(static_cast<uint32_t>(w));
            return 0;
        }
        return ui::Wnd::windowProc(message, w, l);
    }
    // Stays None until the message arrives, so a missing hand-back cannot equal the page's handle.
    ui::WindowHandle givenBack = ui::WindowHandle::None;
};

TEST(PopOutWindow, FullScreenCoversThePrimaryScreenAndAMaximisedWindowReturnsNormal)
{
    registerClientDialogs();
    // Frame and page are both created from this class, so it has to be registered first.
    ui::WindowClass::registerClass({QStringLiteral("TarvoPopOutTest"), 0, Qt::ArrowCursor, {}});
    Frame frame;
    ASSERT_TRUE(frame.create(QStringLiteral("TarvoPopOutTest"), QStringLiteral("frame"), ui::WS_OVERLAPPEDWINDOW,
                             ui::Rect{0, 0, 400, 300}, ui::WindowHandle::None));
    ui::Wnd page;
    ASSERT_TRUE(page.create(QStringLiteral("TarvoPopOutTest"), QString(), ui::WS_CHILD | ui::WS_VISIBLE,
                            ui::Rect{0, 0, 10, 10}, frame.handle(), 1));
    CPopWndPane popOut;
    ASSERT_TRUE(popOut.Create(frame.handle()));
    QWidget* window = popOut.widget();
    // This becomes the normal geometry, which maximising and full screen must not overwrite.
    window->setGeometry(60, 80, 900, 700);
    popOut.AttachWindow(page.handle());
    popOut.showWindow(ui::SW_SHOW);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return window->isVisible() && window->geometry().width() == 900; },
                                       kWaitMs))
        << window->isVisible() << " " << window->geometry().width();
    // Full screen is entered from the maximised state, so that leaving it could wrongly bring that
    // state back.
    window->showMaximized();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return window->isMaximized(); }, kWaitMs));

    popOut.EnterFullScreen();
    const ui::Rect screen = ui::primaryScreen().geometry;
    // Built from left, top, width and height, since the primary screen need not start at 0,0.
    const QRect full(screen.left, screen.top, screen.width(), screen.height());
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return window->isFullScreen() && window->geometry() == full; }, kWaitMs))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->geometry().width() << "x"
        << window->geometry().height();
    // The page was created 10 wide, so reaching the screen width shows that the pane resizes it
    // along with itself.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return page.getClientRect().width() == screen.width(); }, kWaitMs));
    // A close request during full screen must not end it.
    popOut.sendMessage(ui::WM_CLOSE);
    EXPECT_TRUE(popOut.IsFullScreen());

    // The hand-back and the hiding are checked without pumping, so both must be done when the call
    // returns.
    popOut.LeaveFullScreen();
    EXPECT_EQ(frame.givenBack, page.handle());
    EXPECT_FALSE(window->isVisible());
    // The pane left itself hidden; showing it again reveals which state and size it kept.
    window->show();
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return window->isVisible() && !window->isFullScreen(); }, kWaitMs));
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->geometry().size(), QSize(900, 700));
    frame.destroyWindow();
}

}  // namespace
