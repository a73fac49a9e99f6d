#include "media/RecordFileReader.h"

#include "media/RecordFileWriter.h"
#include "media/tests/RecordFileTestStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace devlink {
namespace {

namespace fs = std::filesystem;
using testing::SyntheticFileHeader;
using testing::SyntheticFrame;
using testing::WriteSynthetic;
using Bytes = std::vector<std::uint8_t>;
using ReadResult = RecordFileReader::ReadResult;
using OpenResult = RecordFileReader::OpenResult;

void PutU32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

struct FrameSpan {
    std::uint64_t offset;
    std::uint64_t end;
    std::uint32_t index;  // synthetic frame number
};

// How frames are read: through a read-ahead window of `window` bytes (none,
// one smaller than every payload (read by themselves), one that some frames
// fit and others cross or outgrow, one that holds the whole file), with
// ReadFrame or with ReadFrameInPlace.
struct Reading {
    std::size_t window;
    bool inPlace;
};
constexpr std::size_t kWindows[] = {0, 64, 4096, std::size_t{1} << 20};
const std::vector<Reading> kReadings = [] {
    std::vector<Reading> readings;
    for (const bool inPlace : {false, true})
        for (const std::size_t window : kWindows)
            readings.push_back({window, inPlace});
    return readings;
}();

::testing::Message Describe(const Reading& reading)
{
    return ::testing::Message() << "window " << reading.window << (reading.inPlace ? ", in place" : ", copied");
}

// Reads the next frame the way given; payload gets a copy of what an
// in-place read shows.
ReadResult Next(RecordFileReader& reader, const Reading& reading, RecordFrameHeader& header, Bytes& payload)
{
    if (!reading.inPlace)
        return reader.ReadFrame(header, payload);
    std::span<const std::uint8_t> bytes;
    const ReadResult result = reader.ReadFrameInPlace(header, bytes);
    if (result == ReadResult::kFrame)
        payload.assign(bytes.begin(), bytes.end());
    return result;
}

class RecordFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("recordfile_reader_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "record.h264";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Records synthetic frames 0..count-1 with the writer and returns the bytes.
    Bytes Record(std::uint32_t count)
    {
        RecordFileWriter writer;
        EXPECT_TRUE(writer.Open(path_));
        EXPECT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        frames_.clear();
        synthetic_.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t offset = writer.Position();
            EXPECT_TRUE(WriteSynthetic(writer, i));
            frames_.push_back({offset, writer.Position(), i});
            synthetic_.push_back(SyntheticFrame(i));
        }
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
        return Load();
    }

    // Sets the frames ReadAll expects without recording them.
    void ExpectSynthetic(std::uint32_t count)
    {
        synthetic_.clear();
        for (std::uint32_t i = 0; i < count; ++i)
            synthetic_.push_back(SyntheticFrame(i));
    }

    Bytes Load() const
    {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    void Store(const Bytes& bytes, std::size_t length) const
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
    }
    void Store(const Bytes& bytes) const { Store(bytes, bytes.size()); }

    // Reads all frames and checks them against the recorded synthetic ones;
    // returns the number read and the final result.
    std::pair<std::uint32_t, ReadResult> ReadAll(RecordFileReader& reader, const Reading& reading = {}) const
    {
        RecordFrameHeader header;
        Bytes payload;
        std::uint32_t n = 0;
        ReadResult result;
        while ((result = Next(reader, reading, header, payload)) == ReadResult::kFrame) {
            if (n >= synthetic_.size()) {
                ADD_FAILURE() << "more frames than recorded";
                break;
            }
            const testing::TestFrame& expected = synthetic_[n];
            EXPECT_EQ(header.Encode(), expected.header.Encode()) << "frame " << n;
            EXPECT_EQ(payload, expected.payload) << "frame " << n;
            ++n;
        }
        return {n, result};
    }

    std::vector<RecordIndexEntry> KeyFramesBefore(std::uint64_t end) const
    {
        std::vector<RecordIndexEntry> index;
        for (const FrameSpan& f : frames_) {
            const RecordFrameHeader& header = synthetic_[f.index].header;
            if (f.end <= end && header.IsKeyFrame())
                index.push_back({static_cast<std::int64_t>(f.offset), header.timeStamp});
        }
        return index;
    }

    fs::path dir_;
    fs::path path_;
    std::vector<FrameSpan> frames_;
    std::vector<testing::TestFrame> synthetic_;
};

