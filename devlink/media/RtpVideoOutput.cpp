/*
 * Hands each finished picture to the video conduit and then, if there is one, to the recorder. The
 * depacketiser calls in through the lambda from Sink, and a refused put goes back to it as a
 * cleared parameter-set flag. The replay clock and the one-time conduit reset carry over from
 * picture to picture.
 */
#include "media/RtpVideoOutput.h"

#include <span>

#include "core/CIConduit.h"
#include "core/ClientContext.h"
#include "media/IRecord.h"

namespace devlink {

RtpVideoOutput::RtpVideoOutput(ClientContext& context, CIConduit& conduit, IRecord* record)
    : m_context(context), m_conduit(conduit), m_record(record) {}

RtpDepacketizer::FrameSink RtpVideoOutput::Sink()
{
    // The lambda holds a bare this, so the object must outlive every copy of the sink.
    return [this](const RtpFrameInfo& info, uint8_t* picture, int length) {
        Deliver(info, picture, length);
    };
}

void RtpVideoOutput::Deliver(const RtpFrameInfo& info, uint8_t* picture, int length)
{
    const uint32_t timestampMs = info.timestamp / 90;
    uint32_t shownMs = timestampMs;
    if (m_context.recorderReplay) {
        if (!m_replayClockStarted) {
            m_replayClockStarted = true;
            m_replayTicks = info.timestamp;
            m_context.replayTimeBase = static_cast<int32_t>(timestampMs);
        } else {
            // Signed: a picture a little older than the last counts back.
            m_replayTicks += static_cast<int32_t>(info.timestamp - m_lastRtpTimestamp);
        }
        // The next difference is taken from here modulo 2^32: from 4294966396 to 2700 gives 3600
        // ticks, 40 ms, across the wrap.
        m_lastRtpTimestamp = info.timestamp;
        shownMs = static_cast<uint32_t>(m_replayTicks / 90);
    }
    if (info.type == 7 && !m_conduitReset) {
        m_conduit.Reset();
        m_conduitReset = true;
    }
    auto bytes = static_cast<uint32_t>(length);
    if (m_context.recorderReplay && m_context.replayMode == 2) {
        m_conduit.WriteStepFile(picture, bytes, shownMs);
    } else if (!m_conduit.PutData(picture, bytes, 1, shownMs, 0) && m_depacketizer) {
        m_depacketizer->ClearParameterSetsSeen();
    }
    // Recording does not depend on the conduit's answer and uses the stream's own time, not the
    // replay clock.
    if (!m_record) return;
    m_record->RecordVideoFrame(info.type, static_cast<uint16_t>(m_context.width.load()),
                               static_cast<uint16_t>(m_context.height.load()), timestampMs,
                               std::span<const uint8_t>(picture, bytes));
}

}  // namespace devlink
