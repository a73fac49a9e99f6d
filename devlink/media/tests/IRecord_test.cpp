// The record channels on their own: what reaches the files, the events in
// order, durations and extensions by a driven clock, failed writes, and the
// hand-over of a stalled stream to the kernel.

#include "media/IRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/ClientContext.h"
#include "media/RecordFileReader.h"
#include "media/RecordPath.h"
#include "media/RecordTimeline.h"
#include "media/tests/FileSizeLimit.h"
#include "media/tests/RecordFileTestStream.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;
using devlink::testing::FileSizeLimit;
using testing::SyntheticFrame;
using testing::TestFrame;

std::mutex g_eventsLock;
std::vector<int> g_recordEvents;  // values of EVENT_RECORD, in order

void OnEvent(intptr_t, int code, int value, intptr_t)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    if (code == EVENT_RECORD)
        g_recordEvents.push_back(value);
}

void ClearEvents()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_recordEvents.clear();
}

std::vector<int> RecordEvents()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    return g_recordEvents;
}

constexpr const char* kNormalPath = "D:\\Record\\Normal\\2026-12-14\\cam(10.0.0.5_554)_1_120000.h264";
constexpr const char* kAlarmPath = "D:\\Record\\Alarm\\2026-12-14\\cam(10.0.0.5_554)_1_120000.h264";

enum class Channel { kNormal,
                     kAlarm };

const char* Name(Channel c)
{
    return c == Channel::kNormal ? "normal" : "alarm";
}

// Each test runs in its own process: the callback slot starts empty.
class IRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::temp_directory_path() / ("devlink_irecord_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
        DURED_Startup(0, 0, &OnEvent, 0);
        context_.self = 0x5150;
        context_.videoPayloadType = kVideoH264;
        context_.audioType = testing::kAlawType;
        context_.width = 320;
        context_.height = 240;
        context_.frameRate = 25;
        context_.sourceKind = 1;
    }
    void TearDown() override
    {
        DURED_Cleanup();
        fs::remove_all(home_);
    }

    IRecord::TickClock Clock()
    {
        return [this] { return now_.load(); };
    }
    std::unique_ptr<IRecord> MakeRecord(const IRecord::Settings& settings = {})
    {
        return std::make_unique<IRecord>(context_, settings, Clock());
    }

    static int Start(IRecord& r, Channel c, int seconds = 0)
    {
        return c == Channel::kNormal ? r.StartRecord(kNormalPath, seconds) : r.StartAlarmRecord(kAlarmPath, seconds);
    }
    static int Stop(IRecord& r, Channel c)
    {
        return c == Channel::kNormal ? r.StopRecord() : r.StopAlarmRecord();
    }
    static fs::path File(Channel c) { return NativeRecordPath(c == Channel::kNormal ? kNormalPath : kAlarmPath); }
    static int Began(Channel c) { return c == Channel::kNormal ? RECORD_STARTED : ALARM_RECORD_STARTED; }
    static int Stopped(Channel c) { return c == Channel::kNormal ? RECORD_STOPPED : ALARM_RECORD_STOPPED; }

    // Feeds synthetic frame i (even: video, odd: audio) as a source does.
    static void Feed(IRecord& r, std::uint32_t i)
    {
        const TestFrame f = SyntheticFrame(i);
        if (f.header.IsVideo())
            r.RecordVideoFrame(f.header.type, f.header.width, f.header.height, f.header.timeStamp, f.payload);
        else
            r.RecordAudioFrame(f.header.type, f.payload);
    }

    // Reads every frame of a record file from its start; expects it to open.
    static std::vector<TestFrame> ReadAll(const fs::path& path, RecordFileReader& reader)
    {
        std::vector<TestFrame> frames;
        EXPECT_EQ(reader.Open(path), RecordFileReader::OpenResult::kOk) << path;
        reader.Seek(recordfile::kFramesOffset);  // also the frames before the first key frame
        TestFrame f;
        while (reader.IsOpen() && reader.ReadFrame(f.header, f.payload) == RecordFileReader::ReadResult::kFrame)
            frames.push_back(f);
        return frames;
    }

    // Expects frames to be synthetic frames first, first + 1, ...
    static void ExpectSynthetic(const std::vector<TestFrame>& frames, std::uint32_t first)
    {
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const TestFrame expected = SyntheticFrame(first + static_cast<std::uint32_t>(k));
            EXPECT_EQ(frames[k].header.Encode(), expected.header.Encode()) << "frame " << k;
            EXPECT_EQ(frames[k].payload, expected.payload) << "frame " << k;
        }
    }

    fs::path home_;
    ClientContext context_;
    std::atomic<std::uint32_t> now_{5000};
};

