// The AVI walk against files written by ffmpeg (offsets relative to "movi")
// and by our own writer (absolute offsets, time-stamp table), checked
// against ffprobe's view of the same files.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "media/AviFileIndex.h"
#include "media/tests/ReplayTestMedia.h"

namespace devlink {
namespace {

using namespace devlink::testing;

// Parses AVI files held in memory and compares the index with independent readings of the same
// files. ParseBytes feeds a buffer to AviFileIndex through a bounds-checked callback and hands
// back index and result together; VideoSizes and ProbePacketSizes then give two lists of video
// lengths that must agree. Damage and odd headers are produced by cutting or patching copies of
// the shared ffmpeg file. The result starts as kNotAvi, so a Parsed that was never filled cannot
// pass for kOk.
struct Parsed {
    AviFileIndex index;
    AviFileIndex::Result result = AviFileIndex::Result::kNotAvi;
};

Parsed ParseBytes(const Bytes& bytes)
{
    // The callback holds bytes by reference and callers pass temporaries, so the index must not
    // read through it once Parse has returned.
    Parsed p;
    const AviFileIndex::ReadAt read = [&bytes](uint64_t offset, void* dst, size_t length) {
        // Testing the offset first keeps the subtraction from wrapping. Adding offset and length
        // instead could overflow and let a huge offset through.
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;
        std::memcpy(dst, bytes.data() + offset, length);
        return true;
    };
    p.result = p.index.Parse(read, bytes.size());
    return p;
}

std::vector<uint32_t> ProbePacketSizes(const std::string& path)
{
    ScratchDir dir("avi_probe");
    const auto out = dir / "sizes.txt";
    // With csv=p=0 each line is a bare number without a section name, which is what the extraction
    // loop below needs: it stops at the first text that is no number.
    Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=size", "-of", "csv=p=0", path},
        out);
    std::vector<uint32_t> sizes;
    std::istringstream in(tarvo::testsupport::ReadText(out));
    for (uint32_t s; in >> s;)
        sizes.push_back(s);
    return sizes;
}

std::vector<uint32_t> VideoSizes(const AviFileIndex& index)
{
    std::vector<uint32_t> sizes;
    for (const auto& c : index.Chunks())
        if (!c.audio)
            sizes.push_back(c.length);
    return sizes;
}

TEST(AviFileIndexPeer, FfmpegFileMatchesFfprobeAndOurWriterKeepsItsTimes)
{
    const ReplayMedia& m = Media();
    ASSERT_EQ(m.frames.size(), size_t(kFrames));
    ASSERT_TRUE(m.keys[0]);

    // This file has no time table, so its times follow from the frame rate: at 25 per second frame
    // n is at n * 40 ms, starting from 0.
    const Parsed f = ParseBytes(ReadFile(m.ffmpegAvi));
    ASSERT_EQ(f.result, AviFileIndex::Result::kOk);
    EXPECT_TRUE(f.index.HadIndex());
    EXPECT_FALSE(f.index.HasMakerTag());
    EXPECT_FALSE(f.index.HasTimeTable());
    EXPECT_EQ(f.index.VideoType(), AviFileIndex::kH264);
    EXPECT_EQ(f.index.Width(), 320u);
    EXPECT_EQ(f.index.Height(), 240u);
    EXPECT_DOUBLE_EQ(f.index.FrameRate(), 25.0);
    EXPECT_EQ(f.index.AudioSampleRate(), 8000u);
    EXPECT_EQ(f.index.AudioBits(), 16);
    EXPECT_EQ(VideoSizes(f.index), ProbePacketSizes(m.ffmpegAvi));
    EXPECT_EQ(f.index.LastTime(), (kFrames - 1) * kFrameMs);

    // Here the times come from the stored table, which starts at 7000 ms; times computed from the
    // frame rate would start at 0 and fail.
    const Parsed o = ParseBytes(ReadFile(m.ownAvi));
    ASSERT_EQ(o.result, AviFileIndex::Result::kOk);
    EXPECT_TRUE(o.index.HasMakerTag());
    EXPECT_TRUE(o.index.HasTimeTable());
    EXPECT_EQ(o.index.FirstTime(), 7000u);
    EXPECT_EQ(o.index.LastTime(), 7000 + (kFrames - 1) * kFrameMs);
    EXPECT_EQ(VideoSizes(o.index), VideoSizes(f.index));
    EXPECT_EQ(VideoSizes(o.index), ProbePacketSizes(m.ownAvi));
    EXPECT_EQ(AviVideoFrames(m.ownAvi), m.frames);
}

TEST(AviFileIndexPeer, FrameRatesOutsideASaneRangeReadAs30)
{
    const Bytes avi = ReadFile(Media().ffmpegAvi);
    // The rate is rate / scale, and both ends of 1 to 1000 are still accepted. Just outside, 1 / 2
    // = 0.5 and 1001 / 1 read as 30, as does a zero in either field.
    const struct {
        uint32_t scale, rate;
        double frameRate;
    } cases[] = {
        {1, 25, 25},
        {1001, 30000, 30000.0 / 1001},
        {1, 1, 1},
        {1, 1000, 1000},
        {0xFFFFFFFF, 1, 30},
        {1, 0xFFFFFFFF, 30},
        {2, 1, 30},
        {1, 1001, 30},
        {0, 25, 30},
        {25, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", rate " << c.rate);
        const Parsed p = ParseBytes(WithVideoRate(avi, c.scale, c.rate));
        ASSERT_EQ(p.result, AviFileIndex::Result::kOk);
        EXPECT_DOUBLE_EQ(p.index.FrameRate(), c.frameRate);
        // Times are cut to whole milliseconds, not rounded: at the fallback rate of 30, ten
        // intervals are 333.33 ms and give 333.
        EXPECT_EQ(p.index.LastTime(), uint32_t(uint64_t((kFrames - 1) * 1000.0 / c.frameRate)));
    }
}

TEST(AviFileIndexPeer, FileWithoutIdx1IsIndexedByItsMovieList)
{
    const ReplayMedia& m = Media();
    Bytes bytes = ReadFile(m.ffmpegAvi);
    const Parsed whole = ParseBytes(bytes);
    // Cut the file where its idx1 chunk starts.
    size_t at = bytes.size();
    // The scan starts behind the 12-byte RIFF header and does not stop at a match, so the last
    // "idx1" wins over the same four bytes turning up earlier in the picture data. If none is
    // found, at stays at the file size and the assertion below fails.
    for (size_t i = 12; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "idx1", 4) == 0)
            at = i;
    ASSERT_LT(at, bytes.size());
    bytes.resize(at);
    const Parsed cut = ParseBytes(bytes);
    ASSERT_EQ(cut.result, AviFileIndex::Result::kOk);
    EXPECT_FALSE(cut.index.HadIndex());
    EXPECT_EQ(VideoSizes(cut.index), VideoSizes(whole.index));
}

