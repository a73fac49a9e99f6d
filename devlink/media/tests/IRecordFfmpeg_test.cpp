// Streams made by the ffmpeg command-line tool (H.264 or H.265 with G.711
// or G.722 audio), split into access units by ffprobe, go through a source's record
// channels: the record files read back byte for byte, and AVI alarm
// records, also those continued in a next file, pass ffprobe and decode
// with ffmpeg without an error.

#include "media/CAVSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ClientContext.h"
#include "media/RecordFileReader.h"
#include "media/RecordPath.h"
#include "media/tests/TestStreamSource.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FedFrame;
using testing::TestStreamSource;
using tarvo::testsupport::ReadFile;
using tarvo::testsupport::ReadText;

// Guards g_recordEvents. The tests take the whole list as the exact sequence of events, so
// anything added to it shows up in their comparison.
std::mutex g_eventsLock;
std::vector<int> g_recordEvents;

// Keeps the value of EVENT_RECORD only and drops the other codes, so that a test can compare the
// list with the starts and stops it expects and nothing else.
void OnEvent(intptr_t, int code, int value, intptr_t)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    if (code == EVENT_RECORD)
        g_recordEvents.push_back(value);
}

// Runs a tool with no input and its output and errors in files; returns its
// exit status.
int RunTool(std::vector<std::string> args, const fs::path& out, const fs::path& err)
{
    tarvo::testsupport::Redirect redirect;
    redirect.in = "/dev/null";
    redirect.out = out;
    redirect.err = err;
    return tarvo::testsupport::RunProgram(std::move(args), redirect);
}