TEST_F(IRecordTest, RecordsFromTheFirstKeyFrameAndIndexesKeyFrames)
{
    for (const Channel c : {Channel::kNormal, Channel::kAlarm}) {
        SCOPED_TRACE(Name(c));
        ClearEvents();
        auto record = MakeRecord();
        ASSERT_EQ(Start(*record, c), 1);
        EXPECT_EQ(Start(*record, c), 1);  // already running
        // Video 5 .. 55 and their audio; key frames are videos 25 and 50
        // (synthetic frames 50 and 100). Audio before them never reaches the file.
        for (std::uint32_t i = 10; i < 112; ++i)
            Feed(*record, i);
        EXPECT_EQ(c == Channel::kNormal ? record->IsRecording() : record->IsAlarmRecording(), 1);
        ASSERT_EQ(Stop(*record, c), 1);
        EXPECT_EQ(Stop(*record, c), 0);  // nothing runs any more
        EXPECT_EQ(RecordEvents(), (std::vector<int>{Began(c), Stopped(c)}));

        RecordFileReader reader;
        const std::vector<TestFrame> frames = ReadAll(File(c), reader);
        EXPECT_TRUE(reader.HasTrailer());
        RecordFileHeader expected = testing::SyntheticFileHeader();
        EXPECT_EQ(reader.Header().Encode(), expected.Encode());
        ASSERT_EQ(frames.size(), 62u);
        ExpectSynthetic(frames, 50);
        ASSERT_EQ(reader.Index().size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(reader.Index()[k].timeStamp, 1000u * (k + 1));
            reader.Seek(static_cast<std::uint64_t>(reader.Index()[k].offset));
            TestFrame f;
            ASSERT_EQ(reader.ReadFrame(f.header, f.payload), RecordFileReader::ReadResult::kFrame);
            EXPECT_TRUE(f.header.IsKeyFrame());
        }
    }
}

