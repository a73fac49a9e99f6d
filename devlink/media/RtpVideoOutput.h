#pragma once
// Where the pictures of an RTP video stream go: the video conduit (from the
// first key frame on) and the source's record channels. Shared by the UDP
// video receiver and the RTSP-over-TCP source, on the thread that
// depacketises.

#include <cstdint>

#include "media/RtpDepacketizer.h"

namespace devlink {

struct ClientContext;
class CIConduit;
class IRecord;

class RtpVideoOutput {
public:
    // record may be null (nothing is recorded). All outlive the object.
    RtpVideoOutput(ClientContext& context, CIConduit& conduit, IRecord* record);

    // A sink for RtpDepacketizer that calls Deliver; bind the depacketiser
    // with SetDepacketizer before the first packet.
    RtpDepacketizer::FrameSink Sink();
    void SetDepacketizer(RtpDepacketizer* depacketizer) { m_depacketizer = depacketizer; }

    // One complete picture: resets the conduit at the first key frame, puts
    // the picture (words: time stamp in ms, 0) or, while a recorder replay
    // steps, writes it to the step file; a refused put makes the
    // depacketiser wait for the next key frame. Then records it (time stamp
    // RTP / 90; the record ends its normal file at a jump of them).
    //
    // A recorder replay's pictures go to the conduit with the stream's
    // 90 kHz clock in ms counted on from the first picture, across the
    // clock's wrap; the first picture's time becomes the client's replay
    // time base, so that the display reports the time into the replay.
    void Deliver(const RtpFrameInfo& info, uint8_t* picture, int length);

private:
    ClientContext& m_context;
    CIConduit& m_conduit;
    IRecord* m_record;
    RtpDepacketizer* m_depacketizer = nullptr;
    bool m_conduitReset = false;
    // The replay clock: 90 kHz ticks from the first picture's time stamp on.
    bool m_replayClockStarted = false;
    uint32_t m_lastRtpTimestamp = 0;
    int64_t m_replayTicks = 0;
};

}  // namespace devlink
