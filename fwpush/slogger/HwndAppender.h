#pragma once
// The window output: lines wait in a bounded queue that the window drains.
// When a line arrives at an empty queue, `notify` is called (the program
// posts message 1132 to its window with it); the window then takes every
// waiting line with TakeLines. A window that falls behind loses the oldest
// lines, and the next TakeLines starts with one line saying how many were
// dropped. Lines are never owned by the window, so nothing leaks when a
// notice is lost.
//
// Append runs under the logger's mutex on any thread; TakeLines may be
// called from any thread; both take the appender's own mutex. `notify` is
// called under it and must not call back into the appender or the logger.

#include "fwpush/slogger/Appender.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace slogger {

class HwndAppender : public Appender {
public:
    static constexpr int kMessage = 1132;
    static constexpr std::size_t kDefaultCapacity = 4096;

    explicit HwndAppender(std::function<void()> notify, std::size_t capacity = kDefaultCapacity);

    int Append(const std::string& line) override;
    // True when a notifier was given.
    bool Open() override;
    void Close() override {}

    std::vector<std::string> TakeLines();

private:
    std::function<void()> m_notify;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::deque<std::string> m_lines;  // guarded by m_mutex
    std::size_t m_dropped = 0;        // guarded by m_mutex
};

}  // namespace slogger