TEST_F(IRecordTest, FrameRulesDecideWhereRecordsBeginAndWhatIsIndexed)
{
    struct Case {
        const char* name;
        IRecord::FrameRules rules;
        std::size_t firstFrame;                 // of the types below
        std::vector<std::uint32_t> indexTimes;  // ms
    };
    const std::vector<std::uint8_t> types = {1, 0, 7, 1, 0, 7};
    const Case cases[] = {
        {"stream source", {}, 2, {200, 400, 500}},
        {"raw datagram source", {true, false}, 0, {200, 500}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(File(Channel::kNormal));  // a new record never replaces a file
        auto record = MakeRecord();
        record->SetFrameRules(k.rules);
        ASSERT_EQ(record->StartRecord(kNormalPath, 0), 1);
        for (std::size_t n = 0; n < types.size(); ++n)
            record->RecordVideoFrame(types[n], 320, 240, static_cast<std::uint32_t>(n) * 100,
                                     std::vector<std::uint8_t>(100 + n, std::uint8_t(n)));
        record->StopRecord();
        RecordFileReader reader;
        const std::vector<TestFrame> frames = ReadAll(File(Channel::kNormal), reader);
        ASSERT_EQ(frames.size(), types.size() - k.firstFrame);
        for (std::size_t n = 0; n < frames.size(); ++n)
            EXPECT_EQ(frames[n].header.type, types[k.firstFrame + n]);
        std::vector<std::uint32_t> indexTimes;
        for (const RecordIndexEntry& e : reader.Index())
            indexTimes.push_back(e.timeStamp);
        EXPECT_EQ(indexTimes, k.indexTimes);
    }
}

// Record file names hold their start time to the second: an operator who
// stops and starts again, or a new file at once after the last, is given
// the same name again. The file made first keeps what it holds; the new
// record takes the next second's name.
TEST_F(IRecordTest, ARecordBegunInTheSecondOfTheLastKeepsBothFiles)
{
    const std::string first = "D:\\Record\\Manual\\2026-12-14\\cam(10.0.0.5_554)_1_2026_12_14_12_00_00.h264";
    const std::string next = "D:\\Record\\Manual\\2026-12-14\\cam(10.0.0.5_554)_1_2026_12_14_12_00_01.h264";
    const std::pair<Channel, std::uint8_t> cases[] = {
        {Channel::kNormal, DEVICE_CAMERA}, {Channel::kAlarm, DEVICE_CAMERA}, {Channel::kAlarm, DEVICE_OTHER}};
    for (const auto& [c, deviceKind] : cases) {
        SCOPED_TRACE(std::string(Name(c)) + (deviceKind == DEVICE_OTHER ? " AVI" : ""));
        context_.params.deviceKind = deviceKind;
        auto record = MakeRecord();
        const auto recordOnce = [&](std::uint32_t frames) {
            ASSERT_EQ(c == Channel::kNormal ? record->StartRecord(first.c_str(), 0)
                                            : record->StartAlarmRecord(first.c_str(), 60),
                      1);
            for (std::uint32_t i = 0; i < frames; ++i)
                Feed(*record, i);
            ASSERT_EQ(Stop(*record, c), 1);
        };
        recordOnce(112);
        std::ifstream in(NativeRecordPath(first), std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(kept.empty());
        recordOnce(60);
        std::ifstream again(NativeRecordPath(first), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), kept);
        ASSERT_TRUE(fs::is_regular_file(NativeRecordPath(next)));
        EXPECT_GT(fs::file_size(NativeRecordPath(next)), 0u);
        fs::remove(NativeRecordPath(first));
        fs::remove(NativeRecordPath(next));
    }
}

TEST_F(IRecordTest, RecordStoppedBeforeAKeyFrameLeavesNoFileButReportsItsStop)
{
    const std::pair<Channel, std::uint8_t> cases[] = {
        {Channel::kNormal, DEVICE_CAMERA}, {Channel::kAlarm, DEVICE_CAMERA}, {Channel::kAlarm, DEVICE_OTHER}};
    for (const auto& [c, deviceKind] : cases) {
        SCOPED_TRACE(std::string(Name(c)) + (deviceKind == DEVICE_OTHER ? " AVI" : ""));
        ClearEvents();
        context_.params.deviceKind = deviceKind;
        auto record = MakeRecord();
        ASSERT_EQ(Start(*record, c), 1);
        for (std::uint32_t i = 2; i < 40; ++i)
            Feed(*record, i);
        EXPECT_TRUE(fs::exists(File(c)));
        ASSERT_EQ(Stop(*record, c), 1);
        EXPECT_FALSE(fs::exists(File(c)));
        EXPECT_EQ(RecordEvents(), std::vector<int>{Stopped(c)});
    }
}

TEST_F(IRecordTest, DurationEndsTheAlarmRecordByTheTickClock)
{
    ClearEvents();
    auto record = MakeRecord();
    const std::uint32_t start = now_;
    ASSERT_EQ(Start(*record, Channel::kAlarm, 2), 1);
    Feed(*record, 0);
    Feed(*record, 1);
    now_ = start + 2000;
    Feed(*record, 2);
    EXPECT_EQ(RecordEvents(), std::vector<int>{ALARM_RECORD_STARTED});
    now_ = start + 2001;  // passed
    Feed(*record, 4);
    EXPECT_EQ(RecordEvents(), (std::vector<int>{ALARM_RECORD_STARTED, ALARM_RECORD_STOPPED, ALARM_RECORD_ENDED}));
    EXPECT_EQ(record->IsAlarmRecording(), 0);
    RecordFileReader reader;
    const std::vector<TestFrame> frames = ReadAll(File(Channel::kAlarm), reader);
    EXPECT_TRUE(reader.HasTrailer());
    ASSERT_EQ(frames.size(), 4u);  // video 0, audio 0, video 1, video 2
    EXPECT_EQ(frames[3].header.timeStamp, 80u);
}

// What a live stream hands the normal record, picture by picture, and what
// the Client does on RECORD_ENDED: it starts the record again into the next
// file, some pictures later (its thread takes the event from a queue).
class FileChangeTest : public IRecordTest {
protected:
    struct Picture {
        std::uint32_t timeMs;
        bool key;
        bool newSession = false;  // the first picture of a session
    };
    // 25 pictures a second, a key frame every keyEvery, each followed by
    // an audio packet.
    static std::vector<Picture> Stream(std::uint32_t pictures, std::uint32_t keyEvery, std::uint32_t firstMs = 0)
    {
        std::vector<Picture> stream;
        for (std::uint32_t n = 0; n < pictures; ++n)
            stream.push_back({firstMs + n * 40, n % keyEvery == 0});
        return stream;
    }
    static std::vector<std::uint8_t> Payload(std::uint32_t n)
    {
        std::vector<std::uint8_t> bytes(200 + n % 50);
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = std::uint8_t(n + k);
        std::memcpy(bytes.data(), &n, sizeof n);  // which picture it is
        return bytes;
    }
    static std::string PathOf(int file)
    {
        return "D:\\Record\\Normal\\2026-12-14\\cam(10.0.0.5_554)_1_" + std::to_string(100000 + file) + ".h264";
    }

    // Records the stream with a duration of `seconds` per file (0: none);
    // the Client starts the next file `clientDelay` pictures after each
    // RECORD_ENDED (never when negative). The tick clock runs with the
    // pictures. Returns the pictures of each file, by their number.
    std::vector<std::vector<std::uint32_t>> Record(IRecord& record, const std::vector<Picture>& stream, int seconds,
                                                   int clientDelay)
    {
        ClearEvents();
        // The files of a recording before: a new record never replaces one.
        fs::remove_all(NativeRecordPath(PathOf(0)).parent_path());
        int files = 0;
        EXPECT_EQ(record.StartRecord(PathOf(files++).c_str(), seconds), 1);
        const std::uint32_t startTick = now_;
        std::size_t eventsSeen = 0;
        int restartIn = -1;
        const std::vector<std::uint8_t> audio(RecordFrameHeader::kAudioHeadSize + 160, 0x55);
        for (std::uint32_t n = 0; n < stream.size(); ++n) {
            now_ = startTick + n * 40;
            if (stream[n].newSession)
                record.BeginSession();
            record.RecordVideoFrame(stream[n].key ? recordfile::kKeyFrameType : std::uint8_t{1}, 320, 240,
                                    stream[n].timeMs, Payload(n));
            record.RecordAudioFrame(testing::kAlawType, audio);
            const std::vector<int> events = RecordEvents();
            for (; eventsSeen < events.size(); ++eventsSeen)
                if (events[eventsSeen] == RECORD_ENDED && clientDelay >= 0)
                    restartIn = clientDelay;
            if (restartIn >= 0 && restartIn-- == 0) {
                EXPECT_EQ(record.StartRecord(PathOf(files++).c_str(), seconds), 1);
            }
        }
        record.StopRecord();
        std::vector<std::vector<std::uint32_t>> pictures;
        for (int f = 0; f < files; ++f) {
            RecordFileReader reader;
            if (!fs::exists(NativeRecordPath(PathOf(f))))
                continue;
            std::vector<std::uint32_t> numbers;
            std::uint32_t audioFrames = 0;
            RecordTimeline times(40);  // what a reader makes of the stamps of the file
            for (const TestFrame& frame : ReadAll(NativeRecordPath(PathOf(f)), reader)) {
                if (frame.header.IsAudio()) {
                    ++audioFrames;
                    continue;
                }
                std::uint32_t n = 0;
                std::memcpy(&n, frame.payload.data(), sizeof n);
                EXPECT_EQ(frame.header.timeStamp, times.Next(stream[n].timeMs)) << "file " << f << " picture " << n;
                numbers.push_back(n);
            }
            EXPECT_EQ(audioFrames, numbers.size()) << "file " << f;  // each picture's audio went with it
            EXPECT_TRUE(!numbers.empty() && stream[numbers.front()].key) << "file " << f;
            // Its length is the span of its pictures.
            EXPECT_EQ(reader.DurationSeconds(), (reader.Index().back().timeStamp - reader.StartTime()) / 1000);
            pictures.push_back(std::move(numbers));
        }
        return pictures;
    }
};

TEST_F(FileChangeTest, FilesChangeAtAKeyFrameOnePicturePeriodApart)
{
    struct Case {
        const char* name;
        std::uint32_t keyEvery;
        int clientDelay;  // pictures
    };
    const Case cases[] = {
        {"a key frame a second", 25, 2},
        {"4 s between key frames", 100, 2},
        {"the Client answers at once", 25, 0},
        {"the Client answers 3 s late", 100, 75},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto record = MakeRecord();
        // 2 s files over 30 s of stream.
        const auto files = Record(*record, Stream(750, k.keyEvery), 2, k.clientDelay);
        ASSERT_GE(files.size(), 6u);
        std::uint32_t next = 0;
        for (std::size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE(f);
            // Every picture once, in order, across the files: the file
            // before ends with the picture just before the next file's first.
            for (const std::uint32_t n : files[f])
                ASSERT_EQ(n, next++);
            // A file lasts its 2 s up to the next key frame.
            if (f + 1 < files.size()) {
                EXPECT_GE(files[f].size(), 50u);
                EXPECT_LT(files[f].size(), 50u + k.keyEvery);
            }
        }
        // Up to the end, but for a file that the Client had no time to start.
        EXPECT_GE(next, 750u - std::uint32_t(k.clientDelay) - 1);
    }
}

// A new session ends the file before its first picture; a jump of the
// time stamps (ahead, or back beyond the reorder window of B-frames) before
// the next key frame, so that the pictures between still go with what they
// decode on.
TEST_F(FileChangeTest, ANewSessionOrATimeJumpEndsTheFile)
{
    struct Case {
        const char* name;
        bool timeJumpsEndFiles;
        std::vector<Picture> stream;
        std::vector<std::size_t> firsts;  // of the files
        std::vector<std::size_t> lasts;   // none: each file up to the next one's first
    };
    const auto join = [](std::vector<std::vector<Picture>> parts, bool sessions) {
        std::vector<Picture> all;
        for (auto& part : parts) {
            part.front().newSession = sessions && !all.empty();
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const std::uint32_t wrap = std::uint32_t(RecordTimeline::kRtpWrapMs);
    // The second session's first key frame is its 26th picture.
    std::vector<Picture> lateKey = join({Stream(60, 25, 7000), Stream(60, 25, 50000000)}, true);
    lateKey[60].key = false;
    lateKey[85].key = true;
    // The camera's clock set by `ms` from picture `from` on.
    const auto stepped = [](std::uint32_t from, std::int32_t ms) {
        std::vector<Picture> stream = Stream(200, 25, 100000);
        for (std::uint32_t n = from; n < stream.size(); ++n)
            stream[n].timeMs += std::uint32_t(ms);
        return stream;
    };
    const Case cases[] = {
        {"clock wraps", true, join({Stream(100, 25, wrap - 2000), Stream(100, 25, 0)}, false), {0, 100}, {}},
        {"clock jumps back", true, join({Stream(100, 25, 50000000), Stream(100, 25, 1000)}, false), {0, 100}, {}},
        {"clock jumps ahead", true, join({Stream(100, 25, 1000), Stream(100, 25, 2000000)}, false), {0, 100}, {}},
        {"small steps back are pictures out of order", true, {{1000, true}, {1120, false}, {1040, false}, {1080, false}, {1240, false}, {1160, false}, {1200, true}}, {0}, {}},
        {"clock set back 5 s at a key frame", true, stepped(100, -5000), {0, 100}, {}},
        {"clock set back 5 s inside a group of pictures", true, stepped(110, -5000), {0, 125}, {}},
        {"clock set back within the reorder window", true, stepped(110, -900), {0}, {}},
        {"clock set 20 s ahead inside a group of pictures", true, stepped(110, 20000), {0, 125}, {}},
        {"new sessions, each with a new clock", true, join({Stream(60, 25, 7000), Stream(60, 25, 900000), Stream(60, 25, 100)}, true), {0, 60, 120}, {}},
        {"new sessions of a tick count", false, join({Stream(60, 25, 7000), Stream(60, 25, 9600), Stream(60, 25, 40000)}, true), {0, 60, 120}, {}},
        // A stall of the stream, with the ticks of the time between.
        {"a tick count never jumps", false, join({Stream(60, 25, 7000), Stream(60, 25, 40000)}, false), {0}, {}},
        // What comes before its first key frame cannot be decoded.
        {"a session that begins without a key frame", true, lateKey, {0, 85}, {59, 119}},
        {"a jump in a file's first second stays in it", true, join({Stream(100, 25, 1000), Stream(10, 25, 50000000), Stream(90, 25, 900000)}, false), {0, 100}, {}},
        {"a session in a file's first second stays in it", true, join({Stream(100, 25, 1000), Stream(10, 25, 50000000), Stream(90, 25, 900000)}, true), {0, 100}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto record = MakeRecord();
        IRecord::FrameRules rules;
        rules.timeJumpsEndFiles = k.timeJumpsEndFiles;
        record->SetFrameRules(rules);
        const auto files = Record(*record, k.stream, 0, 1);
        ASSERT_EQ(files.size(), k.firsts.size());
        for (std::size_t f = 0; f < files.size(); ++f) {
            EXPECT_EQ(files[f].front(), k.firsts[f]) << "file " << f;
            const std::size_t end = f + 1 < files.size() ? k.firsts[f + 1] : k.stream.size();
            EXPECT_EQ(files[f].back(), k.lasts.empty() ? end - 1 : k.lasts[f]) << "file " << f;
        }
    }
}

// A camera changes its picture size: the key frame whose sequence header
// gives the new size begins a new file, whose header and frame headers say
// the new size; in a file's first second (whose start time the next file's
// name would repeat), the first key frame after it does. The alarm record
// goes on across the changes, each frame header with its picture's size.
TEST_F(FileChangeTest, AChangeOfPictureSizeBeginsANewFile)
{
    const auto picture = [](std::uint32_t n, bool key, std::span<const std::uint8_t> sps) {
        std::vector<std::uint8_t> bytes = {0, 0, 0, 1, 0x09, 0xF0};  // a delimiter, then the picture number
        bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&n), reinterpret_cast<const std::uint8_t*>(&n) + 4);
        if (key) {
            bytes.insert(bytes.end(), {0, 0, 0, 1});
            bytes.insert(bytes.end(), sps.begin(), sps.end());
        }
        bytes.insert(bytes.end(), {0, 0, 0, 1, std::uint8_t(key ? 0x65 : 0x41), 0x88, 0x84});
        return bytes;
    };
    const auto number = [](const std::vector<std::uint8_t>& payload) {
        std::uint32_t n = 0;
        std::memcpy(&n, payload.data() + 6, sizeof n);
        return n;
    };
    const PictureSize first{320, 240}, second{176, 144};
    // Key frames every 10 pictures; the size changes at picture 10 (0.4 s
    // into the file) and back at 60.
    const auto sizeOf = [&](std::uint32_t n) { return n >= 10 && n < 60 ? second : first; };
    auto record = MakeRecord();
    IRecord::FrameRules rules;
    rules.timeJumpsEndFiles = true;
    record->SetFrameRules(rules);
    ClearEvents();
    int files = 0;
    ASSERT_EQ(record->StartRecord(PathOf(files++).c_str(), 0), 1);
    ASSERT_EQ(Start(*record, Channel::kAlarm, 60), 1);
    const std::uint32_t startTick = now_;
    std::size_t eventsSeen = 0;
    for (std::uint32_t n = 0; n < 100; ++n) {
        now_ = startTick + n * 40;
        const bool key = n % 10 == 0;
        const auto sps = sizeOf(n) == first ? std::span<const std::uint8_t>(testing::kSequenceHeader320x240)
                                            : std::span<const std::uint8_t>(testing::kSequenceHeader176x144);
        // The source's size (the SDP's) never changes.
        record->RecordVideoFrame(key ? recordfile::kKeyFrameType : std::uint8_t{1}, 320, 240, 1000 + n * 40,
                                 picture(n, key, sps));
        const std::vector<int> events = RecordEvents();
        for (; eventsSeen < events.size(); ++eventsSeen) {
            if (events[eventsSeen] == RECORD_ENDED) {
                ASSERT_EQ(record->StartRecord(PathOf(files++).c_str(), 0), 1);
            }
        }
    }
    record->StopRecord();
    Stop(*record, Channel::kAlarm);
    ASSERT_EQ(files, 3);
    // The first file ends at the key frame 30, 1.2 s in.
    const std::uint32_t firsts[] = {0, 30, 60, 100};
    for (int f = 0; f < files; ++f) {
        SCOPED_TRACE(::testing::Message() << "file " << f);
        RecordFileReader reader;
        const std::vector<TestFrame> frames = ReadAll(NativeRecordPath(PathOf(f)), reader);
        EXPECT_EQ((PictureSize{reader.Header().width, reader.Header().height}), sizeOf(firsts[f]));
        ASSERT_EQ(frames.size(), firsts[f + 1] - firsts[f]);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const std::uint32_t n = firsts[f] + std::uint32_t(k);
            EXPECT_EQ(number(frames[k].payload), n);
            EXPECT_EQ((PictureSize{frames[k].header.width, frames[k].header.height}), sizeOf(n));
        }
    }
    // The frame headers as stored, not as the reader makes them.
    RecordFileReader alarm;
    ASSERT_EQ(alarm.Open(File(Channel::kAlarm)), RecordFileReader::OpenResult::kOk);
    std::ifstream in(File(Channel::kAlarm), std::ios::binary);
    in.seekg(std::streamoff(recordfile::kFramesOffset));
    for (std::uint32_t n = 0; n < 100; ++n) {
        std::uint8_t bytes[RecordFrameHeader::kSize];
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(bytes), sizeof bytes));
        const RecordFrameHeader h = RecordFrameHeader::Decode(bytes);
        EXPECT_EQ((PictureSize{h.width, h.height}), sizeOf(n)) << n;
        in.seekg(std::streamoff(h.length), std::ios::cur);
    }
}

