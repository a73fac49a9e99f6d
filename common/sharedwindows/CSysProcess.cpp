/*
 * Turns running system counters into percentages: a call reads the counters, subtracts the sample
 * kept by the previous call and stores the new reading for the next. CPU and network keep separate
 * samples, and a failed read returns 0 before touching *percent or the samples.
 */
#include "sharedwindows/CSysProcess.h"

namespace sharedwindows {

int CSysProcess::GetCpuLoad(int* percent)
{
    const std::optional<tarvo::sys::CpuTimes> now = tarvo::sys::ReadCpuTimes();
    if (!now) return 0;
    const std::int64_t total = static_cast<std::int64_t>(now->kernel + now->user) -
                               static_cast<std::int64_t>(m_cpu.kernel + m_cpu.user);
    const std::int64_t idle = static_cast<std::int64_t>(now->idle) - static_cast<std::int64_t>(m_cpu.idle);
    // Idle time counts as part of total: total 200 with idle 150 gives 25. Two calls without
    // progress give 0 instead of a division by zero.
    std::int64_t load = total <= 0 ? 0 : (total - idle) * 100 / total;
    if (load < 0 || load > 100) load = 0;
    *percent = static_cast<int>(load);
    m_cpu = *now;
    return 1;
}

int CSysProcess::GetNetworkRate(int* percent)
{
    const auto interfaces = tarvo::sys::ReadInterfaces();
    if (!interfaces) return 0;
    std::uint64_t received = 0, sent = 0, speed = 0;
    for (const auto& i : *interfaces) {
        if (i.speedBitsPerSecond == 0 || i.receivedBytes == 0 || i.sentBytes == 0) continue;
        received += i.receivedBytes;
        sent += i.sentBytes;
        speed += i.speedBitsPerSecond;
    }
    if (speed == 0) {
        m_received = m_sent = 0;
        *percent = 0;
        return 1;
    }
    // Floating point keeps the difference negative, not wrapped, when a link drops out and the
    // sums shrink. Elapsed time is not divided out, so calls must be one second apart: 1,250,000
    // bytes on a 100,000,000 bit/s link give 10.
    const long double bits = (static_cast<long double>(received) - static_cast<long double>(m_received) +
                              static_cast<long double>(sent) - static_cast<long double>(m_sent)) *
                             8;
    const long double load = bits * 100 / static_cast<long double>(speed);
    *percent = load < 0 || load > 100 ? 0 : static_cast<int>(load);
    m_received = received;
    m_sent = sent;
    return 1;
}

}  // namespace sharedwindows
