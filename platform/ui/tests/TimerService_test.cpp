/*
 * Checks window timers in two settings: on Qt's real timers, with the event loop pumped, and on
 * ManualTimerService, where nothing fires until the test calls advance(). In both, a tick arrives
 * as WM_TIMER in a MessageLog, and timerIds() reads the IDs back in order of arrival.
 */
#include "ui/TimerService.h"

#include <gtest/gtest.h>

#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

std::vector<WParam> timerIds(const MessageLog& wnd)
{
    std::vector<WParam> ids;
    for (const auto& e : wnd.only(WM_TIMER)) ids.push_back(e.w);
    return ids;
}

TEST(TimerService, QtTimersFireByIdAndStopWhenKilled)
{
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    EXPECT_EQ(wnd.setTimer(5001, 5), 5001u);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return timerIds(wnd).size() >= 2; }));
    for (WParam id : timerIds(wnd)) EXPECT_EQ(id, 5001u);
    EXPECT_TRUE(wnd.killTimer(5001));
    EXPECT_FALSE(wnd.killTimer(5001));
    wnd.entries.clear();
    // The condition never holds, so this pumps for the whole limit of 40; a timer of interval 5
    // still alive would leave entries in the emptied log.
    ui::testing::pumpUntil([] { return false; }, 40);
    EXPECT_TRUE(timerIds(wnd).empty());
}

TEST(TimerService, ManualTimersFireInTimeOrderAndMoveTheClock)
{
    ui::testing::ManualTimerService timers;
    MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    const std::uint32_t start = Clock::current().tickCount();
    std::vector<std::uint32_t> ticks;
    wnd.handler = [&](MsgId m, WParam, LParam, LResult&) {
        if (m == WM_TIMER) ticks.push_back(Clock::current().tickCount() - start);
        return false;
    };
    wnd.setTimer(1, 30);
    wnd.setTimer(2, 20);
    timers.advance(60);
    // Timer 2 is due at 20, 40 and 60, timer 1 at 30 and 60. At the tie, timer 1 comes first.
    EXPECT_EQ(timerIds(wnd), (std::vector<WParam>{2, 1, 2, 1, 2}));
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{20, 30, 40, 60, 60}));
    wnd.setTimer(2, 100);  // same ID: replaced
    wnd.entries.clear();
    // Replacing timer 2 at 60 makes it due at 160, one past the 159 reached here; timer 1 fires at
    // 90, 120 and 150.
    timers.advance(99);
    EXPECT_EQ(timerIds(wnd), (std::vector<WParam>{1, 1, 1}));
}

TEST(TimerService, TimersDieWithTheirWindow)
{
    ui::testing::ManualTimerService timers;
    auto wnd = std::make_unique<MessageLog>();
    ASSERT_TRUE(wnd->create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    const WindowHandle h = wnd->handle();
    wnd->setTimer(7, 10);
    EXPECT_TRUE(timers.isRunning(h, 7));
    wnd->destroyWindow();
    EXPECT_FALSE(timers.isRunning(h, 7));
}

}  // namespace
