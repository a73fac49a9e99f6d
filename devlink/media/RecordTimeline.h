#pragma once
// The time stamps of a record file's frames as time that goes on. A stamp
// is the RTP time / 90 (RTSP sources) or a tick count in ms, each frame's
// own; readers take the steps between them, not the stamps themselves:
//   - a step of at most kMaxForwardMs forward or kMaxBackMs back (pictures
//     sent out of their order, as with B-frames) is time as it passed;
//   - so is a step across the wrap of an RTP clock / 90 (every 13.25 h of a
//     camera's stream: the stamps go from about 47,721,858 back to 0), and
//     the wrap of a 32-bit tick count;
//   - any other step is a new session of the camera inside one file (files
//     written before the writer began a new file there): it counts as one
//     frame period.
// The times are u32 ms like the stamps, and the first stamp keeps its value,
// so a file without any wrap or jump reads as it is stored. Not thread-safe.

#include <cstdint>
#include <optional>

namespace devlink {

class RecordTimeline {
public:
    // RTP time / 90 wraps after 2^32 / 90 ms (rounded).
    static constexpr std::int64_t kRtpWrapMs = 47721859;
    static constexpr std::int64_t kMaxForwardMs = 60000;
    static constexpr std::int64_t kMaxBackMs = 10000;

    // framePeriodMs: the step that a new session counts (at least 1).
    explicit RecordTimeline(std::uint32_t framePeriodMs = 40);

    // The step from one stamp to the next when it is time as it passed;
    // none for a jump.
    static std::optional<std::int64_t> Step(std::uint32_t from, std::uint32_t to);

    // The time of the next frame, whose stamp is `stamp`; the first frame
    // after a Reset keeps its stamp.
    std::uint32_t Next(std::uint32_t stamp);
    // Goes on from a frame of stamp `stamp` at time `time` (a key frame of
    // the index, when a reader moves to it).
    void Restart(std::uint32_t stamp, std::uint32_t time);
    void Reset() { m_started = false; }
    bool Started() const { return m_started; }

private:
    std::uint32_t m_period;
    bool m_started = false;
    std::uint32_t m_lastStamp = 0;
    std::uint32_t m_time = 0;
};

}  // namespace devlink
