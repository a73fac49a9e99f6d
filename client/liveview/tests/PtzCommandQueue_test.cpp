// The per-device queues of PTZ requests: order per device, a device that
// does not answer holds up no other, and a device's queue can be dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "client/liveview/PtzCommandQueue.h"

namespace client {
namespace {

using namespace std::chrono_literals;

// A gate that holds whoever waits at it until opened.
class Gate {
public:
    void Wait()
    {
        std::unique_lock lock(m_lock);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    bool WaitReached()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 10s, [&] { return m_reached; });
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

TEST(PtzCommandQueue, KeepsEachDevicesOrderAndAStuckDeviceHoldsUpNoOther)
{
    Gate stuck;
    std::mutex lock;
    std::vector<int> first, second;
    {
        PtzCommandQueue queue;
        queue.Push(1, [&] { stuck.Wait(); });
        for (int i = 0; i < 50; ++i) {
            queue.Push(1, [&, i] {
                std::lock_guard guard(lock);
                first.push_back(i);
            });
            queue.Push(2, [&, i] {
                std::lock_guard guard(lock);
                second.push_back(i);
            });
        }
        ASSERT_TRUE(stuck.WaitReached());
        // Device 2 is done while device 1 still waits for its answer.
        EXPECT_TRUE(queue.WaitIdle(2, 10s));
        EXPECT_FALSE(queue.WaitIdle(1, 50ms));
        {
            std::lock_guard guard(lock);
            EXPECT_TRUE(first.empty());
            EXPECT_EQ(second.size(), 50u);
        }
        stuck.Open();
        EXPECT_TRUE(queue.WaitIdle(1, 10s));
        EXPECT_TRUE(queue.WaitIdle(3, 0ms));  // never used
    }
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(PtzCommandQueue, DiscardDropsWhatHasNotStarted)
{
    Gate running;
    std::atomic<int> ran{0};
    PtzCommandQueue queue;
    queue.Push(7, [&] { running.Wait(); });
    queue.Push(7, [&] { ++ran; });
    queue.Push(7, [&] { ++ran; });
    ASSERT_TRUE(running.WaitReached());
    queue.Discard(7);
    running.Open();
    EXPECT_TRUE(queue.WaitIdle(7, 10s));
    EXPECT_EQ(ran, 0);
    queue.Push(7, [&] { ++ran; });  // the device's queue goes on afterwards
    EXPECT_TRUE(queue.WaitIdle(7, 10s));
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace client
