// The sequence parameter sets that x264 and x265 write: where a key frame
// holds one and the picture size it gives.

#include "media/SequenceHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/RecordFileFormat.h"
#include "media/tests/RecordFileTestStream.h"
#include "support/CaptureProgram.h"

namespace devlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first access unit of one picture that ffmpeg encodes, in Annex B.
Bytes EncodedPicture(const std::string& codec, const char* size, const char* profile)
{
    // Only the high444 case is encoded from 4:4:4 pixels, so the size is also read from a set with
    // that chroma format.
    const std::string pixels = std::string(profile) == "high444" ? "yuv444p" : "yuv420p";
    std::string cmd = "ffmpeg -v error -f lavfi -i testsrc=size=" + std::string(size) + " -frames:v 1 -pix_fmt " +
                      pixels + " -c:v " + codec;
    // An empty profile leaves the choice to the encoder, as the libx265 cases do.
    if (*profile)
        cmd += std::string(" -profile:v ") + profile;
    // x265 has a log level of its own, which ffmpeg's -v does not set.
    if (codec == "libx265")
        cmd += " -x265-params log-level=error";
    cmd += codec == "libx265" ? " -f hevc -" : " -f h264 -";
    const std::string out = tarvo::testsupport::CaptureShell(cmd).out;
    return Bytes(out.begin(), out.end());
}

TEST(SequenceHeaderPeer, GivesTheCodedSizeOfEachEncodersSets)
{
    struct Case {
        std::uint8_t videoType;
        const char* codec;
        const char* size;
        const char* profile;
        PictureSize coded;
    };
    // The coded size is in whole blocks, before any cropping: H.264 macroblocks are 16 pixels
    // high, so 1080 lines become 68 * 16 = 1088, while 720 is 45 * 16 and stays.
    const Case cases[] = {
        {kVideoH264, "libx264", "320x240", "high", {320, 240}},
        {kVideoH264, "libx264", "1920x1080", "high", {1920, 1088}},
        {kVideoH264, "libx264", "176x144", "baseline", {176, 144}},
        {kVideoH264, "libx264", "1280x720", "high444", {1280, 720}},
        {kVideoH264, "libx264", "704x576", "main", {704, 576}},
        {kVideoH265, "libx265", "352x288", "", {352, 288}},
        {kVideoH265, "libx265", "1280x720", "", {1280, 720}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.codec) + " " + k.size + " " + k.profile);
        const Bytes picture = EncodedPicture(k.codec, k.size, k.profile);
        // Stops here when the command gave no output, as when ffmpeg or the encoder is not
        // installed.
        ASSERT_FALSE(picture.empty());
        const std::span<const std::uint8_t> sps = SequenceParameterSet(k.videoType, picture);
        ASSERT_FALSE(sps.empty());
        EXPECT_EQ(SequenceSize(k.videoType, sps), k.coded);
        EXPECT_EQ(SequenceSizeOf(k.videoType, picture), k.coded);
        // Cut short anywhere, it never reads past its end.
        for (size_t n = 0; n < sps.size(); ++n)
            SequenceSize(k.videoType, sps.first(n));
        // The other codec finds no set of its own there.
        EXPECT_FALSE(SequenceSizeOf(k.videoType == kVideoH264 ? kVideoH265 : kVideoH264, picture));
    }
}

TEST(SequenceHeader, OnlyASetBeforeTheFirstSliceCounts)
{
    // The bare set without a start code, the form SequenceSize takes; the cases below put it into
    // access units.
    const Bytes sps(std::begin(testing::kSequenceHeader320x240), std::end(testing::kSequenceHeader320x240));
    ASSERT_EQ(SequenceSize(kVideoH264, sps), (PictureSize{320, 240}));
    EXPECT_EQ(SequenceSize(kVideoH264, testing::kSequenceHeader176x144), (PictureSize{176, 144}));
    const auto unit = [](std::initializer_list<Bytes> nals) {
        Bytes out;
        for (const Bytes& nal : nals) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), nal.begin(), nal.end());
        }
        return out;
    };
    // By their low five bits these are types 9 (delimiter), 8 (PPS), 5 (IDR slice) and 1 (other
    // slice).
    const Bytes delimiter = {0x09, 0xF0}, pps = {0x68, 0xCE, 0x3C, 0x80}, idr = {0x65, 0x88, 0x84, 0x00},
                slice = {0x41, 0x9A, 0x02};
    struct Case {
        const char* name;
        Bytes accessUnit;
        bool found;
    };
    // The search ends at the first slice, so a set behind one is not found. Without a start code
    // even a valid set is not found, because nothing marks where a unit begins.
    const Case cases[] = {
        {"set first", unit({sps, pps, idr}), true},
        {"behind a delimiter", unit({delimiter, sps, pps, idr}), true},
        {"set last, 3-byte start codes", [&] {
             // With nothing behind the set, its end is the end of the buffer rather than the next
             // start code.
             Bytes out = {0, 0, 1, 0x09, 0xF0, 0, 0, 1};
             out.insert(out.end(), sps.begin(), sps.end());
             return out;
         }(),
         true},
        {"none", unit({pps, idr}), false},
        {"behind the slice", unit({slice, sps}), false},
        {"no start code", sps, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> found = SequenceParameterSet(kVideoH264, c.accessUnit);
        EXPECT_EQ(!found.empty(), c.found);
        if (c.found) {
            // Compares all the bytes, so a start code left in front or part of the next unit left
            // behind would fail.
            EXPECT_EQ(Bytes(found.begin(), found.end()), sps);
        }
        // JPEG has no parameter sets, so the same bytes must give nothing under that type.
        EXPECT_TRUE(SequenceParameterSet(kVideoJpeg, c.accessUnit).empty());
    }
}

}  // namespace
}  // namespace devlink
