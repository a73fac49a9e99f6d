// Clip export of local record files through the C interface; every AVI
// clip must pass ffprobe and decode with ffmpeg to the right frame count
// and duration, every raw clip decode to the right frame count.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <sstream>

#include "devlink/devlink.h"
#include "media/SequenceHeader.h"
#include "media/tests/FileSizeLimit.h"
#include "media/tests/ReplayTestMedia.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using tarvo::testsupport::WaitFor;

struct ClipEvent {
    intptr_t clip;
    int kind, value;
    intptr_t user;
};
std::mutex g_lock;
std::vector<ClipEvent> g_events;

void OnClip(intptr_t clip, int kind, int value, intptr_t user)
{
    std::lock_guard lock(g_lock);
    g_events.push_back({clip, kind, value, user});
}

std::vector<ClipEvent> Events()
{
    std::lock_guard lock(g_lock);
    return g_events;
}

// Waits for the n-th event that is not progress; its kind, or 99. The
// ceiling is for a hung export: a busy machine takes seconds for the larger
// clips.
int WaitForEnd(size_t n = 1)
{
    int kind = 99;
    WaitFor(
        [&] {
            size_t seen = 0;
            for (const ClipEvent& e : Events())
                if (e.kind != CLIP_PROGRESS && ++seen == n)
                    kind = e.kind;
            return kind != 99;
        },
        60000);
    return kind;
}

std::string Probe(std::vector<std::string> args)
{
    ScratchDir dir("clip_probe");
    args.insert(args.begin(), {"ffprobe", "-v", "error"});
    EXPECT_EQ(Run(args, dir / "out"), 0);
    std::string text = tarvo::testsupport::ReadText(dir / "out");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

int DecodedFrames(const std::string& path, bool raw = false)
{
    std::vector<std::string> args = {"-count_frames", "-select_streams", "v", "-show_entries",
                                     "stream=nb_read_frames", "-of", "csv=p=0"};
    if (raw)
        args.insert(args.end(), {"-f", "h264"});
    args.push_back(path);
    return std::stoi(Probe(args));
}

// ffprobe finds no error, and ffmpeg decodes every stream without one.
void ExpectCleanAvi(const std::string& path)
{
    ScratchDir dir("clip_check");
    EXPECT_EQ(Run({"ffprobe", "-v", "error", path}, dir / "probe"), 0);
    EXPECT_EQ(tarvo::testsupport::ReadText(dir / "probe"), "");
    tarvo::testsupport::Redirect r;
    r.err = dir / "decode";
    EXPECT_EQ(tarvo::testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, r), 0);
    EXPECT_EQ(tarvo::testsupport::ReadText(dir / "decode"), "");
}

class Clips : public ::testing::Test {
protected:
    void SetUp() override
    {
        DURED_SetClipCallback(&OnClip);
        std::lock_guard lock(g_lock);
        g_events.clear();
    }
    ScratchDir dir{"clips"};
};

TEST_F(Clips, WholeFileToAviWithProgressAndDecodedAudio)
{
    const std::string out = (dir / "a/b/clip.avi").string();  // folders made by the export
    const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), out.c_str(), 0, -1, 42, 0);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);

    int last = 0;
    for (const ClipEvent& e : Events()) {
        EXPECT_EQ(e.clip, clip);
        EXPECT_EQ(e.user, 42);
        if (e.kind == CLIP_PROGRESS) {
            EXPECT_GT(e.value, last);
            last = e.value;
        }
    }
    EXPECT_EQ(last, 100);
    ExpectCleanAvi(out);
    EXPECT_EQ(DecodedFrames(out), kFrames);
    EXPECT_EQ(Probe({"-select_streams", "v", "-show_entries", "stream=duration", "-of", "csv=p=0", out}), "3.000000");
    EXPECT_EQ(Probe({"-select_streams", "a", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", out}),
              "8000,1");
}

TEST_F(Clips, RawClipDecodesEveryFrame)
{
    const std::string out = (dir / "clip.h264").string();
    const intptr_t clip = DURED_ClientReplayStartClip(Media().recordNoTrailer.c_str(), out.c_str(), 0, -1, 0, 1);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);
    EXPECT_EQ(DecodedFrames(out, true), kFrames);
}