// One "key=value|key=value" line per entry of ffprobe's compact output.
std::vector<std::map<std::string, std::string>> Compact(const std::string& text)
{
    // A line "pos=0|size=912|flags=K__" becomes a map of three strings. Numbers stay text here;
    // the callers convert them.
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // An empty line must not become a row: callers take the number of rows as the number of
        // packets or streams.
        if (line.empty())
            continue;
        std::map<std::string, std::string> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            // The first '=' splits the field, so a value may hold further ones. A field without
            // '=' is dropped, and at() on its key then throws in the caller.
            const auto eq = field.find('=');
            if (eq != std::string::npos)
                row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

// One coded picture as ffprobe cut it from the raw stream, and whether ffprobe flagged it as a key
// frame.
struct AccessUnit {
    Bytes bytes;
    bool key = false;
};

// The test parameter: how to make one source stream, what to tell the source about it, and what
// ffprobe must report of the AVI file made from it.
struct Stream {
    const char* name;
    std::vector<std::string> encode;  // ffmpeg encoder arguments
    const char* format;               // raw stream format
    std::uint8_t videoType;
    const char* audioCodec;     // ffmpeg's audio encoder
    const char* audioFormat;    // and its raw format
    std::uint8_t audioType;     // 1 A-law, 2 mu-law, 9 G.722
    const char* aviVideoCodec;  // what ffprobe names the video of the AVI file
    const char* aviSampleRate;  // of the source audio and the AVI file's PCM
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a parameter
// instead of its raw bytes.
void PrintTo(const Stream& s, std::ostream* out)
{
    *out << s.name;
}

constexpr int kFrames = 75;               // 3 s at 25 fps, a key frame every 25
// Both codecs carry 8000 bytes a second, so 40 ms is 8000 * 0.04 = 320 bytes, and 75 frames take
// 24000 bytes, which is the 3 s of audio MakeStream encodes.
constexpr std::size_t kAudioBytes = 320;  // 40 ms of 8 kHz G.711 or of G.722
// The source is given these Windows-style names; to open the files, the tests pass the same names
// through NativeRecordPath.
constexpr const char* kNormalPath = "D:\\Record\\Normal\\2026-12-14\\cam(127.0.0.1_554)_1_120000.h264";
constexpr const char* kAlarmPath = "D:\\Record\\Alarm\\2026-12-14\\cam(127.0.0.1_554)_1_120000.h264";
constexpr const char* kAviPath = "D:\\Record\\Alarm\\2026-12-14\\cam(127.0.0.1_554)_1_120000.avi";

// Each test runs in its own process: the callback slot starts empty.
class IRecordFfmpegTest : public ::testing::TestWithParam<Stream> {
protected:
    void SetUp() override
    {
        home_ = fs::temp_directory_path() / ("devlink_irecord_ffmpeg_" + std::to_string(::getpid()));
        // A run that ended early may have left a folder under the same process id, and old files
        // in it would mix with those of this run.
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
        DURED_Startup(0, 0, &OnEvent, 0);
        {
            std::lock_guard<std::mutex> g(g_eventsLock);
            g_recordEvents.clear();
        }
        // A failed ASSERT in MakeStream returns from MakeStream alone and SetUp goes on, but
        // GoogleTest then skips the test body and still runs TearDown.
        MakeStream();
        context_.self = 0x5150;
        context_.videoPayloadType = GetParam().videoType;
        context_.audioType = GetParam().audioType;
        // Size and frame rate repeat those of the testsrc picture in MakeStream; change them
        // together. The rate also fixes the 40 ms step in FeedAll and the "25/1" expected of the
        // AVI file.
        context_.width = 320;
        context_.height = 240;
        context_.frameRate = 25;
        context_.sourceKind = 1;
        context_.ownVideoConduit = std::make_unique<CBufferConduit>();
        ASSERT_TRUE(context_.ownVideoConduit->Init(4194304, false, 8192, true));
        // A plain pointer to the conduit that ownVideoConduit keeps alive; the context owns it
        // once only.
        context_.videoConduit = context_.ownVideoConduit.get();
    }
    void TearDown() override
    {
        DURED_Cleanup();
        fs::remove_all(home_);
    }

    // Fills units_ and audio_, which FeedAll and the comparisons index without further checks. The
    // size checks on the way therefore end the setup as soon as a tool delivers more or less than
    // kFrames pictures or their audio.
    void MakeStream()
    {
        const Stream& s = GetParam();
        const fs::path video = home_ / "source.video";
        // The format comes from -f, not from the suffix: the G.722 case writes to this file too.
        const fs::path audio = home_ / "source.g711";
        std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(kFrames)};
        // ffmpeg applies options to the next file named, so the encoder arguments must stand after
        // the input and before the output path.
        make.insert(make.end(), s.encode.begin(), s.encode.end());
        make.insert(make.end(), {"-f", s.format, video.string()});
        ASSERT_EQ(RunTool(make, home_ / "out", home_ / "err"), 0) << ReadText(home_ / "err");
        // The sample rate differs but the size does not: 3 s at 8000 Hz with one byte a sample, or
        // at 16000 Hz with one byte for two samples, are both 24000 bytes.
        ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           std::string("sine=frequency=1000:sample_rate=") + s.aviSampleRate, "-t", "3", "-c:a", s.audioCodec, "-f",
                           s.audioFormat, audio.string()},
                          home_ / "out", home_ / "err"),
                  0)
            << ReadText(home_ / "err");
        audio_ = ReadFile(audio);
        ASSERT_EQ(audio_.size(), kFrames * kAudioBytes);

        // ffprobe's parser cuts the raw stream into access units.
        ASSERT_EQ(RunTool({"ffprobe", "-v", "error", "-f", s.format, "-i", video.string(), "-show_entries",
                           "packet=pos,size,flags", "-of", "compact=p=0"},
                          home_ / "packets", home_ / "err"),
                  0);
        const Bytes bytes = ReadFile(video);
        for (const auto& row : Compact(ReadText(home_ / "packets"))) {
            const std::size_t pos = std::stoul(row.at("pos"));
            const std::size_t size = std::stoul(row.at("size"));
            // Checked before the iterators are formed, since a range past the end of the file
            // would be undefined behaviour.
            ASSERT_LE(pos + size, bytes.size());
            units_.push_back({Bytes(bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + size)),
                              row.at("flags").front() == 'K'});
        }
        // One packet for each picture: had the parser split or joined any, the frame numbers and
        // key frame positions in the tests would no longer hold.
        ASSERT_EQ(units_.size(), static_cast<std::size_t>(kFrames));
    }

    Bytes AudioPayload(int n) const
    {
        // Both numbers are little-endian: 00 01 is 256, and 320 / 2 = 160 goes into the third
        // byte. Half the size must stay below 256, or the braces reject it as a narrowing
        // conversion.
        Bytes p = {0x00, 0x01, kAudioBytes / 2, 0x00};  // u16 256, u16 audio bytes / 2
        const auto from = audio_.begin() + std::ptrdiff_t(n * kAudioBytes);
        p.insert(p.end(), from, from + kAudioBytes);
        return p;
    }

    // Feeds video n and its 40 ms of audio, then waits until the source has
    // handled them and moves the tick clock on by 40 ms.
    void FeedAll(TestStreamSource& source)
    {
        for (int n = 0; n < kFrames; ++n) {
            const AccessUnit& unit = units_[std::size_t(n)];
            // Stamps are in milliseconds and rise by 40 from 90000, so the key frames 0, 25 and 50
            // carry 90000, 91000 and 92000.
            source.Feed({true, unit.key ? recordfile::kKeyFrameType : std::uint8_t{1}, 90000 + std::uint32_t(n) * 40,
                         unit.bytes});
            // The audio is fed with stamp 0; the test of both channels expects it back with the
            // stamp of the video fed just before, so this order matters.
            source.Feed({false, GetParam().audioType, 0, AudioPayload(n)});
            // Without this wait the clock could move on while the source still handles the frame,
            // and the frame would be seen at a later tick.
            source.Drain();
            now_ += 40;
        }
    }

    // ffprobe's reading of an AVI file: no error on stderr, and its streams.
    std::vector<std::map<std::string, std::string>> ProbeAvi(const fs::path& file)
    {
        EXPECT_EQ(RunTool({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                           "stream=codec_type,codec_name,nb_read_packets,sample_rate,channels,avg_frame_rate", "-of",
                           "compact=p=0", file.string()},
                          home_ / "probe", home_ / "err"),
                  0);
        // The tools can report damage and still exit with 0, so the error text must be empty as
        // well. It is read here because the next run uses the same file.
        EXPECT_EQ(ReadText(home_ / "err"), "") << file;
        // Probing reads packets only; this run decodes every stream and discards the result, which
        // brings out damage inside the pictures.
        EXPECT_EQ(RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"}, home_ / "out",
                          home_ / "err"),
                  0);
        EXPECT_EQ(ReadText(home_ / "err"), "") << file;
        return Compact(ReadText(home_ / "probe"));
    }

    // Lists the video packets in file order and returns the flags of the first, such as "K__" for
    // a key frame, or an empty string when there is none.
    std::string FirstVideoPacketFlags(const fs::path& file)
    {
        RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of", "compact=p=0",
                 file.string()},
                home_ / "flags", home_ / "err");
        const auto rows = Compact(ReadText(home_ / "flags"));
        return rows.empty() ? "" : rows.front().at("flags");
    }

    // The function holds a pointer to the fixture, so a source that uses it must not outlive the
    // test.
    IRecord::TickClock Clock()
    {
        return [this] { return now_.load(); };
    }

    fs::path home_;
    ClientContext context_;
    // Atomic because the test thread moves it on while the source may read it through Clock().
    std::atomic<std::uint32_t> now_{5000};
    std::vector<AccessUnit> units_;
    Bytes audio_;
};

