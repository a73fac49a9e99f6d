// The per-device queues of PTZ requests: order per device, a device that
// does not answer holds up no other, and the objects of a device that goes
// are freed only once no work of its own runs.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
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

// Sets its flag when freed.
struct Freed {
    explicit Freed(std::atomic<bool>& freed) : flag(freed) {}
    ~Freed() { flag = true; }
    std::atomic<bool>& flag;
};

TEST(PtzCommandQueue, ReleasedDevicesAreFreedOnlyOnceTheirRunningWorkHasEnded)
{
    // Devices 7 and 8 go together (a recorder and its channel); 7 is
    // waiting for its device's answer, 8 has work queued.
    Gate running;
    std::atomic<int> ran{0};
    std::atomic<bool> freed{false};
    PtzCommandQueue queue;
    queue.Push(7, [&] { running.Wait(); });
    queue.Push(7, [&] { ++ran; });
    queue.Push(8, [&] { running.Wait(); });
    queue.Push(8, [&] { ++ran; });
    ASSERT_TRUE(running.WaitReached());
    EXPECT_FALSE(queue.WaitIdle(8, 0ms));
    queue.Release({7, 8, 9}, std::make_shared<Freed>(freed));  // returns at once; 9 has no work
    EXPECT_FALSE(freed);
    running.Open();
    EXPECT_TRUE(queue.WaitIdle(7, 10s));
    EXPECT_TRUE(queue.WaitIdle(8, 10s));
    EXPECT_TRUE(freed);
    EXPECT_EQ(ran, 0);              // queued work was dropped
    queue.Push(7, [&] { ++ran; });  // a device of the same number later has its queue
    EXPECT_TRUE(queue.WaitIdle(7, 10s));
    EXPECT_EQ(ran, 1);

    std::atomic<bool> idleFreed{false};
    queue.Release({7}, std::make_shared<Freed>(idleFreed));
    EXPECT_TRUE(idleFreed);  // nothing ran: freed at once
}

TEST(PtzCommandQueue, ObjectsStillHeldWhenTheQueueEndsAreFreedWithIt)
{
    Gate running;
    std::atomic<bool> freed{false};
    {
        PtzCommandQueue queue;
        queue.Push(3, [&] { running.Wait(); });
        ASSERT_TRUE(running.WaitReached());
        queue.Release({3}, std::make_shared<Freed>(freed));
        EXPECT_FALSE(freed);
        running.Open();
    }
    EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace client