// A record much larger than the export's read window, with frames from a
// few bytes up to the longest a record holds and audio between them: every
// video payload reaches the raw clip and the AVI clip whole and in order,
// as our AVI index and ffprobe read the AVI clip.
TEST_F(Clips, EveryPayloadOfALargeRecordReachesTheClipWhole)
{
    const std::string record = (dir / "large.h264").string();
    ReplayMedia large;
    const size_t lengths[] = {2000, 90000, RecordFrameHeader::kMaxLength, 400000, 7, 700001};
    for (size_t i = 0; i < 36; ++i) {
        large.keys.push_back(i % 6 == 0);
        // Access units as far as a parser looks (the parameter sets first,
        // then a start code and a slice's first byte), the rest a pattern of
        // the frame's own.
        Bytes payload(lengths[i % std::size(lengths)]);
        for (size_t j = 0; j < payload.size(); ++j)
            payload[j] = uint8_t(i * 37 + j * 11 + j / 4099);
        const Bytes lead = i == 0 ? Media().frames.front() : Bytes{0, 0, 0, 1, uint8_t(large.keys.back() ? 0x65 : 0x41)};
        std::copy_n(lead.begin(), std::min(lead.size(), payload.size()), payload.begin());
        large.frames.push_back(std::move(payload));
    }
    WriteRecordFile(large, record);
    const std::vector<Bytes>& payloads = large.frames;
    Bytes raw;
    std::string sizes;
    for (const Bytes& p : payloads) {
        raw.insert(raw.end(), p.begin(), p.end());
        sizes += std::to_string(p.size()) + "\n";
    }
    sizes.pop_back();
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type ? "raw" : "AVI");
        const std::string out = (dir / (type ? "large.raw" : "large.avi")).string();
        const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, type);
        ASSERT_NE(clip, 0);
        ASSERT_EQ(WaitForEnd(type + 1), CLIP_DONE);
        DURED_ClientReplayStopClip(clip);
        if (type == 1) {
            EXPECT_TRUE(ReadFile(out) == raw);
            continue;
        }
        EXPECT_TRUE(AviVideoFrames(out) == payloads);
        // Quiet: the patterns decode to nothing but complaints.
        EXPECT_EQ(Probe({"-v", "quiet", "-select_streams", "v", "-show_entries", "packet=size", "-of", "csv=p=0", out}),
                  sizes);
    }
}

TEST_F(Clips, Mp4ClipHoldsEveryFrameAndTheDecodedAudioOnceStopped)
{
    const std::string out = (dir / "clip.mp4").string();
    const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), out.c_str(), 0, -1, 0, 2);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);
    ExpectCleanAvi(out);
    EXPECT_EQ(DecodedFrames(out), kFrames);
    EXPECT_EQ(Probe({"-select_streams", "a", "-show_entries", "stream=codec_name,sample_rate", "-of", "csv=p=0", out}),
              "pcm_s16le,8000");
}

// Lines of ffprobe's csv output (no prefix) as numbers.
std::vector<int64_t> Numbers(const std::string& csv)
{
    std::vector<int64_t> out;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            out.push_back(std::stoll(line));
    return out;
}

// ffmpeg's warnings when it plays the file through (corrupt frames, time
// stamps out of order); empty when there are none. The note that a mono
// PCM track declares no channel layout is no fault.
std::string PlayWarnings(const std::string& path)
{
    ScratchDir scratch("clip_play");
    tarvo::testsupport::Redirect r;
    r.err = scratch / "play.log";
    EXPECT_EQ(tarvo::testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "warning", "-i", path, "-f", "null", "-"}, r),
              0);
    std::istringstream lines(tarvo::testsupport::ReadText(scratch / "play.log"));
    std::string warnings;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Guessed Channel Layout", 0) != 0)
            warnings += line + "\n";
    return warnings;
}

