#pragma once
// Small test media made with the ffmpeg command line once per test program:
// two seconds of 320x240 video at 25 frames per second (H.264 and H.265 with a
// key frame every 25 frames, Motion JPEG) split into frames as a device sends
// them (Annex-B access units without access unit delimiters, each JPEG
// picture whole), and two seconds of 8 kHz mono audio (16-bit PCM, A-law,
// mu-law).

#include <cstdint>
#include <string>
#include <vector>

class MediaSamples {
public:
    using Frame = std::vector<uint8_t>;

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kFrames = 50;
    static constexpr int kFrameMs = 40;
    static constexpr int kKeyInterval = 25;

    // Each made on first use (ffmpeg runs once per medium and program).
    static const std::vector<Frame>& H264();
    static const std::vector<Frame>& H265();
    static const std::vector<Frame>& Mjpeg();
    static const std::vector<uint8_t>& Pcm16();  // little-endian
    static const std::vector<uint8_t>& Alaw();
    static const std::vector<uint8_t>& Mulaw();
};
