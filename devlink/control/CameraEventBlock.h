#pragma once
// What one MCTP block pushed on a camera's event channel means: a motion
// report (the regions that saw motion and their rectangles), an alarm, or
// nothing for the receiver. Pure parsing: no shared state, any thread.

#include <array>
#include <cstdint>
#include <string_view>

namespace devlink {

struct CameraEventBlock {
    enum class Kind {
        None,       // nothing to raise (keep-alive answer, ignored block, unknown alarm)
        Motion,     // raise (EVENT_MOTION, mask) after storing the regions
        Alarm,      // raise (code, value)
        Malformed,  // an alarm block of other than three lines: the channel is broken
    };

    static constexpr int kRegions = 16;
    static constexpr int kMinMotionLines = 3;
    static constexpr int kMaxMotionLines = 18;

    Kind kind = Kind::None;
    // Motion: bit r set for each region r reported active; rects[r] holds
    // its left, top, right and bottom for those regions only.
    uint32_t mask = 0;
    std::array<std::array<int32_t, 4>, kRegions> rects{};
    // Alarm: EVENT_CAMERA_ALARM_2 or EVENT_CAMERA_ALARM_3 and the device's value.
    int code = 0;
    int value = 0;

    // Judges one block as cut by MctpBlockBuffer (from "CMD" to "END\n").
    static CameraEventBlock Parse(std::string_view block);
};

}  // namespace devlink
