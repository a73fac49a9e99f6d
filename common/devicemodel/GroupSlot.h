#pragma once
// One group slot of the main frame: a GroupInfo row with its member devices.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace devicemodel {

// The window counts a live-view pane can be laid out in.
inline constexpr std::array<int, 10> kWindowCounts{1, 4, 6, 8, 9, 16, 20, 25, 36, 72};
// The longest patrol step a group row may ask for.
inline constexpr int kMaxPatrolDelaySeconds = 86400;

// Ten slots per pane: slot g belongs to pane g / 10.
struct GroupSlot {
    uint32_t ID = 0;           // GroupInfo ID; 0 while the slot has no row
    std::u16string GroupName;  // at most 31 characters
    int32_t PatrolDelay = 0;   // seconds
    int32_t Is_Patrol = 0;
    int32_t Field6 = 0;             // patrolled one group per player
    int32_t Layout = 9;             // window count
    std::vector<uint32_t> members;  // device IDs in order
};

}  // namespace devicemodel
