// The suite's own player views through the relay: Devlink's relay client
// asks the relay for the channel ("SYSTEM QUERY KEY") and draws the relayed
// stream, pulled from the GStreamer server behind the test camera.

#include "castlib/VQTransmit.h"
#include "devlink/devlink.h"
#include "media/tests/TestVideoSink.h"

#include "castlib/tests/TestDevice.h"
#include "castlib/tests/TestHost.h"
#include "rtspserver/RtspTestServer.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using devlink::testing::RegisteredSink;

// The sink registers under this number and the client is pointed at it, so both have to use the
// same value.
constexpr uint32_t kWindow = 0x7e77;

using tarvo::testsupport::FreePort;

TEST(VQTransmitDevlinkTest, DevlinkRelayClientViewsThroughTheRelay)
{
    rtspserver::RtspTestServer gst;
    ASSERT_TRUE(gst.Start());
    // Three numberings meet here. The client asks for channel 3, the host translates that to
    // source 30, source 30 is channel 1 of the test camera, and the camera maps channel 1 to the
    // mount /h264.
    castlib::testing::TestDevice device(gst.Port(), {{1, "/h264"}}, {});
    castlib::testing::TestHost host;
    host.AddSource(30, {device.Port(), 1});
    host.SetRelayChannel(3, 30);

    ASSERT_EQ(VQTransmitLibSetup(), 1);
    TransmitServerParam param{};
    strcpy(param.address, "127.0.0.1");
    // Picked in advance because the client's address string below needs the number too.
    param.port = FreePort();
    ASSERT_EQ(VQTransmitServerRun(&param), 0);

    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, nullptr, 0);
    RegisteredSink sink(kWindow);
    ClientStartParams block;
    // Zeroing leaves the unset fields at 0 and guarantees the end of the address, which is copied
    // one character short of its field.
    memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_OTHER;
    std::string address = "127.0.0.1:" + std::to_string(param.port);
    strncpy(block.address, address.c_str(), sizeof block.address - 1);
    const intptr_t h = DURED_ClientStart_Trans(&block, 3, 1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    // Success needs a frame that reached the sink at 320 by 240, not merely an accepted
    // connection; ten seconds cover the start of the whole chain.
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] {
            for (const auto& frame : sink->Frames())
                if (frame->width == 320 && frame->height == 240)
                    return true;
            return false;
        },
        10000));
    // One viewer makes one start message at the host and one PLAY at the camera.
    EXPECT_EQ(host.Count(WM_CLIENT_STARTED), 1);
    EXPECT_EQ(device.Pulls(), 1);
    // Teardown runs from the viewer back to the relay. The server has to stop before the library
    // closes, since closing is refused while it runs.
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
    EXPECT_EQ(VQTransmitServerStop(), 0);
    EXPECT_EQ(VQTransmitLibClose(), 0);
}

}  // namespace
