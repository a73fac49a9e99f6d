// FLV files checked by outside readers: ffprobe, ffmpeg and flvmeta --check.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "muxkit/FlvWriter.h"
#include "muxkit/tests/MediaSamples.h"
#include "muxkit/tests/TestDir.h"
#include "muxkit/tests/ToolRun.h"

namespace {

// 90 kHz RTP time stamps that pass the 32-bit wrap-around one second in.
constexpr uint32_t kFirstRtpTs = 0xFFFFFFFFu - 90000;

// Writes the H.264 samples in the order the writer is driven here: open, set the video, init,
// frames, close. The EXPECT checks do not stop it, so the path comes back even after a failed
// step.
std::string WriteFlv(const std::string& dir)
{
    const std::string path = dir + "/out.flv";
    flv_tag flv{};
    EXPECT_EQ(FLV_Open(&flv, path.c_str()), 0);
    FLV_set_video(&flv, MediaSamples::kWidth, MediaSamples::kHeight, 25, "H264");
    EXPECT_EQ(FLV_Init(&flv, false), 0);
    const auto& frames = MediaSamples::H264();
    for (size_t i = 0; i < frames.size(); ++i) {
        // 40 ms are 3600 ticks of 90 kHz, so frame 25 lands on 0xFFFFFFFF and frame 26 wraps to
        // 3599. The writer takes the stamp in network byte order, hence htonl below.
        const uint32_t rtp = kFirstRtpTs + uint32_t(i) * 90 * MediaSamples::kFrameMs;
        EXPECT_GT(FLV_write_frame(&flv, frames[i].data(), long(frames[i].size()), htonl(rtp), false), 0)
            << "frame " << i;
    }
    EXPECT_EQ(FLV_close(&flv), 0);
    return path;
}

TEST(FlvPeer, PlaysAndPassesFlvmetaCheck)
{
    const TestDir dir;
    const std::string path = WriteFlv(dir.Path());

    ToolRun::Probe probe = ToolRun::ProbeFile(path);
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.codecs, std::vector<std::string>{"h264"});
    EXPECT_EQ(probe.video_frames, MediaSamples::kFrames);
    EXPECT_NEAR(probe.duration_s, 2.0, 0.1);
    EXPECT_EQ(probe.key_frames, MediaSamples::kFrames / MediaSamples::kKeyInterval);
    EXPECT_EQ(ToolRun::DecodeErrors(path), "");

    ToolRun check("flvmeta --check --level=warning '" + path + "'");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // The added line break lets a match on the very first line count, while "10 error(s)" cannot
    // pass for "0 error(s)".
    EXPECT_NE(("\n" + check.out).find("\n0 error(s)"), std::string::npos) << check.out;
}

}  // namespace