// A writer killed at any byte leaves a prefix of the complete file: every
// prefix must open (once the stream header is there), give exactly the
// whole frames it holds, and index their key frames, read directly or
// through a read-ahead window, copied or in place.
TEST_F(RecordFileReaderTest, EveryPrefixOfARecordIsReadable)
{
    const Bytes full = Record(54);  // key frames at frames 0 and 50
    const std::uint64_t framesEnd = frames_.back().end;
    // Every byte of the stream header and the trailer, and around each frame
    // header.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= recordfile::kFramesOffset; ++cut)
        cuts.push_back(cut);
    for (const FrameSpan& f : frames_)
        for (const std::uint64_t cut : {f.offset + 1, f.offset + 11, f.offset + 12, f.offset + 13, f.end - 1, f.end})
            cuts.push_back(cut);
    for (std::size_t cut = framesEnd + 1; cut <= full.size(); ++cut)
        cuts.push_back(cut);
    for (const std::size_t cut : cuts) {
        for (const Reading& reading : kReadings) {
            SCOPED_TRACE(cut);
            SCOPED_TRACE(Describe(reading));
            Store(full, cut);
            RecordFileReader reader;
            reader.SetReadAhead(reading.window);
            const OpenResult opened = reader.Open(path_);
            if (cut < recordfile::kFramesOffset) {
                ASSERT_EQ(opened, OpenResult::kNotRecordFile);
                continue;
            }
            ASSERT_EQ(opened, OpenResult::kOk);
            EXPECT_EQ(reader.HasTrailer(), cut == full.size());
            const std::vector<RecordIndexEntry> expectedIndex = KeyFramesBefore(cut);
            ASSERT_EQ(reader.Index(), expectedIndex);
            std::uint32_t whole = 0;
            while (whole < frames_.size() && frames_[whole].end <= cut)
                ++whole;
            EXPECT_EQ(reader.FramesEnd(), whole == 0 ? recordfile::kFramesOffset : frames_[whole - 1].end);
            ASSERT_EQ(reader.Position(), recordfile::kFramesOffset);
            const auto [read, result] = ReadAll(reader, reading);
            EXPECT_EQ(read, whole);
            // Inside the trailer the walk meets "BEGI..." and calls it damage.
            const bool trailerStarted = cut >= framesEnd + RecordFrameHeader::kSize && cut < full.size();
            EXPECT_EQ(result, trailerStarted ? ReadResult::kDamaged : ReadResult::kEnd);
            EXPECT_EQ(reader.KeyFrameAfter(reader.Position()), nullptr);
        }
    }
}

TEST_F(RecordFileReaderTest, DamagedTrailerIsRebuiltFromTheFrames)
{
    const Bytes full = Record(104);
    const std::vector<RecordIndexEntry> index = KeyFramesBefore(frames_.back().end);
    ASSERT_EQ(index.size(), 3u);
    const std::size_t trailer = frames_.back().end;
    const struct {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    } cases[] = {
        {"begin text", trailer + 2, 'X'},
        {"entry offset beyond the frames", trailer + 10 + 16 + 3, 0x7F},
        {"entry offset before the frames", trailer + 10, 0},
        {"count larger than the file", full.size() - 9, 0x10},
        {"count one less", full.size() - 12, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = full;
        bytes[c.at] = c.value;
        Store(bytes);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_FALSE(reader.HasTrailer());
        EXPECT_EQ(reader.Index(), index);
        EXPECT_EQ(ReadAll(reader).first, frames_.size());
    }
}

TEST_F(RecordFileReaderTest, RefusesWhatIsNoRecordFile)
{
    const Bytes full = Record(4);
    Bytes emptyIndex(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(frames_.back().end));
    PutText(emptyIndex, recordfile::kIndexBegin);
    PutU32(emptyIndex, 0);
    PutText(emptyIndex, recordfile::kIndexEnd);
    Bytes wrongSignature = full;
    wrongSignature[0] = 'k';
    const struct {
        const char* name;
        Bytes bytes;
        OpenResult result;
    } cases[] = {
        {"index count 0", emptyIndex, OpenResult::kEmptyIndex},
        {"signature", wrongSignature, OpenResult::kNotRecordFile},
        {"empty file", {}, OpenResult::kNotRecordFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.bytes);
        RecordFileReader reader;
        EXPECT_EQ(reader.Open(path_), c.result);
        EXPECT_FALSE(reader.IsOpen());
    }
    RecordFileReader reader;
    EXPECT_EQ(reader.Open(dir_ / "absent.h264"), OpenResult::kCannotOpen);
}

TEST_F(RecordFileReaderTest, DamagedFrameIsReportedAndSkippedToTheNextKeyFrame)
{
    const Bytes full = Record(104);
    const struct {
        const char* name;
        std::uint32_t packed;
    } cases[] = {{"kind bits 2", 0x0000101E}, {"kind bits 3", 0x00001003}, {"audio over 1024 bytes", 0x00401005}};
    for (const auto& c : cases) {
        for (const Reading& reading : kReadings) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(Describe(reading));
            Bytes bytes = full;
            const FrameSpan& damaged = frames_[21];
            for (int i = 0; i < 4; ++i)
                bytes[damaged.offset + i] = static_cast<std::uint8_t>(c.packed >> (8 * i));
            Store(bytes);
            RecordFileReader reader;
            reader.SetReadAhead(reading.window);
            ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
            ASSERT_TRUE(reader.HasTrailer());
            const auto [read, result] = ReadAll(reader, reading);
            EXPECT_EQ(read, 21u);
            EXPECT_EQ(result, ReadResult::kDamaged);
            EXPECT_EQ(reader.Position(), damaged.offset);
            const RecordIndexEntry* next = reader.KeyFrameAfter(reader.Position());
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(static_cast<std::uint64_t>(next->offset), frames_[50].offset);
            reader.Seek(static_cast<std::uint64_t>(next->offset));
            RecordFrameHeader header;
            Bytes payload;
            ASSERT_EQ(Next(reader, reading, header, payload), ReadResult::kFrame);
            EXPECT_EQ(payload, SyntheticFrame(50).payload);
            EXPECT_EQ(header.timeStamp, SyntheticFrame(50).header.timeStamp) << "the key frame keeps its time";
        }
    }
}

