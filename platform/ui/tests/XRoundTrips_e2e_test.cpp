// Under Xvfb: messages and mouse input cost no round trip to the X server.
// A round trip waits 80-90 us for the server; a pane of 72 players sends and
// receives thousands of messages a second.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "ui/Dispatcher.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"
#include "ui/testing/XReplyCounter.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::xReplyWaits;

namespace {

TEST(XRoundTrips, SendsAndMouseMovesWaitForNoReply)
{
    ASSERT_NE(QGuiApplication::platformName(), "offscreen");
    MessageLog parent, child;
    ASSERT_TRUE(parent.create("T", "", WS_POPUP | WS_VISIBLE, Rect{50, 50, 450, 350}, WindowHandle::None));
    ASSERT_TRUE(child.create("T", "", WS_CHILD | WS_VISIBLE | WS_BORDER, Rect{20, 20, 220, 220}, parent.handle()));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return child.widget()->isVisible(); }, 10000));
    ui::testing::pumpUntil([] { return false; }, 200);  // let the window settle

    const std::uint64_t beforeSends = xReplyWaits();
    for (int i = 0; i < 10000; ++i) child.sendMessage(WM_USER + 1, static_cast<WParam>(i), 0);
    EXPECT_EQ(xReplyWaits() - beforeSends, 0u) << "round trips in 10,000 sends";

    child.entries.clear();
    const std::uint64_t beforeMoves = xReplyWaits();
    for (int i = 0; i < 1000; ++i) Input::move(child.handle(), Point{5 + i % 150, 5 + (i / 150) * 20});
    EXPECT_EQ(xReplyWaits() - beforeMoves, 0u) << "round trips in 1,000 mouse moves";
    EXPECT_GE(child.only(WM_MOUSEMOVE).size(), 990u);

    // The counter sees a real one: asking where the pointer is.
    const std::uint64_t beforeQuery = xReplyWaits();
    getCursorPos();
    EXPECT_GE(xReplyWaits() - beforeQuery, 1u);
}

}  // namespace
