#include "media/RecordFileWriter.h"

#include "media/RecordFileNames.h"
#include "media/RecordFileReader.h"
#include "media/tests/FileSizeLimit.h"
#include "media/tests/RecordFileKillChild.h"
#include "media/tests/RecordFileTestStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


namespace devlink {
namespace {

namespace fs = std::filesystem;
using devlink::testing::FileSizeLimit;
using testing::SyntheticFileHeader;
using testing::SyntheticFrame;
using testing::WriteSynthetic;
using testing::kAlawType;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t SizeOnDisk(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Offsets where the synthetic frames 0..count-1 end in a file that holds them.
std::vector<std::uint64_t> SyntheticFrameEnds(std::uint32_t count)
{
    std::vector<std::uint64_t> ends;
    std::uint64_t end = recordfile::kFramesOffset;
    for (std::uint32_t k = 0; k < count; ++k) {
        end += RecordFrameHeader::kSize + SyntheticFrame(k).payload.size();
        ends.push_back(end);
    }
    return ends;
}

// Reads every frame from the reader's position and checks that they are the
// synthetic frames 0, 1, ... in order; returns how many there were.
std::uint32_t ExpectSyntheticFrames(RecordFileReader& reader)
{
    RecordFrameHeader header;
    Bytes payload;
    std::uint32_t i = 0;
    RecordFileReader::ReadResult result;
    while ((result = reader.ReadFrame(header, payload)) == RecordFileReader::ReadResult::kFrame) {
        const testing::TestFrame expected = SyntheticFrame(i);
        EXPECT_EQ(header.Encode(), expected.header.Encode()) << "frame " << i;
        EXPECT_EQ(payload, expected.payload) << "frame " << i;
        ++i;
    }
    EXPECT_EQ(result, RecordFileReader::ReadResult::kEnd);
    return i;
}

// The key frames among the synthetic frames 0..count-1.
std::vector<RecordIndexEntry> SyntheticIndex(std::uint32_t count)
{
    std::vector<RecordIndexEntry> index;
    std::uint64_t offset = recordfile::kFramesOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        const testing::TestFrame f = SyntheticFrame(i);
        if (f.header.IsKeyFrame())
            index.push_back({static_cast<std::int64_t>(offset), f.header.timeStamp});
        offset += RecordFrameHeader::kSize + f.payload.size();
    }
    return index;
}

class RecordFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("recordfile_writer_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "record.h264";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path path_;
};

TEST_F(RecordFileWriterTest, WritesTheFileByteForByte)
{
    RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(path_));
    RecordFileHeader header;
    header.videoType = kVideoH264;
    header.audioType = kAlawType;
    header.width = 352;
    header.height = 288;
    header.sourceKind = 1;
    header.frameRate = 0;
    ASSERT_TRUE(writer.WriteHeader(header));
    writer.AddIndex(1000);
    ASSERT_TRUE(writer.WriteFrame({RecordFrameHeader::kVideo, 7, 0, 352, 288, 1000}, Bytes{0, 0, 0, 1, 0x65}));
    ASSERT_TRUE(writer.WriteFrame({RecordFrameHeader::kAudio, 1, 0, 0, 0, 1000}, Bytes{0x00, 0x01, 0x01, 0x00, 0xD5, 0x55}));
    EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);

    Bytes expected;
    auto put = [&expected](std::initializer_list<int> bytes) {
        for (int b : bytes)
            expected.push_back(static_cast<std::uint8_t>(b));
    };
    auto text = [&expected](std::string_view s) { expected.insert(expected.end(), s.begin(), s.end()); };
    text("Kestrovanel");
    put({96, 1, 0x60, 0x01, 0x20, 0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30});
    put({0x1C, 0x50, 0, 0, 0x60, 0x01, 0x20, 0x01, 0xE8, 0x03, 0, 0});  // video, type 7, 5 bytes
    put({0, 0, 0, 1, 0x65});
    put({0x05, 0x60, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0});  // audio, type 1, 6 bytes
    put({0x00, 0x01, 0x01, 0x00, 0xD5, 0x55});
    text("BEGININDEX");
    put({39, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0});
    put({1, 0, 0, 0});
    text("ENDINDEX");
    EXPECT_EQ(ReadAll(path_), expected);
}

