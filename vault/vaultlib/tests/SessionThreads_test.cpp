// The record file server's session threads: kept and reused, bounded, and
// all ended by Stop or after waiting idle.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "SessionThreads.h"
#include "support/WaitFor.h"

namespace {

using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 30000;  // a loaded machine runs late, not never
constexpr int32_t kStack = 256 * 1024;

// Jobs that wait until the gate opens.
struct Gate {
    // Guards only the open flag; the two counters are atomic, so a test polls them without the
    // lock.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> entered{0}, done{0};

    SessionThreads::Job Job()
    {
        return [this] {
            // Counted before the lock and the wait, so the number shows how many jobs have started
            // even while all of them are held at the gate.
            ++entered;
            std::unique_lock guard(lock);
            // The flag is tested before any wait, so a job that starts after Open passes straight
            // through.
            changed.wait(guard, [&] { return open; });
            ++done;
        };
    }
    void Open()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(SessionThreads, OneJobAfterAnotherRunsOnTheSameThread)
{
    // The idle time of 60 s outlasts the 30 s wait, so the thread does not end for idleness while
    // a round is awaited.
    SessionThreads threads(kStack, 60000);
    std::mutex lock;
    std::set<std::thread::id> ids;
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> ran{false};
        ASSERT_TRUE(threads.Run(
            [&] {
                std::lock_guard guard(lock);
                ids.insert(std::this_thread::get_id());
                ran = true;
            },
            8));
        // The flag alone is not enough: it is set while the job still runs, and the next Run could
        // then find no waiting thread and start a second.
        ASSERT_TRUE(WaitFor([&] { return ran.load() && threads.WaitingThreadCount() == 1; }, kWait_ms));
    }
    EXPECT_EQ(threads.ThreadCount(), 1u);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(SessionThreads, JobsBeyondTheLimitWaitForAFreeThread)
{
    SessionThreads threads(kStack, 60000);
    Gate gate;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(threads.Run(gate.Job(), 3));
    // Three of the five jobs hold the threads at the shut gate; the other two can start only after
    // it opens.
    ASSERT_TRUE(WaitFor([&] { return gate.entered == 3; }, kWait_ms));
    EXPECT_EQ(threads.ThreadCount(), 3u);
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return gate.done == 5; }, kWait_ms));
    EXPECT_EQ(threads.ThreadCount(), 3u);
}

TEST(SessionThreads, StopRunsTheGivenJobsToTheirEndAndEndsEveryThread)
{
    SessionThreads threads(kStack, 60000);
    Gate gate;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(threads.Run(gate.Job(), 2));
    ASSERT_TRUE(WaitFor([&] { return gate.entered == 2; }, kWait_ms));
    // Stop waits for two held and two queued jobs, so another thread has to open the gate while
    // Stop blocks this one.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.Open();
    });
    threads.Stop();
    opener.join();
    // Read without polling: all four jobs must be done by the time Stop returns.
    EXPECT_EQ(gate.done, 4);
    EXPECT_EQ(threads.ThreadCount(), 0u);

    // The pool serves again after a stop.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(threads.Run([&] { ran = true; }, 2));
    EXPECT_TRUE(WaitFor([&] { return ran.load(); }, kWait_ms));
}

TEST(SessionThreads, AThreadWithoutJobsEnds)
{
    SessionThreads threads(kStack, 20);
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(threads.Run([&] { ++ran; }, 8));
    ASSERT_TRUE(WaitFor([&] { return ran == 3; }, kWait_ms));
    EXPECT_TRUE(WaitFor([&] { return threads.ThreadCount() == 0; }, kWait_ms));
    // Ended threads are joined when the next job comes.
    ASSERT_TRUE(threads.Run([&] { ++ran; }, 8));
    EXPECT_TRUE(WaitFor([&] { return ran == 4; }, kWait_ms));
}

}  // namespace
