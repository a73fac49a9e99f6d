// The audio exports against GStreamer's RTSP server (H.264 with G.711 A-law):
// playing a live client's audio makes the live player play it through SDL's
// disk driver; stopping it closes the player's output.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devlink/devlink.h"
#include "media/CSound_Static.h"
#include "media/tests/AudioTestEnv.h"
#include "media/tests/RtspSourceTestClient.h"
#include "rtspserver/RtspTestServer.h"

namespace devlink {
namespace {

using devlink::testing::DiskAudio;
using devlink::testing::Sound;
using devlink::testing::WaitFor;
using devlink::testing::OnEvent;
using devlink::testing::WaitForEvent;

TEST(AudioExportsPeer, LiveAudioPlaysUntilStopped)
{
    DiskAudio disk;  // before the library opens SDL's audio
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());

    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_OTHER;
    std::strncpy(block.address, server.Address("/h264-alaw").c_str(), sizeof block.address - 1);
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1, 5000));

    EXPECT_EQ(DURED_ClientIsAudioOpen(h), 0);
    EXPECT_EQ(DURED_ClientPlayAudio(h), 1);
    EXPECT_EQ(DURED_ClientIsAudioOpen(h), 1);
    EXPECT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 8000; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return Sound(disk.ReadOutput()).size() > 800; }, 5000));

    EXPECT_EQ(DURED_ClientStopAudio(h), 1);
    EXPECT_EQ(DURED_ClientIsAudioOpen(h), 0);
    EXPECT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 0; }, 3000));

    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
}

TEST(AudioExports, BadHandlesReachNothing)
{
    for (const intptr_t bad : {intptr_t(0), intptr_t(0x5678)}) {
        EXPECT_EQ(DURED_ClientPlayAudio(bad), 0);
        EXPECT_EQ(DURED_ClientStopAudio(bad), 0);
        EXPECT_EQ(DURED_ClientIsAudioOpen(bad), 0);
        EXPECT_EQ(DURED_ClientStartTalk(bad), 0);
        EXPECT_EQ(DURED_ClientIsTalking(bad), 0);
        DURED_ClientStopTalk(bad);
    }
}

}  // namespace
}  // namespace devlink
