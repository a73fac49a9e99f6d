#pragma once
// The ".h264" record file, whatever its codec:
//   offset 0   the 11-byte signature "Kestrovanel" (no terminator)
//   offset 11  RecordFileHeader (28 bytes)
//   offset 39  frames, each a RecordFrameHeader (12 bytes) and its payload
//   end        the index trailer: "BEGININDEX", N RecordIndexEntry records,
//              u32 N, "ENDINDEX" (N * 16 + 22 bytes); a file whose writer
//              did not finish has no trailer.
// The older form (read only) starts with the 38-byte text
// "Kestrovanel video server record format" and a frame-rate byte; its frames
// from offset 39 have 8-byte headers (packed word, u32 time stamp) and its
// trailer has 8-byte entries (u32 offset, u32 time stamp).
//
// Every number is little-endian. The records are serialised field by field
// through Encode/Decode, never copied as memory images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace devlink {

// Video type byte of the file header (and of the stream parameters).
enum VideoTypeCode : std::uint8_t {
    kVideoJpeg = 26,
    kVideoH264 = 96,
    kVideoH265 = 98,
};

namespace recordfile {

// The audio type byte of a stream without audio; the others are the
// stream's audio types (tarvo::voice::AudioType, 0 to 9).
inline constexpr std::uint8_t kNoAudio = 255;

inline constexpr std::string_view kSignature = "Kestrovanel";
inline constexpr std::string_view kOlderSignature = "Kestrovanel video server record format";
inline constexpr std::string_view kIndexBegin = "BEGININDEX";
inline constexpr std::string_view kIndexEnd = "ENDINDEX";

// Offset of the first frame in both forms.
inline constexpr std::uint64_t kFramesOffset = 39;

// The stored frame type of every key frame (IDR, or an access unit that
// begins with a sequence parameter set, or a whole JPEG picture).
inline constexpr std::uint8_t kKeyFrameType = 7;

// Frame rates outside 1..30 are stored and read as 30.
std::uint8_t NormalisedFrameRate(unsigned fps);

// Trailer length for N entries: N * 16 + 22, older form N * 8 + 22.
std::uint64_t TrailerSize(std::uint64_t entries, bool olderForm = false);

}  // namespace recordfile

// The stream header at offset 11.
struct RecordFileHeader {
    static constexpr std::size_t kSize = 28;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::uint8_t videoType = kVideoH264;  // VideoTypeCode
    std::uint8_t audioType = recordfile::kNoAudio;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t sourceKind = 255;  // 1 the maker's RTSP server, 2 a recorder, 255 other
    std::uint8_t frameRate = 30;    // written through NormalisedFrameRate

    Bytes Encode() const;
    // Takes the bytes as stored; frameRate is returned normalised.
    static RecordFileHeader Decode(const std::uint8_t* bytes);
};

// The header in front of every frame of the current form.
struct RecordFrameHeader {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kOlderSize = 8;
    static constexpr std::uint32_t kMaxLength = (1u << 20) - 1;  // bits 12-31 of the packed word
    // The largest audio payload a reader accepts; a longer one marks damage.
    static constexpr std::uint32_t kMaxAudioLength = 1024;
    // Bytes in front of the encoded audio in an audio payload.
    static constexpr std::uint32_t kAudioHeadSize = 4;
    using Bytes = std::array<std::uint8_t, kSize>;

    enum Kind : std::uint8_t { kVideo = 0,
                               kAudio = 1 };

    std::uint8_t kind = kVideo;   // packed bits 0-1; 2 and 3 only come from damaged data
    std::uint8_t type = 0;        // packed bits 2-5: video frame type, or low four bits of the audio type
    std::uint32_t length = 0;     // packed bits 12-31: payload bytes (audio: including its 4-byte head)
    std::uint16_t width = 0;      // video only
    std::uint16_t height = 0;     // video only
    std::uint32_t timeStamp = 0;  // milliseconds
    std::uint8_t reserved = 0;    // packed bits 6-11: written as zero, others only come from damaged data

    bool IsVideo() const { return kind == kVideo; }
    bool IsAudio() const { return kind == kAudio; }
    bool IsKeyFrame() const { return kind == kVideo && type == recordfile::kKeyFrameType; }
    // Bits 0-1 of 2 or 3, any of bits 6-11 set, or an audio payload over
    // kMaxAudioLength.
    bool IsDamaged() const;

    // Requires length <= kMaxLength and type < 16; reserved is not written.
    Bytes Encode() const;
    static RecordFrameHeader Decode(const std::uint8_t* bytes);
    // The older form's 8-byte header: packed word and time stamp.
    static RecordFrameHeader DecodeOlder(const std::uint8_t* bytes);
};

// One key frame of the trailing index.
struct RecordIndexEntry {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kOlderSize = 8;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int64_t offset = 0;      // file offset of the frame's RecordFrameHeader
    std::uint32_t timeStamp = 0;  // milliseconds

    Bytes Encode() const;
    static RecordIndexEntry Decode(const std::uint8_t* bytes);
    static RecordIndexEntry DecodeOlder(const std::uint8_t* bytes);

    friend bool operator==(const RecordIndexEntry&, const RecordIndexEntry&) = default;
};

}  // namespace devlink