TEST_F(FileChangeTest, WhatIsKeptForTheNextFileIsBounded)
{
    struct Case {
        const char* name;
        int clientDelay;  // pictures after RECORD_ENDED
        std::uint32_t firstOfNext;
    };
    // 1 s files, key frames every second; the first file ends before
    // picture 25.
    const Case cases[] = {
        {"started again in time", 200, 25},
        // Past kCarryMs nothing is kept: the next file waits for a key frame.
        {"started again too late", 300, 325},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(NativeRecordPath(PathOf(0)).parent_path());  // a new record never replaces a file
        auto record = MakeRecord();
        ClearEvents();
        ASSERT_EQ(record->StartRecord(PathOf(0).c_str(), 1), 1);
        const std::uint32_t startTick = now_;
        const std::vector<Picture> stream = Stream(400, 25);
        int restartIn = -1;
        for (std::uint32_t n = 0; n < stream.size(); ++n) {
            now_ = startTick + n * 40;
            record->RecordVideoFrame(stream[n].key ? recordfile::kKeyFrameType : std::uint8_t{1}, 320, 240,
                                     stream[n].timeMs, Payload(n));
            if (restartIn < 0 && RecordEvents().size() == 3)  // started, stopped, ended
                restartIn = k.clientDelay;
            if (restartIn > 0 && --restartIn == 0) {
                ASSERT_EQ(record->StartRecord(PathOf(1).c_str(), 0), 1);
            }
        }
        record->StopRecord();
        RecordFileReader reader;
        const std::vector<TestFrame> next = ReadAll(NativeRecordPath(PathOf(1)), reader);
        ASSERT_FALSE(next.empty());
        std::uint32_t first = 0;
        std::memcpy(&first, next.front().payload.data(), sizeof first);
        EXPECT_EQ(first, k.firstOfNext);
    }
}