std::vector<double> PacketTimes(const std::string& path)
{
    const std::string times =
        Probe({"-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
    std::istringstream lines(times);
    std::vector<double> pts;
    for (std::string line; std::getline(lines, line);)
        pts.push_back(std::strtod(line.c_str(), nullptr));
    return pts;
}

// A camera's stream with B-frames (the simulated camera sending x264's in
// decode order, each picture stamped with its presentation time) recorded
// from RTSP: the record holds RTP time / 90, and its MP4 clip keeps those
// times as composition times: every packet's pts is its picture's time, the
// decode times rise, and ffmpeg plays the clip without a complaint.
TEST_F(Clips, Mp4ClipOfARecordedStreamWithBFramesKeepsThePresentationTimes)
{
    // x264 with B-frames, from its MP4 file: the access units in decode
    // order and their presentation times.
    const std::string encoded = (dir / "bframes.mp4").string(), annexB = (dir / "bframes.264").string();
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3", "-c:v", "libx264", "-g",
                      "25", "-bf", "3", "-pix_fmt", "yuv420p", encoded}),
              0);
    ASSERT_EQ(Ffmpeg({"-i", encoded, "-c:v", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", annexB}), 0);
    const std::vector<int64_t> pts = Numbers(Probe({"-select_streams", "v", "-show_entries", "packet=pts", "-of",
                                                    "csv=p=0", encoded}));
    ASSERT_EQ(Probe({"-select_streams", "v", "-show_entries", "stream=time_base", "-of", "csv=p=0", encoded}),
              "1/12800");  // 25 fps: 512 ticks a frame
    ASSERT_EQ(pts.size(), size_t(kFrames));
    bool reorders = false;
    for (size_t i = 1; i < pts.size(); ++i)
        reorders = reorders || pts[i] < pts[i - 1];
    ASSERT_TRUE(reorders);

    // Two loops of the file and a little, recorded.
    devsim::SimRtspOptions options;
    options.sentTimestamp = std::make_shared<std::atomic<uint32_t>>(0);
    auto stream = devsim::SimRtspStream::Load(annexB, options);
    ASSERT_TRUE(stream);
    devsim::SimCamera camera;
    camera.SetRtspStream(stream);
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    DURED_Startup(0, 0, nullptr, 0);
    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_CAMERA;
    std::snprintf(block.address, sizeof block.address, "127.0.0.1:%d/", server.Port());
    const intptr_t live = DURED_ClientStart(&block);
    ASSERT_NE(live, 0);
    const std::string record = (dir / "bframes.h264").string();
    ASSERT_EQ(DURED_ClientStartRecord(live, record.c_str(), 0), 1);
    // Picture n of the looped file at its presentation time, ms.
    const auto file = [&](uint32_t n) { return (pts[n % kFrames] - pts[0]) * 1000 / 12800 + n / kFrames * 3000; };
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(record) && std::filesystem::file_size(record) > 0; },
                        tarvo::testsupport::kPeerWaitMs));
    const uint32_t first = options.sentTimestamp->load();
    ASSERT_TRUE(WaitFor([&] { return uint32_t(options.sentTimestamp->load() - first) / 3600 >= 2 * kFrames; },
                        tarvo::testsupport::kPeerWaitMs));
    DURED_ClientStopRecord(live);
    DURED_ClientStop(live);
    server.Stop();
    DURED_Cleanup();

    std::vector<int64_t> expected;  // the record's times, counted from its first picture's
    {
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
        RecordFrameHeader h;
        Bytes payload;
        while (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame)
            if (h.IsVideo())
                expected.push_back(int64_t(h.timeStamp - reader.StartTime()));
    }
    ASSERT_GT(expected.size(), size_t(2 * kFrames));
    // The record begins at a key frame of the file (its first, unless the
    // stream played before the record began): from there on, every picture
    // at the time the camera gave it.
    bool matches = false;
    for (uint32_t key = 0; key < uint32_t(kFrames) && !matches; key += 25) {
        matches = true;
        for (size_t n = 0; n < expected.size() && matches; ++n)
            matches = expected[n] == file(key + uint32_t(n)) - file(key);
    }
    EXPECT_TRUE(matches);

    const std::string out = (dir / "bframes_clip.mp4").string();
    const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, 2);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);

    EXPECT_EQ(DecodedFrames(out), int(expected.size()));
    EXPECT_EQ(Numbers(Probe({"-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0", out})), expected);
    const std::vector<int64_t> dts =
        Numbers(Probe({"-select_streams", "v", "-show_entries", "packet=dts", "-of", "csv=p=0", out}));
    ASSERT_EQ(dts.size(), expected.size());
    for (size_t i = 0; i < dts.size(); ++i) {
        EXPECT_LE(dts[i], expected[i]) << i;
        if (i > 0) {
            EXPECT_GT(dts[i], dts[i - 1]) << i;
        }
    }
    // ffmpeg's warnings too: no time stamp it finds out of order.
    EXPECT_EQ(PlayWarnings(out), "");
}

TEST_F(Clips, RangeEndsAtTheKeyFrameAfterItsEnd)
{
    // From the start to 1 s: the frames up to the key frame at 1 s.
    const std::string out = (dir / "range.avi").string();
    const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), out.c_str(), 0, 1, 0, 0);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);
    ExpectCleanAvi(out);
    EXPECT_EQ(DecodedFrames(out), 26);
}

// A record file of `frames` tiny frames (the first carries the parameter
// sets), 40 ms apart, a key frame every `gop`, with its trailer.
void WriteTinyFrames(const std::string& path, int frames, int gop)
{
    RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(path));
    RecordFileHeader h;
    h.width = 16;
    h.height = 16;
    h.frameRate = 25;
    ASSERT_TRUE(writer.WriteHeader(h));
    const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    const Bytes p = {0, 0, 0, 1, 0x41, 0x9a, 0x00, 0x00};
    for (int i = 0; i < frames; ++i) {
        const bool key = i % gop == 0;
        RecordFrameHeader v;
        v.type = key ? recordfile::kKeyFrameType : 1;
        v.timeStamp = uint32_t(i) * kFrameMs;
        if (key)
            writer.AddIndex(v.timeStamp);
        ASSERT_TRUE(writer.WriteFrame(v, i == 0 ? Media().frames.front() : key ? idr
                                                                               : p));
    }
    writer.Close();
}

