/*
 * Wraps one FFmpeg decoder context together with a frame and a packet that are reused from call to
 * call. Open builds all three and stores them only when everything succeeded. Decode then sends
 * one packet and receives frames until FFmpeg wants more input, converting the first channel of
 * each to 16-bit samples. A packet can yield no frame at all, in which case the result is success
 * with zero samples.
 */
#include "voice/AvAudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "voice/VoiceTypes.h"

namespace tarvo::voice {

// FFmpeg's free functions take the address of a pointer and null it; here that is only the
// parameter's copy.
void AvAudioDecoder::Free::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void AvAudioDecoder::Free::operator()(AVFrame* f) const { av_frame_free(&f); }
void AvAudioDecoder::Free::operator()(AVPacket* p) const { av_packet_free(&p); }

namespace {

// Scales the nominal -1.0 to 1.0 range to 16 bits. 1.0 becomes 32768, which does not fit, and is
// clamped to 32767, while -1.0 gives exactly -32768.
int16_t FromFloat(float v)
{
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Copies the first channel of frame into out; false for a sample format
// this layer does not read.
bool CopyFirstChannel(const AVFrame& frame, int16_t* out, size_t count)
{
    // At least 1, since this is the step between samples in the interleaved formats and a zero
    // would repeat the first sample.
    const int channels = std::max(frame.ch_layout.nb_channels, 1);
    switch (frame.format) {
    // Planar formats store each channel in its own plane, so plane 0 is the first channel and
    // needs no stepping.
    case AV_SAMPLE_FMT_S16P:
        std::memcpy(out, frame.extended_data[0], count * sizeof(int16_t));
        return true;
    case AV_SAMPLE_FMT_S16: {
        const auto* in = reinterpret_cast<const int16_t*>(frame.extended_data[0]);
        // Interleaved stereo is L R L R, so with 2 channels this reads indexes 0, 2, 4 and so on.
        for (size_t i = 0; i < count; ++i) out[i] = in[i * channels];
        return true;
    }
    case AV_SAMPLE_FMT_FLTP: {
        const auto* in = reinterpret_cast<const float*>(frame.extended_data[0]);
        for (size_t i = 0; i < count; ++i) out[i] = FromFloat(in[i]);
        return true;
    }
    case AV_SAMPLE_FMT_FLT: {
        const auto* in = reinterpret_cast<const float*>(frame.extended_data[0]);
        for (size_t i = 0; i < count; ++i) out[i] = FromFloat(in[i * channels]);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

AvAudioDecoder::AvAudioDecoder() = default;
AvAudioDecoder::~AvAudioDecoder() = default;

bool AvAudioDecoder::Open(int codecId, int sampleRate, int channels, std::span<const uint8_t> config)
{
    // Closing first means that any failure below leaves the decoder closed, not running with its
    // old settings.
    Close();
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec) return false;
    std::unique_ptr<AVCodecContext, Free> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, Free> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, Free> packet(av_packet_alloc());
    if (!ctx || !frame || !packet) return false;
    ctx->sample_rate = sampleRate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // The codec configuration has to be in the context before avcodec_open2, where the decoder
    // reads it. FFmpeg requires zeroed padding after it, which av_mallocz provides.
    if (!config.empty()) {
        // The context owns and frees extradata.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return false;
        std::memcpy(ctx->extradata, config.data(), config.size());
        ctx->extradata_size = static_cast<int>(config.size());
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    m_ctx = std::move(ctx);
    m_frame = std::move(frame);
    m_packet = std::move(packet);
    return true;
}

void AvAudioDecoder::Close()
{
    m_packet.reset();
    m_frame.reset();
    m_ctx.reset();
}

int AvAudioDecoder::SampleRate() const
{
    return m_ctx ? m_ctx->sample_rate : 0;
}

int AvAudioDecoder::Decode(std::span<const uint8_t> packet, int16_t* out, size_t capacity, size_t* samples)
{
    if (!out || !samples) return kVoiceErrArgument;
    *samples = 0;
    if (!m_ctx) return kVoiceErrNotReady;
    if (packet.empty()) return kVoiceErrData;

    // FFmpeg may read past the end of a packet up to the padding size, so
    // the bytes are copied into a padded buffer of the packet's own.
    if (av_new_packet(m_packet.get(), static_cast<int>(packet.size())) < 0) return kVoiceErrNotReady;
    std::memcpy(m_packet->data, packet.data(), packet.size());
    const int sent = avcodec_send_packet(m_ctx.get(), m_packet.get());
    // FFmpeg took its own reference or copy when sending, so the packet can be emptied at once,
    // also when the send failed.
    av_packet_unref(m_packet.get());
    if (sent < 0) return kVoiceErrData;

    int result = kVoiceOk;
    for (;;) {
        const int got = avcodec_receive_frame(m_ctx.get(), m_frame.get());
        // EAGAIN is the normal end: the decoder has given all it can for this packet.
        if (got == AVERROR(EAGAIN)) break;
        if (got < 0) return kVoiceErrData;
        const size_t count = static_cast<size_t>(std::max(m_frame->nb_samples, 0));
        const size_t room = capacity - *samples;
        const size_t take = std::min(count, room);
        // The loop goes on after running out of room, so no frame is left over for the next call.
        // With capacity 1500 and two frames of 1024 samples, 1024 and then 476 are written.
        if (take < count) result = kVoiceErrSpace;
        if (!CopyFirstChannel(*m_frame, out + *samples, take)) result = kVoiceErrData;
        else *samples += take;
        av_frame_unref(m_frame.get());
    }
    return result;
}

}  // namespace tarvo::voice
