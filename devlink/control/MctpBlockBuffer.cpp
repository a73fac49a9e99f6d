/*
 * Collects received bytes in a fixed array and cuts complete blocks out of it. A caller fills it
 * through Append, or through Space, WritePtr and Commit in that order, then calls NextBlock until
 * it returns false.
 */
#include "control/MctpBlockBuffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace devlink {

char* MctpBlockBuffer::WritePtr()
{
    return m_data + m_used;
}

int MctpBlockBuffer::Space()
{
    if (m_used == kSize)
        m_used = 0;  // full and nothing complete: the bytes can never form a block
    return kSize - m_used;
}

void MctpBlockBuffer::Commit(int count)
{
    m_used += std::clamp(count, 0, kSize - m_used);
}

int MctpBlockBuffer::Append(const char* data, int count)
{
    // Space() must run before WritePtr(): on a full buffer it resets m_used, which moves the write
    // position.
    const int kept = std::clamp(count, 0, Space());
    std::memcpy(WritePtr(), data, static_cast<size_t>(kept));
    Commit(kept);
    return kept;
}

bool MctpBlockBuffer::NextBlock(std::string& block)
{
    const std::string_view text(m_data, static_cast<size_t>(m_used));
    const size_t start = text.find("CMD");
    if (start == std::string_view::npos)
        return false;
    const size_t end = text.find("END\n", start);
    if (end == std::string_view::npos)
        return false;
    const size_t after = end + 4;
    block.assign(text.substr(start, std::min<size_t>(after - start, kMaxBlock)));
    // memmove, because the two ranges can overlap.
    std::memmove(m_data, m_data + after, static_cast<size_t>(m_used) - after);
    m_used -= static_cast<int>(after);
    return true;
}

}  // namespace devlink
