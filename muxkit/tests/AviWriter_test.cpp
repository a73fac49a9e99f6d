/*
 * Checks the AVI writer byte by byte, without an outside reader. Most tests drive one record
 * through AviFile, which opens a temporary file and starts the writer; the test then adds frames
 * and audio, closes, and compares the bytes read back with fixed offsets. The expected numbers
 * depend on each other: chunk lengths have to lead exactly to the next chunk, and the stream data
 * has to begin right behind the header block. The last tests cover full files, a missing file and
 * failing streams.
 */
#include "muxkit/AviWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "muxkit/tests/FileBytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Access units as a device sends them.
const Bytes kH264Idr = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80,
                        0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes kH264P = {0, 0, 0, 1, 0x41, 0x9A, 0x02};  // odd length
const Bytes kAudio = {1, 2, 3, 4};

// The first stream chunk starts at this offset, whatever the number of time stamps in the header.
constexpr size_t kHeaderBlock = 524288;

// A record on a temporary file, described and started.
class AviFile {
public:
    explicit AviFile(const char* compressor = "H264", int width = 1280, int height = 720,
                     double rate = 25, uint64_t size_limit = 0)
    {
        avi.file = std::tmpfile();
        avi.size_limit = size_limit;
        AVI_set_video(&avi, width, height, rate, compressor);
        AVI_set_audio(&avi, 1, 8000, 16, 1);
        EXPECT_EQ(AVI_Init(&avi), 0);
    }
    ~AviFile()
    {
        // A non-null index marks a record whose buffers are still held, so a test that called
        // Close is not closed twice.
        if (avi.index)
            AVI_close(&avi);  // frees the buffers of a test that did not close
        std::fclose(avi.file);
    }

    int Frame(const Bytes& frame, long ts) { return AVI_write_frame(&avi, frame.data(), long(frame.size()), ts); }
    int Audio(const Bytes& block, long ts) { return AVI_write_audio(&avi, block.data(), long(block.size()), ts); }
    FileBytes Close()
    {
        // The file is read back while still open; the destructor closes it later.
        EXPECT_EQ(AVI_close(&avi), 0);
        return FileBytes(avi.file);
    }

    avi_tag avi{};
};

// The rate passed is 25 in the three cases, yet the period differs: at this stage it depends on
// the picture size. The five-letter compressor checks that the name is cut to four characters.
TEST(AviWriter, FramePeriodAndBufferSizeFollowThePictureSize)
{
    struct Case {
        int width, height;
        uint32_t period_us, buffer;
    } cases[] = {{1280, 720, 33366, 120008}, {704, 576, 40000, 144008}, {320, 288, 33366, 120008}};
    for (const Case& c : cases) {
        avi_tag avi{};
        AVI_set_video(&avi, c.width, c.height, 25, "H264x");
        EXPECT_EQ(avi.frame_period_us, c.period_us) << c.width << "x" << c.height;
        EXPECT_EQ(avi.suggested_buffer_size, c.buffer);
        EXPECT_STREQ(avi.compressor, "H264");
    }
}

TEST(AviWriter, PlaceholderHeaderBlock)
{
    AviFile f;
    FileBytes b(f.avi.file);
    ASSERT_EQ(b.bytes.size(), kHeaderBlock);
    EXPECT_EQ(b.Text(0, 12), "RIFFAVI LIST");
    // Lengths count from behind their own field: 16 + 308 = 324, where strd begins; 332 + 216000 =
    // 216332, where JUNK begins; 216340 + 307936 = 524276, where the movie list begins.
    EXPECT_EQ(b.Le32(12), 308u);
    EXPECT_EQ(b.Text(324, 4), "strd");
    EXPECT_EQ(b.Le32(328), 216000u);
    EXPECT_EQ(b.Text(216332, 4), "JUNK");
    EXPECT_EQ(b.Le32(216336), 307936u);
    EXPECT_EQ(b.Text(216340, 12), std::string("KestroVanel", 12));
    EXPECT_EQ(b.Text(524276, 4), "LIST");
    EXPECT_EQ(b.Le32(524280), 0u);
    EXPECT_EQ(b.Text(524284, 4), "movi");
}