TEST_F(RecordFileWriterTest, RoundTripsThroughTheReader)
{
    RecordFileWriter writer(RecordFileWriter::Settings{4096, 2000, 5000});
    ASSERT_TRUE(writer.Open(path_));
    ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
    const std::uint32_t frames = 160;
    for (std::uint32_t i = 0; i < frames; ++i)
        ASSERT_TRUE(WriteSynthetic(writer, i));
    EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);

    RecordFileReader reader;
    ASSERT_EQ(reader.Open(path_), RecordFileReader::OpenResult::kOk);
    EXPECT_TRUE(reader.HasTrailer());
    EXPECT_EQ(reader.Header().Encode(), SyntheticFileHeader().Encode());
    EXPECT_EQ(reader.Index(), SyntheticIndex(frames));
    EXPECT_EQ(reader.StartTime(), 0u);
    EXPECT_EQ(reader.DurationSeconds(), 3u);  // key frames at 0, 1000, 2000 and 3000 ms
    EXPECT_EQ(ExpectSyntheticFrames(reader), frames);
}

// While the file is recorded another open file cannot lock it: that is how
// the Client's record deleter knows to leave it alone.
TEST_F(RecordFileWriterTest, HoldsTheFileLockedWhileOpen)
{
    const auto lockable = [this] {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    };
    RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(path_));
    ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
    ASSERT_TRUE(WriteSynthetic(writer, 0));
    EXPECT_FALSE(lockable());
    EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    EXPECT_TRUE(lockable());
}

// Records started within one second get the same name: the file that
// exists keeps its frames, and the new record takes the next second's name.
TEST_F(RecordFileWriterTest, ANewRecordNeverTruncatesAFileOfTheSameName)
{
    const fs::path first = dir_ / "cam(10.0.0.5_554)_1_2026_12_14_09_30_59.h264";
    const auto record = [](const fs::path& path, std::uint32_t frames) {
        RecordFileWriter writer;
        EXPECT_TRUE(writer.OpenNew(path.string()));
        EXPECT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        for (std::uint32_t i = 0; i < frames; ++i)
            EXPECT_TRUE(WriteSynthetic(writer, i));
        const std::string written = writer.Path();
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
        return written;
    };
    EXPECT_EQ(record(first, 40), first.string());
    const Bytes kept = ReadAll(first);
    // Taken names are stepped over; the steps carry into the next minute.
    EXPECT_EQ(record(first, 5), (dir_ / "cam(10.0.0.5_554)_1_2026_12_14_09_31_00.h264").string());
    EXPECT_EQ(record(first, 5), (dir_ / "cam(10.0.0.5_554)_1_2026_12_14_09_31_01.h264").string());
    EXPECT_EQ(ReadAll(first), kept);

    // A name without start time has no next one: the open is refused.
    fs::copy_file(first, path_);
    RecordFileWriter writer;
    EXPECT_FALSE(writer.OpenNew(path_.string()));
    EXPECT_EQ(writer.Error(), EEXIST);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(ReadAll(path_), kept);

    // Every name of the next minute taken: refused as well.
    const fs::path busy = dir_ / "busy(10.0.0.5_554)_1_2026_12_14_10_00_00.h264";
    std::string name = busy.string();
    for (int step = 0; step <= kRecordNameSteps; ++step) {
        std::ofstream(name) << "taken";
        std::string next;
        ASSERT_TRUE(NextSecondName(name, next));
        name = next;
    }
    std::string wanted = busy.string();
    errno = 0;
    EXPECT_EQ(CreateRecordFile(wanted), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(wanted, busy.string());
    wanted = name;  // the first name past them
    const int fd = CreateRecordFile(wanted);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(wanted, name);
}

TEST_F(RecordFileWriterTest, RecordWithoutKeyFrameIsDeleted)
{
    const struct {
        const char* name;
        bool header;
        std::uint32_t frames;  // written without index entries
    } cases[] = {{"nothing", false, 0}, {"header only", true, 0}, {"frames without key", true, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordFileWriter writer;
        ASSERT_TRUE(writer.Open(path_));
        if (c.header) {
            ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        }
        for (std::uint32_t i = 0; i < c.frames; ++i) {
            const testing::TestFrame f = SyntheticFrame(2 * i + 2);
            ASSERT_TRUE(writer.WriteFrame(f.header, f.payload));
        }
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kDeleted);
        EXPECT_FALSE(fs::exists(path_));
    }
}

TEST_F(RecordFileWriterTest, RefusesWhatCannotBeStored)
{
    RecordFileWriter writer;
    const testing::TestFrame key = SyntheticFrame(0);
    EXPECT_FALSE(writer.WriteHeader(SyntheticFileHeader())) << "nothing open";
    EXPECT_FALSE(writer.Open(dir_ / "missing folder" / "x.h264"));
    EXPECT_EQ(writer.Error(), ENOENT);
    EXPECT_FALSE(writer.IsOpen());

    ASSERT_TRUE(writer.Open(path_));
    EXPECT_FALSE(writer.Open(dir_ / "second.h264")) << "already open";
    EXPECT_FALSE(writer.WriteFrame(key.header, key.payload)) << "no header yet";
    ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
    EXPECT_FALSE(writer.WriteHeader(SyntheticFileHeader())) << "header twice";

    // Frames that readers would take for the end of the data or for damage
    // are refused, and an index entry made for one goes too.
    const struct {
        const char* name;
        std::uint8_t kind;
        std::size_t length;
    } unreadable[] = {
        {"video longer than the packed word holds", RecordFrameHeader::kVideo, RecordFrameHeader::kMaxLength + 1},
        {"empty video", RecordFrameHeader::kVideo, 0},
        {"audio over 1024 bytes", RecordFrameHeader::kAudio, RecordFrameHeader::kMaxAudioLength + 1},
        {"audio without its head", RecordFrameHeader::kAudio, RecordFrameHeader::kAudioHeadSize - 1},
        {"kind 2", 2, 100},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        writer.AddIndex(0);
        RecordFrameHeader header = key.header;
        header.kind = c.kind;
        EXPECT_FALSE(writer.WriteFrame(header, Bytes(c.length, 0)));
        EXPECT_FALSE(writer.Failed());
        EXPECT_TRUE(writer.Index().empty());
        EXPECT_EQ(writer.Position(), recordfile::kFramesOffset);
    }
    EXPECT_TRUE(writer.WriteFrame({RecordFrameHeader::kAudio, kAlawType, 0, 0, 0, 0},
                                  Bytes(RecordFrameHeader::kMaxAudioLength, 0)));
    // Start again with the synthetic stream.
    ASSERT_EQ(writer.Close(), RecordFileWriter::CloseResult::kDeleted);
    ASSERT_TRUE(writer.Open(path_));
    ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
    ASSERT_TRUE(WriteSynthetic(writer, 0));
    ASSERT_TRUE(WriteSynthetic(writer, 1));
    // An entry with no frame behind it is dropped at the close.
    writer.AddIndex(80);
    EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);

    RecordFileReader reader;
    ASSERT_EQ(reader.Open(path_), RecordFileReader::OpenResult::kOk);
    EXPECT_EQ(reader.Index(), SyntheticIndex(2));
}

