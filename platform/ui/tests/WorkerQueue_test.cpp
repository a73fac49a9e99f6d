#include "ui/WorkerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ui/Dispatcher.h"
#include "ui/Wnd.h"
#include "ui/testing/PumpUntil.h"

using ui::testing::pumpUntil;

namespace {

constexpr int kWait_ms = 60000;

TEST(WorkerQueue, CompletionsRunOnTheGuiThreadInTheOrderOfTheJobs)
{
    ui::WorkerQueue queue;
    std::vector<int> order;
    std::atomic<bool> jobsOffGui{true};
    bool completionsOnGui = true;
    EXPECT_FALSE(queue.busy());
    for (int i = 0; i < 5; ++i)
        queue.run(
            [i, &jobsOffGui](std::stop_token) {
                if (ui::Dispatcher::isGuiThread()) jobsOffGui = false;
                return i * 10;
            },
            [&](int result) {
                completionsOnGui = completionsOnGui && ui::Dispatcher::isGuiThread();
                order.push_back(result);
            });
    bool voidDone = false;
    queue.run([](std::stop_token) {}, [&] { voidDone = true; });
    EXPECT_EQ(queue.pending(), 6);
    ASSERT_TRUE(pumpUntil([&] { return voidDone; }, kWait_ms));
    EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_TRUE(jobsOffGui);
    EXPECT_TRUE(completionsOnGui);
    EXPECT_FALSE(queue.busy());
}

// The queue counts a job as pending until its completion has run, so a
// window that refuses a second request while busy() refuses it until it
// has shown the first one's result.
TEST(WorkerQueue, AJobStaysPendingUntilItsCompletionHasRun)
{
    ui::WorkerQueue queue;
    std::atomic<bool> worked{false};
    bool done = false;
    queue.run([&](std::stop_token) { worked = true; }, [&] { done = true; });
    while (!worked) std::this_thread::yield();
    EXPECT_TRUE(queue.busy());  // not pumped: the completion waits
    ASSERT_TRUE(pumpUntil([&] { return done; }, kWait_ms));
    EXPECT_FALSE(queue.busy());
}

TEST(WorkerQueue, DestroyingItStopsTheRunningJobAndDropsTheRest)
{
    std::atomic<bool> started{false}, stopped{false}, laterRan{false};
    bool completed = false;
    {
        ui::WorkerQueue queue;
        queue.run(
            [&](std::stop_token stop) {
                started = true;
                while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                stopped = true;
            },
            [&] { completed = true; });
        queue.run([&](std::stop_token) { laterRan = true; }, [&] { completed = true; });
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(stopped);  // waited for
    EXPECT_FALSE(laterRan);
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(completed);
}

// A queue that abandons its running job goes at once while the job still
// waits on a call that cannot be interrupted; the job then ends on its own
// thread with what it owns, its completion never runs, and neither do the
// jobs queued behind it. The same for cancel(), after which new jobs run.
TEST(WorkerQueue, AnAbandoningQueueGoesWithoutWaitingForItsJob)
{
    struct Gate {
        std::mutex lock;
        std::condition_variable open;
        bool released = false;
        std::atomic<bool> entered{false}, left{false};
    };
    for (const bool cancelOnly : {false, true}) {
        SCOPED_TRACE(cancelOnly ? "cancel" : "destroy");
        auto gate = std::make_shared<Gate>();
        std::atomic<bool> laterRan{false};
        bool completed = false;
        std::optional<ui::WorkerQueue> queue(std::in_place, ui::WorkerQueue::RunningJob::abandon);
        queue->run(
            [gate](std::stop_token) {  // deaf to the stop token, as statvfs is
                gate->entered = true;
                std::unique_lock g(gate->lock);
                gate->open.wait(g, [&] { return gate->released; });
                gate->left = true;
                return 1;
            },
            [&](int) { completed = true; });
        queue->run([&](std::stop_token) { laterRan = true; }, [&] { completed = true; });
        while (!gate->entered) std::this_thread::yield();
        if (cancelOnly)
            queue->cancel();
        else
            queue.reset();
        EXPECT_FALSE(gate->left);  // not waited for
        if (cancelOnly) {
            EXPECT_FALSE(queue->busy());
            bool next = false;
            queue->run([](std::stop_token) {}, [&] { next = true; });
            EXPECT_TRUE(pumpUntil([&] { return next; }, kWait_ms));
        }
        {
            std::lock_guard g(gate->lock);
            gate->released = true;
        }
        gate->open.notify_all();
        // The abandoned thread lets go of the job, and with it of the gate.
        ASSERT_TRUE(pumpUntil([&] { return gate.use_count() == 1; }, kWait_ms));
        pumpUntil([] { return false; }, 50);
        EXPECT_FALSE(completed);
        EXPECT_FALSE(laterRan);
    }
}

// Cancelling is destroying the queue, after which it runs new jobs.
TEST(WorkerQueue, ACancelledQueueTakesNewJobs)
{
    ui::WorkerQueue queue;
    std::atomic<bool> worked{false};
    std::vector<int> done;
    queue.run([&](std::stop_token) { worked = true; }, [&] { done.push_back(1); });
    while (!worked) std::this_thread::yield();
    queue.cancel();
    EXPECT_FALSE(queue.busy());
    queue.run([](std::stop_token) {}, [&] { done.push_back(2); });
    ASSERT_TRUE(pumpUntil([&] { return !done.empty(); }, kWait_ms));
    EXPECT_EQ(done, std::vector<int>{2});
}

// A finished job's completion still queued when the queue goes is dropped,
// with what it holds.
TEST(WorkerQueue, ACompletionQueuedWhenTheQueueGoesIsDropped)
{
    auto result = std::make_shared<int>(7);
    std::weak_ptr<int> watch = result;
    bool completed = false;
    {
        ui::WorkerQueue queue;
        std::atomic<bool> worked{false};
        queue.run([&, result](std::stop_token) { worked = true; return result; },
                  [&](std::shared_ptr<int>) { completed = true; });
        result.reset();
        while (!worked) std::this_thread::yield();
    }
    ASSERT_TRUE(pumpUntil([&] { return watch.expired(); }, kWait_ms));
    EXPECT_FALSE(completed);
}

// A job that sends to a window while the queue waits for it is served.
TEST(WorkerQueue, AJobSendingToAWindowDoesNotHoldUpTheQueuesEnd)
{
    ui::Wnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, ui::Rect{0, 0, 10, 10}, ui::WindowHandle::None));
    std::atomic<bool> started{false};
    std::atomic<bool> sent{false};
    {
        ui::WorkerQueue queue;
        const ui::WindowHandle target = wnd.handle();
        queue.run(
            [&, target](std::stop_token) {
                started = true;
                while (!sent) sent = ui::sendTimeout(target, ui::WM_USER + 1, 0, 0, nullptr, kWait_ms);
            },
            [] {});
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(sent);
    wnd.destroyWindow();
}

}  // namespace
