// The file source without display and player: the test takes the frames
// from the client's conduits and checks them against the frames the files
// were made of, through the end, seeks and the end event.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource_File.h"
#include "media/tests/ReplayTestMedia.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using tarvo::testsupport::WaitFor;

std::atomic<int> g_endEvents{0};

void OnEvent(intptr_t, int code, int, intptr_t)
{
    if (code == EVENT_FILE_END)
        ++g_endEvents;
}

struct Replay {
    ClientContext context;
    CBufferConduit video, audio;
    std::unique_ptr<CAVSource_File> source;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);
    std::vector<Bytes> audioFrames;

    Replay(const std::string& path, int format)
    {
        DURED_Startup(0, 0, &OnEvent, 0);
        context.fileReplay = 1;
        video.Init(4194304, false, 0, true);
        audio.Init(5120, false, 0, true);
        context.videoConduit = &video;
        context.audioConduit = &audio;
        source = std::make_unique<CAVSource_File>(context, path, format, CAVSource_File::Options{false, false});
    }
    ~Replay()
    {
        source->Stop();
        source->Close();
    }

    // The next video frame within polls x 20 ms, taking the audio that came
    // with it.
    bool Next(Bytes& frame, ConduitFrameInfo& info, int polls = 150)
    {
        for (int i = 0; i < polls; ++i) {
            int left = 0;
            ConduitFrameInfo a;
            for (int n; (n = audio.GetFrame(buffer.data(), uint32_t(buffer.size()), &left, &a, 0)) > 0;)
                audioFrames.emplace_back(buffer.begin(), buffer.begin() + n);
            const int n = video.WaitFrame(buffer.data(), uint32_t(buffer.size()), &left, &info, 20);
            if (n > 0) {
                frame.assign(buffer.begin(), buffer.begin() + n);
                return true;
            }
        }
        return false;
    }

    // Takes frames until the end event; each must be the file's next frame.
    void ExpectFramesTo(size_t first, int endEvents)
    {
        const ReplayMedia& m = Media();
        Bytes frame;
        ConduitFrameInfo info;
        for (size_t i = first; i < m.frames.size(); ++i) {
            ASSERT_TRUE(Next(frame, info)) << "frame " << i;
            ASSERT_EQ(frame, m.frames[i]) << "frame " << i;
            EXPECT_EQ(info.wordA, uint32_t(i) * kFrameMs) << "frame " << i;
            EXPECT_EQ(info.wordB, 25u) << "frame " << i;
        }
        EXPECT_TRUE(WaitFor([&] { return g_endEvents.load() == endEvents; }, 3000));
        EXPECT_EQ(context.endOfFile.load(), 1);
        EXPECT_FALSE(Next(frame, info, 5));
    }

    void Seek(int seconds)
    {
        context.seekTarget = seconds;
        context.seekRequest = 1;
        ASSERT_TRUE(WaitFor([&] { return context.seekRequest.load() == 0; }, 3000));
    }
};

struct FileCase {
    const char* name;
    std::string ReplayMedia::*path;
    int format;  // found by Open
    bool audio;  // record files carry A-law frames; AVIs PCM
    int total;   // s: the key frames' span; frames / rate for AVIs without time table
};

class FileReplay : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileReplay, PlaysEveryFrameSeeksToKeyFramesAndReportsTheEnd)
{
    const FileCase& c = GetParam();
    const ReplayMedia& m = Media();
    ASSERT_EQ(m.frames.size(), size_t(kFrames));
    ASSERT_TRUE(m.keys[25] && m.keys[50]);
    g_endEvents = 0;
    Replay r(m.*c.path, CAVSource_File::kRecord);
    ASSERT_EQ(r.source->Open(), 1);
    EXPECT_EQ(r.source->FileFormat(), c.format);
    EXPECT_EQ(r.context.width.load(), 320);
    EXPECT_EQ(r.context.height.load(), 240);
    EXPECT_EQ(r.context.videoPayloadType.load(), kVideoH264);
    EXPECT_EQ(r.context.totalTime.load(), c.total);
    ASSERT_EQ(r.source->Start(), 0);

    r.ExpectFramesTo(0, 1);
    if (c.audio) {
        ASSERT_EQ(r.audioFrames.size(), size_t(kFrames));
        for (size_t i = 0; i < r.audioFrames.size(); ++i)
            EXPECT_EQ(r.audioFrames[i], Bytes(kAlawFrameBytes, uint8_t(0xD5 ^ i))) << i;
    } else {
        EXPECT_FALSE(r.audioFrames.empty());
    }

