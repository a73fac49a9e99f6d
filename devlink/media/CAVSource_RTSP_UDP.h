#pragma once
// The live source over RTSP with RTP over UDP: connects the session and
// reconnects it as the library's wait settings allow, lets the video and
// audio receivers read the UDP sockets, keeps the session alive and reports
// its state with EVENT_STREAM. A stream is lost when the video receiver
// gets nothing for its socket's receive time-out (5 s).
//
// Threads: the run loop is the source thread; Stop comes from the caller's
// thread and ends a blocked connect or wait at once.

#include <memory>

#include "media/CAVSource_RTSP.h"
#include "threadkit/CVQEvent.h"

namespace devlink {

class CRTCPInstance;
class CRTPAudioReceiver;
class CRTPVideoReceiver;

class CAVSource_RTSP_UDP : public CAVSource_RTSP {
public:
    explicit CAVSource_RTSP_UDP(ClientContext& context);
    // The client source factory's maker of this kind.
    static std::unique_ptr<IClientSource> Make(ClientContext& context);
    ~CAVSource_RTSP_UDP() override;  // Stop when running, then Close

    // Creates the session, the stop and lost events, both receivers, the
    // keep-alive thread, the display and, for a recorder replay, the audio
    // player. 1, or 0.
    int Open() override;
    void Close() override;
    void* Run() override;
    int Stop() override;

private:
    // Waits seconds × 1 s in 100 ms steps; false when stopped.
    bool PauseSeconds(int seconds);
    // Starts the display, the audio player of a replay with audio, the
    // receivers and the keep-alive thread; false when a thread does not
    // start (what started is stopped again).
    bool StartStream();
    // Stops the receivers, the keep-alive thread, the display and the
    // audio player.
    void StopStream();

    CVQEvent m_stopEvent;
    CVQEvent m_lostEvent;
    std::unique_ptr<CRTPVideoReceiver> m_videoReceiver;
    std::unique_ptr<CRTPAudioReceiver> m_audioReceiver;
    std::unique_ptr<CRTCPInstance> m_keepAlive;
};

}  // namespace devlink
