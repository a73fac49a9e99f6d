/*
 * Keeps frames as one contiguous byte area plus a descriptor queue: Append advances the fill mark,
 * taking a frame advances only an index, and bytes and descriptors stay in place until Clear
 * rewinds them.
 */
#include "media/FrameBlockBuffer.h"

#include <cstring>

namespace devlink {

bool FrameBlockBuffer::Append(const uint8_t* data, uint32_t length, uint32_t timeStamp)
{
    // Compared by subtraction so that a huge length cannot wrap a sum: with 10 bytes free, 11 is
    // refused.
    if (length > m_data.size() - m_fill)
        return false;
    if (length != 0)
        std::memcpy(m_data.data() + m_fill, data, length);
    m_frames.push_back({m_fill, length, timeStamp, 0});
    m_fill += length;
    return true;
}

const ConduitFrameInfo* FrameBlockBuffer::Front() const
{
    return m_taken < m_frames.size() ? &m_frames[m_taken] : nullptr;
}

void FrameBlockBuffer::PopFront()
{
    if (m_taken < m_frames.size())
        ++m_taken;
}

int64_t FrameBlockBuffer::Span() const
{
    if (m_frames.size() < 2)
        return 0;
    return int64_t(m_frames.back().wordA) - int64_t(m_frames.front().wordA);
}

uint32_t FrameBlockBuffer::FrameRate() const
{
    const int64_t span = Span();
    if (span <= 0)
        return 0;
    // n frames span n - 1 frame intervals.
    return uint32_t((int64_t(m_frames.size()) - 1) * 1000 / span);
}

void FrameBlockBuffer::Clear()
{
    m_frames.clear();
    m_fill = 0;
    m_taken = 0;
}

}  // namespace devlink
