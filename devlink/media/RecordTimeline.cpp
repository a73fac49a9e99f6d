#include "media/RecordTimeline.h"

#include <algorithm>

#include "media/RecordFileFormat.h"

namespace devlink {

namespace {

bool Regular(std::int64_t step)
{
    return step >= -RecordTimeline::kReorderWindowMs && step <= RecordTimeline::kMaxForwardMs;
}

}  // namespace

RecordTimeline::Anchor RecordTimeline::AnchorOf(const RecordFrameHeader& header)
{
    if (!header.IsVideo())
        return Anchor::kNone;
    if (header.type == recordfile::kKeyFrameType)
        return Anchor::kKeyFrame;
    return header.type == 0 ? Anchor::kIndexed : Anchor::kNone;
}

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

std::uint32_t RecordTimeline::Next(std::uint32_t stamp, Anchor anchor)
{
    if (!m_started) {
        m_started = true;
        m_time = stamp;
    } else {
        const std::optional<std::int64_t> step = Step(m_lastStamp, stamp);
        std::uint32_t time = m_time + static_cast<std::uint32_t>(step ? *step : m_period);
        if (anchor != Anchor::kNone && m_anchored) {
            const std::optional<std::int64_t> fromAnchor = Step(m_anchorStamp, stamp);
            if (fromAnchor && *fromAnchor >= 0)
                time = m_anchorTime + static_cast<std::uint32_t>(*fromAnchor);
            else if (anchor == Anchor::kKeyFrame && static_cast<std::int32_t>(time - m_anchorTime) < 0)
                time = m_anchorTime;
        }
        m_time = time;
    }
    m_lastStamp = stamp;
    if (anchor != Anchor::kNone)
        Restart(stamp, m_time);
    return m_time;
}

void RecordTimeline::Restart(std::uint32_t stamp, std::uint32_t time)
{
    m_started = true;
    m_lastStamp = stamp;
    m_time = time;
    m_anchored = true;
    m_anchorStamp = stamp;
    m_anchorTime = time;
}

}  // namespace devlink