TEST(AviWriter, FinishedFileLayout)
{
    AviFile f;
    ASSERT_EQ(f.Frame(kH264Idr, 1000), 0);
    ASSERT_EQ(f.Audio(kAudio, 1000), 0);
    ASSERT_EQ(f.Frame(kH264P, 1040), 0);
    EXPECT_EQ(AVI_get_ts_count(&f.avi), 2);
    FileBytes b = f.Close();

    const size_t size = b.bytes.size();
    EXPECT_EQ(b.Text(0, 4), "RIFF");
    // The RIFF length leaves out the tag and the length field itself, 8 bytes together.
    EXPECT_EQ(b.Le32(4), size - 8);
    // The list length at offset 16 is 0x144 = 324, which leads to 20 + 324 = 344, the JUNK chunk:
    // unlike in the placeholder, the list now includes the time stamps.
    EXPECT_EQ(b.Text(8, 16), std::string("AVI LIST\x44\x01\0\0hdrl", 16));  // 316 + 8
    EXPECT_EQ(b.Le32(32), 40000u);                                          // 25 frames per second, measured
    EXPECT_EQ(b.Le32(48), 2u);                                              // frames
    EXPECT_EQ(b.Le32(56), 2u);                                              // streams
    EXPECT_EQ(b.Le32(64), 1280u);
    EXPECT_EQ(b.Le32(68), 720u);
    EXPECT_EQ(b.Text(108, 8), "vidsH264");
    EXPECT_EQ(b.Le32(128), 1u);
    // Rate over scale: 25 / 1, from the 40 ms between the stamps 1000 and 1040.
    EXPECT_EQ(b.Le32(132), 25u);
    EXPECT_EQ(b.Le32(140), 2u);
    EXPECT_EQ(b.Text(220, 4), "LIST");
    EXPECT_EQ(b.Text(240, 4), "auds");
    EXPECT_EQ(b.Le32(260), 2u);  // block align
    EXPECT_EQ(b.Le32(264), 16000u);
    EXPECT_EQ(b.Le32(272), 2u);  // 4 bytes in 2-byte blocks
    EXPECT_EQ(b.Le16(312), 1u);
    EXPECT_EQ(b.Le32(316), 8000u);

    // Time stamps, then the JUNK chunk with the maker's tag right behind.
    EXPECT_EQ(b.Text(328, 4), "strd");
    // Two stamps of 4 bytes.
    EXPECT_EQ(b.Le32(332), 8u);
    EXPECT_EQ(b.Le32(336), 1000u);
    EXPECT_EQ(b.Le32(340), 1040u);
    EXPECT_EQ(b.Text(344, 4), "JUNK");
    // 352 + 523924 = 524276: JUNK fills the space the stamps leave free, so the movie list stays
    // in place.
    EXPECT_EQ(b.Le32(348), 523932u - 8);
    EXPECT_EQ(b.Text(352, 12), std::string("KestroVanel", 12));

    // Chunks: the odd-length frame is padded by one zero byte.
    const size_t audio_at = kHeaderBlock + 8 + kH264Idr.size();
    const size_t p_at = audio_at + 8 + kAudio.size();
    // The audio chunk lies at 524320, the second frame at 524332 and the index at 524332 + 8 + 7 +
    // 1 = 524348.
    const size_t idx_at = p_at + 8 + kH264P.size() + 1;
    EXPECT_EQ(b.Text(kHeaderBlock, 4), "00dc");
    EXPECT_EQ(b.Le32(kHeaderBlock + 4), kH264Idr.size());
    EXPECT_EQ(b.Text(audio_at, 4), "01wb");
    EXPECT_EQ(b.Text(p_at, 4), "00dc");
    EXPECT_EQ(b.bytes[idx_at - 1], 0);
    // The list length includes the four letters of movi: 524348 - 524284 = 64.
    EXPECT_EQ(b.Le32(524280), idx_at - 524284);
    EXPECT_EQ(b.Text(idx_at, 4), "idx1");
    EXPECT_EQ(b.Le32(idx_at + 4), 48u);
    ASSERT_EQ(size, idx_at + 8 + 48);

    // Index: only the key frame carries the key-frame flag; lengths without pad.
    struct Entry {
        const char* code;
        uint32_t flags;
        // Offsets count from the start of the file and point at the chunk's tag, not at its
        // payload.
        size_t offset, length;
    } entries[] = {{"00dc", 0x10, kHeaderBlock, kH264Idr.size()},
                   {"01wb", 0, audio_at, kAudio.size()},
                   {"00dc", 0, p_at, kH264P.size()}};
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = idx_at + 8 + 16 * i;
        EXPECT_EQ(b.Text(at, 4), entries[i].code) << i;
        EXPECT_EQ(b.Le32(at + 4), entries[i].flags) << i;
        EXPECT_EQ(b.Le32(at + 8), entries[i].offset) << i;
        EXPECT_EQ(b.Le32(at + 12), entries[i].length) << i;
    }
}

