#pragma once
// The microphone of the talk and broadcast tests: SDL's disk driver captures
// a 500 Hz tone at 8000 Hz, and the tone's signal-to-noise ratio in what a
// simulated device decoded tells whether the audio arrived intact.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "support/HeadlessAudio.h"

namespace devlink::test {

inline constexpr int kToneRate = 8000;
inline constexpr double kToneHz = 500.0;  // 16 samples a period

// Twenty seconds of the tone, 16-bit little-endian, as the disk driver reads.
inline std::vector<uint8_t> ToneBytes()
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kToneRate * 20; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * kToneHz * i / kToneRate));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

// SNR in dB of the tone in pcm, skipping the first `skip` samples. Each
// 160-sample block is fitted on its own (a dropped block breaks the phase
// between blocks, not within one); blocks of silence are left out.
inline double ToneSnrDb(const std::vector<int16_t>& pcm, size_t skip = 800)
{
    constexpr size_t kBlock = 160;
    double signal = 0, noise = 0;
    for (size_t at = skip; at + kBlock <= pcm.size(); at += kBlock) {
        double a = 0, b = 0, mean = 0, energy = 0;
        for (size_t i = 0; i < kBlock; ++i) {
            const double w = 2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kToneRate;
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
            const double w = 2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kToneRate;
            const double fit = a * std::cos(w) + b * std::sin(w) + mean;
            signal += fit * fit;
            noise += (pcm[at + i] - fit) * (pcm[at + i] - fit);
        }
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : (signal > 0 ? 99.0 : 0.0);
}

// One disk-driver microphone for every test of the binary.
class TalkAudioEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_audio = std::make_unique<tarvo::testsupport::HeadlessAudio>("disk");
        m_audio->WriteInput(ToneBytes());
    }
    void TearDown() override { m_audio.reset(); }

private:
    std::unique_ptr<tarvo::testsupport::HeadlessAudio> m_audio;
};

// Registered once for the whole binary, however many files include this.
inline ::testing::Environment* const kTalkAudio = ::testing::AddGlobalTestEnvironment(new TalkAudioEnvironment);

}  // namespace devlink::test