// A file without trailer has its index rebuilt, up to the range's end, while
// the copy goes on behind the walk: each range, AVI and raw, comes out byte
// for byte as from the same record with its trailer, with the same progress
// reports. The long file's walk takes long enough for the copy to catch up
// with it.
TEST_F(Clips, RangesOfAFileWithoutTrailerEqualThoseWithIt)
{
    struct Range {
        int start, end;
    };
    const std::string longRecord = (dir / "long.h264").string(), longCut = (dir / "long_cut.h264").string();
    WriteTinyFrames(longRecord, 30000, 25);  // 1200 s
    std::filesystem::copy_file(longRecord, longCut);
    {
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(longRecord), RecordFileReader::OpenResult::kOk);
        std::filesystem::resize_file(longCut, reader.FramesEnd());
    }
    const struct {
        std::string withTrailer, without;
        std::vector<Range> ranges;
    } files[] = {
        {Media().record, Media().recordNoTrailer, {Range{0, 1}, Range{1, 2}, Range{0, 2}, Range{1, 3}, Range{1, 1}, Range{1, 9}}},
        {longRecord, longCut, {Range{0, -1}, Range{0, 1000}, Range{300, 900}, Range{900, 300}, Range{1100, 1300}}},
    };
    for (const auto& file : files) {
        for (const int type : {0, 1}) {
            for (const Range r : file.ranges) {
                SCOPED_TRACE(::testing::Message() << file.without << ", type " << type << ", " << r.start << " s to "
                                                  << r.end << " s");
                Bytes made[2];
                std::vector<std::pair<int, int>> reports[2];
                for (const bool trailer : {true, false}) {
                    {
                        std::lock_guard lock(g_lock);
                        g_events.clear();
                    }
                    const std::string out = (dir / (trailer ? "with" : "without")).string() + (type ? ".h264" : ".avi");
                    const std::string& source = trailer ? file.withTrailer : file.without;
                    const intptr_t clip =
                        DURED_ClientReplayStartClip(source.c_str(), out.c_str(), r.start, r.end, 0, type);
                    ASSERT_NE(clip, 0);
                    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
                    DURED_ClientReplayStopClip(clip);
                    made[trailer] = ReadFile(out);
                    for (const ClipEvent& e : Events())
                        reports[trailer].emplace_back(e.kind, e.value);
                }
                EXPECT_FALSE(made[1].empty());
                EXPECT_TRUE(made[0] == made[1]);
                EXPECT_EQ(reports[0], reports[1]);
            }
        }
    }
}

// A clip stopped at any point of its copy, also while the index of a file
// without trailer is still being rebuilt, stops at once and reports nothing
// after the stop.
TEST_F(Clips, AStoppedClipEndsWhereverItIs)
{
    const std::string record = (dir / "long.h264").string(), cut = (dir / "long_cut.h264").string();
    WriteTinyFrames(record, 30000, 25);
    std::filesystem::copy_file(record, cut);
    {
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
        std::filesystem::resize_file(cut, reader.FramesEnd());
    }
    for (int i = 0; i < 20; ++i) {
        const std::string out = (dir / "stopped").string() + (i % 2 ? ".h264" : ".avi");
        const std::string& source = i % 4 < 2 ? cut : record;
        const intptr_t clip = DURED_ClientReplayStartClip(source.c_str(), out.c_str(), 0, -1, 0, i % 2);
        ASSERT_NE(clip, 0);
        // Stopped at once, after the first report, or after a few.
        const size_t reports = size_t(i % 3);
        WaitFor([&] { return Events().size() >= reports; }, 10000);
        DURED_ClientReplayStopClip(clip);
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        EXPECT_TRUE(Events().empty());
    }
}

TEST_F(Clips, ContinuedFilesAppendOrStartANewPart)
{
    // A copy of the record with another picture size in its header.
    const std::string other = (dir / "other.h264").string();
    Bytes bytes = ReadFile(Media().record);
    bytes[11 + 2] = 0x80;  // width 640
    bytes[11 + 3] = 0x02;
    WriteFile(other, bytes.data(), bytes.size());

    const std::string out = (dir / "joined.avi").string();
    const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), out.c_str(), 0, -1, 0, 0);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(1), CLIP_DONE);
    DURED_ClientReplayContinueClip(clip, Media().recordNoTrailer.c_str(), 0, -1);
    ASSERT_EQ(WaitForEnd(2), CLIP_DONE);
    DURED_ClientReplayContinueClip(clip, other.c_str(), 0, -1);
    ASSERT_EQ(WaitForEnd(3), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);

    ExpectCleanAvi(out);
    EXPECT_EQ(DecodedFrames(out), 2 * kFrames);
    const std::string second = (dir / "joined_1.avi").string();
    ExpectCleanAvi(second);
    EXPECT_EQ(DecodedFrames(second), kFrames);
}

