// AVI files checked by outside readers: ffprobe (streams, frames, duration,
// key-frame flags of the index), ffmpeg (every frame decodes).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "muxkit/AviWriter.h"
#include "muxkit/tests/MediaSamples.h"
#include "muxkit/tests/TestDir.h"
#include "muxkit/tests/ToolRun.h"

namespace {

using Frames = std::vector<MediaSamples::Frame>;

struct Audio {
    const std::vector<uint8_t>& (*bytes)();  // null: no audio
    int format;                              // WAVE code
    int bits;
    int bytes_per_frame;  // audio bytes written after each video frame
    const char* codec;    // ffprobe's name
};

// One recording: when the writer answers -2 (file full) the file is closed
// and the next one (zero-filled record, new name) starts at the next key
// frame, where a decoder can start.
class AviRecording {
public:
    AviRecording(std::string dir, const char* compressor, const Audio& audio, uint64_t size_limit)
        : dir_(std::move(dir)), compressor_(compressor), audio_(audio), size_limit_(size_limit) {}

    void Write(const Frames& frames, bool (*is_key)(size_t index))
    {
        size_t audio_at = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            // After a file was closed, frames up to the next key frame are skipped and not
            // counted, since no decoder could start on them.
            if (!open_ && is_key(i))
                Open();
            if (!open_)
                continue;
            // The stamp follows the frame's index, not the number written, so a frame tried again
            // in the next file keeps its time.
            const long ts = 1000 + long(i) * MediaSamples::kFrameMs;
            const int result = AVI_write_frame(&avi_, frames[i].data(), long(frames[i].size()), ts);
            if (result == -2 && is_key(i)) {
                // A key frame refused by a file that holds no frame yet would be refused by the
                // next one too, and the retry below would go on forever.
                ASSERT_GT(AVI_get_ts_count(&avi_), 0) << "frame " << i << " never fits";
                Close();
                --i;  // again, into the next file
                continue;
            }
            // A refused frame that is not a key frame is dropped: the new file could not begin
            // with it.
            if (result == -2) {
                Close();
                continue;
            }
            ASSERT_EQ(result, 0) << "frame " << i;
            ++frames_written_;
            if (audio_.bytes && audio_at < audio_.bytes().size()) {
                const std::vector<uint8_t>& bytes = audio_.bytes();
                // The last block may be shorter than bytes_per_frame.
                const long n = long(std::min<size_t>(size_t(audio_.bytes_per_frame), bytes.size() - audio_at));
                const int audio_result = AVI_write_audio(&avi_, bytes.data() + audio_at, n, ts);
                // The video frame before this block is already in the closed file and stays
                // counted. audio_at has not moved, so the same bytes go into the next file.
                if (audio_result == -2) {
                    Close();
                    continue;
                }
                ASSERT_EQ(audio_result, 0);
                audio_at += size_t(n);
            }
        }
        if (open_)
            Close();
    }

    const std::vector<std::string>& Files() const { return files_; }
    int FramesWritten() const { return frames_written_; }

private:
    void Open()
    {
        // Clears what the previous file left in the record, such as its time stamp count.
        std::memset(&avi_, 0, sizeof avi_);
        files_.push_back(dir_ + "/part" + std::to_string(files_.size()) + ".avi");
        avi_.file = std::fopen(files_.back().c_str(), "wb");
        ASSERT_NE(avi_.file, nullptr);
        avi_.size_limit = size_limit_;
        AVI_set_video(&avi_, MediaSamples::kWidth, MediaSamples::kHeight, 25, compressor_);
        AVI_set_audio(&avi_, 1, 8000, audio_.bits, audio_.format);
        ASSERT_EQ(AVI_Init(&avi_), 0);
        // Set last, because a failed ASSERT returns from Open alone: the recording then still
        // counts as closed.
        open_ = true;
    }
    void Close()
    {
        // Cleared first, so that a failed check below cannot lead to a second close of the same
        // file. AVI_close still writes through the FILE and leaves it open, hence the fclose after
        // it.
        open_ = false;
        ASSERT_EQ(AVI_close(&avi_), 0);
        ASSERT_EQ(std::fclose(avi_.file), 0);
    }

    std::string dir_;
    const char* compressor_;
    Audio audio_;
    uint64_t size_limit_;
    avi_tag avi_{};
    bool open_ = false;
    std::vector<std::string> files_;
    int frames_written_ = 0;
};

bool GopKey(size_t i) { return i % MediaSamples::kKeyInterval == 0; }
bool AllKey(size_t) { return true; }

struct AviCase {
    const char* name;
    const char* compressor;
    const Frames& (*frames)();
    const char* video_codec;
    bool all_key;
    Audio audio;
};

