#pragma once
// A deterministic 25 fps stream for record file tests: frame 2n is video
// frame n (time stamp n * 40 ms, a key frame every 25th, 3000 to 4999 bytes),
// frame 2n + 1 is a G.711 A-law audio frame of 320 bytes behind its 4-byte
// head with the same time stamp. Shared by the tests and the kill-test child.

#include "media/RecordFileFormat.h"
#include "media/RecordFileWriter.h"

#include <cstdint>
#include <vector>

namespace devlink::testing {

inline constexpr std::uint8_t kAlawType = 1;  // G.711 A-law

// x264's baseline sequence parameter sets (NAL units without start code,
// emulation prevention bytes and all) for two picture sizes.
inline constexpr std::uint8_t kSequenceHeader320x240[] = {0x67, 0x42, 0xC0, 0x0D, 0xD9, 0x01, 0x41, 0xFB,
                                                          0x01, 0x10, 0x00, 0x00, 0x03, 0x00, 0x10, 0x00,
                                                          0x00, 0x03, 0x03, 0x20, 0xF1, 0x42, 0xA4, 0x80};
inline constexpr std::uint8_t kSequenceHeader176x144[] = {0x67, 0x42, 0xC0, 0x0B, 0xD9, 0x02, 0xC4, 0xEC,
                                                          0x04, 0x40, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00,
                                                          0x00, 0x0C, 0x83, 0xC5, 0x0A, 0x92};

struct TestFrame {
    RecordFrameHeader header;
    std::vector<std::uint8_t> payload;
};

inline TestFrame SyntheticFrame(std::uint32_t i)
{
    const std::uint32_t n = i / 2;
    TestFrame f;
    f.header.timeStamp = n * 40;
    std::uint32_t seed = i * 2654435761u + 1;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<std::uint8_t>(seed);
    };
    if (i % 2 == 0) {
        f.header.kind = RecordFrameHeader::kVideo;
        f.header.type = n % 25 == 0 ? recordfile::kKeyFrameType : 1;
        f.header.width = 320;
        f.header.height = 240;
        f.payload.resize(3000 + (n * 7919) % 2000);
    } else {
        f.header.kind = RecordFrameHeader::kAudio;
        f.header.type = kAlawType;
        f.payload.resize(RecordFrameHeader::kAudioHeadSize + 320);
    }
    for (auto& b : f.payload)
        b = next();
    if (f.header.IsAudio()) {
        // u16 256 and u16 audio bytes / 2
        f.payload[0] = 0x00;
        f.payload[1] = 0x01;
        f.payload[2] = 160;
        f.payload[3] = 0;
    }
    f.header.length = static_cast<std::uint32_t>(f.payload.size());
    return f;
}

inline RecordFileHeader SyntheticFileHeader()
{
    RecordFileHeader h;
    h.videoType = kVideoH264;
    h.audioType = kAlawType;
    h.width = 320;
    h.height = 240;
    h.sourceKind = 1;
    h.frameRate = 25;
    return h;
}

// Indexes key frames as the live sources do, then writes the frame.
inline bool WriteSynthetic(RecordFileWriter& writer, std::uint32_t i)
{
    const TestFrame f = SyntheticFrame(i);
    if (f.header.IsKeyFrame())
        writer.AddIndex(f.header.timeStamp);
    return writer.WriteFrame(f.header, f.payload);
}

}  // namespace devlink::testing