// A part gets its index and headers only as it closes, when a new part
// begins. When that fails, the part is broken: the export ends as a bad
// output, and no new part follows as if all were well.
TEST_F(Clips, APartThatCannotBeFinishedEndsTheExport)
{
    const std::string other = (dir / "other.h264").string();
    Bytes bytes = ReadFile(Media().record);
    bytes[11 + 2] = 0x80;  // width 640: the next job needs a new part
    bytes[11 + 3] = 0x02;
    WriteFile(other, bytes.data(), bytes.size());

    for (const auto& [type, extension] : {std::pair{0, ".avi"}, std::pair{2, ".mp4"}}) {
        SCOPED_TRACE(extension);
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        const std::filesystem::path out = dir / (std::string("unfinished") + extension);
        const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), out.c_str(), 0, -1, 0, type);
        ASSERT_NE(clip, 0);
        ASSERT_EQ(WaitForEnd(1), CLIP_DONE);
        {
            // Done means written: the part can hold what it has, not a byte more.
            const FileSizeLimit full(std::filesystem::file_size(out));
            DURED_ClientReplayContinueClip(clip, other.c_str(), 0, -1);
            EXPECT_EQ(WaitForEnd(2), CLIP_BAD_OUTPUT);
        }
        DURED_ClientReplayStopClip(clip);
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string("unfinished_1") + extension)));
        int done = 0;
        for (const ClipEvent& e : Events())
            done += e.kind == CLIP_DONE;
        EXPECT_EQ(done, 1);
    }
}

TEST_F(Clips, PausedClipWaitsUntilContinued)
{
    const std::string out = (dir / "paused.avi").string();
    const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), out.c_str(), 0, -1, 0, 0);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(1), CLIP_DONE);
    // The next job, queued while paused, copies nothing until the pause ends.
    EXPECT_EQ(DURED_ClientReplayPauseClip(clip), clip);
    DURED_ClientReplayContinueClip(clip, Media().record.c_str(), 0, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const size_t before = Events().size();
    EXPECT_EQ(Events().back().kind, CLIP_DONE);
    DURED_ClientReplayContinueClip(clip, nullptr, 0, 0);
    EXPECT_EQ(WaitForEnd(2), CLIP_DONE);
    EXPECT_GT(Events().size(), before);
    DURED_ClientReplayStopClip(clip);
    EXPECT_EQ(DecodedFrames(out), 2 * kFrames);
}

TEST_F(Clips, FailuresAreReportedOnce)
{
    const std::string text = (dir / "text.h264").string();
    const Bytes junk(2048, 'x');
    WriteFile(text, junk.data(), junk.size());
    // A record whose audio type (AAC) the AVI export does not take.
    const std::string aac = (dir / "aac.h264").string();
    Bytes bytes = ReadFile(Media().record);
    bytes[11 + 1] = 8;
    WriteFile(aac, bytes.data(), bytes.size());

    struct Case {
        const char* name;
        std::string source, destination;
        int kind;
    };
    const Case cases[] = {
        {"missing source", (dir / "none.h264").string(), (dir / "x.avi").string(), CLIP_CANNOT_OPEN},
        {"not a record file", text, (dir / "y.avi").string(), CLIP_BAD_SOURCE},
        {"refused audio", aac, (dir / "z.avi").string(), CLIP_BAD_SOURCE},
        {"folder is a file", Media().record, text + "/clip.avi", CLIP_BAD_OUTPUT},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        const intptr_t clip = DURED_ClientReplayStartClip(c.source.c_str(), c.destination.c_str(), 0, -1, 0, 0);
        ASSERT_NE(clip, 0) << c.name;
        EXPECT_EQ(WaitForEnd(), c.kind) << c.name;
        DURED_ClientReplayStopClip(clip);
        EXPECT_EQ(Events().size(), 1u) << c.name;
    }

    // No writer for type 3; bad handles find nothing.
    EXPECT_EQ(DURED_ClientReplayStartClip(Media().record.c_str(), (dir / "m.mp4").string().c_str(), 0, -1, 0, 3), 0);
    EXPECT_EQ(DURED_ClientReplayStartClip(nullptr, (dir / "n.avi").string().c_str(), 0, -1, 0, 0), 0);
    EXPECT_EQ(DURED_ClientReplayPauseClip(0), 0);
    EXPECT_EQ(DURED_ClientReplayPauseClip(123456), 0);
    DURED_ClientReplayStopClip(123456);
    DURED_ClientReplayContinueClip(123456, Media().record.c_str(), 0, -1);
}

