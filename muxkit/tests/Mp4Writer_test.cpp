/*
 * Writes tiny hand-made H.264 frames and audio blocks through the MP4 writer and checks the boxes
 * of the finished file. The fixture opens a temporary file and sets the video format; a test sends
 * its samples and calls Close(), which closes the writer and reads the file back. Boxes are found
 * by searching for their four-letter type, so offsets in the checks count from that type and the
 * box size lies 4 bytes before it. Tests with a table of cases tear the fixture down and set it up
 * again for each case, so that every case has a file of its own.
 */
#include "muxkit/Mp4Writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "muxkit/tests/FileBytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// SPS and PPS behind four-byte start codes, then an IDR slice (0x65) behind a three-byte one.
// Without the parameter sets 4 bytes remain, the count Frame() returns for it.
const Bytes kIdr = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80,
                    0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes kP = {0, 0, 0, 1, 0x41, 0x9A, 0x02};
const Bytes kAudio = {1, 2, 3, 4, 5, 6, 7, 8};

// A run of equal values, as stts stores it. The ctts checks use it too, with the offset in place
// of the delta. The comparison is what lets EXPECT_EQ compare whole vectors.
struct SttsEntry {
    uint32_t count, delta;
    bool operator==(const SttsEntry&) const = default;
};

class Mp4File : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/muxkit_mp4_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
        ASSERT_EQ(MP4_Open(&mp4_, path_.c_str()), 0);
        ASSERT_EQ(MP4_Init(&mp4_, false), 0);
        MP4_set_video(&mp4_, 640, 480, 25, "H264");
    }
    // Close() leaves the file pointer null, so the writer is closed here just for a test that
    // ended early. The tests with case tables also call this between cases.
    void TearDown() override
    {
        if (mp4_.file)
            MP4_close(&mp4_);
        unlink(path_.c_str());
    }

    long Frame(const Bytes& frame, uint32_t ts, bool key = false)
    {
        return MP4_write_frame(&mp4_, frame.data(), long(frame.size()), ts, key);
    }
    FileBytes Close()
    {
        EXPECT_EQ(MP4_close(&mp4_), 0);
        EXPECT_EQ(mp4_.file, nullptr);
        return FileBytes(path_);
    }
    // Behind the type come 4 bytes of version and flags, the entry count at +8 and pairs of 8
    // bytes from +12. A file without the box gives an empty list.
    static std::vector<SttsEntry> Stts(const FileBytes& b, size_t from = 0)
    {
        std::vector<SttsEntry> entries;
        const size_t at = b.Find("stts", from);
        for (uint32_t i = 0; at != std::string::npos && i < b.Be32(at + 8); ++i)
            entries.push_back({b.Be32(at + 12 + 8 * i), b.Be32(at + 16 + 8 * i)});
        return entries;
    }

    std::string path_;
    mp4_tag mp4_{};
};