TEST_P(IRecordFfmpegTest, BothChannelsKeepTheFramesByteForByte)
{
    {
        TestStreamSource source(context_, {}, Clock());
        ASSERT_EQ(source.Start(), 0);
        ASSERT_EQ(source.StartRecord(kNormalPath, 0), 1);
        // FeedAll moves the clock by 75 * 40 ms = 3 s, far short of these 60 s, so the duration
        // does not end the record.
        ASSERT_EQ(source.StartAlarmRecord(kAlarmPath, 60), 1);
        FeedAll(source);
        // Neither record was stopped by name: Stop has to finish both files, which the trailer
        // check below confirms.
        source.Stop();
    }
    for (const char* path : {kNormalPath, kAlarmPath}) {
        SCOPED_TRACE(path);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(NativeRecordPath(path)), RecordFileReader::OpenResult::kOk);
        EXPECT_TRUE(reader.HasTrailer());
        EXPECT_EQ(reader.Header().videoType, GetParam().videoType);
        EXPECT_EQ(reader.Header().audioType, GetParam().audioType);
        // One entry for each key frame, at pictures 0, 25 and 50.
        ASSERT_EQ(reader.Index().size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(reader.Index()[k].timeStamp, 90000 + k * 1000);
        RecordFrameHeader header;
        Bytes payload;
        // Video and audio must alternate exactly as fed. The stream begins with a key frame, so
        // nothing is left out at the start and reading needs no seek.
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_EQ(reader.ReadFrame(header, payload), RecordFileReader::ReadResult::kFrame);
            EXPECT_TRUE(header.IsVideo());
            EXPECT_EQ(header.IsKeyFrame(), units_[std::size_t(n)].key) << n;
            EXPECT_EQ(header.timeStamp, 90000u + std::uint32_t(n) * 40);
            EXPECT_EQ(payload, units_[std::size_t(n)].bytes) << "video " << n;
            ASSERT_EQ(reader.ReadFrame(header, payload), RecordFileReader::ReadResult::kFrame);
            EXPECT_TRUE(header.IsAudio());
            EXPECT_EQ(header.type, GetParam().audioType);
            EXPECT_EQ(header.timeStamp, 90000u + std::uint32_t(n) * 40);
            EXPECT_EQ(payload, AudioPayload(n)) << "audio " << n;
        }
        EXPECT_EQ(reader.ReadFrame(header, payload), RecordFileReader::ReadResult::kEnd);
    }
}

