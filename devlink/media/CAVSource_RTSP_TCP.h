#pragma once
// The live source over RTSP with RTP interleaved on the RTSP connection:
// connects the session, reconnects it when the stream is lost or a connect
// fails (as the library's wait settings allow), reads and depacketises the
// stream itself, feeds the conduits, the display and the record channels,
// and reports its state with EVENT_STREAM.
//
// Threads: the run loop is the source thread; Stop comes from the caller's
// thread and ends a blocked connect or read at once. SetSpeed may be called
// from any thread (the session's mutex orders its requests).

#include <memory>

#include "media/CAVSource_RTSP.h"

namespace devlink {

class CAVSource_RTSP_TCP : public CAVSource_RTSP {
public:
    explicit CAVSource_RTSP_TCP(ClientContext& context);
    // The client source factory's maker of this kind.
    static std::unique_ptr<IClientSource> Make(ClientContext& context);
    ~CAVSource_RTSP_TCP() override;  // Stop when running, then Close

    // Creates the session, the display and, for a recorder replay, the
    // audio player (the run loop sends keep-alives itself). 1, or 0 when
    // something cannot be made.
    int Open() override;
    void Close() override;
    void* Run() override;
    int Stop() override;

private:
    // Waits steps × 100 ms, flushing stalled records; false when stopped.
    bool PauseSteps(int steps);
    // Reads and handles the stream until it is lost or the source stops.
    void Receive();
    // The display and, for a replay with audio, the audio player.
    void StartPlayers();
    void StopPlayers();
};

}  // namespace devlink
