// The channel rebuild against the simulated recorder and relay server
// through Devlink's real exports: run as the device-state thread runs it
// (asked on a worker thread, applied on the GUI thread), it follows the
// devices' channel lists as they change, and the [Device] rows follow.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/tests/ChannelRebuildFixture.h"
#include "sim/SimRecorder.h"
#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"

namespace devicemodel {
namespace {

using Strings = std::vector<std::string>;

class ChannelRebuildPeer : public testing::ChannelRebuildDb {
protected:
    void SetUp() override
    {
        ChannelRebuildDb::SetUp();
        DURED_SetWaitTime(1, -1, 1);
        DURED_Startup(0, 0, &DeviceEventCallback, 0);
    }
    void TearDown() override
    {
        ChannelRebuildDb::TearDown();
        DURED_Cleanup();
    }

    // As the device-state thread: asks on a thread of its own, then the GUI
    // thread (this one) runs what it posted.
    void RebuildInBackground(uint32_t id, int loginFlag)
    {
        std::thread worker([&] { rebuild->BuildChannels(Object(id), 0, loginFlag); });
        worker.join();
        EXPECT_EQ(services.RunPosted(), 1u);
        EXPECT_EQ(services.CallsOffGui(), Strings{"pause 5000"});
        EXPECT_TRUE(services.Calls("message").empty());
        services.ClearCalls();
    }
};

TEST_F(ChannelRebuildPeer, FollowsTheRecordersChannelList)
{
    devsim::SimRecorder recorder;
    devsim::SimRecorderState state;
    state.cameras = {{2, "21.1.168.192"}, {1, "20.1.168.192"}};
    state.rtspPort = 8554;
    recorder.SetState(state);
    devsim::SimServer server{recorder};
    ASSERT_TRUE(server.Start());

    Row row{.id = 10, .type = kDeviceRecorder, .name = "NVR", .host = "127.0.0.1"};
    row.user = "admin";
    row.password = "12345";
    row.httpPort = server.Port();
    Write(row);
    Load();

    RebuildInBackground(10, 1);
    EXPECT_EQ(Channels(10), (Strings{"20:1:Channel 1:192.168.1.20", "30:2:Channel 2:192.168.1.21"}));
    EXPECT_EQ(ChannelRows(10), Channels(10));
    EXPECT_EQ(Object(10)->GetLoginCookie(), u"5e0d7a13");
    EXPECT_EQ(Object(10)->GetRtspPort(), 8554);

    // Camera 1 goes, camera 2 moves, camera 5 comes; asked with the cookie
    // of the log-in.
    state = recorder.State();
    state.cameras = {{5, "25.1.168.192"}, {2, "31.1.168.192"}};
    recorder.SetState(state);
    RebuildInBackground(10, 0);
    EXPECT_EQ(Channels(10), (Strings{"30:2:Channel 2:192.168.1.31", "40:5:Channel 5:192.168.1.25"}));
    // The moved camera's row keeps its host until the next row update.
    EXPECT_EQ(ChannelRows(10), (Strings{"30:2:Channel 2:192.168.1.21", "40:5:Channel 5:192.168.1.25"}));
    EXPECT_EQ(Dump("SELECT [User], [Password], [HttpPort] FROM [Device] WHERE [ID] = 40"),
              "admin|12345|" + std::to_string(server.Port()) + "\n");

    // A rebuild after a restart of the Client loads the same channels.
    Load();
    RebuildInBackground(10, 1);
    EXPECT_EQ(Channels(10), (Strings{"30:2:Channel 2:192.168.1.31", "40:5:Channel 5:192.168.1.25"}));
    server.Stop();
}

TEST_F(ChannelRebuildPeer, FollowsTheRelayServersChannelList)
{
    devsim::SimRelayServer relay;
    devsim::SimRelayState state;
    state.devices = {{7, 1, "gate", "10.0.0.7", 1}, {8, 1, "yard", "10.0.0.8", 1}};
    relay.SetState(state);
    devsim::SimServer server{relay};
    ASSERT_TRUE(server.Start());
    const uint16_t port = server.Port();

    Row row{.id = 50, .type = kDeviceRelayServer, .name = "Relay", .host = "127.0.0.1"};
    row.user = "admin";
    row.password = "relay";
    row.transType = 1;
    row.transSvrHost = "127.0.0.1";
    row.transSvrPort = port;
    Write(row);
    Load();

    RebuildInBackground(50, 0);
    EXPECT_EQ(Channels(50), (Strings{"60:7:gate:10.0.0.7", "70:8:yard:10.0.0.8"}));
    EXPECT_EQ(ChannelRows(50), Channels(50));
    EXPECT_EQ(Object(50)->GetOnlineState(), 1);
    EXPECT_EQ(Object(60)->GetOnlineState(), 1);

    // Device 7 is renamed and goes offline, 8 goes, 9 comes.
    state = relay.State();
    state.devices = {{7, 0, "gate 2", "10.0.0.17", 1}, {9, 1, "door", "10.0.0.19", 1}};
    relay.SetState(state);
    RebuildInBackground(50, 0);
    EXPECT_EQ(Channels(50), (Strings{"60:7:gate 2:10.0.0.17", "80:9:door:10.0.0.19"}));
    EXPECT_EQ(ChannelRows(50), (Strings{"60:7:gate:10.0.0.7", "80:9:door:10.0.0.19"}));
    EXPECT_EQ(Object(60)->GetOnlineState(), 0);
    EXPECT_EQ(Object(80)->GetOnlineState(), 1);
    EXPECT_EQ(relay.State().updates, (std::vector<std::vector<int32_t>>{{}, {7, 8}}));

    // Unreachable: offline with its channels, without a message; back when
    // it answers again.
    server.Stop();
    RebuildInBackground(50, 0);
    EXPECT_EQ(Object(50)->GetOnlineState(), 0);
    EXPECT_EQ(Object(80)->GetOnlineState(), 0);
    ASSERT_TRUE(server.Start(port));
    RebuildInBackground(50, 0);
    EXPECT_EQ(Object(50)->GetOnlineState(), 1);
    EXPECT_EQ(Object(80)->GetOnlineState(), 1);
    EXPECT_EQ(Channels(50).size(), 2u);
    server.Stop();
}

}  // namespace
}  // namespace devicemodel
