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

RecordTimeline::Kind RecordTimeline::KindOf(const RecordFrameHeader& header)
{
    if (!header.IsVideo())
        return Kind::kAudio;
    if (header.type == recordfile::kKeyFrameType)
        return Kind::kKeyFrame;
    return header.type == 0 ? Kind::kIndexed : Kind::kPicture;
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

std::uint32_t RecordTimeline::Next(std::uint32_t stamp, Kind kind, std::int64_t earliestAheadMs)
{
    const bool anchor = kind == Kind::kIndexed || kind == Kind::kKeyFrame;
    if (!m_started) {
        m_started = true;
        m_time = stamp;
        m_held = stamp;
        m_ahead = 0;
    } else {
        const std::optional<std::int64_t> step = Step(m_lastStamp, stamp);
        // A jump lands one period behind the last time up to which every
        // period is held: with B-frames the frame before in decode order
        // may present before pictures already timed.
        std::uint32_t time = step ? m_time + static_cast<std::uint32_t>(*step)
                                  : m_held + m_period + static_cast<std::uint32_t>(-std::min<std::int64_t>(earliestAheadMs, 0));
        if (anchor && m_anchored) {
            const std::optional<std::int64_t> fromAnchor = Step(m_anchorStamp, stamp);
            if (fromAnchor && *fromAnchor >= 0)
                time = m_anchorTime + static_cast<std::uint32_t>(*fromAnchor);
            else if (kind == Kind::kKeyFrame && static_cast<std::int32_t>(time - m_anchorTime) < 0)
                time = m_anchorTime;
        }
        m_time = time;
    }
    m_lastStamp = stamp;
    if (anchor)
        Restart(stamp, m_time);
    else if (kind == Kind::kPicture)
        Hold(m_time);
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
    m_held = time;
    m_ahead = 0;
}

void RecordTimeline::Hold(std::uint32_t time)
{
    const auto after = [this](std::uint32_t t) { return static_cast<std::int32_t>(t - m_held); };
    if (after(time) <= 0)
        return;
    if (after(time) > kReorderWindowMs) {
        // A gap in the stream: what went before it is all there is.
        m_held = time;
        m_ahead = 0;
        return;
    }
    if (m_ahead == m_aheadTimes.size()) {
        // More than a reorder holds back: the earliest is held from now on.
        const auto earliest = std::min_element(m_aheadTimes.begin(), m_aheadTimes.end(),
                                               [&](std::uint32_t a, std::uint32_t b) { return after(a) < after(b); });
        m_held = *earliest;
        *earliest = m_aheadTimes[--m_ahead];
    }
    m_aheadTimes[m_ahead++] = time;
    // Every time up to one and a half periods past the held one is held.
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t i = 0; i < m_ahead; ++i) {
            if (after(m_aheadTimes[i]) <= std::int32_t(m_period + m_period / 2)) {
                if (after(m_aheadTimes[i]) > 0)
                    m_held = m_aheadTimes[i];
                m_aheadTimes[i--] = m_aheadTimes[--m_ahead];
                moved = true;
            }
        }
    }
}

}  // namespace devlink
