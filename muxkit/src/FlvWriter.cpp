/*
 * Writes H.264 video into an FLV file as a stream of tags, keeping all state in the caller's
 * flv_tag. FLV_Open gives the record its file, FLV_Init writes the file header and a provisional
 * script tag, and each FLV_write_frame turns one start-code delimited frame into a length-prefixed
 * video tag. The first accepted frame also triggers the decoder configuration tag. Each tag is
 * preceded by the size of the one before it, carried in previous_tag_size. FLV_close adds the last
 * such size and overwrites the script tag with final values.
 */
#include "muxkit/FlvWriter.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "muxkit/src/ByteWriter.h"
#include "muxkit/src/NalUnitReader.h"
#include "muxkit/src/NoThrow.h"
#include "muxkit/src/OwnFile.h"

namespace {

using muxkit::ByteWriter;
using muxkit::NalUnitReader;
using muxkit::NoThrow;

constexpr uint8_t kTagVideo = 9;
constexpr uint8_t kTagScript = 18;
constexpr long kScriptTagOffset = 13;  // after the 9-byte file header and PreviousTagSize 0
// Largest value the 24-bit size field of a tag header can hold.
constexpr uint32_t kMaxTagData = 0xFFFFFF;

// Tag header: type, data size (24 bits), time stamp (low 24 bits, then the
// extended byte with bits 24-31), stream id 0.
void TagHeader(ByteWriter& b, uint8_t type, uint32_t data_size, uint32_t time_ms)
{
    b.U8(type);
    b.Be24(data_size);
    b.Be24(time_ms & 0xFFFFFF);
    b.U8(uint8_t(time_ms >> 24));
    b.Be24(0);
}

// A 16-bit length and the characters, without a terminator or type marker. AMF property names take
// this form, and so do string values once their marker is written, which is why AmfText calls it
// twice.
void AmfName(ByteWriter& b, const char* name)
{
    b.Be16(uint16_t(std::strlen(name)));
    b.Bytes(name, std::strlen(name));
}

void AmfNumber(ByteWriter& b, const char* name, double value)
{
    AmfName(b, name);
    b.U8(0);
    b.BeDouble(value);
}

void AmfText(ByteWriter& b, const char* name, const char* text)
{
    AmfName(b, name);
    b.U8(2);
    AmfName(b, text);
}

// The onMetaData script tag. Its size does not depend on the values, so
// FLV_close rewrites it in place with the final duration and file size.
void BuildScriptTag(const flv_tag& flv, double duration_s, double file_size, ByteWriter& tag)
{
    // Built apart from the tag because the header in front needs the finished size.
    ByteWriter data;
    data.U8(2);
    AmfName(data, "onMetaData");
    data.U8(8);  // ECMA array
    // Must equal the number of properties written below, so adding or removing one means changing
    // it too.
    data.Be32(11);
    AmfNumber(data, "duration", duration_s);
    AmfNumber(data, "width", flv.width);
    AmfNumber(data, "height", flv.height);
    AmfNumber(data, "videodatarate", 0);
    // The cast drops the fraction: 29.97 is stored as 29. A rate of zero or less is stored as 0.
    AmfNumber(data, "framerate", flv.frame_rate > 0 ? double(int64_t(flv.frame_rate)) : 0);
    AmfNumber(data, "videocodecid", flv.video_codec_id);
    AmfText(data, "major_brand", "isom");
    AmfText(data, "minor_version", "512");
    AmfText(data, "compatible_brands", "isomiso2avc1mp41");
    AmfText(data, "encoder", "Lavf57.41.100");
    AmfNumber(data, "filesize", file_size);
    // Three bytes 00 00 09: an empty property name followed by the object-end marker.
    data.Be24(9);  // end of object
    TagHeader(tag, kTagScript, uint32_t(data.Size()), 0);
    tag.Bytes(data.Data(), data.Size());
}

// The record, and so its file, belongs to one thread at a time: a frame is
// written in several pieces, none of which need take the stream's lock.
bool Write(flv_tag* flv, const void* data, size_t size)
{
    if (fwrite_unlocked(data, 1, size, flv->file) != size) {
        // Stays set, so that FLV_close reports failure even if later writes succeed.
        flv->write_failed = 1;
        return false;
    }
    return true;
}

// The first parameter set of each kind is kept for the whole file and later ones are ignored.
// Sizes above 0xFFFF would not fit the 16-bit length in the sequence header. If allocation fails,
// copy stays null and a later set gets another try.
void StoreCopy(uint8_t*& copy, int& copy_length, const uint8_t* nal, size_t size)
{
    if (copy || size > 0xFFFF)
        return;
    copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy)
        return;
    std::memcpy(copy, nal, size);
    copy_length = int(size);
}