// Output is buffered; a write that fails, even at the last flush, ends the
// clip with CLIP_BAD_OUTPUT and never with CLIP_DONE.
TEST_F(Clips, AFullDiskIsReportedInsteadOfDone)
{
    for (int outputType : {0, 1}) {
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        const intptr_t clip = DURED_ClientReplayStartClip(Media().record.c_str(), "/dev/full", 0, -1, 0, outputType);
        ASSERT_NE(clip, 0) << outputType;
        EXPECT_EQ(WaitForEnd(), CLIP_BAD_OUTPUT) << outputType;
        DURED_ClientReplayStopClip(clip);
        for (const ClipEvent& e : Events())
            EXPECT_NE(e.kind, CLIP_DONE) << outputType;
    }
}

TEST_F(Clips, G722AudioIsDeclaredAtItsDecodedRate)
{
    // 3 s of G.722 from ffmpeg in 20 ms frames of 160 bytes.
    const std::string g722 = (dir / "voice.g722").string();
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=16000:duration=3", "-c:a", "g722", "-f",
                      "g722", g722}),
              0);
    const Bytes voice = ReadFile(g722);
    RecordFileWriter writer;
    const std::string record = (dir / "g722.h264").string();
    ASSERT_TRUE(writer.Open(record));
    RecordFileHeader h;
    h.audioType = 9;
    h.width = 320;
    h.height = 240;
    h.frameRate = 25;
    ASSERT_TRUE(writer.WriteHeader(h));
    const ReplayMedia& m = Media();
    for (size_t i = 0; i < m.frames.size(); ++i) {
        RecordFrameHeader v;
        v.type = m.keys[i] ? recordfile::kKeyFrameType : 1;
        v.width = 320;
        v.height = 240;
        v.timeStamp = uint32_t(i) * kFrameMs;
        if (m.keys[i])
            writer.AddIndex(v.timeStamp);
        ASSERT_TRUE(writer.WriteFrame(v, m.frames[i]));
        for (size_t k = 0; k < 2; ++k) {  // two 20 ms frames per picture
            const size_t at = (i * 2 + k) * 160;
            if (at + 160 > voice.size())
                break;
            RecordFrameHeader a;
            a.kind = RecordFrameHeader::kAudio;
            a.type = 9;
            a.timeStamp = v.timeStamp;
            Bytes payload = {0, 1, 80, 0};
            payload.insert(payload.end(), voice.begin() + long(at), voice.begin() + long(at + 160));
            ASSERT_TRUE(writer.WriteFrame(a, payload));
        }
    }
    writer.Close();

    const std::string out = (dir / "g722.avi").string();
    const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, 0);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);
    ExpectCleanAvi(out);
    EXPECT_EQ(Probe({"-select_streams", "a", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", out}), "16000");
    // As long as the video, give or take the last gathered chunk.
    const std::string pcm = (dir / "g722.raw").string();
    ASSERT_EQ(Ffmpeg({"-i", out, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "16000", pcm}), 0);
    EXPECT_NEAR(double(ReadFile(pcm).size()) / 2 / 16000, 3.0, 0.1);
}

TEST_F(Clips, APartClosesAtItsFrameLimitAndTheNextGoesOn)
{
    // An AVI part ends at its limit; an MP4 part past its limit ends before
    // the next key frame, and the next part starts with the parameter sets
    // of the first.
    struct Case {
        int type;
        const char* extension;
        int gop, frames, firstPart;
    };
    for (const Case& c : {Case{0, ".avi", 1, 128001, 128000}, Case{2, ".mp4", 1, 100001, 100000},
                          Case{2, ".mp4", 3000, 102001, 102000}}) {
        SCOPED_TRACE(std::string(c.extension) + " gop " + std::to_string(c.gop));
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        ScratchDir here("clip_parts");
        const std::string record = (here / "long.h264").string();
        WriteTinyFrames(record, c.frames, c.gop);

        const std::string out = (here / "long").string() + c.extension;
        const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, c.type);
        ASSERT_NE(clip, 0);
        ASSERT_EQ(WaitForEnd(), CLIP_DONE);
        DURED_ClientReplayStopClip(clip);
        const auto frames = [](const std::string& path) {
            return Probe({"-select_streams", "v", "-show_entries", "stream=nb_frames", "-of", "csv=p=0", path});
        };
        EXPECT_EQ(frames(out), std::to_string(c.firstPart));
        EXPECT_EQ(frames((here / "long_1").string() + c.extension), std::to_string(c.frames - c.firstPart));
    }
}

// Records whose stamps wrap (a camera's RTP clock / 90 every 13.25 h, a
// tick count's 32 bits), jump (files written before the recorder began a
// new file at each reconnection hold several sessions) or step back (a
// camera clock set back), with their trailer and without: the reader gives
// every frame the same time either way and the same total, and the clips
// hold every frame, each at that time, and play without a warning.
TEST_F(Clips, ClipsOfRecordsWhoseStampsWrapJumpOrStepBackHoldEveryFrameAtItsTime)
{
    const ReplayMedia media = RepeatedMedia(kStampedFrames);
    for (const StampCase& c : StampCases()) {
        std::vector<uint32_t> withTrailer;
        std::vector<double> exportedWithTrailer;
        for (const bool trailer : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (trailer ? "" : ", no trailer"));
            const std::string record = (dir / "times.h264").string();
            WriteRecordFile(media, record, c.stamp);
            if (!trailer)
                CutTrailer(record);
            RecordFileReader reader;
            ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
            EXPECT_EQ(reader.HasTrailer(), trailer);
            EXPECT_EQ(reader.DurationSeconds(), c.seconds);
            std::vector<uint32_t> times;
            RecordFrameHeader h;
            Bytes payload;
            while (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame)
                if (h.IsVideo())
                    times.push_back(h.timeStamp - reader.StartTime());
            ASSERT_EQ(times.size(), kStampedFrames);
            for (size_t i = 0; i < times.size(); ++i)
                ASSERT_EQ(times[i], c.expectedMs(i)) << i;
            for (const RecordIndexEntry& e : reader.Index())
                EXPECT_EQ((e.timeStamp - reader.StartTime()) % 1000, 0u) << "a key frame each second";
            if (trailer)
                withTrailer = times;
            else
                EXPECT_EQ(times, withTrailer);

            for (const int type : {0, 2}) {
                SCOPED_TRACE(type ? "MP4" : "AVI");
                const std::string out = (dir / (type ? "times.mp4" : "times.avi")).string();
                {
                    std::lock_guard lock(g_lock);
                    g_events.clear();
                }
                const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, type);
                ASSERT_NE(clip, 0);
                ASSERT_EQ(WaitForEnd(), CLIP_DONE);
                DURED_ClientReplayStopClip(clip);
                EXPECT_EQ(DecodedFrames(out), int(kStampedFrames));
                EXPECT_EQ(PlayWarnings(out), "");
                if (type == 0)
                    continue;  // an AVI file has a frame rate, not times
                const std::vector<double> pts = PacketTimes(out);
                ASSERT_EQ(pts.size(), kStampedFrames);
                for (size_t k = 0; k < pts.size(); ++k)
                    EXPECT_NEAR(pts[k] - pts.front(), c.expectedMs(k) / 1000.0, 0.002) << k;
                if (trailer)
                    exportedWithTrailer = pts;
                else
                    EXPECT_EQ(pts, exportedWithTrailer);
            }
        }
    }
}

