// The door-state poller's thread: devices asked in turn, and a stop while a
// query hangs (a name server that does not answer) that leaves the query
// behind instead of waiting for it.

#include "tools/broadcast/DoorStatePoller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// What the test's query and report share with the poller's thread, which
// may outlive the poller.
struct Probe {
    std::mutex lock;
    std::condition_variable changed;
    bool hang = false;  // queries wait for `release`
    bool release = false;
    int queries = 0;   // begun
    int returned = 0;  // ended
    std::vector<std::pair<int, int>> reports;

    template <class Pred>
    bool WaitFor(Pred done)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), done);
    }
};

DoorStatePoller::Query QueryOf(const std::shared_ptr<Probe>& probe)
{
    return [probe](const std::string&, std::uint16_t, int& state) {
        std::unique_lock hold(probe->lock);
        ++probe->queries;
        probe->changed.notify_all();
        // A ceiling only a stop that waits for the query reaches.
        if (probe->hang) probe->changed.wait_for(hold, std::chrono::seconds(60), [&] { return probe->release; });
        ++probe->returned;
        probe->changed.notify_all();
        state = 1;
        return true;
    };
}

DoorStatePoller::Report ReportOf(const std::shared_ptr<Probe>& probe)
{
    return [probe](int id, int state) {
        std::lock_guard hold(probe->lock);
        probe->reports.emplace_back(id, state);
        probe->changed.notify_all();
    };
}

TEST(DoorStatePoller, AsksTheNamedDeviceEachTimeTheDialogSetsItsEvent)
{
    const auto probe = std::make_shared<Probe>();
    CVQEvent event;
    event.Create(1, 1);
    DoorStatePoller poller(event, QueryOf(probe), ReportOf(probe), 10);
    poller.Start();
    ASSERT_TRUE(probe->WaitFor([&] { return probe->reports.size() == 1; }));
    poller.SetTarget({7, "door.test", 80});
    event.Set();
    ASSERT_TRUE(probe->WaitFor([&] { return probe->reports.size() == 2; }));
    poller.Stop();
    std::lock_guard hold(probe->lock);
    EXPECT_EQ(probe->reports, (std::vector<std::pair<int, int>>{{0, -1}, {7, 1}}));
    EXPECT_EQ(probe->queries, 1) << "no device named yet: nothing asked";
}

TEST(DoorStatePoller, AStopLeavesAHungQueryBehindAndItReportsNothing)
{
    const auto probe = std::make_shared<Probe>();
    probe->hang = true;
    auto event = std::make_unique<CVQEvent>();
    event->Create(1, 1);
    auto poller = std::make_unique<DoorStatePoller>(*event, QueryOf(probe), ReportOf(probe), 10);
    poller->SetTarget({7, "door.silent", 80});
    poller->Start();
    ASSERT_TRUE(probe->WaitFor([&] { return probe->queries == 1; }));
    poller->Stop();
    {
        std::lock_guard hold(probe->lock);
        EXPECT_EQ(probe->returned, 0) << "the stop waited for the query";
    }
    // The dialog and its event go; the query's late answer reaches nothing.
    poller.reset();
    event.reset();
    {
        std::lock_guard hold(probe->lock);
        probe->release = true;
        probe->changed.notify_all();
    }
    ASSERT_TRUE(probe->WaitFor([&] { return probe->returned == 1; }));
    std::lock_guard hold(probe->lock);
    EXPECT_TRUE(probe->reports.empty());
}

}  // namespace