// Whatever is older than the flush interval of stream time must be in the
// file (with the kernel) after each frame, although the buffer is far from
// full.
TEST_F(RecordFileWriterTest, HandsDataToTheKernelWithinTheFlushInterval)
{
    const struct {
        std::uint32_t flushMs;
        std::uint32_t syncMs;
    } cases[] = {{2000, 5000}, {500, 1000}, {0, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flushMs);
        RecordFileWriter writer(RecordFileWriter::Settings{8 << 20, c.flushMs, c.syncMs});
        ASSERT_TRUE(writer.Open(path_));
        ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        const std::uint32_t frames = 600;
        const std::vector<std::uint64_t> ends = SyntheticFrameEnds(frames);
        std::uint32_t oldestBuffered = 0;  // first frame not yet known to be in the file
        for (std::uint32_t i = 0; i < frames; ++i) {
            ASSERT_TRUE(WriteSynthetic(writer, i));
            const std::uint32_t now = SyntheticFrame(i).header.timeStamp;
            const std::uint64_t onDisk = SizeOnDisk(path_);
            while (oldestBuffered <= i && ends[oldestBuffered] <= onDisk)
                ++oldestBuffered;
            if (oldestBuffered <= i) {
                ASSERT_LT(now - SyntheticFrame(oldestBuffered).header.timeStamp, std::max(c.flushMs, 1u))
                    << "frame " << oldestBuffered << " still buffered at " << now << " ms";
            }
        }
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    }
}

