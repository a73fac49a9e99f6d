#include "media/RecordTimeline.h"

#include <algorithm>

namespace devlink {

namespace {

bool Regular(std::int64_t step)
{
    return step >= -RecordTimeline::kMaxBackMs && step <= RecordTimeline::kMaxForwardMs;
}

}  // namespace

RecordTimeline::RecordTimeline(std::uint32_t framePeriodMs) : m_period(std::max<std::uint32_t>(framePeriodMs, 1)) {}

std::optional<std::int64_t> RecordTimeline::Step(std::uint32_t from, std::uint32_t to)
{
    // Also across the wrap of 32 bits.
    const std::int64_t step = static_cast<std::int32_t>(to - from);
    if (Regular(step))
        return step;
    // Across the wrap of RTP time / 90, either way.
    const std::int64_t forward = std::int64_t{to} + kRtpWrapMs - std::int64_t{from};
    if (Regular(forward))
        return forward;
    const std::int64_t back = std::int64_t{to} - kRtpWrapMs - std::int64_t{from};
    if (Regular(back))
        return back;
    return std::nullopt;
}

std::uint32_t RecordTimeline::Next(std::uint32_t stamp)
{
    if (!m_started) {
        m_started = true;
        m_time = stamp;
    } else {
        const std::optional<std::int64_t> step = Step(m_lastStamp, stamp);
        m_time += static_cast<std::uint32_t>(step ? *step : m_period);
    }
    m_lastStamp = stamp;
    return m_time;
}

void RecordTimeline::Restart(std::uint32_t stamp, std::uint32_t time)
{
    m_started = true;
    m_lastStamp = stamp;
    m_time = time;
}

}  // namespace devlink
