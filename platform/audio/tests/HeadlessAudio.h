#pragma once
// Audio test signals, with the headless SDL audio driver (HeadlessAudio)
// and WaitFor of the shared test support.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/HeadlessAudio.h"
#include "support/WaitFor.h"

namespace tarvo::audio::testing {

using tarvo::testsupport::HeadlessAudio;
using tarvo::testsupport::WaitFor;

// Samples that are never 0, so that they stand out of the silence around them.
inline std::vector<uint8_t> MarkedPcm(size_t samples, int seed)
{
    std::vector<uint8_t> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(1 + (seed * 1000 + static_cast<int>(i) * 37) % 20000);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return bytes;
}

// The 16-bit samples of `all` that are not silence (0), cut to n bytes:
// silence before, between (should the device run dry) and after them goes.
inline std::vector<uint8_t> Sound(const std::vector<uint8_t>& all, size_t n)
{
    std::vector<uint8_t> sound;
    for (size_t at = 0; at + 1 < all.size() && sound.size() < n; at += 2) {
        if (all[at] == 0 && all[at + 1] == 0) continue;
        sound.push_back(all[at]);
        sound.push_back(all[at + 1]);
    }
    return sound;
}

}  // namespace tarvo::audio::testing
