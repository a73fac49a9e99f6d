#pragma once
// The time stamps of a record file's frames as time that goes on: the one
// rule that gives every frame its time, for the frames a reader reads, the
// index it rebuilds and the times of a trailer's index alike. A stamp is the
// RTP time / 90 (RTSP sources) or a tick count in ms, each frame's own;
// readers take the steps between them, not the stamps themselves:
//   - a step of at most kMaxForwardMs forward or kReorderWindowMs back
//     (pictures sent out of their order, as with B-frames) is time as it
//     passed;
//   - so is a step across the wrap of an RTP clock / 90 (every 13.25 h of a
//     camera's stream: the stamps go from about 47,721,858 back to 0), and
//     the wrap of a 32-bit tick count;
//   - any other step (a new session of the camera inside one file, a camera
//     clock set back: in files written before the writer began a new file
//     there, and in the pictures before the key frame where it now does)
//     is a jump: the earliest picture on the new clock up to the next
//     anchor (the reader looks ahead for it: with B-frames the frame at the
//     jump need not be the earliest) lands one frame period after the
//     latest time up to which every period since the anchor before is held
//     (the frame before, unless B-frames left periods open), so that every
//     frame keeps a time of its own.
// Frames that an index names (video of type 7, and of type 0, which the
// RTSP writers index as well) are anchors: an anchor is timed from the
// anchor before it by the step between their stamps when that is time going
// forward, so that a real gap behind frames of another clock stays a gap;
// otherwise by the step from the frame before it. Key frames (type 7) never
// go back behind the anchor before them. Every other frame is timed from the
// frame before it.
//
// The times are u32 ms like the stamps, and the first stamp keeps its value,
// so a file without any wrap or jump reads as it is stored. Not thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace devlink {

struct RecordFrameHeader;

class RecordTimeline {
public:
    // RTP time / 90 wraps after 2^32 / 90 ms (rounded).
    static constexpr std::int64_t kRtpWrapMs = 47721859;
    static constexpr std::int64_t kMaxForwardMs = 60000;
    // Pictures in their decode order step back less than this.
    static constexpr std::int64_t kReorderWindowMs = 1000;

    // What a frame is to the rule: anchors are the frames an index names.
    enum class Kind { kAudio,
                      kPicture,
                      kIndexed,     // an anchor: video of type 0
                      kKeyFrame };  // an anchor: video of type 7
    static Kind KindOf(const RecordFrameHeader& header);

    // framePeriodMs: the step that a jump counts (at least 1).
    explicit RecordTimeline(std::uint32_t framePeriodMs = 40);

    // The step from one stamp to the next when it is time as it passed;
    // none for a jump.
    static std::optional<std::int64_t> Step(std::uint32_t from, std::uint32_t to);

    // True when the next frame, of stamp `stamp`, jumps.
    bool Jumps(std::uint32_t stamp) const { return m_started && !Step(m_lastStamp, stamp); }
    // The time of the next frame, whose stamp is `stamp`; the first frame
    // after a Reset keeps its stamp. At a jump, earliestAheadMs (0 or below)
    // is how far the earliest picture on the frame's clock up to the next
    // anchor lies before it.
    std::uint32_t Next(std::uint32_t stamp, Kind kind = Kind::kPicture, std::int64_t earliestAheadMs = 0);
    // Goes on from an anchor of stamp `stamp` at time `time` (an index
    // entry, when a reader moves to it).
    void Restart(std::uint32_t stamp, std::uint32_t time);
    void Reset() { m_started = m_anchored = false; }
    bool Started() const { return m_started; }

private:
    std::uint32_t m_period;
    bool m_started = false;
    std::uint32_t m_lastStamp = 0;
    std::uint32_t m_time = 0;
    bool m_anchored = false;  // the fields below hold the last anchor
    std::uint32_t m_anchorStamp = 0;
    std::uint32_t m_anchorTime = 0;
    // The periods held since the anchor: every one up to m_held, and the
    // times given after it (pictures presented after ones still to come).
    void Hold(std::uint32_t time);
    std::uint32_t m_held = 0;
    std::array<std::uint32_t, 16> m_aheadTimes{};
    std::size_t m_ahead = 0;
};

}  // namespace devlink