TEST_F(Mp4File, TimeToSampleEntriesAddUpToTheTimeStamps)
{
    struct Case {
        std::vector<uint32_t> times;
        std::vector<SttsEntry> stts;
    };
    auto every = [](uint32_t first, uint32_t step, int count) {
        std::vector<uint32_t> t;
        for (int i = 0; i < count; ++i)
            t.push_back(first + uint32_t(i) * step);
        return t;
    };
    // The division truncates, so the times run 1000, 1033, 1066, 1100: steps of 33, 33 and 34 ms.
    std::vector<uint32_t> thirty_fps;
    for (uint32_t i = 0; i < 300; ++i)
        thirty_fps.push_back(1000 + i * 1000 / 30);
    auto joined = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A sample's delta is the distance to the next one: the gap from 1360 to 3000 gives {1, 1640}.
    // The last sample has no next one and repeats the delta before it, so 1360 to 1440 gives {2,
    // 80}; a lone sample gets 1. At 30 fps the uneven steps are gathered by window: 100 * 33 + 50
    // * 34 = 5000 ms for the first 150 frames.
    const Case cases[] = {
        {every(1000, 40, 200), {{200, 40}}},
        // Frames lost for 1.6 s: the picture after the gap keeps its time.
        {joined(every(1000, 40, 10), every(3000, 40, 10)), {{9, 40}, {1, 1640}, {10, 40}}},
        {joined(every(1000, 40, 50), every(4000, 40, 100)), {{49, 40}, {1, 1040}, {100, 40}}},
        // One picture missing: the one before it lasts two periods.
        {joined(every(1000, 40, 10), every(1440, 40, 10)), {{9, 40}, {1, 80}, {10, 40}}},
        {joined(every(1000, 40, 10), {1440}), {{9, 40}, {2, 80}}},
        {every(1000, 40, 10), {{10, 40}}},
        {thirty_fps, {{100, 33}, {50, 34}, {100, 33}, {49, 34}, {1, 33}}},
        {{1000}, {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times.size());
        TearDown();
        // SetUp() does not reset the writer's state, so what the previous case left in it must be
        // cleared first.
        mp4_ = {};
        SetUp();
        for (size_t i = 0; i < c.times.size(); ++i)
            ASSERT_GT(Frame(i == 0 ? kIdr : kP, c.times[i]), 0);
        FileBytes b = Close();
        const std::vector<SttsEntry> stts = Stts(b);
        EXPECT_EQ(stts, c.stts);

        // Each sample starts within one frame interval of its time stamp, and
        // no error carries over from one 5-second window to the next.
        uint64_t decode_time = 0;
        size_t sample = 0;
        uint64_t total = 0;
        for (const SttsEntry& e : stts) {
            for (uint32_t k = 0; k < e.count; ++k, ++sample) {
                // Gathering equal deltas moves samples a little: at 30 fps sample 100 starts at
                // 100 * 33 = 3300 ms, while its time stamp is 3333 ms after the first.
                EXPECT_NEAR(double(decode_time), double(c.times[sample] - c.times[0]), 34.0) << sample;
                decode_time += e.delta;
            }
            total += uint64_t(e.count) * e.delta;
        }
        // Taking off the last delta gives the start of the last sample, which must match its time
        // stamp exactly.
        if (!stts.empty()) {
            EXPECT_EQ(decode_time - stts.back().delta, c.times.back() - c.times[0]);
        }
        const size_t mdhd = b.Find("mdhd");
        EXPECT_EQ(b.Be32(mdhd + 16), 1000u);  // time scale
        EXPECT_EQ(b.Be32(mdhd + 20), total);  // duration
    }
}

TEST_F(Mp4File, ParameterSetsGoToTheConfigurationAndEveryNalUnitGetsItsLength)
{
    EXPECT_EQ(Frame(kIdr, 1000), 4);
    const Bytes two_slices = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0, 0, 1, 0x41, 0x9B};
    EXPECT_EQ(Frame(two_slices, 1040), 5);
    FileBytes b = Close();

    // The length is given because the text holds zero bytes. The literal is split after \x18
    // because the f of "ftyp" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(b.Text(0, 24), std::string("\0\0\0\x18"
                                         "ftypisom\0\0\0\x01isomavc1",
                                         24));
    EXPECT_EQ(b.Text(24, 8), std::string("\0\0\0\x08"
                                         "free",
                                         8));
    EXPECT_EQ(b.Text(36, 4), "mdat");
    // The mdat header takes 8 bytes, the first sample 4 + 4 and the second 4 + 3 + 4 + 2 = 13. The
    // parameter sets are not in it.
    EXPECT_EQ(b.Be32(32), 8u + 8 + 13);
    EXPECT_EQ(Bytes(b.bytes.begin() + 40, b.bytes.begin() + 61),
              (Bytes{0, 0, 0, 4, 0x65, 0x88, 0x84, 0x21, 0, 0, 0, 3, 0x41, 0x9A, 0x02, 0, 0, 0, 2, 0x41, 0x9B}));

    const size_t avcc = b.Find("avcC");
    // The configuration starts with version 1 and three bytes copied from the SPS. 0xFF stands for
    // four-byte NAL unit lengths and 0xE1 for one SPS; the 16-bit size comes before each parameter
    // set.
    EXPECT_EQ(Bytes(b.bytes.begin() + long(avcc) + 4, b.bytes.begin() + long(avcc) + 4 + 19),
              (Bytes{1, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x42, 0x00, 0x1E, 0xAB, 1, 0, 4, 0x68, 0xCE, 0x38}));
    const size_t stss = b.Find("stss");
    // One sync sample, number 1, as stss counts samples from 1.
    EXPECT_EQ(b.Be32(stss + 8), 1u);
    EXPECT_EQ(b.Be32(stss + 12), 1u);
    const size_t stco = b.Find("stco");
    // The two frames are in separate chunks: the first at 40, right behind the mdat header, the
    // second 8 bytes later.
    EXPECT_EQ(b.Be32(stco + 8), 2u);
    EXPECT_EQ(b.Be32(stco + 12), 40u);
    EXPECT_EQ(b.Be32(stco + 16), 48u);
    const size_t stsz = b.Find("stsz");
    EXPECT_EQ(b.Be32(stsz + 16), 8u);
    EXPECT_EQ(b.Be32(stsz + 20), 13u);
}

