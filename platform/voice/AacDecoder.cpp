/*
 * Splits an RTP payload into AAC access units and feeds them one by one to the wrapped FFmpeg
 * decoder, appending their samples to one output buffer. Open must succeed before Decode.
 */
#include "voice/AacDecoder.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "voice/VoiceTypes.h"

namespace tarvo::voice {

namespace {

// AudioSpecificConfig: object type 2 (AAC LC), sampling index 8 (16000 Hz),
// channel configuration 1.
constexpr uint8_t kAacLc16kMono[2] = {0x14, 0x08};
constexpr int kAuHeaderBits = 16;  // sizeLength 13 + indexLength 3

}  // namespace

bool AacDecoder::Open()
{
    return m_decoder.Open(AV_CODEC_ID_AAC, kSampleRate, 1, kAacLc16kMono);
}

int AacDecoder::Decode(std::span<const uint8_t> payload, int16_t* out, size_t capacity, size_t* samples)
{
    if (!out || !samples) return kVoiceErrArgument;
    *samples = 0;
    if (!m_decoder.IsOpen()) return kVoiceErrNotReady;
    if (payload.size() < 2) return kVoiceErrData;
    const size_t headerBits = static_cast<size_t>(payload[0]) << 8 | payload[1];
    if (headerBits == 0 || headerBits % kAuHeaderBits != 0) return kVoiceErrData;
    const size_t units = headerBits / kAuHeaderBits;
    // The units start after the length field and the two-byte headers: a header length of 32 bits
    // means 2 units, with data from byte 6.
    size_t offset = 2 + units * 2;
    if (offset > payload.size()) return kVoiceErrData;

    for (size_t i = 0; i < units; ++i) {
        const uint8_t* head = payload.data() + 2 + i * 2;
        // The shift drops the 3 index bits: header bytes 0x0A 0x00 give 2560 >> 3 = 320 bytes.
        const size_t size = (static_cast<size_t>(head[0]) << 8 | head[1]) >> 3;
        // Comparing with what remains keeps the subspan inside the payload.
        if (size == 0 || size > payload.size() - offset) return kVoiceErrData;
        size_t got = 0;
        const int r = m_decoder.Decode(payload.subspan(offset, size), out + *samples, capacity - *samples, &got);
        *samples += got;
        if (r != kVoiceOk) return r;
        offset += size;
    }
    return kVoiceOk;
}

}  // namespace tarvo::voice