// Without a trailer the index is rebuilt by walking the frames. An audio
// frame longer than 1024 bytes is damage that reading skips, but its length
// is sound: the walk steps over it and indexes the key frames behind it. A
// header marked neither video nor audio gives no length to trust: the walk
// finds the frames behind it by scanning for frames that check out.
TEST_F(RecordFileReaderTest, RebuildStepsOverOversizedAudioAndScansPastUntrustedKinds)
{
    const Bytes full = Record(104);  // key frames 0, 50 and 100
    const FrameSpan& damaged = frames_[21];
    const Bytes frames(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(frames_.back().end));
    // Frame 21 made an A-law frame of 1100 bytes (head included).
    Bytes oversized(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(damaged.offset));
    RecordFrameHeader big = SyntheticFrame(21).header;
    big.length = 1100;
    const auto head = big.Encode();
    oversized.insert(oversized.end(), head.begin(), head.end());
    oversized.insert(oversized.end(), 1100, 0x55);
    oversized.insert(oversized.end(), frames.begin() + static_cast<std::ptrdiff_t>(damaged.end), frames.end());
    const std::uint64_t shift = oversized.size() - frames.size();

    const struct {
        const char* name;
        std::uint32_t packed;  // new packed word of frame 21; 0: the oversized file
    } cases[] = {
        {"audio over 1024 bytes", 0},
        {"kind bits 2", 0x0000101E},
        {"kind bits 3", 0x00001003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.packed == 0 ? oversized : frames;
        for (int i = 0; c.packed != 0 && i < 4; ++i)
            bytes[damaged.offset + i] = static_cast<std::uint8_t>(c.packed >> (8 * i));
        Store(bytes);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_FALSE(reader.HasTrailer());
        std::vector<RecordIndexEntry> expected;
        for (const std::uint32_t k : {0, 50, 100})
            expected.push_back({static_cast<std::int64_t>(frames_[k].offset + (k > 21 && c.packed == 0 ? shift : 0)),
                                SyntheticFrame(k).header.timeStamp});
        EXPECT_EQ(reader.Index(), expected);
        EXPECT_EQ(reader.FramesEnd(), bytes.size());

        // Reading stops at the damage and goes on from the next key frame
        // to the end of the data.
        const auto [read, result] = ReadAll(reader);
        EXPECT_EQ(read, 21u);
        EXPECT_EQ(result, ReadResult::kDamaged);
        const RecordIndexEntry* next = reader.KeyFrameAfter(reader.Position());
        ASSERT_NE(next, nullptr);
        reader.Seek(static_cast<std::uint64_t>(next->offset));
        RecordFrameHeader header;
        Bytes payload;
        std::uint32_t n = 50;
        ReadResult r;
        while ((r = reader.ReadFrame(header, payload)) == ReadResult::kFrame) {
            EXPECT_EQ(payload, SyntheticFrame(n).payload) << "frame " << n;
            ++n;
        }
        EXPECT_EQ(n, 104u);
        EXPECT_EQ(r, ReadResult::kEnd);
    }
}

// An unfinished file (no trailer, its last frame torn) damaged at the start,
// in the middle, at the end, in several places or by a run of junk: the
// rebuilt index holds every key frame the damage left whole, and reading
// that skips damage to the next key frame delivers exactly the frames the
// damage left whole before it and behind those key frames, never junk.
TEST_F(RecordFileReaderTest, RebuildResynchronisesBehindDamage)
{
    const Bytes full = Record(161);  // key frames 0, 50, 100 and 150
    const std::size_t cut = frames_[160].offset + 100;
    auto junk = [](Bytes& bytes, std::uint64_t from, std::uint64_t to) {
        std::uint32_t seed = 12345;
        for (std::uint64_t i = from; i < to; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    };
    auto packed = [this](Bytes& bytes, std::uint32_t frame, std::uint32_t word) {
        for (int i = 0; i < 4; ++i)
            bytes[frames_[frame].offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
    };
    auto frames = [](std::uint32_t first, std::uint32_t end) {
        std::vector<std::uint32_t> v;
        for (std::uint32_t f = first; f < end; ++f)
            v.push_back(f);
        return v;
    };
    const std::uint32_t kKind3 = 0x00001003;
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::vector<std::uint32_t> lost;  // frames the damage touches
        std::vector<std::uint32_t> keyFrames;
    } cases[] = {
        {"first header", [&](Bytes& b) { packed(b, 0, kKind3); }, {0}, {50, 100, 150}},
        {"middle header", [&](Bytes& b) { packed(b, 21, kKind3); }, {21}, {0, 50, 100, 150}},
        {"reserved bits", [&](Bytes& b) { packed(b, 21, 0x0012C040); }, {21}, {0, 50, 100, 150}},
        {"key frame header", [&](Bytes& b) { packed(b, 100, 0x0000101E); }, {100}, {0, 50, 150}},
        {"header near the end", [&](Bytes& b) { packed(b, 155, kKind3); }, {155}, {0, 50, 100, 150}},
        {"two headers", [&](Bytes& b) { packed(b, 21, kKind3); packed(b, 120, 0x0000101E); }, {21, 120}, {0, 50, 100, 150}},
        {"junk over frames 61-70",
         [&](Bytes& b) { junk(b, frames_[61].offset, frames_[70].offset + 7); },
         frames(61, 71),
         {0, 50, 100, 150}},
        {"junk to the end", [&](Bytes& b) { junk(b, frames_[140].offset, b.size()); }, frames(140, 160), {0, 50, 100}},
    };
    for (const auto& c : cases) {
        // Opened up to a time, the walk ends with the first key frame that
        // far after the first one: the index up to there is the whole walk's,
        // and a time past them all walks the whole file.
        {
            SCOPED_TRACE(c.name);
            Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            c.damage(bytes);
            Store(bytes);
            RecordFileReader whole;
            ASSERT_EQ(whole.Open(path_), OpenResult::kOk);
            const std::vector<RecordIndexEntry>& index = whole.Index();
            const std::uint32_t first = index.front().timeStamp;
            std::vector<std::uint64_t> spans = {0, std::numeric_limits<std::uint64_t>::max()};
            for (const RecordIndexEntry& e : index)
                spans.insert(spans.end(), {e.timeStamp - first - 1, e.timeStamp - first, e.timeStamp - first + 1});
            for (const std::uint64_t span : spans) {
                RecordFileReader upTo;
                // The walk tells each key frame as it finds it.
                std::vector<RecordIndexEntry> told;
                const auto tell = [&](const RecordIndexEntry& e) {
                    told.push_back(e);
                    return true;
                };
                ASSERT_EQ(upTo.OpenUpTo(path_, span, tell), OpenResult::kOk);
                const auto last = std::find_if(index.begin(), index.end(),
                                               [&](const RecordIndexEntry& e) { return e.timeStamp - first >= span; });
                const std::vector<RecordIndexEntry> expected(index.begin(), last == index.end() ? last : last + 1);
                EXPECT_EQ(upTo.Index(), expected) << "span " << span;
                EXPECT_EQ(told, expected) << "span " << span;
                if (last == index.end()) {
                    EXPECT_EQ(upTo.FramesEnd(), whole.FramesEnd()) << "span " << span;
                }
            }
            // Told to stop, the walk ends behind the key frame it told.
            for (std::size_t stop = 0; stop < index.size(); ++stop) {
                RecordFileReader stopped;
                std::size_t told = 0;
                const auto tell = [&](const RecordIndexEntry&) { return told++ < stop; };
                ASSERT_EQ(stopped.OpenUpTo(path_, std::numeric_limits<std::uint64_t>::max(), tell), OpenResult::kOk);
                EXPECT_EQ(stopped.Index(), std::vector<RecordIndexEntry>(index.begin(), index.begin() + std::ptrdiff_t(stop) + 1));
                EXPECT_EQ(told, stop + 1);
            }
        }
        for (const Reading& reading : kReadings) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(Describe(reading));
            Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            c.damage(bytes);
            Store(bytes);
            RecordFileReader reader;
            reader.SetReadAhead(reading.window);
            ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
            EXPECT_FALSE(reader.HasTrailer());
            std::vector<RecordIndexEntry> expectedIndex;
            for (const std::uint32_t k : c.keyFrames)
                expectedIndex.push_back({static_cast<std::int64_t>(frames_[k].offset), SyntheticFrame(k).header.timeStamp});
            EXPECT_EQ(reader.Index(), expectedIndex);

            // The frames a reader gets: from the first key frame on, each
            // damage skipped to the next key frame.
            std::vector<bool> whole(160, true);
            for (const std::uint32_t f : c.lost)
                whole[f] = false;
            std::vector<std::uint32_t> expected;
            for (std::uint32_t f = c.keyFrames.front(); f < 160;) {
                if (whole[f]) {
                    expected.push_back(f++);
                    continue;
                }
                const auto next = std::find_if(c.keyFrames.begin(), c.keyFrames.end(), [f](std::uint32_t k) { return k > f; });
                if (next == c.keyFrames.end())
                    break;
                f = *next;
            }
            // The frames end behind the last whole frame, also when no key
            // frame leads a reader there.
            const auto lastWhole = std::find(whole.rbegin(), whole.rend(), true);
            EXPECT_EQ(reader.FramesEnd(), frames_[static_cast<std::size_t>(whole.rend() - lastWhole - 1)].end);

            std::vector<std::uint32_t> delivered;
            RecordFrameHeader header;
            Bytes payload;
            for (;;) {
                const std::uint64_t at = reader.Position();
                const ReadResult result = Next(reader, reading, header, payload);
                if (result == ReadResult::kFrame) {
                    const auto frame = std::find_if(frames_.begin(), frames_.end(),
                                                    [at](const FrameSpan& f) { return f.offset == at; });
                    ASSERT_NE(frame, frames_.end()) << "a frame delivered from offset " << at;
                    EXPECT_EQ(payload, SyntheticFrame(frame->index).payload) << "frame " << frame->index;
                    delivered.push_back(frame->index);
                    continue;
                }
                const RecordIndexEntry* next =
                    result == ReadResult::kDamaged ? reader.KeyFrameAfter(reader.Position()) : nullptr;
                if (!next)
                    break;
                reader.Seek(static_cast<std::uint64_t>(next->offset));
            }
            EXPECT_EQ(delivered, expected);
        }
    }
}

// The walk reads its headers through a window while frames are small and
// one by one while they are large: streams whose frame sizes change between
// the two rebuild the index the writer wrote, also behind damage met among
// large frames.
TEST_F(RecordFileReaderTest, RebuildFindsEveryKeyFrameWhateverTheFrameSizes)
{
    struct Section {
        std::uint32_t frames;
        std::uint32_t bytes;  // each frame's payload, plus its number modulo 7
    };
    const struct {
        const char* name;
        std::vector<Section> sections;
        bool damaged;  // a header in the middle of the large frames broken
    } cases[] = {
        {"small frames", {{300, 2000}}, false},
        {"large frames", {{120, 90000}}, false},
        {"frames larger than the window", {{20, 300000}}, false},
        {"small, large, small", {{100, 3000}, {100, 60000}, {100, 3000}}, false},
        {"large, small, larger than the window", {{60, 70000}, {200, 1500}, {10, 270000}}, false},
        {"damage among large frames", {{50, 4000}, {100, 50000}, {50, 4000}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordFileWriter writer;
        ASSERT_TRUE(writer.Open(path_));
        ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        std::vector<RecordIndexEntry> written;
        std::vector<std::uint64_t> offsets;
        std::uint32_t n = 0;
        for (const Section& section : c.sections) {
            for (std::uint32_t i = 0; i < section.frames; ++i, ++n) {
                RecordFrameHeader header;
                header.kind = RecordFrameHeader::kVideo;
                header.type = n % 25 == 0 ? recordfile::kKeyFrameType : 1;
                header.timeStamp = n * 40;
                const Bytes payload(section.bytes + n % 7, static_cast<std::uint8_t>(n));
                offsets.push_back(writer.Position());
                if (header.IsKeyFrame()) {
                    written.push_back({static_cast<std::int64_t>(writer.Position()), header.timeStamp});
                    writer.AddIndex(header.timeStamp);
                }
                ASSERT_TRUE(writer.WriteFrame(header, payload));
            }
        }
        const std::uint64_t framesEnd = writer.Position();
        ASSERT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
        Bytes bytes = Load();
        bytes.resize(framesEnd);  // no trailer: the index is rebuilt
        std::vector<RecordIndexEntry> expected = written;
        if (c.damaged) {
            // The key frame at 100 loses its header; the walk finds its way
            // back at the frames behind it.
            bytes[offsets[100]] = 0x03;
            expected.erase(std::find_if(expected.begin(), expected.end(), [&](const RecordIndexEntry& e) {
                return static_cast<std::uint64_t>(e.offset) == offsets[100];
            }));
        }
        Store(bytes);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_FALSE(reader.HasTrailer());
        EXPECT_EQ(reader.Index(), expected);
        EXPECT_EQ(reader.FramesEnd(), framesEnd);
    }
}

// Junk behind the stream header and nothing else: no frame, no index.
TEST_F(RecordFileReaderTest, AFileOfDamageOnlyHoldsNoFrames)
{
    const Bytes full = Record(4);
    Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(recordfile::kFramesOffset));
    std::uint32_t seed = 99;
    for (int i = 0; i < 300000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        bytes.push_back(static_cast<std::uint8_t>(seed));
    }
    Store(bytes);
    RecordFileReader reader;
    ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
    EXPECT_TRUE(reader.Index().empty());
    EXPECT_EQ(reader.FramesEnd(), recordfile::kFramesOffset);
    RecordFrameHeader header;
    Bytes payload;
    EXPECT_EQ(reader.ReadFrame(header, payload), ReadResult::kDamaged);
    EXPECT_EQ(reader.KeyFrameAfter(reader.Position()), nullptr);
}

TEST_F(RecordFileReaderTest, EmptyVideoFrameEndsTheData)
{
    Bytes bytes = Record(4);
    for (int i = 0; i < 4; ++i)
        bytes[frames_[1].offset + i] = 0;  // video, length 0
    for (const bool withTrailer : {true, false}) {
        SCOPED_TRACE(withTrailer);
        Store(bytes, withTrailer ? bytes.size() : frames_.back().end);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_EQ(reader.FramesEnd(), withTrailer ? frames_.back().end : frames_[1].offset);
        const auto [read, result] = ReadAll(reader);
        EXPECT_EQ(read, 1u);
        EXPECT_EQ(result, ReadResult::kEnd);
        EXPECT_EQ(reader.Position(), frames_[1].offset);
    }
}

TEST_F(RecordFileReaderTest, FindsKeyFramesByTime)
{
    Record(260);  // key frames at 0, 1000, ..., 5000 ms
    RecordFileReader reader;
    ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
    EXPECT_EQ(reader.StartTime(), 0u);
    EXPECT_EQ(reader.DurationSeconds(), 5u);
    const struct {
        std::uint32_t timeMs;
        int frame;  // -1: none
    } cases[] = {{0, 50}, {999, 50}, {1000, 100}, {4999, 250}, {5000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeMs);
        const RecordIndexEntry* entry = reader.KeyFrameLaterThan(c.timeMs);
        if (c.frame < 0) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(static_cast<std::uint64_t>(entry->offset), frames_[static_cast<std::size_t>(c.frame)].offset);
        }
    }
}

// A damaged index whose last time lies below the first (a clock set back, or
// bytes overwritten): its duration does not wrap to 49 days, and times asked
// of it stay within what it holds, also for positions no 32-bit count of
// milliseconds takes.
TEST_F(RecordFileReaderTest, AnIndexThatRunsBackwardsHoldsTimesToWhatItHolds)
{
    Bytes bytes;
    PutText(bytes, recordfile::kOlderSignature);
    bytes.push_back(25);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // offset, time
    for (const std::uint32_t time : {5000u, 6000u, 1000u}) {
        keys.emplace_back(static_cast<std::uint32_t>(bytes.size()), time);
        PutU32(bytes, 0x0000101C);  // key frame of 1 byte
        PutU32(bytes, time);
        bytes.push_back(0);
    }
    PutText(bytes, recordfile::kIndexBegin);
    for (const auto& [offset, time] : keys) {
        PutU32(bytes, offset);
        PutU32(bytes, time);
    }
    PutU32(bytes, static_cast<std::uint32_t>(keys.size()));
    PutText(bytes, recordfile::kIndexEnd);
    Store(bytes, bytes.size());
    RecordFileReader reader;
    ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
    ASSERT_EQ(reader.Index().size(), 3u);
    EXPECT_EQ(reader.DurationSeconds(), 1u);
    const struct {
        double seconds;
        std::uint64_t timeMs;
    } cases[] = {{0, 5000}, {0.5, 5500}, {1, 6000}, {2, 7000}, {4294964.0, 7000}, {1e300, 7000}, {-3, 5000}, {std::numeric_limits<double>::quiet_NaN(), 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(reader.TimeAfterStart(c.seconds), c.timeMs);
    }
    const RecordIndexEntry* second = reader.KeyFrameLaterThan(reader.TimeAfterStart(0.5) - 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->timeStamp, 6000u);
    EXPECT_EQ(reader.KeyFrameLaterThan(reader.TimeAfterStart(4294964.0) - 1), nullptr);
}

TEST(RecordTimeline, StepsAreTimeAsItPassedUnlessTheyJump)
{
    const std::uint32_t wrap = std::uint32_t(RecordTimeline::kRtpWrapMs);
    const struct {
        std::uint32_t from, to;
        std::optional<std::int64_t> step;
    } cases[] = {
        {1000, 1040, 40},
        {1000, 61000, 60000},
        {1000, 61001, std::nullopt},  // a new session's clock
        {1120, 1040, -80},            // a picture sent before an earlier one
        {10000, 9001, -999},
        {10000, 8999, std::nullopt},  // a camera's clock set back
        {20000, 9999, std::nullopt},
        {wrap - 20, 20, 40},  // the RTP clock / 90 wraps
        {20, wrap - 20, -40},
        {0xFFFFFFF0u, 0x18, 40},  // a tick count wraps
        {wrap - 20, 30000000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
        EXPECT_EQ(RecordTimeline::Step(c.from, c.to), c.step);
    }
    // A jump counts one frame period; the first stamp keeps its value.
    RecordTimeline times(40);
    EXPECT_EQ(times.Next(wrap - 40), wrap - 40);
    EXPECT_EQ(times.Next(0), wrap);
    EXPECT_EQ(times.Next(9000000), wrap + 40);
    EXPECT_EQ(times.Next(9000040), wrap + 80);

    // An anchor (a frame the index names) is timed from the anchor before
    // it while that step goes forward: a gap behind frames of another
    // clock stays. A key frame never goes back behind the anchor before it.
    using Kind = RecordTimeline::Kind;
    RecordTimeline anchored(40);
    EXPECT_EQ(anchored.Next(1000, Kind::kKeyFrame), 1000u);
    EXPECT_EQ(anchored.Next(900000), 1040u);
    EXPECT_EQ(anchored.Next(900040), 1080u);
    EXPECT_EQ(anchored.Next(4000, Kind::kKeyFrame), 4000u);
    EXPECT_EQ(anchored.Next(4040, Kind::kIndexed), 4040u);
    EXPECT_EQ(anchored.Next(3940), 3940u);  // a reordered picture
    EXPECT_EQ(anchored.Next(3900, Kind::kIndexed), 3900u);
    EXPECT_EQ(anchored.Next(3850, Kind::kKeyFrame), 3900u);
    EXPECT_EQ(anchored.Next(100, Kind::kKeyFrame), 3940u);  // set back 3.75 s
}

// Stamps that wrap (4 s in) and jump (a session from picture 200 on,
// another from 260 on): the index, the frames and the seeks all go by the
// time that went on, with the trailer and without.
TEST_F(RecordFileReaderTest, TimesGoOnAcrossAWrapAndNewSessions)
{
    const std::uint32_t first = std::uint32_t(RecordTimeline::kRtpWrapMs) - 4000;
    const auto stamp = [&](std::uint32_t video) -> std::uint32_t {
        if (video >= 260)
            return 3000000000u + video * 40;
        if (video >= 200)
            return 20000000 + video * 40;
        return std::uint32_t((first + std::uint64_t{video} * 40) % RecordTimeline::kRtpWrapMs);
    };
    RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(path_));
    ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));  // 25 fps
    std::vector<std::uint64_t> videoOffsets;
    for (std::uint32_t i = 0; i < 700; ++i) {
        testing::TestFrame f = SyntheticFrame(i);
        f.header.timeStamp = stamp(i / 2);
        if (f.header.IsVideo())
            videoOffsets.push_back(writer.Position());
        if (f.header.IsKeyFrame())
            writer.AddIndex(f.header.timeStamp);
        ASSERT_TRUE(writer.WriteFrame(f.header, f.payload));
    }
    ASSERT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    const Bytes whole = Load();
    std::uint64_t framesEnd = 0;
    {
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        framesEnd = reader.FramesEnd();
    }
    for (const bool trailer : {true, false}) {
        SCOPED_TRACE(trailer ? "trailer" : "rebuilt");
        Store(whole, trailer ? whole.size() : framesEnd);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_EQ(reader.HasTrailer(), trailer);
        EXPECT_EQ(reader.StartTime(), first);
        ASSERT_EQ(reader.Index().size(), 14u);  // a key frame a second
        for (std::size_t k = 0; k < reader.Index().size(); ++k)
            EXPECT_EQ(reader.Index()[k].timeStamp, first + 1000 * k) << k;
        EXPECT_EQ(reader.DurationSeconds(), 13u);
        RecordFrameHeader header;
        Bytes payload;
        for (std::uint32_t i = 0; i < 700; ++i) {  // a picture and its audio
            ASSERT_EQ(reader.ReadFrame(header, payload), ReadResult::kFrame);
            EXPECT_EQ(header.timeStamp, first + i / 2 * 40) << i;
        }
        // 12 s in: the key frame of video 300, in the third session.
        const RecordIndexEntry* key = reader.KeyFrameLaterThan(reader.TimeAfterStart(11.5));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(static_cast<std::uint64_t>(key->offset), videoOffsets[300]);
        reader.Seek(static_cast<std::uint64_t>(key->offset));
        ASSERT_EQ(reader.ReadFrame(header, payload), ReadResult::kFrame);
        EXPECT_EQ(header.timeStamp, first + 12000);
        // Read again where it was read: the same time.
        reader.Seek(static_cast<std::uint64_t>(key->offset));
        ASSERT_EQ(reader.ReadFrame(header, payload), ReadResult::kFrame);
        EXPECT_EQ(header.timeStamp, first + 12000);
        // A key frame another reader found.
        RecordFileReader other;
        ASSERT_EQ(other.Open(path_), OpenResult::kOk);
        other.Seek(reader.Index()[6]);
        ASSERT_EQ(other.ReadFrame(header, payload), ReadResult::kFrame);
        EXPECT_EQ(header.timeStamp, first + 6000);
    }
}