TEST_F(IRecordTest, AlarmRecordStartedAgainOnlyMovesItsEnd)
{
    struct Case {
        std::uint32_t elapsedMs;  // since the first start
        int seconds;              // of the second start
        std::uint32_t durationMs;
    };
    const Case cases[] = {
        {5000, 10, 15000},
        {5000, 2, 7000},  // the new end lies before the old one
        {100000, 3000, IRecord::kMaxAlarmDurationMs},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.elapsedMs);
        ClearEvents();
        fs::remove(File(Channel::kAlarm));  // a new record never replaces a file
        auto record = MakeRecord();
        const std::uint32_t start = now_;
        ASSERT_EQ(record->StartAlarmRecord(kAlarmPath, 10), 1);
        Feed(*record, 0);
        now_ = start + k.elapsedMs;
        EXPECT_EQ(record->StartAlarmRecord("D:\\Record\\Alarm\\other.h264", k.seconds), 1);
        EXPECT_EQ(context_.alarmRecordDurationMs.load(), k.durationMs);
        EXPECT_EQ(context_.alarmRecordStartTick.load(), start);
        EXPECT_STREQ(context_.alarmRecordPath, kAlarmPath);
        record->StopAlarmRecord();
        EXPECT_EQ(RecordEvents(), (std::vector<int>{ALARM_RECORD_STARTED, ALARM_RECORD_STOPPED}));
        EXPECT_FALSE(fs::exists(NativeRecordPath("D:\\Record\\Alarm\\other.h264")));
        now_ = start;
    }
}

