#pragma once
// One block of the recorder's "vq_backup" download, as it follows its
// 4-byte block header:
//   0    u32 video bytes V        4  u32 audio bytes A
//   16   frame table: 16-byte entries, u32 words; word 0 the frame time in
//        microseconds (0: none), word 2 the frame's offset in the video
//        area, bits 4-23 of word 3 its length; entries are read until their
//        lengths add up to V
//   2048 the video area (V bytes), then the audio (A bytes)
// Numbers are little-endian. Parse checks every entry against the block.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devlink {

class BackupBlock {
public:
    static constexpr size_t kVideoArea = 2048;
    static constexpr size_t kTableOffset = 16;
    static constexpr size_t kEntrySize = 16;

    struct Frame {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        uint32_t timeUs = 0;  // 0 when the sender gave none
    };

    // False for a block that breaks the layout: shorter than the table,
    // video and audio counts outside the block, a table that does not add up
    // to the video count, an entry of length 0 or outside the video area.
    bool Parse(const uint8_t* block, size_t length);

    const std::vector<Frame>& Frames() const { return m_frames; }
    const uint8_t* Audio() const { return m_audio; }
    uint32_t AudioLength() const { return m_audioLength; }

private:
    std::vector<Frame> m_frames;
    const uint8_t* m_audio = nullptr;
    uint32_t m_audioLength = 0;
};

}  // namespace devlink