TEST_P(IRecordFfmpegTest, AviAlarmRecordPassesFfprobe)
{
    // Set before the source is made: with this device kind the alarm record is an AVI file.
    context_.params.deviceKind = DEVICE_OTHER;
    {
        TestStreamSource source(context_, {}, Clock());
        ASSERT_EQ(source.Start(), 0);
        ASSERT_EQ(source.StartAlarmRecord(kAviPath, 60), 1);
        FeedAll(source);
        // Stopped by name first, so the Stop that follows must not report a second stop; the event
        // list below would show it.
        EXPECT_EQ(source.StopAlarmRecord(), 1);
        source.Stop();
    }
    EXPECT_EQ(g_recordEvents, (std::vector<int>{ALARM_RECORD_STARTED, ALARM_RECORD_STOPPED}));
    const auto streams = ProbeAvi(NativeRecordPath(kAviPath));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_type"), "video");
    EXPECT_EQ(streams[0].at("codec_name"), GetParam().aviVideoCodec);
    EXPECT_EQ(streams[0].at("nb_read_packets"), std::to_string(kFrames));
    EXPECT_EQ(streams[0].at("avg_frame_rate"), "25/1");
    EXPECT_EQ(streams[1].at("codec_type"), "audio");
    EXPECT_EQ(streams[1].at("codec_name"), "pcm_s16le");
    EXPECT_EQ(streams[1].at("sample_rate"), GetParam().aviSampleRate);
    EXPECT_EQ(streams[1].at("channels"), "1");
    // Every audio packet is there as PCM: 3 s of 16-bit samples.
    const fs::path pcm = home_ / "audio.pcm";
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", NativeRecordPath(kAviPath).string(), "-map",
                       "0:a", "-f", "s16le", pcm.string()},
                      home_ / "out", home_ / "err"),
              0);
    // Two bytes a sample for 3 s: 48000 bytes at 8000 Hz, 96000 at 16000 Hz.
    EXPECT_EQ(fs::file_size(pcm), std::stoul(GetParam().aviSampleRate) * 2 * 3);
    EXPECT_EQ(FirstVideoPacketFlags(NativeRecordPath(kAviPath)).front(), 'K');
}

