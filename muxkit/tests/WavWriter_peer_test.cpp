// WAV files checked by sox and ffprobe.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "muxkit/WavWriter.h"
#include "muxkit/tests/MediaSamples.h"
#include "muxkit/tests/TestDir.h"
#include "muxkit/tests/ToolRun.h"

namespace {

TEST(WavPeer, SoxAndFfprobeReadFormatAndDuration)
{
    const TestDir dir;
    const std::string path = dir.Path() + "/out.wav";
    const std::vector<uint8_t>& pcm = MediaSamples::Pcm16();
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WAV_Init(file, 1, 8000, 16), 0);
    // Writes in pieces of 320 bytes, which is 20 ms of 16-bit mono at 8000 Hz; the last piece may
    // be shorter, as 700 bytes would go out as 320, 320 and 60.
    for (size_t at = 0; at < pcm.size(); at += 320) {
        const int n = int(std::min<size_t>(320, pcm.size() - at));
        ASSERT_EQ(WAV_write(file, pcm.data() + at, n), n);
    }
    ASSERT_EQ(WAV_close(file), 0);

    EXPECT_EQ(ToolRun("sox --i -r '" + path + "'").out, "8000\n");
    EXPECT_EQ(ToolRun("sox --i -c '" + path + "'").out, "1\n");
    EXPECT_EQ(ToolRun("sox --i -b '" + path + "'").out, "16\n");
    // sox counts samples here, and one 16-bit mono sample takes two bytes.
    EXPECT_EQ(ToolRun("sox --i -s '" + path + "'").out, std::to_string(pcm.size() / 2) + "\n");
    ToolRun sox("sox --i '" + path + "'");
    EXPECT_EQ(sox.status, 0);
    EXPECT_EQ(sox.err, "");

    ToolRun::Probe probe = ToolRun::ProbeFile(path);
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.codecs, std::vector<std::string>{"pcm_s16le"});
    // At 16000 bytes a second, 2.0 s stands for about 32000 bytes of samples, and the tolerance of
    // 0.01 s for 160.
    EXPECT_NEAR(probe.duration_s, 2.0, 0.01);
    EXPECT_EQ(ToolRun::DecodeErrors(path), "");
}

}  // namespace
