/*
 * Exercises CVQEvent through single waits and the static WaitAny over a list, in both auto-reset
 * and manual-reset form. Every event is set up with Create(manual, initial) before it is used. A
 * satisfied Wait returns 0, a satisfied WaitAny returns the index in the list, and both return
 * kTimeout when time runs out. The threaded tests count wake-ups in atomics and join their threads
 * before checking the final count.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "threadkit/CVQEvent.h"

namespace {

using namespace std::chrono_literals;

TEST(CVQEvent, CreateArgumentsAreManualResetAndInitialState)
{
    struct Case {
        int manual, initial;
        int firstWait, secondWait;
    };
    const Case cases[] = {
        {0, 0, CVQEvent::kTimeout, CVQEvent::kTimeout},
        {0, 1, 0, CVQEvent::kTimeout},  // auto reset: consumed by the first wait
        {1, 0, CVQEvent::kTimeout, CVQEvent::kTimeout},
        {1, 1, 0, 0},  // manual reset: stays set
    };
    for (const Case& c : cases) {
        CVQEvent e;
        // Create reports success as 1, whereas a successful Wait returns 0.
        EXPECT_EQ(e.Create(c.manual, c.initial), 1);
        // A zero time-out only polls, so no case can block; the second poll shows whether the
        // first one used up the signal.
        EXPECT_EQ(e.Wait(0), c.firstWait) << c.manual << c.initial;
        EXPECT_EQ(e.Wait(0), c.secondWait) << c.manual << c.initial;
    }
}

TEST(CVQEvent, ResetClearsManualEvent)
{
    CVQEvent e;
    e.Create(1, 1);
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(5), CVQEvent::kTimeout);
}

TEST(CVQEvent, SetWakesInfiniteWaiter)
{
    CVQEvent e;
    e.Create(0, 0);
    // 99 is a marker that differs from the 0 of a successful wait, so finding it after the sleep
    // shows that the waiter has not returned early.
    std::atomic<int> result{99};
    std::thread waiter([&] { result = e.Wait(CVQEvent::kInfinite); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result.load(), 99);
    e.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(e.IsSet()) << "auto reset event consumed by its waiter";
}

TEST(CVQEvent, ManualEventReleasesAllWaiters)
{
    CVQEvent e;
    e.Create(1, 0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (e.Wait(CVQEvent::kInfinite) == 0)
                ++woken;
        });
    // No sleep is needed before Set(): a manual event stays set, so a waiter that reaches Wait()
    // late still returns 0.
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(CVQEvent, AutoEventReleasesOneWaiterPerSet)
{
    CVQEvent e;
    e.Create(0, 0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The bounded wait lets the two waiters that get no signal time out, so that the joins
            // below finish.
            if (e.Wait(300) == 0)
                ++woken;
        });
    std::this_thread::sleep_for(30ms);
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(CVQEvent, WaitAnyReturnsIndexOfSetEvent)
{
    std::array<CVQEvent, 3> events;
    for (auto& e : events)
        e.Create(0, 0);
    std::array<CVQEvent*, 3> list{&events[0], &events[1], &events[2]};

    for (int target = 0; target < 3; ++target) {
        std::thread setter([&] {
            std::this_thread::sleep_for(10ms);
            events[target].Set();
        });
        // The setter captures target by reference, so it must be joined before the loop advances
        // target.
        EXPECT_EQ(CVQEvent::WaitAny(list, CVQEvent::kInfinite), target);
        setter.join();
        EXPECT_FALSE(events[target].IsSet()) << "auto reset consumed by the multi-wait";
    }
}

TEST(CVQEvent, WaitAnyPrefersLowestIndexAndTimesOut)
{
    CVQEvent stop, data;
    stop.Create(1, 0);
    // Data is manual reset, so the first WaitAny leaves it set and the second one meets two set
    // events, where index 0 must win.
    data.Create(1, 1);
    std::array<CVQEvent*, 2> list{&stop, &data};
    EXPECT_EQ(CVQEvent::WaitAny(list, 0), 1);
    stop.Set();
    EXPECT_EQ(CVQEvent::WaitAny(list, 0), 0);
    stop.Reset();
    data.Reset();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CVQEvent::WaitAny(list, 30), CVQEvent::kTimeout);
    // Only the lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
}

// Many Set() calls racing with multi-waits: no wake-up is lost.
TEST(CVQEvent, WaitAnyLosesNoSetUnderContention)
{
    CVQEvent a, b;
    a.Create(0, 0);
    b.Create(0, 0);
    std::array<CVQEvent*, 2> list{&a, &b};
    constexpr int kRounds = 2000;
    std::atomic<int> acknowledged{0};
    CVQEvent ack;
    ack.Create(0, 0);
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The limit turns a lost wake-up into an early return and a failed count instead of a
            // hang.
            if (CVQEvent::WaitAny(list, 5000) == CVQEvent::kTimeout)
                return;
            ++acknowledged;
            ack.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        (i % 2 ? a : b).Set();
        // Waiting for the acknowledgement keeps both sides in step: round 0 sets b, round 1 sets
        // a, and each signal is consumed before the next. Two Set() calls on an auto-reset event
        // without a wait between them could merge into one and spoil the count.
        ASSERT_EQ(ack.Wait(5000), 0) << "round " << i;
    }
    consumer.join();
    EXPECT_EQ(acknowledged.load(), kRounds);
}

}  // namespace
