#pragma once
// A block of frames read ahead by a file replay: the frames' bytes back to
// back in one buffer of fixed size and a queue of their descriptors. The
// replay fills a block (about two seconds of video), then hands its frames
// out in order, then clears it. One thread uses an object.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/CIConduit.h"

namespace devlink {

class FrameBlockBuffer {
public:
    explicit FrameBlockBuffer(uint32_t capacity) : m_data(capacity) {}

    // Copies a frame in behind the others. False (nothing kept) when it does
    // not fit into what is left of the buffer.
    bool Append(const uint8_t* data, uint32_t length, uint32_t timeStamp);
    // The oldest frame not yet taken, or null; its descriptor's ringOffset
    // is its offset in Data(), wordA its time stamp. The frame stays
    // valid until Clear.
    const ConduitFrameInfo* Front() const;
    const uint8_t* Data(const ConduitFrameInfo& info) const { return m_data.data() + info.ringOffset; }
    // Drops the frame Front returned.
    void PopFront();

    // Last queued time stamp minus the first, ms (0 when fewer than two).
    int64_t Span() const;
    // Frames per second measured over the queued frames: (frames - 1)
    // intervals in Span; 0 when Span is not positive.
    uint32_t FrameRate() const;
    size_t Frames() const { return m_frames.size(); }
    bool Empty() const { return m_taken >= m_frames.size(); }
    void Clear();

private:
    std::vector<uint8_t> m_data;
    uint32_t m_fill = 0;
    std::deque<ConduitFrameInfo> m_frames;
    size_t m_taken = 0;
};

}  // namespace devlink