TEST(AviFileIndex, OwnWriterFileWithLongTimeTableReplays)
{
    // 60000 frames need a 240000-byte time-stamp table.
    ScratchDir dir("avi_long");
    const std::string path = (dir / "long.avi").string();
    avi_tag avi{};
    avi.file = std::fopen(path.c_str(), "wb");
    AVI_set_video(&avi, 320, 240, 25, "H264");
    AVI_set_audio(&avi, 1, 8000, 16, 1);
    ASSERT_EQ(AVI_Init(&avi), 0);
    // A start code and a few bytes are enough, as this test only indexes the frames and never
    // decodes them.
    const uint8_t frame[] = {0, 0, 0, 1, 0x41, 1, 2, 3};
    constexpr int kLong = 60000;
    for (int i = 0; i < kLong; ++i)
        ASSERT_EQ(AVI_write_frame(&avi, frame, sizeof frame, 100 + i * 40), 0);
    // AVI_close needs the file still open, and fclose must come before ReadFile, because bytes
    // left in the stdio buffer are not yet in the file.
    ASSERT_EQ(AVI_close(&avi), 0);
    std::fclose(avi.file);

    const Parsed p = ParseBytes(ReadFile(path));
    ASSERT_EQ(p.result, AviFileIndex::Result::kOk);
    EXPECT_TRUE(p.index.HasTimeTable());
    EXPECT_EQ(p.index.VideoFrames(), uint32_t(kLong));
    // The last stamp is 100 + 59999 * 40 = 2400060 ms, so the table has to be read through to its
    // final entry.
    EXPECT_EQ(p.index.LastTime(), uint32_t(100 + (kLong - 1) * 40));
}

TEST(AviFileIndex, DamagedFilesAreRefusedOrCutNeverOverread)
{
    const Bytes good = ReadFile(Media().ffmpegAvi);
    struct Case {
        const char* name;
        size_t keep;  // bytes kept from the start
        AviFileIndex::Result result;
    };
    const Case cases[] = {
        {"empty", 0, AviFileIndex::Result::kNotAvi},
        {"riff only", 12, AviFileIndex::Result::kNoHeader},
        {"inside hdrl", 100, AviFileIndex::Result::kNoHeader},
    };
    for (const Case& c : cases) {
        const Bytes cut(good.begin(), good.begin() + long(c.keep));
        EXPECT_EQ(ParseBytes(cut).result, c.result) << c.name;
    }
    // Every other cut point parses without reading outside the bytes.
    for (size_t keep = 200; keep < good.size(); keep += 997) {
        // The result is not asserted, since a cut may be refused or indexed in part; what must
        // hold is that each chunk listed ends within the bytes kept.
        const Parsed p = ParseBytes(Bytes(good.begin(), good.begin() + long(keep)));
        for (const auto& ch : p.index.Chunks())
            EXPECT_LE(ch.offset + ch.length, keep);
    }
    Bytes notAvi = good;
    // Bytes 8 to 11 hold the RIFF form type. A WAVE file has the same outer header, so this field
    // alone must turn it away.
    std::memcpy(&notAvi[8], "WAVE", 4);
    EXPECT_EQ(ParseBytes(notAvi).result, AviFileIndex::Result::kNotAvi);
}

}  // namespace
}  // namespace devlink
