#pragma once
// SDL's disk audio driver for the player tests: what plays goes to out.raw,
// capture reads in.raw, both in a fresh folder.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/HeadlessAudio.h"
#include "support/WaitFor.h"

namespace devlink::test {

using tarvo::testsupport::WaitFor;

class DiskAudio : public tarvo::testsupport::HeadlessAudio {
public:
    DiskAudio() : HeadlessAudio("disk") {}
};

// The 16-bit samples of bytes that are not silence (0): silence before,
// between (should the device run dry) and after the sound goes.
inline std::vector<int16_t> Sound(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        if (v != 0) s.push_back(v);
    }
    return s;
}

}  // namespace devlink::test
