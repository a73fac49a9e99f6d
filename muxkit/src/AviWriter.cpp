#include "muxkit/AviWriter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "muxkit/src/ByteWriter.h"
#include "muxkit/src/NalUnitReader.h"
#include "muxkit/src/NoThrow.h"

namespace {

using muxkit::ByteWriter;

constexpr uint32_t kHeaderBlockBytes = 524288;
constexpr uint32_t kMoviListOffset = 524276;
constexpr uint32_t kMoviDataOffset = 524284;  // movi size counts from here
constexpr int kMaxIndexEntries = 360000;
constexpr int kMaxTimestamps = 128000;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kPlaceholderTableBytes = 216000;
constexpr uint32_t kKeyFrameFlag = 0x10;
constexpr char kMakerTag[] = "KestroVanel";  // written with its zero byte
constexpr double kDefaultFrameRate = 30.0;

uint32_t BlockAlign(const avi_tag& avi)
{
    uint32_t align = uint32_t(avi.channels) * ((uint32_t(avi.bits_per_sample) + 7) / 8);
    return align == 0 ? 1 : align;
}

uint32_t WholeFrameRate(double rate)
{
    if (!(rate > 0))
        return 0;
    return rate >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(rate);
}

// The header block. The placeholder written by AVI_Init lacks the RIFF size
// (so every field up to the strd size stands 4 bytes earlier), announces a
// zero table of 216,000 bytes and a movi list of size 0; the final block
// carries the sizes of the finished file.
void BuildHeaderBlock(const avi_tag& avi, bool placeholder, uint64_t file_length,
                      uint64_t movi_end, ByteWriter& b)
{
    const uint32_t table_bytes = placeholder ? kPlaceholderTableBytes : 4u * uint32_t(avi.ts_count);
    const uint32_t align = BlockAlign(avi);
    const uint32_t rate = uint32_t(avi.sample_rate);
    const uint32_t frames = uint32_t(avi.video_frames);

    b.FourCc("RIFF");
    if (!placeholder)
        b.Le32(uint32_t(file_length - 8));
    b.FourCc("AVI ");
    b.FourCc("LIST");
    b.Le32(placeholder ? 308 : 316 + table_bytes);
    b.FourCc("hdrl");

    b.FourCc("avih");
    b.Le32(56);
    b.Le32(avi.frame_period_us);
    b.Le32(3600000);  // maximum bytes per second
    b.Le32(512);      // alignment granularity
    b.Le32(0x810);    // has index, trust chunk type
    b.Le32(frames);
    b.Le32(0);  // initial frames
    b.Le32(avi.audio_bytes > 0 ? 2 : 1);
    b.Le32(avi.suggested_buffer_size);
    b.Le32(uint32_t(avi.width));
    b.Le32(uint32_t(avi.height));
    b.Zeros(16);

    // Video stream list.
    b.FourCc("LIST");
    b.Le32(124);
    b.FourCc("strl");
    b.FourCc("strh");
    b.Le32(64);
    b.FourCc("vids");
    b.Bytes(avi.compressor, 4);
    b.Zeros(12);  // flags, priority and language, initial frames
    b.Le32(1);    // scale
    b.Le32(WholeFrameRate(avi.frame_rate));
    b.Le32(0);       // start
    b.Le32(frames);  // length
    b.Le32(0xFFFFFFFFu);
    b.Zeros(24);  // quality, sample size, frame rectangle
    b.FourCc("strf");
    b.Le32(40);
    b.Le32(40);  // bitmap header size
    b.Le32(uint32_t(avi.width));
    b.Le32(uint32_t(avi.height));
    b.Le16(1);   // planes
    b.Le16(24);  // bit count
    b.Bytes(avi.compressor, 4);
    b.Le32(144000);  // image size
    b.Zeros(16);

    // Audio stream list. Without audio its place is kept (the fields behind it
    // stand at fixed offsets) but it becomes a JUNK chunk, so that readers do
    // not announce an audio stream that has no data.
    b.FourCc(avi.audio_bytes > 0 || placeholder ? "LIST" : "JUNK");
    b.Le32(100);
    b.FourCc("strl");
    b.FourCc("strh");
    b.Le32(64);
    b.FourCc("auds");
    if (avi.audio_format == 6 || avi.audio_format == 7)
        b.FourCc("G711");
    else if (avi.audio_format == 69)
        b.FourCc("G726");
    else
        b.Zeros(4);
    b.Zeros(12);
    b.Le32(align);                              // scale
    b.Le32(align * rate);                       // rate
    b.Le32(0);                                  // start
    b.Le32(uint32_t(avi.audio_bytes) / align);  // length
    b.Le32(0);                                  // suggested buffer size
    b.Le32(0xFFFFFFFFu);                        // quality
    b.Le32(align);                              // sample size
    b.Zeros(16);
    b.FourCc("strf");
    b.Le32(16);
    b.Le16(uint16_t(avi.audio_format));
    b.Le16(uint16_t(avi.channels));
    b.Le32(rate);
    b.Le32(align * rate);
    b.Le16(uint16_t(align));
    b.Le16(uint16_t(avi.bits_per_sample));

    // Time-stamp table.
    b.FourCc("strd");
    b.Le32(table_bytes);
    if (placeholder) {
        b.Zeros(table_bytes);
    } else {
        for (int i = 0; i < avi.ts_count; ++i)
            b.Le32(uint32_t(avi.ts_table[i]));
    }

    // JUNK fills the block up to the movi list.
    b.FourCc("JUNK");
    b.Le32(uint32_t(kMoviListOffset - b.Size() - 4));
    b.Bytes(kMakerTag, sizeof kMakerTag);
    b.Zeros(kMoviListOffset - b.Size());

    b.FourCc("LIST");
    b.Le32(placeholder ? 0 : uint32_t(movi_end - kMoviDataOffset));
    b.FourCc("movi");
}

// The record, and so its file, belongs to one thread at a time: a frame is
// written in several pieces, none of which need take the stream's lock.
bool WriteAll(avi_tag* avi, const void* data, size_t size)
{
    if (size != 0 && fwrite_unlocked(data, 1, size, avi->file) != size) {
        avi->write_failed = 1;
        return false;
    }
    return true;
}

uint64_t SizeLimit(const avi_tag& avi)
{
    return avi.size_limit == 0 ? AVI_DEFAULT_SIZE_LIMIT : avi.size_limit;
}

bool IsKeyFrame(const avi_tag& avi, const unsigned char* data, size_t size)
{
    if (std::memcmp(avi.compressor, "H264", 4) == 0)
        return muxkit::NalUnitReader::IsH264KeyFrame(data, size);
    if (std::memcmp(avi.compressor, "HEVC", 4) == 0)
        return muxkit::NalUnitReader::IsH265KeyFrame(data, size);
    return true;  // Motion JPEG (and any other code): every frame stands alone
}

// Shared checks and chunk writing of AVI_write_frame and AVI_write_audio.
// Returns the codes of those functions.
int WriteChunk(avi_tag* avi, const char* code, const unsigned char* data, long length,
               bool key_frame)
{
    if (!avi->file || !avi->index || !avi->ts_table || avi->write_failed || length < 0)
        return -1;
    if (avi->index_count >= kMaxIndexEntries)
        return -2;
    const uint64_t size = uint64_t(length);
    const uint64_t padded = size + (size & 1);
    const uint64_t chunk_end = avi->write_offset + 8 + padded;
    const uint64_t file_end = chunk_end + 8 + kIndexEntryBytes * (uint64_t(avi->index_count) + 1);
    if (file_end > SizeLimit(*avi) || file_end > 0xFFFFFFFFull)
        return -2;

    unsigned char head[8];
    std::memcpy(head, code, 4);
    for (int i = 0; i < 4; ++i)
        head[4 + i] = uint8_t(size >> (8 * i));
    static const unsigned char pad = 0;
    if (!WriteAll(avi, head, sizeof head) || !WriteAll(avi, data, size) ||
        ((size & 1) && !WriteAll(avi, &pad, 1)))
        return -1;

    uint8_t* entry = avi->index + kIndexEntryBytes * uint32_t(avi->index_count);
    const uint32_t fields[3] = {key_frame ? kKeyFrameFlag : 0u, uint32_t(avi->write_offset),
                                uint32_t(size)};
    std::memcpy(entry, code, 4);
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i)
            entry[4 + 4 * f + i] = uint8_t(fields[f] >> (8 * i));
    ++avi->index_count;
    avi->write_offset = chunk_end;
    return 0;
}

