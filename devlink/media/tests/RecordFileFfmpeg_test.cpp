// Records streams made by the ffmpeg command-line tool (H.264 or H.265 with
// G.711 A-law audio) and checks the record file against ffmpeg: the frames
// read back are the recorded ones byte for byte, and the video taken out of
// the record, also out of one cut short, decodes to the same pictures as
// the source.

#include "media/RecordFileReader.h"
#include "media/RecordFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using tarvo::testsupport::ReadFile;

// Truncates before writing, so putting the cut prefix over the full record leaves none of the old
// tail behind.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs ffmpeg with the arguments; returns its exit status.
int Ffmpeg(std::vector<std::string> args)
{
    // The -y lets a run replace an existing output, which DecodedFrames needs because it writes
    // the same frames.md5 each time; -nostdin keeps ffmpeg off the test's standard input.
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return tarvo::testsupport::RunProgram(std::move(args));
}

// The per-frame digest lines of ffmpeg's framemd5 output for a raw stream.
std::vector<std::string> DecodedFrames(const fs::path& stream, const char* format, const fs::path& work)
{
    // One fixed name serves each call: the lines are in memory before the function returns, so the
    // next call may overwrite the file.
    const fs::path out = work / "frames.md5";
    EXPECT_EQ(Ffmpeg({"-f", format, "-i", stream.string(), "-f", "framemd5", out.string()}), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    // framemd5 starts its header lines with '#'. What remains is one line per decoded picture
    // holding its timing, size and hash, so comparing lines compares timing as well as pixels.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// One coded picture together with the parameter sets and SEI in front of it, which is the payload
// of one video frame in the record.
struct AccessUnit {
    Bytes bytes;  // Annex B, with start codes
    bool key = false;
};

// Cuts an Annex B byte stream into access units: a new one starts at a
// parameter set, delimiter or SEI, or at a slice that is the first of its
// picture, once the current unit holds a slice.
std::vector<AccessUnit> SplitAccessUnits(const Bytes& s, bool h265)
{
    std::vector<std::size_t> starts;  // start code offsets, leading zero byte included
    // Offset of the first NAL header byte behind each start code, parallel to `starts`.
    std::vector<std::size_t> headers;
    // The bound is written as a sum so that input under four bytes does not wrap below zero, and
    // it guarantees that the header byte at i + 3 exists.
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A four-byte start code is matched at its second zero. For 00 00 00 01 67 at offset 0
            // the match is i = 1, the start is 0 and the header is 4.
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            headers.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<AccessUnit> units;
    bool unitHasSlice = false;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t h = headers[k];
        // H.265 keeps the type in the six bits below the top one, so 0x40 gives 32 (VPS); H.264
        // keeps it in the low five, so 0x67 gives 7 (SPS).
        const unsigned type = h265 ? (s[h] >> 1) & 0x3F : s[h] & 0x1F;
        const bool slice = h265 ? type < 32 : (type >= 1 && type <= 5);
        // H.265 has a first-slice flag as the top bit after its two-byte header. H.264 has the
        // number of the first macroblock after a one-byte header, and its Exp-Golomb code for 0 is
        // a single 1 bit, so the same mask works for both.
        const bool firstSlice = slice && (s[h + (h265 ? 2 : 1)] & 0x80) != 0;
        // These are the NAL types that may stand only before the first slice of a picture. A
        // suffix SEI (H.265 type 40) is left out because it belongs to the picture it follows.
        const bool opensUnit = h265 ? (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                                          (type >= 48 && type <= 55)
                                    : type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
        // Requiring a slice keeps a run such as SPS, PPS, SEI, IDR in one unit: the SPS opens it,
        // and the others find no slice yet and join it.
        if (units.empty() || (unitHasSlice && (opensUnit || firstSlice))) {
            units.emplace_back();
            unitHasSlice = false;
        }
        // A unit's piece runs up to the next start code, so the units joined together give back
        // the stream from its first start code on.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        units.back().bytes.insert(units.back().bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                                  s.begin() + static_cast<std::ptrdiff_t>(end));
        unitHasSlice = unitHasSlice || slice;
        // Counts IDR pictures alone: types 19 and 20 in H.265, 5 in H.264.
        if (h265 ? (type == 19 || type == 20) : type == 5)
            units.back().key = true;
    }
    return units;
}

// One parameter set of the suite. `format` names ffmpeg's raw stream format both when encoding the
// source and when decoding it or the extracted video.
struct Codec {
    const char* name;
    std::vector<std::string> encode;  // encoder arguments
    const char* format;
    bool h265;
    std::uint8_t videoType;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Codec;
// it makes failure messages show the codec's name.
void PrintTo(const Codec& codec, std::ostream* out)
{
    *out << codec.name;
}

class RecordFileFfmpegTest : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override
    {
        // Process id and codec name keep test processes running side by side, and the two codecs,
        // out of each other's folder.
        dir_ = fs::temp_directory_path() / ("recordfile_ffmpeg_" + std::to_string(::getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

constexpr std::uint8_t kAlawType = 1;             // G.711 A-law
constexpr int kFrames = 75;                       // 3 s at 25 fps, a key frame every 25
// 8000 samples per second times 0.040 s at one byte each; 75 frames make 24000 bytes, the 3 s that
// ffmpeg is asked for.
constexpr std::size_t kAudioBytesPerFrame = 320;  // 40 ms of 8 kHz A-law

TEST_P(RecordFileFfmpegTest, RecordsAndReadsBackWhatFfmpegDecodes)
{
    const Codec& codec = GetParam();
    const fs::path video = dir_ / "source.video";
    const fs::path audio = dir_ / "source.alaw";
    std::vector<std::string> makeVideo = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v",
                                          std::to_string(kFrames)};
    makeVideo.insert(makeVideo.end(), codec.encode.begin(), codec.encode.end());
    makeVideo.insert(makeVideo.end(), {"-f", codec.format, video.string()});
    ASSERT_EQ(Ffmpeg(makeVideo), 0);
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000", "-t", "3", "-c:a", "pcm_alaw",
                      "-f", "alaw", audio.string()}),
              0);
    const std::vector<AccessUnit> units = SplitAccessUnits(ReadFile(video), codec.h265);
    const Bytes alaw = ReadFile(audio);
    // The recording loop pairs unit n with frame n, so a wrong split has to stop the test here.
    ASSERT_EQ(units.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(alaw.size(), kFrames * kAudioBytesPerFrame);

    // Record video n and its 40 ms of audio, as a live source does.
    struct Recorded {
        RecordFrameHeader header;
        Bytes payload;
    };
    std::vector<Recorded> recorded;
    std::vector<std::int64_t> keyOffsets;
    const fs::path record = dir_ / "record.h264";
    RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(record));
    RecordFileHeader fileHeader;
    fileHeader.videoType = codec.videoType;
    fileHeader.audioType = kAlawType;
    fileHeader.width = 320;
    fileHeader.height = 240;
    fileHeader.sourceKind = 1;
    fileHeader.frameRate = 25;
    ASSERT_TRUE(writer.WriteHeader(fileHeader));
    for (int n = 0; n < kFrames; ++n) {
        // Time stamps are in milliseconds and start away from zero: frame 0 has 90000, frame 25
        // has 91000.
        const std::uint32_t time = 90000 + static_cast<std::uint32_t>(n) * 40;
        const AccessUnit& unit = units[static_cast<std::size_t>(n)];
        // The length is passed as 0. The expected copy gets the payload size below, so the
        // comparison after reading shows that the file holds the real length.
        const RecordFrameHeader videoHeader{RecordFrameHeader::kVideo, unit.key ? recordfile::kKeyFrameType : std::uint8_t{1},
                                            0, 320, 240, time};
        // Position and index entry are taken before WriteFrame, because an entry has to point at
        // the start of the key frame and not behind it.
        if (unit.key) {
            keyOffsets.push_back(static_cast<std::int64_t>(writer.Position()));
            writer.AddIndex(time);
        }
        ASSERT_TRUE(writer.WriteFrame(videoHeader, unit.bytes));
        recorded.push_back({videoHeader, unit.bytes});
        recorded.back().header.length = static_cast<std::uint32_t>(unit.bytes.size());

        // Four head bytes precede the samples; the third is 320 / 2 = 160, which fits a byte. The
        // payload is then 324 bytes, and the reading loop skips the head again.
        Bytes audioPayload = {0x00, 0x01, kAudioBytesPerFrame / 2, 0x00};
        const auto from = alaw.begin() + static_cast<std::ptrdiff_t>(n * kAudioBytesPerFrame);
        audioPayload.insert(audioPayload.end(), from, from + kAudioBytesPerFrame);
        const RecordFrameHeader audioHeader{RecordFrameHeader::kAudio, kAlawType, 0, 0, 0, time};
        ASSERT_TRUE(writer.WriteFrame(audioHeader, audioPayload));
        recorded.push_back({audioHeader, audioPayload});
        recorded.back().header.length = static_cast<std::uint32_t>(audioPayload.size());
    }
    ASSERT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    ASSERT_EQ(keyOffsets.size(), 3u);

    const std::vector<std::string> sourcePictures = DecodedFrames(video, codec.format, dir_);
    ASSERT_EQ(sourcePictures.size(), static_cast<std::size_t>(kFrames));

    // The whole record, then the same cut in the middle of a frame after the
    // second key frame, as a killed writer leaves it.
    const Bytes whole = ReadFile(record);
    // Lands 2000 bytes behind the start of frame 25, which the check below requires to be longer
    // than that, so the file ends inside its payload.
    const std::size_t cut = static_cast<std::size_t>(keyOffsets[1]) + 2000;
    ASSERT_GT(units[25].bytes.size(), 2000u) << "the cut must tear the second key frame";
    // The whole record must come first, since the second pass overwrites the same file with the
    // cut prefix.
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "whole record" : "record cut short");
        if (!complete)
            WriteFile(record, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
        EXPECT_EQ(reader.HasTrailer(), complete);
        EXPECT_EQ(reader.Header().Encode(), fileHeader.Encode());
        // With the trailer cut off, the reader is still expected to list the first key frame, at
        // the offset noted while writing.
        const std::size_t keys = complete ? 3 : 1;  // the torn key frame is not indexed
        ASSERT_EQ(reader.Index().size(), keys);
        for (std::size_t k = 0; k < keys; ++k)
            EXPECT_EQ(reader.Index()[k], (RecordIndexEntry{keyOffsets[k], 90000 + static_cast<std::uint32_t>(k) * 1000}));
        EXPECT_EQ(reader.StartTime(), 90000u);

        Bytes videoOut, audioOut;
        RecordFrameHeader header;
        Bytes payload;
        std::size_t i = 0;
        // Anything but a full frame ends the loop, including the torn one; the counts below tell
        // whether it ended in the right place.
        while (reader.ReadFrame(header, payload) == RecordFileReader::ReadResult::kFrame) {
            ASSERT_LT(i, recorded.size());
            EXPECT_EQ(header.Encode(), recorded[i].header.Encode()) << "frame " << i;
            EXPECT_EQ(payload, recorded[i].payload) << "frame " << i;
            if (header.IsVideo())
                videoOut.insert(videoOut.end(), payload.begin(), payload.end());
            else
                audioOut.insert(audioOut.end(), payload.begin() + RecordFrameHeader::kAudioHeadSize, payload.end());
            ++i;
        }
        // Frames alternate video, audio, so rounding up counts the videos: 150 frames give 75
        // pictures, and the 50 before the cut give 25.
        const std::size_t pictures = (i + 1) / 2;
        EXPECT_EQ(pictures, complete ? static_cast<std::size_t>(kFrames) : 25u);
        EXPECT_EQ(audioOut, Bytes(alaw.begin(), alaw.begin() + static_cast<std::ptrdiff_t>(i / 2 * kAudioBytesPerFrame)));

        const fs::path extracted = dir_ / "extracted.video";
        WriteFile(extracted, videoOut);
        const std::vector<std::string> decoded = DecodedFrames(extracted, codec.format, dir_);
        // A prefix comparison is enough because the encoders make no B-frames, so the first 25
        // pictures do not depend on anything behind the cut.
        EXPECT_EQ(decoded, std::vector<std::string>(sourcePictures.begin(),
                                                    sourcePictures.begin() + static_cast<std::ptrdiff_t>(pictures)));
    }
}

// Fixed key intervals without scene cuts put the key frames at pictures 0, 25 and 50, on which the
// offsets, index times and cut above rely.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RecordFileFfmpegTest,
    ::testing::Values(
        Codec{"H264",
              {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-x264-params",
               "keyint=25:min-keyint=25:scenecut=0:log-level=error", "-pix_fmt", "yuv420p"},
              "h264",
              false,
              kVideoH264},
        Codec{"H265",
              {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
               "keyint=25:min-keyint=25:scenecut=0:bframes=0:open-gop=0:log-level=error", "-pix_fmt", "yuv420p"},
              "hevc",
              true,
              kVideoH265}),
    [](const ::testing::TestParamInfo<Codec>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace devlink