TEST_F(Mp4File, DropsLateFramesAndFramesBeforeTheFirstKeyFrame)
{
    EXPECT_EQ(Frame(kP, 900), 0);                  // no key frame yet
    EXPECT_EQ(Frame({0x65, 0x88}, 950, true), 0);  // no start code
    EXPECT_EQ(Frame(kIdr, 1000), 4);
    EXPECT_EQ(Frame(kP, 2080), 3);
    // At 25 fps a reordered picture lies at most 16 frames (640 ms) below
    // the highest time, and never before the first sample.
    EXPECT_EQ(Frame(kP, 1439), 0);
    // 2080 - 640 = 1440 is the lowest time still taken; 1439 was dropped just above.
    EXPECT_EQ(Frame(kP, 1440), 3);
    // The slice itself is no IDR, so the flag alone makes this a sync sample.
    EXPECT_EQ(Frame(kP, 2120, true), 3);  // the caller's key flag
    EXPECT_EQ(Frame(kP, 999), 0);
    FileBytes b = Close();
    const size_t stsz = b.Find("stsz");
    // The samples kept are 1000, 2080, 1440 and 2120, in the order written. The sync samples are
    // therefore numbers 1 and 4.
    EXPECT_EQ(b.Be32(stsz + 12), 4u);
    const size_t stss = b.Find("stss");
    EXPECT_EQ(b.Be32(stss + 8), 2u);
    EXPECT_EQ(b.Be32(stss + 16), 4u);
}

// Pictures in decode order with their presentation times: decode times in
// presentation order, composition offsets that take every sample to its own
// time, and an edit list that starts the presentation at the first picture.
// A stream whose times only rise gets neither box.
TEST_F(Mp4File, ReorderedPicturesGetCompositionOffsetsAndAnEditList)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> times;  // decode order
        std::vector<SttsEntry> ctts;  // {count, offset}; none: no ctts
        uint32_t edit_start;
    };
    // In "one B-frame" the pictures are shown at 0, 80, 40, 160, 120, 200 and decoded at 0, 40,
    // 80, 120, 160, 200. The differences are 0, 40, -40, 40, -40, 0; adding 40 makes the lowest
    // one zero and gives the offsets listed. The edit starts at that same 40 and so takes the
    // shift out again. In "pyramid" the lowest difference is -80.
    const Case cases[] = {
        {"in order", {1000, 1040, 1080, 1120}, {}, 0},
        {"one B-frame", {1000, 1080, 1040, 1160, 1120, 1200}, {{1, 40}, {1, 80}, {1, 0}, {1, 80}, {1, 0}, {1, 40}}, 40},
        {"pyramid", {1000, 1160, 1080, 1040, 1120, 1200}, {{1, 80}, {1, 200}, {1, 80}, {1, 0}, {1, 40}, {1, 80}}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        mp4_ = {};
        SetUp();
        for (size_t i = 0; i < c.times.size(); ++i)
            ASSERT_GT(Frame(i == 0 ? kIdr : kP, c.times[i]), 0);
        FileBytes b = Close();
        // The decode times stay 40 ms apart whatever the order of the pictures.
        EXPECT_EQ(Stts(b), (std::vector<SttsEntry>{{uint32_t(c.times.size()), 40}}));
        const size_t ctts = b.Find("ctts");
        const size_t elst = b.Find("elst");
        if (c.ctts.empty()) {
            EXPECT_EQ(ctts, std::string::npos);
            EXPECT_EQ(elst, std::string::npos);
            continue;
        }
        ASSERT_NE(ctts, std::string::npos);
        std::vector<SttsEntry> offsets;
        for (uint32_t i = 0; i < b.Be32(ctts + 8); ++i)
            offsets.push_back({b.Be32(ctts + 12 + 8 * i), b.Be32(ctts + 16 + 8 * i)});
        EXPECT_EQ(offsets, c.ctts);
        ASSERT_NE(elst, std::string::npos);
        // The edit list must lie inside the track, between its header and its media box.
        EXPECT_LT(b.Find("tkhd"), elst);
        EXPECT_LT(elst, b.Find("mdia"));
        EXPECT_EQ(b.Be32(elst + 8), 1u);                              // one edit
        EXPECT_EQ(b.Be32(elst + 12), uint32_t(c.times.size()) * 40);  // the whole track
        EXPECT_EQ(b.Be32(elst + 16), c.edit_start);                   // media time
        EXPECT_EQ(b.Be32(elst + 20), 0x00010000u);                    // rate 1
    }
}