struct NalSpan {
    const uint8_t* data;
    size_t size;
};

bool WriteSequenceHeader(flv_tag* flv)
{
    ByteWriter body;
    body.U8(0x17);                // key frame, AVC
    body.U8(0);                   // AVC sequence header
    body.Be24(0);                 // composition time
    body.U8(1);                   // configuration version
    body.Bytes(flv->sps + 1, 3);  // profile, compatibility, level
    body.U8(0xFF);                // 4-byte NAL lengths
    body.U8(0xE1);                // one SPS
    body.Be16(uint16_t(flv->sps_length));
    body.Bytes(flv->sps, size_t(flv->sps_length));
    body.U8(1);  // one PPS
    body.Be16(uint16_t(flv->pps_length));
    body.Bytes(flv->pps, size_t(flv->pps_length));

    ByteWriter tag;
    tag.Be32(flv->previous_tag_size);
    TagHeader(tag, kTagVideo, uint32_t(body.Size()), 0);
    tag.Bytes(body.Data(), body.Size());
    if (!Write(flv, tag.Data(), tag.Size()))
        return false;
    // 11 bytes of tag header plus the body. The four bytes of the size field written in front
    // belong to no tag and are not counted.
    flv->previous_tag_size = uint32_t(11 + body.Size());
    return true;
}

}  // namespace

int FLV_Open(flv_tag* flv, const char* path)
{
    if (!flv->file)
        flv->file = muxkit::OpenOwnFile(path, flv->file_buffer);
    return flv->file ? 0 : -1;
}

void FLV_set_video(flv_tag* flv, int width, int height, double frame_rate, const char*)
{
    flv->width = width;
    flv->height = height;
    flv->frame_rate = frame_rate;
    flv->video_codec_id = 7;
}

void FLV_Set_fps(flv_tag* flv, double frame_rate)
{
    flv->frame_rate = frame_rate;
}

void FLV_set_audio(flv_tag*, int, long, int, int) {}

int FLV_Init(flv_tag* flv, bool)
{
    if (!flv->file)
        return -1;
    return NoThrow(-1, [&] {
        ByteWriter b;
        b.FourCc("FLV\x01");
        b.U8(1);    // video only
        b.Be32(9);  // header size
        b.Be32(0);  // PreviousTagSize of the (absent) tag before the first
        ByteWriter script;
        BuildScriptTag(*flv, 0, 0, script);
        b.Bytes(script.Data(), script.Size());
        flv->previous_tag_size = uint32_t(script.Size());
        return Write(flv, b.Data(), b.Size()) ? 0 : -1;
    });
}

