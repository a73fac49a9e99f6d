/*
 * Splits one backup block into video frames and audio without copying. Each frame and the audio
 * point into the caller's buffer, so that must outlive their use; the table ends where the lengths
 * reach the video count, not at an entry count.
 */
#include "media/BackupBlock.h"

namespace devlink {
namespace {

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool BackupBlock::Parse(const uint8_t* block, size_t length)
{
    m_frames.clear();
    m_audio = nullptr;
    m_audioLength = 0;
    if (length < kVideoArea)
        return false;
    const uint64_t video = U32(block), audio = U32(block + 4);
    if (kVideoArea + video + audio > length)
        return false;
    uint64_t sum = 0;
    for (size_t at = kTableOffset; sum < video; at += kEntrySize) {
        if (at + kEntrySize > kVideoArea)
            return false;  // the table ends before the video count is reached
        const uint8_t* e = block + at;
        const uint32_t offset = U32(e + 8);
        // The low 4 bits are not part of the length: 0x00012340 gives 0x1234.
        const uint32_t frameLength = (U32(e + 12) >> 4) & 0xFFFFF;
        if (frameLength == 0 || uint64_t(offset) + frameLength > video)
            return false;
        sum += frameLength;
        if (sum > video)
            return false;
        m_frames.push_back({block + kVideoArea + offset, frameLength, U32(e)});
    }
    m_audio = block + kVideoArea + video;
    m_audioLength = uint32_t(audio);
    return true;
}

}  // namespace devlink