// x264's pictures in decode order with B-frames (its "veryfast" pyramid:
// each one's place in presentation order, a key frame every 25), recorded
// before a camera clock set back 5 s began a new file: the step comes at a
// P-frame, whose B-frames present before it, or at a B-frame. Either way,
// with the trailer and without, every picture reads at its presentation
// time.
TEST_F(RecordFileReaderTest, AClockSetBackAmongBFramesKeepsEachPictureAtItsPlace)
{
    static constexpr std::uint32_t kPresented[] = {
        0, 2, 1, 5, 3, 4, 7, 6, 11, 9, 8, 10, 13, 12, 15, 14, 17, 16, 18, 22, 20, 19, 21, 24, 23,
        25, 27, 26, 31, 29, 28, 30, 34, 32, 33, 36, 35, 38, 37, 42, 40, 39, 41, 45, 43, 44, 48, 46, 47, 49,
        50, 53, 51, 52, 56, 54, 55, 59, 57, 58, 61, 60, 64, 62, 63, 67, 65, 66, 70, 68, 69, 72, 71, 74, 73,
        75, 77, 76, 80, 78, 79, 83, 81, 82, 86, 84, 85, 89, 87, 88, 91, 90, 92, 94, 93, 95, 97, 96, 99, 98};
    constexpr std::uint32_t kPictures = 200;  // the pattern twice
    const auto presented = [](std::uint32_t n) { return kPresented[n % 100] + n / 100 * 100; };
    struct Case {
        const char* name;
        std::uint32_t stepAt;  // the first picture, in decode order, on the camera's new clock
    };
    const Case cases[] = {{"at a P-frame", 108}, {"at a B-frame", 109}, {"at a key frame", 125}, {"none", kPictures}};
    for (const Case& c : cases) {
        RecordFileWriter writer;
        ASSERT_TRUE(writer.Open(path_));
        ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));  // 25 fps
        for (std::uint32_t n = 0; n < kPictures; ++n) {
            testing::TestFrame f = SyntheticFrame(2 * (n % 25 == 0 ? 0 : 1));
            f.header.timeStamp = 100000 + presented(n) * 40 - (n >= c.stepAt ? 5000 : 0);
            if (f.header.IsKeyFrame())
                writer.AddIndex(f.header.timeStamp);
            ASSERT_TRUE(writer.WriteFrame(f.header, f.payload));
        }
        ASSERT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
        const Bytes whole = Load();
        std::uint64_t framesEnd = 0;
        {
            RecordFileReader reader;
            ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
            framesEnd = reader.FramesEnd();
        }
        for (const bool trailer : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (trailer ? "" : ", rebuilt"));
            Store(whole, trailer ? whole.size() : framesEnd);
            RecordFileReader reader;
            ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
            ASSERT_EQ(reader.Index().size(), 8u);
            for (std::size_t k = 0; k < reader.Index().size(); ++k)
                EXPECT_EQ(reader.Index()[k].timeStamp - reader.StartTime(), 1000 * k) << k;
            RecordFrameHeader header;
            Bytes payload;
            for (std::uint32_t n = 0; n < kPictures; ++n) {
                ASSERT_EQ(reader.ReadFrame(header, payload), ReadResult::kFrame);
                EXPECT_EQ(header.timeStamp - reader.StartTime(), presented(n) * 40) << n;
            }
        }
    }
}

