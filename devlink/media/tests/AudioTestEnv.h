#pragma once
// SDL's disk audio driver for the player tests: what plays goes to out.raw,
// capture reads in.raw, both in a fresh folder.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/HeadlessAudio.h"
#include "support/WaitFor.h"

namespace devlink::testing {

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

// SNR in dB of a tone of toneHz in pcm at `rate` samples per second,
// skipping the first `skip` samples. Each 160-sample block is fitted on its
// own (a dropped block breaks the phase between blocks, not within one);
// blocks of silence are left out.
inline double ToneSnrDb(const std::vector<int16_t>& pcm, double toneHz, int rate, size_t skip)
{
    constexpr size_t kBlock = 160;
    double signal = 0, noise = 0;
    for (size_t at = skip; at + kBlock <= pcm.size(); at += kBlock) {
        double a = 0, b = 0, mean = 0, energy = 0;
        for (size_t i = 0; i < kBlock; ++i) {
            const double w = 2 * std::numbers::pi * toneHz * static_cast<double>(i) / rate;
            a += pcm[at + i] * std::cos(w);
            b += pcm[at + i] * std::sin(w);
            mean += pcm[at + i];
            energy += static_cast<double>(pcm[at + i]) * pcm[at + i];
        }
        if (energy < 1e3)
            continue;
        a *= 2.0 / kBlock;
        b *= 2.0 / kBlock;
        mean /= kBlock;
        for (size_t i = 0; i < kBlock; ++i) {
            const double w = 2 * std::numbers::pi * toneHz * static_cast<double>(i) / rate;
            const double fit = a * std::cos(w) + b * std::sin(w) + mean;
            signal += fit * fit;
            noise += (pcm[at + i] - fit) * (pcm[at + i] - fit);
        }
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : (signal > 0 ? 99.0 : 0.0);
}

}  // namespace devlink::testing
