// Where depacketised pictures go: a recorder replay's pictures carry the
// replay clock in ms, which counts on across the 32-bit wrap of the 90 kHz
// RTP clock, and the first picture's time is the client's replay time base;
// live pictures carry the RTP time stamp / 90 as it is.

#include <gtest/gtest.h>

#include <vector>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "media/RtpVideoOutput.h"

namespace devlink {
namespace {

// Delivers one key picture per time stamp; gives the conduit's word A of
// each.
std::vector<uint32_t> Deliver(ClientContext& context, const std::vector<uint32_t>& timestamps)
{
    CBufferConduit conduit;
    EXPECT_TRUE(conduit.Init(65536, false, 0, true));
    RtpVideoOutput output(context, conduit, nullptr);
    std::vector<uint32_t> words;
    uint8_t picture[16] = {0, 0, 0, 1, 0x65};
    for (const uint32_t ts : timestamps) {
        RtpFrameInfo info;
        info.type = 7;
        info.timestamp = ts;
        output.Deliver(info, picture, sizeof picture);
        uint8_t out[64];
        int left = 0;
        ConduitFrameInfo frame;
        EXPECT_GT(conduit.GetFrame(out, sizeof out, &left, &frame, 0), 0);
        words.push_back(frame.wordA);
    }
    return words;
}

TEST(RtpVideoOutput, ReplayClockCountsOnAcrossTheRtpWrap)
{
    // 90 kHz: 90000 per second. The second picture lies past 2^32.
    const uint32_t first = 0xFFFFFFFFu - 45000;  // half a second before the wrap
    const std::vector<uint32_t> timestamps = {first, first + 90000, first + 180000, first + 135000};
    const uint32_t firstMs = first / 90;

    ClientContext replay;
    replay.recorderReplay = 1;
    EXPECT_EQ(Deliver(replay, timestamps),
              (std::vector<uint32_t>{firstMs, firstMs + 1000, firstMs + 2000, firstMs + 1500}));
    EXPECT_EQ(replay.replayTimeBase.load(), int32_t(firstMs));

    ClientContext live;
    EXPECT_EQ(Deliver(live, timestamps), (std::vector<uint32_t>{firstMs, (first + 90000) / 90,
                                                                (first + 180000) / 90, (first + 135000) / 90}));
    EXPECT_EQ(live.replayTimeBase.load(), 0);
}

}  // namespace
}  // namespace devlink