// The older form: 38-byte text, a frame-rate byte, 8-byte frame headers and
// 8-byte index entries.
TEST_F(RecordFileReaderTest, ReadsTheOlderForm)
{
    Bytes bytes;
    PutText(bytes, recordfile::kOlderSignature);
    bytes.push_back(0);                                         // frame rate 0 reads as 30
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // offset, time
    struct Frame {
        std::uint32_t packed, time;
        Bytes payload;
    };
    const Frame frames[] = {
        {0x0000401C, 1000, {0, 0, 0, 1}},                          // key, 4 bytes
        {0x00008005, 1000, {0, 1, 2, 0, 0xAA, 0xBB, 0xCC, 0xDD}},  // audio, 8 bytes
        {0x00003004, 1040, {0, 0, 1}},                             // type 1, 3 bytes
        {0x0000201C, 2000, {9, 9}},                                // key, 2 bytes
    };
    for (const Frame& f : frames) {
        if ((f.packed & 0x3F) == 0x1C)
            keys.emplace_back(static_cast<std::uint32_t>(bytes.size()), f.time);
        PutU32(bytes, f.packed);
        PutU32(bytes, f.time);
        bytes.insert(bytes.end(), f.payload.begin(), f.payload.end());
    }
    const std::size_t framesEnd = bytes.size();
    PutText(bytes, recordfile::kIndexBegin);
    for (const auto& [offset, time] : keys) {
        PutU32(bytes, offset);
        PutU32(bytes, time);
    }
    PutU32(bytes, static_cast<std::uint32_t>(keys.size()));
    PutText(bytes, recordfile::kIndexEnd);
    const std::vector<RecordIndexEntry> index = {{keys[0].first, 1000}, {keys[1].first, 2000}};

    for (const bool withTrailer : {true, false}) {
        SCOPED_TRACE(withTrailer);
        Store(bytes, withTrailer ? bytes.size() : framesEnd);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_TRUE(reader.IsOlderForm());
        EXPECT_EQ(reader.HasTrailer(), withTrailer);
        EXPECT_EQ(reader.Header().frameRate, 30);
        EXPECT_EQ(reader.Index(), index);
        EXPECT_EQ(reader.DurationSeconds(), 1u);
        RecordFrameHeader header;
        Bytes payload;
        for (const Frame& f : frames) {
            ASSERT_EQ(reader.ReadFrame(header, payload), ReadResult::kFrame);
            EXPECT_EQ(header.timeStamp, f.time);
            EXPECT_EQ(header.length, f.payload.size());
            EXPECT_EQ(payload, f.payload);
        }
        EXPECT_EQ(reader.ReadFrame(header, payload), ReadResult::kEnd);
    }
}