TEST(AviWriter, WithoutAudioTheAudioListKeepsItsPlaceAsJunk)
{
    AviFile f;
    ASSERT_EQ(f.Frame(kH264Idr, 1000), 0);
    FileBytes b = f.Close();
    EXPECT_EQ(b.Le32(56), 1u);
    EXPECT_EQ(b.Text(220, 4), "JUNK");
    // 228 + 100 = 328, so strd begins at the same offset as in a file with audio.
    EXPECT_EQ(b.Le32(224), 100u);
    EXPECT_EQ(b.Text(328, 4), "strd");
}

TEST(AviWriter, KeyFrameFlagsComeFromThePayload)
{
    struct Case {
        const char* compressor;
        Bytes frame;
        bool key;
    } cases[] = {
        {"H264", kH264Idr, true},
        {"H264", kH264P, false},
        {"H264", {0, 0, 1, 0x06, 0x05, 0x01, 0, 0, 1, 0x25, 0xB8}, true},           // SEI, then IDR
        {"H264", {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x41, 0x9A}, true},                 // led by SPS
        {"HEVC", {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x26, 0x01, 0xAF}, true},  // VPS, IDR
        {"HEVC", {0, 0, 1, 0x2A, 0x01, 0xAC}, true},                                // CRA
        {"HEVC", {0, 0, 1, 0x02, 0x01, 0xD0}, false},                               // trailing picture
        {"MJPG", {0xFF, 0xD8, 0xFF, 0xD9}, true},
    };
    for (const Case& c : cases) {
        AviFile f(c.compressor);
        ASSERT_EQ(f.Frame(c.frame, 1000), 0);
        FileBytes b = f.Close();
        // The entries begin behind the index's tag and length; the flags are the second field of
        // an entry.
        const size_t entry = b.Find("idx1", kHeaderBlock) + 8;
        EXPECT_EQ(b.Le32(entry + 4), c.key ? 0x10u : 0u) << c.compressor << " case " << &c - cases;
    }
}

TEST(AviWriter, FrameRateComesFromTheTimeStamps)
{
    // The rate is intervals over time, as a whole number: 31 frames 33 ms apart span 990 ms, 30.3
    // per second, stored as 30, and the period follows from that, 1000000 / 30 = 33333. One frame
    // has no interval, so the set rate of 12 stays. Without a set rate, or with equal stamps, 30
    // is expected.
    struct Case {
        int frames, interval_ms;
        double set_rate;
        uint32_t rate, period_us;
    } cases[] = {
        {25, 40, 25, 25, 40000},
        {100, 10, 25, 100, 10000},
        {31, 33, 25, 30, 33333},
        {1, 0, 12, 12, 83333},
        {0, 0, 0, 30, 33333},
        {3, 0, 0, 30, 33333},
    };
    for (const Case& c : cases) {
        AviFile f("H264", 1280, 720, c.set_rate);
        for (int i = 0; i < c.frames; ++i)
            ASSERT_EQ(f.Frame(kH264P, 5000 + i * c.interval_ms), 0);
        ASSERT_EQ(f.Audio(kAudio, 5000), 0);
        FileBytes b = f.Close();
        EXPECT_EQ(b.Le32(132), c.rate) << c.frames << " frames every " << c.interval_ms << " ms";
        EXPECT_EQ(b.Le32(32), c.period_us) << c.frames << " frames every " << c.interval_ms << " ms";
    }
}

TEST(AviWriter, FrameLimitAnswersFileFullAndTheTableStillFits)
{
    AviFile f;
    // 128000 stamps of 4 bytes fill 512000 bytes; the JUNK chunk behind them still reaches 512344
    // + 11932 = 524276.
    for (int i = 0; i < 128000; ++i)
        ASSERT_EQ(f.Frame(kH264P, i), 0) << i;
    EXPECT_EQ(f.Frame(kH264P, 128000), -2);
    EXPECT_EQ(AVI_get_ts_count(&f.avi), 128000);
    ASSERT_EQ(f.Audio(kAudio, 0), 0);  // the index still has room
    FileBytes b = f.Close();
    EXPECT_EQ(b.Le32(332), 512000u);
    EXPECT_EQ(b.Text(336 + 512000, 4), "JUNK");
    EXPECT_EQ(b.Le32(340 + 512000), 11932u);
    EXPECT_EQ(b.Text(524276, 4), "LIST");
}