class AviPeer : public ::testing::TestWithParam<AviCase> {};

TEST_P(AviPeer, PlaysWithRightStreamsFramesDurationAndKeyFrames)
{
    const AviCase& c = GetParam();
    const TestDir dir;
    // A size limit of 0 means no limit, so the whole recording must end up in one file.
    AviRecording recording(dir.Path(), c.compressor, c.audio, 0);
    recording.Write(c.frames(), c.all_key ? AllKey : GopKey);
    ASSERT_EQ(recording.Files().size(), 1u);
    const std::string& path = recording.Files()[0];

    ToolRun::Probe probe = ToolRun::ProbeFile(path);
    EXPECT_EQ(probe.errors, "");
    std::vector<std::string> codecs = {c.video_codec};
    if (c.audio.bytes)
        codecs.push_back(c.audio.codec);
    EXPECT_EQ(probe.codecs, codecs);
    EXPECT_EQ(probe.video_frames, MediaSamples::kFrames);
    EXPECT_NEAR(probe.duration_s, 2.0, 0.05);
    // GopKey marks frame 0 and each multiple of kKeyInterval; the quotient matches that count when
    // kFrames is a multiple of the interval.
    EXPECT_EQ(probe.key_frames, c.all_key ? MediaSamples::kFrames
                                          : MediaSamples::kFrames / MediaSamples::kKeyInterval);
    EXPECT_EQ(ToolRun::DecodeErrors(path), "");
}

// Plain functions whose addresses fit the pointers in AviCase and Audio; the samples are fetched
// when a test calls them, not when the table is built.
const Frames& H264() { return MediaSamples::H264(); }
const Frames& H265() { return MediaSamples::H265(); }
const Frames& Mjpeg() { return MediaSamples::Mjpeg(); }
const std::vector<uint8_t>& Pcm() { return MediaSamples::Pcm16(); }
const std::vector<uint8_t>& Alaw() { return MediaSamples::Alaw(); }
const std::vector<uint8_t>& Mulaw() { return MediaSamples::Mulaw(); }

// With 8000 mono samples per second, 640 bytes of 16-bit PCM and 320 bytes of 8-bit A-law or
// mu-law both last 40 ms, one frame period at the 25 frames per second set in Open.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AviPeer,
    ::testing::Values(
        AviCase{"H264", "H264", H264, "h264", false, {nullptr, 1, 16, 0, ""}},
        AviCase{"H264Pcm", "H264", H264, "h264", false, {Pcm, 1, 16, 640, "pcm_s16le"}},
        AviCase{"H264Alaw", "H264", H264, "h264", false, {Alaw, 6, 8, 320, "pcm_alaw"}},
        AviCase{"H264Mulaw", "H264", H264, "h264", false, {Mulaw, 7, 8, 320, "pcm_mulaw"}},
        AviCase{"H265Pcm", "HEVC", H265, "hevc", false, {Pcm, 1, 16, 640, "pcm_s16le"}},
        AviCase{"MjpegPcm", "MJPG", Mjpeg, "mjpeg", true, {Pcm, 1, 16, 640, "pcm_s16le"}}),
    [](const ::testing::TestParamInfo<AviCase>& param) { return std::string(param.param.name); });

TEST(AviPeerSizeLimit, RecordingContinuesInANewFileAndEveryFilePlays)
{
    // The header block takes the first 524288 bytes, which leaves 35000 for the chunks and the
    // index of one file.
    const uint64_t limit = 524288 + 35000;
    const TestDir dir;
    AviRecording recording(dir.Path(), "H264", {Pcm, 1, 16, 640, "pcm_s16le"}, limit);
    recording.Write(H264(), GopKey);
    // With a single file the limit would not have been reached and the checks below would prove
    // nothing about continuing.
    ASSERT_GE(recording.Files().size(), 2u);

    int frames = 0;
    for (const std::string& path : recording.Files()) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Measured on the closed file, so the index written at the end must fit under the limit as
        // well.
        EXPECT_LE(uint64_t(st.st_size), limit);
        ToolRun::Probe probe = ToolRun::ProbeFile(path);
        EXPECT_EQ(probe.errors, "");
        EXPECT_EQ(probe.codecs, (std::vector<std::string>{"h264", "pcm_s16le"}));
        EXPECT_GT(probe.video_frames, 0);
        frames += probe.video_frames;
        EXPECT_EQ(ToolRun::DecodeErrors(path), "");
    }
    // Frames dropped while waiting for a key frame are missing on both sides; a frame lost or
    // written twice at a file change would make the sums differ.
    EXPECT_EQ(frames, recording.FramesWritten());
}

}  // namespace
