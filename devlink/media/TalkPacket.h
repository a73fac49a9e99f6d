#pragma once
// The 8-byte head in front of each encoded frame that talk and broadcast
// send to a device: the frame's length in bytes (low 10 bits) and the
// sender's millisecond tick, both 32-bit little-endian.

#include <chrono>
#include <cstdint>

namespace devlink {

inline constexpr int kTalkHeadBytes = 8;
// Room for the longest frame of 160 samples (G.711, 4-byte voice head).
inline constexpr int kMaxTalkFrame = 512;

inline void WriteTalkHead(uint8_t* head, int frameBytes, uint32_t tick)
{
    const uint32_t length = static_cast<uint32_t>(frameBytes) & 0x3FF;
    for (int i = 0; i < 4; ++i) {
        head[i] = static_cast<uint8_t>(length >> (8 * i));
        head[4 + i] = static_cast<uint8_t>(tick >> (8 * i));
    }
}

// The sender's tick: milliseconds of the monotonic clock, wrapping at 2^32.
inline uint32_t TalkTickCount()
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace devlink
