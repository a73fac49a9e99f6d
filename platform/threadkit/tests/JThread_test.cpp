#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/WaitFor.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

namespace {

// A worker in the shape every thread of the suite has: a stop flag and an
// event it waits on, stopped by flag + event + Wait.
class Worker : public JThread {
public:
    ~Worker() override { Stop(); }

    void* ThreadBody() override
    {
        ThreadStarted();
        while (!stop_) {
            wake_.Wait(CVQEvent::kInfinite);
            ++rounds_;
        }
        return nullptr;
    }

    void Stop()
    {
        stop_ = true;
        wake_.Set();
        Wait(JThread::kInfinite);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    CVQEvent wake_;
};

class Once : public JThread {
public:
    ~Once() override { Wait(kInfinite); }
    void* ThreadBody() override
    {
        ThreadStarted();
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        ++runs;
        return nullptr;
    }
    int sleepMs = 0;
    std::atomic<int> runs{0};
};

TEST(JThread, StartRunsBodyAndStopProtocolJoins)
{
    Worker w;
    ASSERT_EQ(w.Start(), 0);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_NE(w.Start(), 0) << "a running thread cannot be started twice";
    w.wake_.Set();
    for (int i = 0; i < 1000 && w.rounds_ == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(w.rounds_.load(), 1) << "the body woke once on its event";
    w.Stop();
    EXPECT_FALSE(w.IsRunning());
}

// A start that does not wait for the body: stopping at once, before the new
// thread may have run, still joins it, and it can start again.
TEST(JThread, StartWithoutWaitingStopsAndRestarts)
{
    Worker w;
    for (int i = 0; i < 50; ++i) {
        w.stop_ = false;
        ASSERT_EQ(w.Start(false), 0);
        EXPECT_TRUE(w.IsRunning());
        w.Stop();
        EXPECT_FALSE(w.IsRunning());
    }
}

TEST(JThread, BoundedWaitTimesOutWhileBodyRuns)
{
    Once t;
    t.sleepMs = 300;
    ASSERT_EQ(t.Start(), 0);
    EXPECT_EQ(t.Wait(10), -1);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.Wait(JThread::kInfinite), 0);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.runs.load(), 1);
}

TEST(JThread, WaitOnNeverStartedThreadReturnsAtOnce)
{
    Once t;
    EXPECT_EQ(t.Wait(JThread::kInfinite), 0);
    EXPECT_FALSE(t.IsRunning());
}

TEST(JThread, RestartAfterBodyEnded)
{
    Once t;
    t.SetThreadStack(256 * 1024);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(t.Start(), 0);
        t.Wait(JThread::kInfinite);
    }
    EXPECT_EQ(t.runs.load(), 3);
}

// Destroying an object right after a bounded wait timed out must still
// join the body, never free it under the running thread. The body runs on
// until the test lets it go, so the bounded wait times out however slowly
// the machine runs; let go, it still works a while before it ends.
TEST(JThread, DestructorJoinsBodyAfterTimedOutWait)
{
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    class Slow : public JThread {
    public:
        Slow(std::atomic<bool>& r, std::atomic<bool>& f) : release_(r), finished_(f) {}
        ~Slow() override { Wait(kInfinite); }
        void* ThreadBody() override
        {
            ThreadStarted();
            release_.wait(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished_ = true;
            return nullptr;
        }
        std::atomic<bool>& release_;
        std::atomic<bool>& finished_;
    };
    {
        Slow s(release, finished);
        ASSERT_EQ(s.Start(), 0);
        EXPECT_EQ(s.Wait(1), -1);
        release = true;
        release.notify_one();
    }
    EXPECT_TRUE(finished.load());
}

TEST(JThread, BodyMayDeleteItsOwnObject)
{
    class SelfDeleting : public JThread {
    public:
        explicit SelfDeleting(std::atomic<bool>& d) : deleted_(d) {}
        ~SelfDeleting() override { deleted_ = true; }
        void* ThreadBody() override
        {
            ThreadStarted();
            delete this;
            return nullptr;
        }
        std::atomic<bool>& deleted_;
    };
    // Start waits for ThreadStarted(), after which the body deletes the
    // object at once: Start's wait must read nothing the object owned. Many
    // rounds, so that the sanitizer build sees the body win that race.
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> deleted{false};
        auto* t = new SelfDeleting(deleted);
        ASSERT_EQ(t->Start(), 0);
        ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return deleted.load(); },
                                                tarvo::testsupport::kPeerWaitMs))
            << "round " << round;
    }
}

TEST(JThread, WaitFromOwnThreadDoesNotDeadlock)
{
    class SelfWaiting : public JThread {
    public:
        ~SelfWaiting() override { Wait(kInfinite); }
        void* ThreadBody() override
        {
            ThreadStarted();
            result = Wait(kInfinite);
            return nullptr;
        }
        std::atomic<int> result{1};
    };
    SelfWaiting t;
    ASSERT_EQ(t.Start(), 0);
    t.Wait(JThread::kInfinite);
    EXPECT_EQ(t.result.load(), -1);
}

}  // namespace