TEST_P(IRecordFfmpegTest, FullAviFileGoesOnInTheNextFileFromAKeyFrame)
{
    context_.params.deviceKind = DEVICE_OTHER;
    IRecord::Settings settings;
    settings.aviSizeLimit = 524288 + 60000;  // the header block and about half the stream
    {
        TestStreamSource source(context_, settings, Clock());
        ASSERT_EQ(source.Start(), 0);
        ASSERT_EQ(source.StartAlarmRecord(kAviPath, 60), 1);
        FeedAll(source);
        source.Stop();
    }
    // Going on in the second file is not reported: the two files count as one record, with one
    // start and one stop.
    EXPECT_EQ(g_recordEvents, (std::vector<int>{ALARM_RECORD_STARTED, ALARM_RECORD_STOPPED}));
    const fs::path first = NativeRecordPath(kAviPath);
    // The next file takes the first one's name with "_2" before the extension.
    const fs::path second = first.parent_path() / (first.stem().string() + "_2.avi");
    ASSERT_TRUE(fs::exists(second));
    int videoPackets[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        const fs::path file = part == 0 ? first : second;
        SCOPED_TRACE(file.filename().string());
        // The index is a chunk header of 8 bytes and 16 bytes an entry. Room for 400 entries is
        // ample, as the whole stream has 75 pictures and 75 pieces of audio.
        EXPECT_LE(fs::file_size(file), settings.aviSizeLimit + 8 + 16 * 400);  // the idx1 index comes on top
        const auto streams = ProbeAvi(file);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams[0].at("codec_name"), GetParam().aviVideoCodec);
        videoPackets[part] = std::stoi(streams[0].at("nb_read_packets"));
        EXPECT_EQ(FirstVideoPacketFlags(file).front(), 'K');
    }
    // The second file begins at a key frame, so the first ends on a whole
    // group or the frames in between were left out.
    EXPECT_GT(videoPackets[0], 0);
    EXPECT_GT(videoPackets[1], 0);
    // Key frames are 25 apart, so a second file begun at picture 50 holds 25 pictures and 75 - 25
    // = 50 divides by 25. Begun at picture 53 it would hold 22, and 53 leaves 3.
    EXPECT_EQ((kFrames - videoPackets[1]) % 25, 0);
    // Fewer than 75 is allowed, since pictures between the full file and the next key frame may be
    // left out; more would mean that some were written twice.
    EXPECT_LE(videoPackets[0] + videoPackets[1], kFrames);
}

// The encoder options fix what the tests count on: a key frame exactly every 25 pictures, with
// none added at scene cuts, and no B-frames, so that stream order is display order and the rising
// stamps fit. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, IRecordFfmpegTest,
    ::testing::Values(
        Stream{"H264_alaw",
               {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-x264-params",
                "keyint=25:min-keyint=25:scenecut=0:log-level=error", "-pix_fmt", "yuv420p"},
               "h264",
               kVideoH264,
               "pcm_alaw",
               "alaw",
               1,
               "h264",
               "8000"},
        Stream{"H265_mulaw",
               {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                "keyint=25:min-keyint=25:scenecut=0:bframes=0:open-gop=0:log-level=error", "-pix_fmt", "yuv420p"},
               "hevc",
               kVideoH265,
               "pcm_mulaw",
               "mulaw",
               2,
               "hevc",
               "8000"},
        // G.722 at 64 kbit/s: 320 bytes per 40 ms as well, 16000 Hz PCM.
        Stream{"H264_g722",
               {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-x264-params",
                "keyint=25:min-keyint=25:scenecut=0:log-level=error", "-pix_fmt", "yuv420p"},
               "h264",
               kVideoH264,
               "g722",
               "g722",
               9,
               "h264",
               "16000"}),
    [](const ::testing::TestParamInfo<Stream>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace devlink