// A file recorded before the recorder began a new file where the camera
// changes its picture size: 2 s at 704x576, then 2 s at 352x288, every
// header saying 704x576. Its reader gives each frame its real size, with the
// trailer and without; the MP4 clip goes on in a second part at the change
// (its sample entry holds one sequence header), each part declaring its own
// size; every clip plays without a warning.
TEST_F(Clips, ClipsOfAFileWhosePicturesChangeSizePlay)
{
    ReplayMedia mixed;
    const PictureSize sizes[] = {{704, 576}, {352, 288}};
    for (const PictureSize& size : sizes) {
        const std::string avi = (dir / "size.avi").string();
        ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i",
                          "testsrc2=size=" + std::to_string(size.width) + "x" + std::to_string(size.height) + ":rate=25",
                          "-t", "2", "-c:v", "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", avi}),
                  0);
        for (Bytes& frame : AviVideoFrames(avi)) {
            mixed.keys.push_back(IsKeyFrame(kVideoH264, frame.data(), int(frame.size())));
            mixed.frames.push_back(std::move(frame));
        }
    }
    ASSERT_EQ(mixed.frames.size(), 100u);
    const std::string record = (dir / "mixed.h264").string();
    {
        RecordFileWriter writer;
        ASSERT_TRUE(writer.Open(record));
        RecordFileHeader h;
        h.width = 704;
        h.height = 576;
        h.frameRate = 25;
        ASSERT_TRUE(writer.WriteHeader(h));
        for (size_t i = 0; i < mixed.frames.size(); ++i) {
            RecordFrameHeader v;
            v.type = mixed.keys[i] ? recordfile::kKeyFrameType : 1;
            v.width = 704;
            v.height = 576;
            v.timeStamp = kRecordStartMs + uint32_t(i) * kFrameMs;
            if (mixed.keys[i])
                writer.AddIndex(v.timeStamp);
            ASSERT_TRUE(writer.WriteFrame(v, mixed.frames[i]));
        }
        ASSERT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    }
    const std::string cut = (dir / "mixed_cut.h264").string();
    std::filesystem::copy_file(record, cut);
    CutTrailer(cut);
    for (const std::string& path : {record, cut}) {
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path), RecordFileReader::OpenResult::kOk);
        RecordFrameHeader h;
        Bytes payload;
        for (size_t i = 0; i < mixed.frames.size(); ++i) {
            ASSERT_EQ(reader.ReadFrame(h, payload), RecordFileReader::ReadResult::kFrame);
            EXPECT_EQ((PictureSize{h.width, h.height}), sizes[i / 50]) << path << " frame " << i;
        }
        // A seek into the second half reads its size from its key frame.
        reader.Seek(*reader.KeyFrameLaterThan(reader.TimeAfterStart(2.5)));
        ASSERT_EQ(reader.ReadFrame(h, payload), RecordFileReader::ReadResult::kFrame);
        EXPECT_EQ((PictureSize{h.width, h.height}), sizes[1]);
    }

    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE(type == 0 ? "AVI" : type == 1 ? "raw"
                                                   : "MP4");
        const std::string out = (dir / (type == 0 ? "mixed.avi" : type == 1 ? "mixed_clip.h264"
                                                                            : "mixed.mp4"))
                                    .string();
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, type);
        ASSERT_NE(clip, 0);
        ASSERT_EQ(WaitForEnd(), CLIP_DONE);
        DURED_ClientReplayStopClip(clip);
        if (type != 2) {
            EXPECT_EQ(DecodedFrames(out, type == 1), 100);
            if (type == 0) {
                EXPECT_EQ(PlayWarnings(out), "");
            }
            continue;
        }
        const std::string second = (dir / "mixed_1.mp4").string();
        for (const auto& [part, size] : {std::pair{out, sizes[0]}, {second, sizes[1]}}) {
            SCOPED_TRACE(part);
            EXPECT_EQ(DecodedFrames(part), 50);
            EXPECT_EQ(Probe({"-select_streams", "v", "-show_entries", "stream=width,height", "-of", "csv=p=0", part}),
                      std::to_string(size.width) + "," + std::to_string(size.height));
            EXPECT_EQ(PlayWarnings(part), "");
        }
    }
}

