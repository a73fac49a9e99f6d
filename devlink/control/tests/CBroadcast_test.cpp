#include "control/CBroadcast.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "control/tests/EventLog.h"
#include "control/tests/TalkTestAudio.h"
#include "devlink/view.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using testing::EventLog;
using tarvo::testsupport::WaitFor;

// The broadcast codes (40, 41) a handle received, in order.
std::vector<int> BroadcastEvents(intptr_t handle)
{
    std::vector<int> codes;
    for (const auto& e : EventLog::Events()) {
        if (e.handle == handle && (e.code == EVENT_BROADCAST_RUNS || e.code == EVENT_BROADCAST_ENDED)) {
            EXPECT_EQ(e.value, 0);
            codes.push_back(e.code);
        }
    }
    return codes;
}

// One broadcast per device, all at once: each device gets the request with
// its identifier and flag, packets with the 8-byte head and mu-law frames it
// decodes to the tone; each handle reports 40 once.
TEST(CBroadcast, BroadcastsToSeveralDevicesAtOnce)
{
    EventLog::Startup();
    std::array<devsim::SimCamera, 3> cameras;
    std::vector<std::unique_ptr<devsim::SimServer>> servers;
    std::vector<intptr_t> handles;
    for (size_t i = 0; i < cameras.size(); ++i) {
        servers.push_back(std::make_unique<devsim::SimServer>(cameras[i]));
        ASSERT_TRUE(servers.back()->Start());
        handles.push_back(VQClient2S_Start("127.0.0.1", servers.back()->Port(), 10 + static_cast<int>(i),
                                           static_cast<int>(i % 2)));
        ASSERT_NE(handles.back(), 0);
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        ASSERT_TRUE(WaitFor([&] { return cameras[i].Talk().Decoded().size() >= 8000; }, 10000));
        ASSERT_TRUE(WaitFor([&] { return EventLog::Has(handles[i], EVENT_BROADCAST_RUNS, 0); }, 5000));
    }
    for (intptr_t h : handles)
        VQClient2S_Stop(h);
    VQClient2S_Stop(handles[0]);  // a stale handle finds nothing

    for (size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cameras[i].Talk().Openings().at(0), "CMD:BROADCAST MCTP/1.0 CS\n@" + std::to_string(10 + i) +
                                                          "@2@" + std::to_string(i % 2) + "@\nEND\n");
        for (const devsim::SimTalkPacket& p : cameras[i].Talk().Packets()) {
            EXPECT_EQ(p.lengthField, 164u);
            EXPECT_EQ(p.frame.substr(0, 4), std::string("\x00\x01\x50\x00", 4));
        }
        EXPECT_GT(testing::ToneSnrDb(cameras[i].Talk().Decoded()), 30.0);
        EXPECT_EQ(BroadcastEvents(handles[i]), std::vector<int>{EVENT_BROADCAST_RUNS});
        EXPECT_EQ(cameras[i].Talk().OpenSessions(), 0);
    }
}

// A device that goes away gives 41; once it is back and the broadcast has
// reconnected, 40 again. Refusals (second value 0) are retried silently.
TEST(CBroadcast, ReportsLossAndReturnOfADevice)
{
    EventLog::Startup();
    constexpr intptr_t kHandle = 424242;
    devsim::SimCamera camera;
    camera.Talk().SetAnswer("@0@0@0@");
    auto server = std::make_unique<devsim::SimServer>(camera);
    ASSERT_TRUE(server->Start());
    const uint16_t port = server->Port();
    CBroadcast broadcast(kHandle, "127.0.0.1", port, 1, 0, 1);
    ASSERT_TRUE(broadcast.StartBroadcast());
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Openings().size() >= 2; }, 5000));
    EXPECT_EQ(camera.Talk().Sessions(), 0);

    camera.Talk().SetAnswer("@0@1@0@");
    ASSERT_TRUE(WaitFor([&] { return BroadcastEvents(kHandle).size() == 1; }, 5000));
    server->Stop();
    ASSERT_TRUE(WaitFor([&] { return BroadcastEvents(kHandle).size() == 2; }, 5000));
    server = std::make_unique<devsim::SimServer>(camera);
    ASSERT_TRUE(server->Start(port));
    ASSERT_TRUE(WaitFor([&] { return BroadcastEvents(kHandle).size() == 3; }, 10000));
    EXPECT_EQ(camera.Talk().Sessions(), 2);
    broadcast.Stop();
    EXPECT_EQ(BroadcastEvents(kHandle),
              (std::vector<int>{EVENT_BROADCAST_RUNS, EVENT_BROADCAST_ENDED, EVENT_BROADCAST_RUNS}));
}

// An encoder the voice engine refuses ends the broadcast with 41, never 40.
TEST(CBroadcast, RefusedEncoderEndsWithEvent41)
{
    EventLog::Startup();
    constexpr intptr_t kHandle = 434343;
    devsim::SimCamera camera;
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    CBroadcast broadcast(kHandle, "127.0.0.1", server.Port(), 1, 0, 1, 8);
    ASSERT_TRUE(broadcast.StartBroadcast());
    ASSERT_TRUE(WaitFor([&] { return !broadcast.IsRunning(); }, 5000));
    broadcast.Stop();
    EXPECT_EQ(BroadcastEvents(kHandle), std::vector<int>{EVENT_BROADCAST_ENDED});
    EXPECT_TRUE(camera.Talk().Packets().empty());
}

// Stopping a broadcast that has not connected ends at once and says nothing.
TEST(CBroadcast, StopsBeforeConnecting)
{
    EventLog::Startup();
    const intptr_t handle = VQClient2S_Start("127.0.0.1", 1, 1, 0);
    ASSERT_NE(handle, 0);
    VQClient2S_Stop(handle);
    EXPECT_TRUE(BroadcastEvents(handle).empty());
    EXPECT_EQ(VQClient2S_Start(nullptr, 1, 1, 0), 0);
}

}  // namespace
}  // namespace devlink