TEST_F(RecordFileWriterTest, ClockSteppingBackRestartsTheInterval)
{
    RecordFileWriter writer(RecordFileWriter::Settings{8 << 20, 2000, 5000});
    ASSERT_TRUE(writer.Open(path_));
    ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
    const Bytes payload(100, 0x11);
    writer.AddIndex(50000);
    ASSERT_TRUE(writer.WriteFrame({RecordFrameHeader::kVideo, 7, 0, 0, 0, 50000}, payload));
    // The time stamps wrap or restart: the interval counts from 10 ms now.
    ASSERT_TRUE(writer.WriteFrame({RecordFrameHeader::kVideo, 1, 0, 0, 0, 10}, payload));
    ASSERT_TRUE(writer.WriteFrame({RecordFrameHeader::kVideo, 1, 0, 0, 0, 1990}, payload));
    EXPECT_EQ(SizeOnDisk(path_), 0u);
    ASSERT_TRUE(writer.WriteFrame({RecordFrameHeader::kVideo, 1, 0, 0, 0, 2010}, payload));
    EXPECT_EQ(SizeOnDisk(path_), writer.Position());
    EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
}

TEST_F(RecordFileWriterTest, FailedWriteEndsTheRecordAndLeavesWholeFrames)
{
    // Frame 100 (a video frame) is torn by the limit in both cases; the
    // trailer fits behind frame 99 only in the second.
    const std::vector<std::uint64_t> ends = SyntheticFrameEnds(101);
    const std::uint64_t frame99End = ends[99];
    const std::uint32_t wholeFrames = 100;
    const std::uint64_t trailer = recordfile::TrailerSize(SyntheticIndex(wholeFrames).size());
    const struct {
        const char* name;
        std::uint64_t limit;
        bool trailer;
    } cases[] = {{"no room for the trailer", frame99End + 7, false},
                 {"room for the trailer", frame99End + trailer + 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.limit, ends[100]);
        RecordFileWriter writer(RecordFileWriter::Settings{4096, 2000, 5000});
        ASSERT_TRUE(writer.Open(path_));
        ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        {
            FileSizeLimit limit(c.limit);
            std::uint32_t i = 0;
            while (i < 400 && WriteSynthetic(writer, i))
                ++i;
            ASSERT_LT(i, 400u);
            EXPECT_TRUE(writer.Failed());
            EXPECT_EQ(writer.Error(), EFBIG);
            EXPECT_EQ(SizeOnDisk(path_), frame99End) << "cut back to the last whole frame";
            EXPECT_FALSE(WriteSynthetic(writer, i + 1)) << "the record stays failed";
            EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kFailed);
        }
        EXPECT_FALSE(writer.IsOpen());

        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), RecordFileReader::OpenResult::kOk);
        EXPECT_EQ(reader.HasTrailer(), c.trailer);
        EXPECT_EQ(reader.Index(), SyntheticIndex(wholeFrames));
        EXPECT_EQ(ExpectSyntheticFrames(reader), wholeFrames);

        // The writer goes on with the next file.
        ASSERT_TRUE(writer.Open(dir_ / "next.h264"));
        EXPECT_FALSE(writer.Failed());
        ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        ASSERT_TRUE(WriteSynthetic(writer, 0));
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    }
}

// A child process records the synthetic stream, reporting each frame's time
// stamp once WriteFrame returned, and is killed at a point of its record.
// Everything more than the flush interval older than the last reported
// frame must be readable; nothing else may appear but the frames that
// followed, whole and in order.
TEST_F(RecordFileWriterTest, KilledWriterLosesAtMostTheFlushInterval)
{
    for (const std::uint32_t killAtMs : {3000u, 7100u, 11960u}) {
        SCOPED_TRACE(killAtMs);
        testing::RecordFileKillChild child(RECORD_FILE_KILL_CHILD, path_.string());
        ASSERT_TRUE(child.Started());
        // The child writes a frame, reports its time stamp as a line and
        // waits for one byte before the next.
        std::uint32_t lastReported = 0;
        while (child.NextReport(lastReported)) {
            ASSERT_TRUE(child.Go());
            if (lastReported >= killAtMs)
                break;
        }
        // It is now somewhere in writing the next frame.
        ASSERT_TRUE(child.Kill());
        ASSERT_GE(lastReported, killAtMs);

        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), RecordFileReader::OpenResult::kOk);
        EXPECT_FALSE(reader.HasTrailer());
        const std::uint32_t frames = ExpectSyntheticFrames(reader);
        EXPECT_EQ(reader.Index(), SyntheticIndex(frames));
        ASSERT_GT(frames, 0u);
        const std::uint32_t lastTime = SyntheticFrame(frames - 1).header.timeStamp;
        EXPECT_GT(lastTime + 2000, lastReported) << frames << " frames left";
        EXPECT_EQ(reader.FramesEnd(), SyntheticFrameEnds(frames).back());
    }
}

}  // namespace
}  // namespace devlink