TEST_F(Mp4File, AudioSampleEntryMatchesTheAudioWritten)
{
    struct Case {
        // The same format code can lead to different entries: PCM is "sowt" at 16 bits and "raw "
        // at 8.
        int format, bits;
        const char* entry;  // null: no audio track
    } cases[] = {{1, 16, "sowt"}, {1, 8, "raw "}, {6, 8, "alaw"}, {7, 8, "ulaw"}, {255, 16, "mp4a"}, {69, 4, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TearDown();
        mp4_ = {};
        SetUp();
        MP4_set_audio(&mp4_, 1, 16000, c.bits, c.format);
        ASSERT_EQ(Frame(kIdr, 1000), 4);
        // With a format that gets no track, the audio is refused with 0 instead of its length.
        EXPECT_EQ(MP4_write_audio(&mp4_, kAudio.data(), long(kAudio.size()), 1000), c.entry ? 8 : 0);
        EXPECT_EQ(MP4_write_audio(&mp4_, kAudio.data(), 0, 1000), 0);
        FileBytes b = Close();
        if (!c.entry) {
            EXPECT_EQ(b.Find("soun"), std::string::npos);
            continue;
        }
        // The search starts at the sound handler, so equal bytes earlier in the file cannot match.
        // Stepping back 4 bytes gives the start of the box, its size field.
        const size_t entry = b.Find(c.entry, b.Find("soun")) - 4;
        EXPECT_EQ(b.Be16(entry + 24), 1u);  // channels
        // The sample rate is a 16.16 fixed-point number, hence the shift.
        EXPECT_EQ(b.Be32(entry + 32), 16000u << 16);
        const size_t esds = b.Find("esds");
        if (c.format == 255) {
            EXPECT_EQ(b.Be32(esds - 4), 39u);
            // In bits this is 00010 1000 0001 000: object type 2, rate index 8 and one channel.
            EXPECT_EQ(b.Be16(esds + 30), 0x1408u);  // AAC LC, 16 kHz, mono
        } else {
            EXPECT_EQ(esds, std::string::npos);
        }
    }
}

TEST(Mp4Writer, OpenReportsWhetherAFileIsOpen)
{
    mp4_tag mp4{};
    EXPECT_EQ(MP4_Open(&mp4, "/nonexistent-dir/x.mp4"), -1);
    // With no file open, the close reports failure. The same struct can then be opened again, as
    // the next steps show.
    EXPECT_EQ(MP4_close(&mp4), -1);
    char name[] = "/tmp/muxkit_mp4_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(MP4_Open(&mp4, name), 0);
    // A file that was opened but got no frames still closes without an error.
    EXPECT_EQ(MP4_close(&mp4), 0);
    unlink(name);
}

// The writer's own file is written through a large buffer: a disk that
// takes nothing fails no frame, but the close reports it.
TEST(Mp4Writer, FullDiskFailsTheClose)
{
    mp4_tag mp4{};
    ASSERT_EQ(MP4_Open(&mp4, "/dev/full"), 0);
    ASSERT_EQ(MP4_Init(&mp4, false), 0);
    MP4_set_video(&mp4, 640, 480, 25, "H264");
    EXPECT_EQ(MP4_write_frame(&mp4, kIdr.data(), long(kIdr.size()), 1000, false), 4);
    EXPECT_EQ(MP4_close(&mp4), -1);
    // The failed close still clears the file and buffer pointers.
    EXPECT_EQ(mp4.file, nullptr);
    EXPECT_EQ(mp4.file_buffer, nullptr);
}

}  // namespace
