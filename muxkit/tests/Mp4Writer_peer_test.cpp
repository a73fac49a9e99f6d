// MP4 files checked by outside readers: ffprobe, ffmpeg and mediainfo.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "muxkit/Mp4Writer.h"
#include "muxkit/tests/MediaSamples.h"
#include "muxkit/tests/TestDir.h"
#include "muxkit/tests/ToolRun.h"

namespace {

// One audio set-up for the writer and what ffprobe should call it. The samples are named by
// function, not by reference, so building the case table at program start does not run ffmpeg.
struct Mp4Case {
    const char* name;
    const std::vector<uint8_t>& (*audio)();  // null: no audio
    int format;                              // WAVE code
    int bits;
    // The audio that lasts one 40 ms video frame: 8000 * 0.04 = 320 samples, which is 640 bytes at
    // 16 bits and 320 at 8 bits.
    int bytes_per_frame;
    const char* codec;  // ffprobe's name
};

const std::vector<uint8_t>& Pcm() { return MediaSamples::Pcm16(); }
const std::vector<uint8_t>& Alaw() { return MediaSamples::Alaw(); }
const std::vector<uint8_t>& Mulaw() { return MediaSamples::Mulaw(); }

// Writes the H.264 sample frames `repeat` times in a row (time stamps going
// on), each access unit followed by `filler_bytes` of filler data, with the
// case's audio after each frame.
std::string WriteMp4(const std::string& path, const Mp4Case& c, int repeat, size_t filler_bytes)
{
    mp4_tag mp4{};
    EXPECT_EQ(MP4_Open(&mp4, path.c_str()), 0);
    EXPECT_EQ(MP4_Init(&mp4, false), 0);
    MP4_set_video(&mp4, MediaSamples::kWidth, MediaSamples::kHeight, 25, "H264");
    if (c.audio)
        MP4_set_audio(&mp4, 1, 8000, c.bits, c.format);
    const auto& frames = MediaSamples::H264();
    std::vector<uint8_t> filler;
    if (filler_bytes > 0) {
        filler = {0, 0, 0, 1, 0x0C};  // filler data NAL unit
        // A run of 0xFF cannot look like a start code, and the closing 0x80 holds the stop bit
        // that ends the NAL unit's payload.
        filler.resize(filler.size() + filler_bytes, 0xFF);
        filler.push_back(0x80);
    }
    size_t audio_at = 0;
    uint32_t ts = 1000;
    for (int r = 0; r < repeat; ++r) {
        // The time stamp is not reset between repeats, so picture i of round r is at 1000 + (50 *
        // r + i) * 40 ms.
        for (size_t i = 0; i < frames.size(); ++i, ts += MediaSamples::kFrameMs) {
            std::vector<uint8_t> frame = frames[i];
            frame.insert(frame.end(), filler.begin(), filler.end());
            EXPECT_GT(MP4_write_frame(&mp4, frame.data(), long(frame.size()), ts, i % 25 == 0), 0);
            // The audio is not repeated: 32000 bytes in pieces of 640 run out after 50 frames, so
            // later rounds write video alone.
            if (c.audio && audio_at < c.audio().size()) {
                const long n = long(std::min<size_t>(size_t(c.bytes_per_frame), c.audio().size() - audio_at));
                EXPECT_EQ(MP4_write_audio(&mp4, c.audio().data() + audio_at, n, ts), n);
                audio_at += size_t(n);
            }
        }
    }
    EXPECT_EQ(MP4_close(&mp4), 0);
    return path;
}

// Checks the file with three tools against the number of frames written: 50 frames must last 2 s
// with 2 key frames, 4500 frames 180 s with 180 key frames.
void ExpectPlays(const std::string& path, const Mp4Case& c, int frames)
{
    const double seconds = frames * MediaSamples::kFrameMs / 1000.0;
    ToolRun::Probe probe = ToolRun::ProbeFile(path);
    EXPECT_EQ(probe.errors, "");
    std::vector<std::string> codecs = {"h264"};
    if (c.audio)
        codecs.push_back(c.codec);
    EXPECT_EQ(probe.codecs, codecs);
    EXPECT_EQ(probe.video_frames, frames);
    EXPECT_NEAR(probe.duration_s, seconds, 0.1);
    EXPECT_EQ(probe.key_frames, frames / MediaSamples::kKeyInterval);
    EXPECT_EQ(ToolRun::DecodeErrors(path), "");

    ToolRun info("mediainfo --Inform='General;%VideoCount%,%AudioCount%,' '" + path + "'");
    EXPECT_EQ(info.status, 0);
    // Cuts off what the tool prints after the last comma, such as the line end. Without an audio
    // track the second count is empty, which leaves "1,,".
    EXPECT_EQ(info.out.substr(0, info.out.find_last_of(',') + 1), c.audio ? "1,1," : "1,,");
    ToolRun video("mediainfo --Inform='Video;%FrameCount%' '" + path + "'");
    EXPECT_EQ(std::atoi(video.out.c_str()), frames);
}

class Mp4Peer : public ::testing::TestWithParam<Mp4Case> {};

TEST_P(Mp4Peer, PlaysWithRightStreamsFramesAndDuration)
{
    const TestDir dir;
    const std::string path = WriteMp4(dir.Path() + "/out.mp4", GetParam(), 1, 0);
    ExpectPlays(path, GetParam(), MediaSamples::kFrames);
}

// The case name becomes the end of the test name, so it may hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Audio, Mp4Peer,
    ::testing::Values(Mp4Case{"VideoOnly", nullptr, 0, 0, 0, ""},
                      Mp4Case{"Pcm", Pcm, 1, 16, 640, "pcm_s16le"},
                      Mp4Case{"Alaw", Alaw, 6, 8, 320, "pcm_alaw"},
                      Mp4Case{"Mulaw", Mulaw, 7, 8, 320, "pcm_mulaw"}),
    [](const ::testing::TestParamInfo<Mp4Case>& param) { return std::string(param.param.name); });

// Opt-in (MUXKIT_LARGE_FILE_DIR names a directory with 5 GB free): a file
// past 4 GiB, with 64-bit chunk offsets and mdat size, still plays.
TEST(Mp4PeerLarge, FilePast4GiBPlays)
{
    const char* dir = std::getenv("MUXKIT_LARGE_FILE_DIR");
    if (!dir)
        GTEST_SKIP() << "set MUXKIT_LARGE_FILE_DIR to run";
    const Mp4Case c{"Pcm", Pcm, 1, 16, 640, "pcm_s16le"};
    // 4500 * 1000006 bytes of filler units alone come to about 4.5 billion, past the 4294967296 of
    // 4 GiB.
    const int repeat = 90;  // 4500 frames of about 1 MB
    const std::string path = WriteMp4(std::string(dir) + "/muxkit_large.mp4", c, repeat, 1000000);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(uint64_t(st.st_size), 0x100000000ull);
    ExpectPlays(path, c, repeat * MediaSamples::kFrames);
    // The directory belongs to the user and outlives the test, so the file is removed by hand once
    // the tools have read it.
    std::remove(path.c_str());
}

}  // namespace