// A reader may follow a file that is still being written.
// A reader that met the end of a file still being written reads the frames
// written since, going on or from the start, also through a read-ahead
// window filled while they were not there yet.
TEST_F(RecordFileReaderTest, ReadsARecordInProgress)
{
    for (const Reading& reading : kReadings) {
        SCOPED_TRACE(Describe(reading));
        fs::remove(path_);
        RecordFileWriter writer(RecordFileWriter::Settings{4096, 2000, 5000});
        ASSERT_TRUE(writer.Open(path_));
        ASSERT_TRUE(writer.WriteHeader(SyntheticFileHeader()));
        for (std::uint32_t i = 0; i < 60; ++i)
            ASSERT_TRUE(WriteSynthetic(writer, i));
        ASSERT_TRUE(writer.Flush());

        ExpectSynthetic(70);
        RecordFileReader reader;
        reader.SetReadAhead(reading.window);
        ASSERT_EQ(reader.Open(path_), OpenResult::kOk);
        EXPECT_FALSE(reader.HasTrailer());
        EXPECT_EQ(reader.Index().size(), 2u);
        EXPECT_EQ(ReadAll(reader, reading).first, 60u);

        for (std::uint32_t i = 60; i < 70; ++i)
            ASSERT_TRUE(WriteSynthetic(writer, i));
        ASSERT_TRUE(writer.Flush());
        RecordFrameHeader header;
        Bytes payload;
        for (std::uint32_t i = 60; i < 70; ++i) {
            ASSERT_EQ(Next(reader, reading, header, payload), ReadResult::kFrame) << i;
            EXPECT_EQ(payload, synthetic_[i].payload) << i;
        }
        reader.Seek(recordfile::kFramesOffset);
        EXPECT_EQ(ReadAll(reader, reading).first, 70u);
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
    }
}

}  // namespace
}  // namespace devlink
