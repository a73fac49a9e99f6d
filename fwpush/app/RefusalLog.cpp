/*
 * Thins out repeated refusals by keeping, per address, the time of its last log line and a count
 * since then.
 */
#include "fwpush/app/RefusalLog.h"

namespace fwpush {

int RefusalLog::Note(const std::string& address, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_addresses.find(address);
    if (it == m_addresses.end()) {
        std::erase_if(m_addresses, [&](const auto& entry) {
            return entry.second.heldBack == 0 && nowMs - entry.second.loggedMs >= m_periodMs;
        });
        m_addresses.emplace(address, Address{nowMs, 0});
        return 1;
    }
    Address& a = it->second;
    if (nowMs - a.loggedMs < m_periodMs) {
        ++a.heldBack;
        return 0;
    }
    // With a period of 1000, refusals at 0, 10, 20 and 1000 ms return 1, 0, 0 and 3.
    const int count = a.heldBack + 1;
    a = {nowMs, 0};
    return count;
}

}  // namespace fwpush