    // Back to the key frame at 1 s; then a target past the last key frame
    // leaves the position where it was (the end).
    r.Seek(1);
    r.ExpectFramesTo(25, 2);
    r.Seek(5);
    r.ExpectFramesTo(kFrames, 3);
    r.Seek(0);
    r.ExpectFramesTo(0, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileReplay,
    ::testing::Values(FileCase{"record", &ReplayMedia::record, CAVSource_File::kRecord, true, 2},
                      FileCase{"record_without_trailer", &ReplayMedia::recordNoTrailer, CAVSource_File::kRecord, true, 2},
                      FileCase{"own_avi", &ReplayMedia::ownAvi, CAVSource_File::kAviWithTable, false, 2},
                      FileCase{"ffmpeg_avi", &ReplayMedia::ffmpegAvi, CAVSource_File::kAvi, false, 3}),
    [](const auto& param) { return std::string(param.param.name); });

// A camera's RTP clock / 90 wraps every 13.25 h, a tick count every 49
// days, a file written before the recorder began a new file at each
// reconnection or clock step holds several sessions, each with its own
// clock, or a clock set back: each file plays whole, with the trailer and
// without, every picture at the time its reader gives it, the total time
// that of its last key frame, and seeks go by that time.
TEST(FileReplayTimes, ARecordWhoseClockWrapsJumpsOrStepsBackPlaysWhole)
{
    ScratchDir dir("file_times");
    const ReplayMedia media = RepeatedMedia(kStampedFrames);
    for (const StampCase& c : StampCases()) {
        for (const bool trailer : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (trailer ? "" : ", no trailer"));
            const std::string path = (dir / "times.h264").string();
            WriteRecordFile(media, path, c.stamp);
            if (!trailer)
                CutTrailer(path);
            g_endEvents = 0;
            Replay r(path, CAVSource_File::kRecord);
            ASSERT_EQ(r.source->Open(), 1);
            EXPECT_EQ(r.context.totalTime.load(), int(c.seconds));
            ASSERT_EQ(r.source->Start(), 0);
            Bytes frame;
            ConduitFrameInfo info;
            for (size_t i = 0; i < kStampedFrames; ++i) {
                ASSERT_TRUE(r.Next(frame, info)) << "frame " << i;
                ASSERT_EQ(frame, media.frames[i]) << "frame " << i;
                ASSERT_EQ(info.wordA, c.expectedMs(i)) << "frame " << i;
            }
            EXPECT_TRUE(WaitFor([&] { return g_endEvents.load() == 1; }, 3000));
            // 20 s in, past the wrap, the sessions' changes and the steps:
            // the first key frame from then on.
            size_t key = 0;
            while (c.expectedMs(key) < 20000)
                key += 25;
            r.Seek(20);
            ASSERT_TRUE(r.Next(frame, info));
            EXPECT_EQ(info.wordA, c.expectedMs(key));
            EXPECT_EQ(frame, media.frames[key]);
        }
    }
}

TEST(FileReplayAudio, NoAudioReachesTheConduitAtAnotherSpeed)
{
    g_endEvents = 0;
    Replay r(Media().record, CAVSource_File::kRecord);
    r.context.replaySpeed = 1;
    ASSERT_EQ(r.source->Open(), 1);
    ASSERT_EQ(r.source->Start(), 0);
    r.ExpectFramesTo(0, 1);
    EXPECT_TRUE(r.audioFrames.empty());
}

TEST(FileReplayOpen, AviFrameRateOutsideASaneRangeIs30)
{
    // Scale and rate that make a frame rate far out of range, either way:
    // the file plays at 30 frames per second.
    ScratchDir dir("file_rate");
    for (const auto& [scale, rate] : {std::pair<uint32_t, uint32_t>{0xFFFFFFFF, 1}, {1, 0xFFFFFFFF}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << ", rate " << rate);
        const std::string path = (dir / "rate.avi").string();
        const Bytes avi = WithVideoRate(ReadFile(Media().ffmpegAvi), scale, rate);
        WriteFile(path, avi.data(), avi.size());
        Replay r(path, CAVSource_File::kRecord);
        ASSERT_EQ(r.source->Open(), 1);
        EXPECT_EQ(r.context.frameRate.load(), 30);
        EXPECT_EQ(r.context.totalTime.load(), kFrames / 30);
        ASSERT_EQ(r.source->Start(), 0);
        Bytes frame;
        ConduitFrameInfo info;
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(r.Next(frame, info)) << i;
            EXPECT_EQ(info.wordA, i * 1000 / 30) << i;
        }
    }
}

TEST(FileReplayOpen, RefusesWhatItCannotPlay)
{
    ScratchDir dir("file_open");
    const std::string text = (dir / "text.h264").string();
    const Bytes junk(4096, 'x');
    WriteFile(text, junk.data(), junk.size());
    struct Case {
        const char* name;
        std::string path;
        int format;
    };
    const Case cases[] = {
        {"missing", (dir / "none.h264").string(), CAVSource_File::kRecord},
        {"folder", dir.path().string(), CAVSource_File::kRecord},
        {"not a record file", text, CAVSource_File::kRecord},
        {"not a wav file", Media().record, CAVSource_File::kWav},
    };
    for (const Case& c : cases) {
        Replay r(c.path, c.format);
        EXPECT_EQ(r.source->Open(), 0) << c.name;
    }
}

}  // namespace
}  // namespace devlink
