#pragma once
// The fixed channel lists of encoders, recorders and relay servers: an
// array of channel objects and the count of those held. The callers hold
// their own lock around these calls.

#include <algorithm>
#include <array>
#include <cstdint>

namespace devicemodel {

class CIDevice;

// Puts a channel at index, or after the last one for -1; the count grows by
// one either way. The new count, or -1 when the index is outside the list
// (or the list is full for -1).
template <size_t N>
int32_t PutChannelAt(std::array<CIDevice*, N>& slots, int32_t& held, int32_t index, CIDevice* channel)
{
    constexpr auto kSlots = static_cast<int32_t>(N);
    if (index == -1) {
        if (held >= kSlots)
            return -1;
        index = held;
    }
    if (index < 0 || index >= kSlots)
        return -1;
    slots[size_t(index)] = channel;
    return ++held;
}

// Takes the held channel at index out and closes the gap. False when index
// names no held channel.
template <size_t N>
bool RemoveChannelAt(std::array<CIDevice*, N>& slots, int32_t& held, int32_t index)
{
    if (index < 0 || index >= held)
        return false;
    std::copy(slots.begin() + index + 1, slots.begin() + held, slots.begin() + index);
    slots[size_t(--held)] = nullptr;
    return true;
}

}  // namespace devicemodel