// A record damaged in its middle: the clip holds every frame but those up
// to the next key frame, and the key frame behind the damage shows at its
// own time, not spread back over the frames lost.
TEST_F(Clips, ClipOfADamagedRecordGoesOnAtTheNextKeyFrame)
{
    const ReplayMedia media = RepeatedMedia(kStampedFrames);
    const std::string record = (dir / "damaged.h264").string();
    WriteRecordFile(media, record);
    // Frame 410's header marked neither video nor audio: the clip goes on
    // at the key frame 425.
    constexpr size_t kDamaged = 410, kNextKey = 425;
    {
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
        RecordFrameHeader h;
        Bytes payload;
        for (size_t video = 0; video < kDamaged;)
            if (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame && h.IsVideo())
                ++video;
        while (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame && h.IsAudio()) {
        }
        Bytes bytes = ReadFile(record);
        const uint64_t at = reader.Position() - RecordFrameHeader::kSize - payload.size();
        bytes[at] |= 3;
        WriteFile(record, bytes.data(), bytes.size());
    }
    const size_t frames = kStampedFrames - (kNextKey - kDamaged);
    for (const int type : {0, 2}) {
        SCOPED_TRACE(type ? "MP4" : "AVI");
        const std::string out = (dir / (type ? "damaged.mp4" : "damaged.avi")).string();
        {
            std::lock_guard lock(g_lock);
            g_events.clear();
        }
        const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, type);
        ASSERT_NE(clip, 0);
        ASSERT_EQ(WaitForEnd(), CLIP_DONE);
        DURED_ClientReplayStopClip(clip);
        EXPECT_EQ(DecodedFrames(out), int(frames));
        if (type == 0)
            continue;
        const std::vector<double> pts = PacketTimes(out);
        ASSERT_EQ(pts.size(), frames);
        for (size_t k = 0; k < pts.size(); ++k) {
            const size_t frame = k >= kDamaged ? k + kNextKey - kDamaged : k;
            EXPECT_NEAR(pts[k] - pts.front(), double(frame) * kFrameMs / 1000.0, 0.002) << k;
        }
    }
}

}  // namespace
}  // namespace devlink