TEST(AviWriter, SizeLimitAnswersFileFullBeforeTheFilePassesIt)
{
    // A frame costs 16 bytes as a padded chunk and 16 in the index, and the index head takes 8: 8
    // + 31 * 32 = 1000, so 31 frames end exactly on the limit.
    const uint64_t limit = kHeaderBlock + 1000;
    AviFile f("H264", 1280, 720, 25, limit);
    int written = 0;
    while (f.Frame(kH264P, written * 40) == 0)
        ++written;
    // A refusal changes nothing in the file: further calls get the same answer, and the record can
    // still be closed properly.
    EXPECT_EQ(f.Frame(kH264P, 0), -2);
    EXPECT_EQ(f.Audio(kAudio, 0), -2);
    EXPECT_GT(written, 0);
    FileBytes b = f.Close();
    EXPECT_LE(b.bytes.size(), limit);
    // One more frame (chunk with pad byte and index entry) would have passed it.
    EXPECT_GT(b.bytes.size() + 8 + kH264P.size() + 1 + 16, limit);
    EXPECT_EQ(b.Le32(4), b.bytes.size() - 8);
    EXPECT_EQ(b.Le32(48), uint32_t(written));
}

TEST(AviWriter, WithoutFileEveryCallAnswersNoFile)
{
    avi_tag avi{};
    AVI_set_video(&avi, 320, 240, 25, "H264");
    EXPECT_EQ(AVI_Init(&avi), -1);
    EXPECT_EQ(AVI_write_frame(&avi, kH264P.data(), long(kH264P.size()), 0), -1);
    EXPECT_EQ(AVI_write_audio(&avi, kAudio.data(), long(kAudio.size()), 0), -1);
    EXPECT_EQ(AVI_close(&avi), -1);
}

// A stream that takes `room` bytes and then fails as a full disk does.
ssize_t LimitedWrite(void* cookie, const char*, size_t size)
{
    auto* room = static_cast<size_t*>(cookie);
    // A write that does not fit is refused whole and uses up no room.
    if (size > *room) {
        errno = ENOSPC;
        return -1;
    }
    *room -= size;
    return ssize_t(size);
}

// Reports success and gives no room back, so the room counts bytes written, rewrites of the header
// included.
int LimitedSeek(void*, off64_t*, int)
{
    return 0;
}

TEST(AviWriter, WriteErrorsAreReported)
{
    // The header block takes half the room. The other half holds five chunks of 100008 bytes, but
    // stdio may buffer, so the loop allows many more tries before the error must show.
    size_t room = 2 * kHeaderBlock;
    cookie_io_functions_t io{};
    io.write = LimitedWrite;
    io.seek = LimitedSeek;
    avi_tag avi{};
    avi.file = fopencookie(&room, "w", io);
    ASSERT_NE(avi.file, nullptr);
    AVI_set_video(&avi, 320, 240, 25, "H264");
    ASSERT_EQ(AVI_Init(&avi), 0);

    const Bytes big(100000, 0x41);
    int result = 0;
    for (int i = 0; i < 100 && result == 0; ++i)
        result = AVI_write_frame(&avi, big.data(), long(big.size()), i * 40);
    EXPECT_EQ(result, -1);
    // The error sticks: even a frame of seven bytes is refused now, and the close reports it too.
    EXPECT_EQ(AVI_write_frame(&avi, kH264P.data(), long(kH264P.size()), 0), -1);
    EXPECT_EQ(AVI_close(&avi), -1);
    std::fclose(avi.file);

    // The record starts afresh, without the earlier error. On /dev/full writes fail for lack of
    // space, and AVI_Init itself has to report that instead of leaving it to a later call.
    avi = {};
    avi.file = std::fopen("/dev/full", "wb");
    ASSERT_NE(avi.file, nullptr);
    EXPECT_EQ(AVI_Init(&avi), -1);
    AVI_close(&avi);
    std::fclose(avi.file);
}

}  // namespace
