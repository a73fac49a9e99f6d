/*
 * Append and TakeLines meet over one locked queue: Append signals only when the queue goes from
 * empty to waiting, and TakeLines empties it so that the next line signals again.
 */
#include "fwpush/slogger/HwndAppender.h"

#include <utility>

namespace slogger {

// A capacity of 0 becomes 1, because Append would otherwise call pop_front on an empty queue.
HwndAppender::HwndAppender(std::function<void()> notify, std::size_t capacity)
    : m_notify(std::move(notify)), m_capacity(capacity == 0 ? 1 : capacity) {}

bool HwndAppender::Open() { return static_cast<bool>(m_notify); }

int HwndAppender::Append(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    bool wasEmpty = m_lines.empty() && m_dropped == 0;
    if (m_lines.size() >= m_capacity) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(line);
    if (wasEmpty) m_notify();
    return static_cast<int>(line.size());
}

// With capacity 2 and lines a, b and c, this returns "1 lines dropped", b, c.
std::vector<std::string> HwndAppender::TakeLines()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_lines.size() + 1);
    if (m_dropped) lines.push_back(std::to_string(m_dropped) + " lines dropped\r\n");
    for (auto& l : m_lines) lines.push_back(std::move(l));
    m_lines.clear();
    m_dropped = 0;
    return lines;
}

}  // namespace slogger