// Frame rate from the video time stamps: intervals / span, rounded to the
// whole rate the stream header carries. Without a measurable span the rate
// given to AVI_set_video stays, or 30 when that is below 1.
void MeasureFrameRate(avi_tag* avi)
{
    const uint32_t span_ms = uint32_t(avi->last_video_ts_ms) - uint32_t(avi->first_video_ts_ms);
    if (avi->video_frames > 1 && span_ms > 0) {
        double rate = std::round((avi->video_frames - 1) * 1000.0 / span_ms);
        avi->frame_rate = rate < 1 ? 1 : rate;
    } else if (!(avi->frame_rate >= 1)) {
        avi->frame_rate = kDefaultFrameRate;
    }
    avi->frame_period_us = uint32_t(std::lround(1e6 / std::floor(avi->frame_rate)));
}

}  // namespace

void AVI_set_video(avi_tag* avi, int width, int height, double frame_rate, const char* compressor)
{
    avi->width = width;
    avi->height = height;
    avi->frame_rate = frame_rate;
    std::memset(avi->compressor, 0, sizeof avi->compressor);
    std::strncpy(avi->compressor, compressor, 4);
    if (height % 288 == 0 && width >= 352) {
        avi->frame_period_us = 40000;
        avi->suggested_buffer_size = 144008;
    } else {
        avi->frame_period_us = 33366;
        avi->suggested_buffer_size = 120008;
    }
}

