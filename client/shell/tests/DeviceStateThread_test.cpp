// The device state thread against the simulated recorder through Devlink's
// real exports: it follows the recorder's channel list, rebuilds queued
// recorders between its walks with a fresh login, asks nothing while it is
// paused, and stops at once however long its steps are.

#include "client/shell/DeviceStateThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/tests/ChannelRebuildFixture.h"
#include "profile/Profile.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using tarvo::testsupport::WaitFor;

class StateThreadTest : public devicemodel::testing::ChannelRebuildDb {
protected:
    void SetUp() override
    {
        ChannelRebuildDb::SetUp();
        DURED_SetWaitTime(1, -1, 1);
        DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
        devsim::SimRecorderState initial;
        initial.cameras = {{1, "20.1.168.192"}};
        recorder.SetState(initial);
        ASSERT_TRUE(server.Start());
        Row row{.id = 10, .type = devicemodel::kDeviceRecorder, .name = "NVR", .host = "127.0.0.1"};
        row.user = "admin";
        row.password = "12345";
        row.httpPort = server.Port();
        Write(row);
        Load();
    }
    void TearDown() override
    {
        if (thread) thread->Stop();  // before what it uses goes
        thread.reset();
        server.Stop();
        ChannelRebuildDb::TearDown();
        DURED_Cleanup();
    }
    void Start(DeviceStateThread::Settings settings)
    {
        thread = std::make_unique<DeviceStateThread>(*devices, *rebuild, queue, settings);
        ASSERT_TRUE(thread->Begin());
    }
    // As the GUI thread: runs what the thread posts until the recorder's
    // channel objects count `n`.
    bool Follows(size_t n)
    {
        return WaitFor(
            [&] {
                services.RunPosted();
                return Channels(10).size() == n;
            },
            20000);
    }
    void Cameras(std::vector<devsim::SimRecorderCamera> cameras)
    {
        devsim::SimRecorderState state = recorder.State();
        state.cameras = std::move(cameras);
        recorder.SetState(state);
    }
    size_t Logins() const
    {
        size_t n = 0;
        for (const std::string& r : recorder.Requests()) n += r.find("action=login") != std::string::npos;
        return n;
    }

    devsim::SimRecorder recorder;
    devsim::SimServer server{recorder};
    ChannelRefreshQueue queue;
    std::unique_ptr<DeviceStateThread> thread;
};

// Each walk asks every recorder: a change of its channels is followed
// without anything queued.
TEST_F(StateThreadTest, WalksFollowTheRecorder)
{
    Start({10ms, 3});
    ASSERT_TRUE(Follows(1));
    Cameras({{1, "20.1.168.192"}, {2, "21.1.168.192"}});
    ASSERT_TRUE(Follows(2));
    Cameras({{2, "21.1.168.192"}});
    ASSERT_TRUE(Follows(1));
    EXPECT_EQ(Channels(10), Strings{"30:2:Channel 2:192.168.1.21"});
}

// Between two walks (here: never again) the queue is served, logging in
// afresh; a pause keeps the thread from asking anything until it ends.
TEST_F(StateThreadTest, QueuedRecordersAndThePause)
{
    Start({10ms, 1000000});
    ASSERT_TRUE(Follows(1));
    const size_t logins = Logins();
    Cameras({{1, "20.1.168.192"}, {2, "21.1.168.192"}});
    queue.Push(10);
    queue.Push(999);  // not in the map: nothing
    ASSERT_TRUE(Follows(2));
    EXPECT_EQ(Logins(), logins + 1);

    ASSERT_TRUE(thread->Pause(5000ms));
    recorder.ClearRequests();
    Cameras({{1, "20.1.168.192"}, {2, "21.1.168.192"}, {3, "22.1.168.192"}});
    queue.Push(10);
    std::this_thread::sleep_for(300ms);  // thirty steps' worth
    services.RunPosted();
    EXPECT_TRUE(recorder.Requests().empty());
    EXPECT_EQ(Channels(10).size(), 2u);
    thread->Resume();
    ASSERT_TRUE(Follows(3));
}

TEST_F(StateThreadTest, StopsAtOnceAndPausesWhenStopped)
{
    Start({std::chrono::minutes(10), 600});
    ASSERT_TRUE(Follows(1));
    const auto start = std::chrono::steady_clock::now();
    thread->Stop();
    // Ten minutes between passes: a Stop that waited for the next one
    // would pass this ceiling by far.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_TRUE(thread->Pause(1ms)) << "a stopped thread stands still";
    thread->Resume();
}

TEST(UpdateChannelSleep, FromTenMillisecondsToAMinuteElseTheDefault)
{
    const auto root = std::filesystem::temp_directory_path() / ("tarvo_sleep_" + std::to_string(::getpid()));
    ::setenv("TARVO_HOME", root.c_str(), 1);
    const auto config = root / "Data" / "config.ini";
    EXPECT_EQ(ReadUpdateChannelSleep(), 100ms);
    for (const auto& [text, ms] : std::vector<std::pair<const char*, int>>{
             {"250", 250}, {"10", 10}, {"60000", 60000}, {"3", 100}, {"-5", 100}, {"0", 100}, {"2000000000", 100}}) {
        ASSERT_TRUE(WritePrivateProfileString("UpdateChannel", "SleepTime", text, config));
        EXPECT_EQ(ReadUpdateChannelSleep(), std::chrono::milliseconds(ms)) << text;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace client
