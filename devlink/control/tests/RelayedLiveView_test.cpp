// A relayed client (DURED_ClientStart_Trans with relay flag 1) against the
// simulated relay server: the channel query first, then the stream over
// RTSP on the same port; a refused query or channel 0 raise their events.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "media/tests/StreamEvents.h"
#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

using namespace devsim;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

namespace {

using devlink::testing::ClearStreamEvents;
using devlink::testing::OnStreamEvent;
using devlink::testing::StreamEventSeen;

TEST(RelayedLiveView, AsksTheRelayForItsChannelThenStreams)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("relay_view_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "stream.h264").string();
    // Fifty frames at 25 per second make two seconds of video. A key frame at least every 10
    // frames gives a decoder a starting point every 0.4 seconds, and without B-frames the pictures
    // are stored in display order.
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g",
                          "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", file}),
              0);
    SimRelayServer relay;
    auto stream = SimRtspStream::Load(file, {});
    ASSERT_TRUE(stream);
    relay.SetRtspStream(stream);
    SimRelayState s;
    // Three outcomes come from this map: 3 leads to channel 30 and streams, 4 leads to 0, and 9,
    // used further down, has no entry.
    s.relayChannels = {{3, 30}, {4, 0}};
    relay.SetState(s);
    SimServer server{relay};
    ASSERT_TRUE(server.Start());
    DURED_Startup(0, 0, &OnStreamEvent, 0);
    DURED_SetWaitTime(1, 0, 0);

    // Starts a relayed client that differs only in the device channel asked for. The address names
    // the relay itself, since the query and the stream share its port.
    const auto start = [&](int deviceChannel) {
        ClientStartParams p;
        // Only some of the fields are set below, so the rest must be zero rather than stack
        // garbage.
        std::memset(&p, 0, sizeof p);
        p.transport = TRANSPORT_RTSP_TCP;
        p.deviceKind = DEVICE_OTHER;
        p.channelCode = 1;
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        std::strcpy(p.address, address.c_str());
        return DURED_ClientStart_Trans(&p, deviceChannel, 1);
    };
    const intptr_t client = start(3);
    ASSERT_NE(client, 0);
    EXPECT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RUNNING); }, 10000));
    DURED_ClientStop(client);
    const auto requests = relay.Requests();
    ASSERT_GE(requests.size(), 1u);
    // This query has only the channel line, without the host, port and account lines of the full
    // form. Only the first request is compared, because the query must come before anything else;
    // the total is left open.
    EXPECT_EQ(requests[0], "SYSTEM QUERY KEY\nchannel:3\nEND\n");

    const intptr_t unknown = start(9);
    EXPECT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RELAY_QUERY_FAILED); }, 10000));
    DURED_ClientStop(unknown);
    // The relay does answer for channel 4, but with 0. That raises its own event, apart from the
    // failed query of channel 9.
    const intptr_t zero = start(4);
    EXPECT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RELAY_NO_CHANNEL); }, 10000));
    DURED_ClientStop(zero);
    // The library is shut down once its clients are stopped, and only then do the server and the
    // media directory go away.
    DURED_Cleanup();
    server.Stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