void AVI_set_audio(avi_tag* avi, int channels, long sample_rate, int bits_per_sample, int format)
{
    avi->channels = channels;
    avi->sample_rate = int(sample_rate);
    avi->bits_per_sample = bits_per_sample;
    avi->audio_format = uint32_t(format);
}

int AVI_Init(avi_tag* avi)
{
    if (!avi->file)
        return -1;
    if (!avi->index)
        avi->index = static_cast<uint8_t*>(std::malloc(size_t(kIndexEntryBytes) * kMaxIndexEntries));
    if (!avi->ts_table)
        avi->ts_table = static_cast<int*>(std::malloc(sizeof(int) * kMaxTimestamps));
    if (!avi->index || !avi->ts_table)
        return -1;
    avi->index_count = 0;
    avi->ts_count = 0;
    avi->write_failed = 0;

    return muxkit::NoThrow(-1, [&] {
        ByteWriter block;
        BuildHeaderBlock(*avi, true, 0, 0, block);
        if (std::fseek(avi->file, 0, SEEK_SET) != 0 || !WriteAll(avi, block.Data(), block.Size())) {
            avi->write_failed = 1;
            return -1;
        }
        avi->write_offset = kHeaderBlockBytes;
        return 0;
    });
}

int AVI_write_frame(avi_tag* avi, const unsigned char* data, long length, long timestamp_ms)
{
    if (avi->ts_table && avi->ts_count >= kMaxTimestamps)
        return -2;
    const bool key = length > 0 && IsKeyFrame(*avi, data, size_t(length));
    const int result = WriteChunk(avi, "00dc", data, length, key);
    if (result != 0)
        return result;
    const int ts = int(uint32_t(timestamp_ms));
    avi->ts_table[avi->ts_count++] = ts;
    if (avi->video_frames == 0 && avi->first_video_ts_ms == 0)
        avi->first_video_ts_ms = ts;
    avi->last_video_ts_ms = ts;
    ++avi->video_frames;
    avi->last_frame_length = uint32_t(length);
    return 0;
}

int AVI_write_audio(avi_tag* avi, const unsigned char* data, long length, long timestamp_ms)
{
    if (length > 0x7FFFFFFFL - avi->audio_bytes)
        return -2;  // the audio byte count would leave its field
    const int result = WriteChunk(avi, "01wb", data, length, false);
    if (result != 0)
        return result;
    const uint32_t ts = uint32_t(timestamp_ms);
    avi->audio_bytes += int(length);
    if (avi->first_audio_ts_ms == 0)
        avi->first_audio_ts_ms = ts;
    avi->last_audio_ts_ms = ts;
    return 0;
}

int AVI_get_ts_count(const avi_tag* avi)
{
    return avi->ts_count;
}

int AVI_close(avi_tag* avi)
{
    if (!avi->file || !avi->index || !avi->ts_table)
        return -1;
    MeasureFrameRate(avi);

    // After a failed write the file ends, as far as the index knows, with the
    // last chunk written whole; the index goes there.
    const bool failed_before = avi->write_failed != 0;
    const uint64_t movi_end = avi->write_offset;
    std::clearerr(avi->file);
    bool ok = std::fseek(avi->file, long(movi_end), SEEK_SET) == 0;

    unsigned char head[8] = {'i', 'd', 'x', '1'};
    const uint32_t index_bytes = kIndexEntryBytes * uint32_t(avi->index_count);
    for (int i = 0; i < 4; ++i)
        head[4 + i] = uint8_t(index_bytes >> (8 * i));
    ok = ok && WriteAll(avi, head, sizeof head) && WriteAll(avi, avi->index, index_bytes);

    const uint64_t file_length = movi_end + 8 + index_bytes;
    ok = ok && muxkit::NoThrow(false, [&] {
             ByteWriter block;
             BuildHeaderBlock(*avi, false, file_length, movi_end, block);
             return std::fseek(avi->file, 0, SEEK_SET) == 0 && WriteAll(avi, block.Data(), block.Size());
         });
    ok = std::fflush(avi->file) == 0 && ok;

    std::free(avi->index);
    std::free(avi->ts_table);
    avi->index = nullptr;
    avi->ts_table = nullptr;
    avi->index_count = 0;
    avi->ts_count = 0;
    return ok && !failed_before ? 0 : -1;
}
