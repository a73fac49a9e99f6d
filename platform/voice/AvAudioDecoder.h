#pragma once
// One FFmpeg audio decoder (send/receive API) that turns packets into 16-bit
// PCM of the first channel. One thread at a time uses a decoder; a packet
// that fails to decode leaves it usable for the next one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tarvo::voice {

class AvAudioDecoder {
public:
    AvAudioDecoder();
    ~AvAudioDecoder();
    AvAudioDecoder(const AvAudioDecoder&) = delete;
    AvAudioDecoder& operator=(const AvAudioDecoder&) = delete;

    // Opens the decoder of an FFmpeg codec id with the stream's sample rate,
    // channel count and codec configuration (may be empty). False when the
    // codec is missing or refuses to open; the decoder is then closed.
    bool Open(int codecId, int sampleRate, int channels, std::span<const uint8_t> config = {});
    void Close();
    bool IsOpen() const { return m_ctx != nullptr; }

    // Decodes one packet and appends every frame it yields to out, which
    // holds capacity samples. VoiceResult code; *samples is the number
    // written. kVoiceErrData when FFmpeg refuses the packet, kVoiceErrSpace
    // when the frames do not fit (the samples that fit are written).
    int Decode(std::span<const uint8_t> packet, int16_t* out, size_t capacity, size_t* samples);

    // The decoder's output sample rate once a frame was decoded, else the
    // rate given to Open.
    int SampleRate() const;

private:
    struct Free {
        void operator()(AVCodecContext* c) const;
        void operator()(AVFrame* f) const;
        void operator()(AVPacket* p) const;
    };
    std::unique_ptr<AVCodecContext, Free> m_ctx;
    std::unique_ptr<AVFrame, Free> m_frame;
    std::unique_ptr<AVPacket, Free> m_packet;
};

}  // namespace tarvo::voice
