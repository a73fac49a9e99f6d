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

#include "media/tests/AudioTestEnv.h"
#include "support/HeadlessAudio.h"

namespace devlink::testing {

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

// SNR in dB of the talk tone in pcm, skipping the first `skip` samples.
inline double ToneSnrDb(const std::vector<int16_t>& pcm, size_t skip = 800)
{
    return ToneSnrDb(pcm, kToneHz, kToneRate, skip);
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

}  // namespace devlink::testing