namespace {

// Returns the NAL bytes stored, without start codes, length prefixes or parameter sets, or 0 if
// the frame was refused or a write failed.
long WriteFrame(flv_tag* flv, const unsigned char* data, long length, unsigned long timestamp)
{
    if (!flv->file || length <= 0)
        return 0;
    NalUnitReader reader(data, size_t(length));
    if (!reader.StartsWithStartCode())
        return 0;

    // Kept from frame to frame, so that a frame costs no allocation.
    thread_local std::vector<NalSpan> nals;
    nals.clear();
    bool idr = false;
    size_t nal_bytes = 0;
    const uint8_t* nal;
    size_t size;
    while (reader.Next(nal, size)) {
        const int type = nal[0] & 0x1F;
        if (type == 7) {
            // Parameter sets go only into the sequence header, not into the frame's own tag.
            StoreCopy(flv->sps, flv->sps_length, nal, size);
        } else if (type == 8) {
            StoreCopy(flv->pps, flv->pps_length, nal, size);
        } else {
            idr = idr || type == 5;
            nals.push_back({nal, size});
            nal_bytes += size;
        }
    }
    // Five bytes of AVC header, then a 4-byte length before each NAL unit: units of 100 and 50
    // bytes give 5 + 150 + 8 = 163.
    const size_t data_size = 5 + nal_bytes + 4 * nals.size();
    if (nals.empty() || data_size > kMaxTagData)
        return 0;

    // The time stamp arrives in network byte order, in 90 kHz ticks.
    const uint32_t rtp_ts = ntohl(uint32_t(timestamp));
    if (!flv->header_written) {
        // Parameter sets found in this same frame already count, as the loop above has stored
        // them. The sequence header reads SPS bytes 1 to 3, hence the minimum of 4.
        if (!idr || !flv->sps || !flv->pps || flv->sps_length < 4)
            return 0;  // a decoder could not start here
        if (!WriteSequenceHeader(flv))
            return 0;
        flv->header_written = 1;
        flv->time_90k = 0;
    } else {
        // The signed 32-bit difference survives wrap-around: from 0xFFFFFFF0 to 0x00000E00 is 3600
        // ticks, or 40 ms. A step backwards subtracts. Frames refused above leave last_rtp_ts
        // alone, so the next difference spans them.
        flv->time_90k += int32_t(rtp_ts - flv->last_rtp_ts);
    }
    flv->last_rtp_ts = rtp_ts;
    const uint32_t time_ms = flv->time_90k > 0 ? uint32_t(flv->time_90k / 90) : 0;

    thread_local ByteWriter head;
    head.Clear();
    head.Be32(flv->previous_tag_size);
    TagHeader(head, kTagVideo, uint32_t(data_size), time_ms);
    head.U8(idr ? 0x17 : 0x27);  // frame type and codec
    head.U8(1);                  // AVC NAL units
    head.Be24(0x43);             // composition time, 67 ms
    if (!Write(flv, head.Data(), head.Size()))
        return 0;
    for (const NalSpan& span : nals) {
        const unsigned char prefix[4] = {uint8_t(span.size >> 24), uint8_t(span.size >> 16),
                                         uint8_t(span.size >> 8), uint8_t(span.size)};
        if (!Write(flv, prefix, 4) || !Write(flv, span.data, span.size))
            return 0;
    }
    flv->previous_tag_size = uint32_t(11 + data_size);
    ++flv->video_tags;
    return long(nal_bytes);
}

}  // namespace

long FLV_write_frame(flv_tag* flv, const unsigned char* data, long length, unsigned long timestamp,
                     bool)
{
    return NoThrow(0L, [&] { return WriteFrame(flv, data, length, timestamp); });
}

long FLV_write_audio(flv_tag*, const unsigned char*, long length, unsigned long)
{
    // No audio is stored; the full length is returned regardless.
    return length;
}

int FLV_close(flv_tag* flv)
{
    if (!flv->file)
        return 0;
    unsigned char last[4] = {uint8_t(flv->previous_tag_size >> 24), uint8_t(flv->previous_tag_size >> 16),
                             uint8_t(flv->previous_tag_size >> 8), uint8_t(flv->previous_tag_size)};
    bool ok = Write(flv, last, 4);
    // Taken while the position is still at the end, before the seek back to the script tag.
    const long file_size = std::ftell(flv->file);

    // Duration: the last frame's time plus one mean frame interval.
    double duration_s = 0;
    if (flv->video_tags > 0) {
        const double last_ms = flv->time_90k > 0 ? double(flv->time_90k / 90) : 0;
        // 101 frames ending at 4000 ms give a 40 ms interval and a duration of 4.04 s. A single
        // frame has no interval to measure and adds none.
        const double interval_ms = flv->video_tags > 1 ? last_ms / (flv->video_tags - 1) : 0;
        duration_s = (last_ms + interval_ms) / 1000;
    }
    ok = ok && file_size > 0 && NoThrow(false, [&] {
             ByteWriter script;
             BuildScriptTag(*flv, duration_s, double(file_size), script);
             return std::fseek(flv->file, kScriptTagOffset, SEEK_SET) == 0 &&
                    Write(flv, script.Data(), script.Size());
         });
    // The close call stands first so that short-circuiting cannot skip it after an earlier
    // failure.
    ok = muxkit::CloseOwnFile(flv->file, flv->file_buffer) && ok && !flv->write_failed;
    std::free(flv->sps);
    std::free(flv->pps);
    flv->sps = flv->pps = nullptr;
    flv->sps_length = flv->pps_length = 0;
    return ok ? 0 : -1;
}