TEST_F(IRecordTest, RecordThatCannotBeMadeIsNotStarted)
{
    // A file where the date folder should be.
    ASSERT_EQ(PrepareRecordPath("D:\\Record\\Normal\\x.h264"), 1);
    std::ofstream(NativeRecordPath("D:\\Record\\Normal\\2026-12-14")) << "in the way";
    const std::string tooLong = "D:\\Record\\Normal\\" + std::string(250, 'a') + ".h264";
    auto record = MakeRecord();
    for (const std::string& path : {std::string(kNormalPath), tooLong}) {
        SCOPED_TRACE(path.size());
        EXPECT_EQ(record->StartRecord(path.c_str(), 0), 0);
        EXPECT_EQ(record->IsRecording(), 0);
        EXPECT_EQ(record->StopRecord(), 0);
    }
    EXPECT_EQ(record->StartRecord(nullptr, 0), 0);
    EXPECT_TRUE(RecordEvents().empty());
}

TEST_F(IRecordTest, FailedWriteEndsTheRecordWithARecordFailedEvent)
{
    struct Case {
        const char* name;
        Channel channel;
        std::uint8_t deviceKind;
        rlim_t limit;
    };
    const Case cases[] = {
        {"normal", Channel::kNormal, DEVICE_CAMERA, 100000},
        {"alarm", Channel::kAlarm, DEVICE_CAMERA, 100000},
        {"alarm AVI", Channel::kAlarm, DEVICE_OTHER, 600000},  // past the AVI header block
    };
    IRecord::Settings settings;
    settings.file.bufferSize = 16384;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ClearEvents();
        context_.params.deviceKind = k.deviceKind;
        auto record = MakeRecord(settings);
        std::uint32_t fed = 0;
        {
            const FileSizeLimit limit(k.limit);
            ASSERT_EQ(Start(*record, k.channel), 1);
            const auto recording = [&] {
                return k.channel == Channel::kNormal ? record->IsRecording() : record->IsAlarmRecording();
            };
            while (recording() && fed < 1000)
                Feed(*record, fed++);
        }
        EXPECT_LT(fed, 1000u) << "the record never failed";
        const int failed = k.channel == Channel::kNormal ? RECORD_FAILED : ALARM_RECORD_FAILED;
        EXPECT_EQ(RecordEvents(), (std::vector<int>{Began(k.channel), failed}));
        // Nothing runs: no stop, no second failure.
        Feed(*record, fed);
        EXPECT_EQ(Stop(*record, k.channel), 0);
        EXPECT_EQ(RecordEvents().size(), 2u);
        ASSERT_TRUE(fs::exists(File(k.channel)));
        if (k.deviceKind == DEVICE_OTHER)
            continue;
        // Every frame that reached the file whole reads back.
        EXPECT_LE(fs::file_size(File(k.channel)), k.limit);
        RecordFileReader reader;
        const std::vector<TestFrame> frames = ReadAll(File(k.channel), reader);
        EXPECT_GT(frames.size(), 10u);
        EXPECT_LT(frames.size(), fed);
        ExpectSynthetic(frames, 0);
        fs::remove(File(k.channel));
    }
}

TEST_F(IRecordTest, StalledStreamIsHandedToTheKernelAfterTheFlushInterval)
{
    IRecord::Settings settings;
    settings.file.flushIntervalMs = 2000;
    auto record = MakeRecord(settings);
    ASSERT_EQ(record->StartRecord(kNormalPath, 0), 1);
    for (std::uint32_t i = 0; i < 6; ++i)
        Feed(*record, i);
    const std::uint32_t lastFrame = now_;
    record->FlushStalledRecords();
    EXPECT_EQ(fs::file_size(File(Channel::kNormal)), 0u);
    now_ = lastFrame + 1999;
    record->FlushStalledRecords();
    EXPECT_EQ(fs::file_size(File(Channel::kNormal)), 0u);
    now_ = lastFrame + 2000;
    record->FlushStalledRecords();
    // A reader (or a restart after a crash) finds every frame so far.
    RecordFileReader reader;
    const std::vector<TestFrame> frames = ReadAll(File(Channel::kNormal), reader);
    EXPECT_FALSE(reader.HasTrailer());
    EXPECT_EQ(frames.size(), 6u);
    ExpectSynthetic(frames, 0);
    EXPECT_EQ(record->IsRecording(), 1);
}

TEST_F(IRecordTest, SourceEndsBothRecords)
{
    auto record = MakeRecord();
    record->EndRecordsBySource();  // nothing runs: nothing to say
    EXPECT_TRUE(RecordEvents().empty());
    ASSERT_EQ(record->StartRecord(kNormalPath, 0), 1);
    ASSERT_EQ(record->StartAlarmRecord(kAlarmPath, 30), 1);
    for (std::uint32_t i = 0; i < 10; ++i)
        Feed(*record, i);
    record->EndRecordsBySource();
    EXPECT_EQ(RecordEvents(), (std::vector<int>{RECORD_STARTED, ALARM_RECORD_STARTED, RECORD_STOPPED, RECORD_ENDED,
                                                ALARM_RECORD_STOPPED}));
    EXPECT_EQ(record->IsRecording() + record->IsAlarmRecording(), 0);
}

TEST_F(IRecordTest, DestroyedChannelsFinishTheirFilesSilently)
{
    {
        auto record = MakeRecord();
        ASSERT_EQ(record->StartRecord(kNormalPath, 0), 1);
        for (std::uint32_t i = 0; i < 60; ++i)
            Feed(*record, i);
    }
    EXPECT_EQ(RecordEvents(), std::vector<int>{RECORD_STARTED});
    RecordFileReader reader;
    const std::vector<TestFrame> frames = ReadAll(File(Channel::kNormal), reader);
    EXPECT_TRUE(reader.HasTrailer());
    EXPECT_EQ(frames.size(), 60u);
}

}  // namespace
}  // namespace devlink
