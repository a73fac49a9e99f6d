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

#include "media/CAVSource.h"

namespace devlink {

class CAVDisplay;
class CAVSound;
class CRtspSession;

class CAVSource_RTSP_TCP : public CAVSource {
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
    // Pause, then PLAY at 2^step times normal speed. 1.
    int SetSpeed(int step) override;

    // The display, for the view exports; null before Open.
    CAVDisplay* Display() const override { return m_display.get(); }

private:
    // The stream values compared across a reconnection.
    struct StreamValues {
        int audioType = -1, frameRate = -1, height = -1, width = -1, videoType = -1;
        bool operator==(const StreamValues&) const = default;
    };
    StreamValues CurrentValues() const;

    // Waits steps × 100 ms, flushing stalled records; false when stopped.
    bool PauseSteps(int steps);
    // Reads and handles the stream until it is lost or the source stops.
    void Receive();
    // The display and, for a replay with audio, the audio player.
    void StartPlayers();
    void StopPlayers();

    std::unique_ptr<CRtspSession> m_session;
    std::unique_ptr<CAVDisplay> m_display;
    std::unique_ptr<CAVSound> m_audioPlayer;  // recorder replay only
};

}  // namespace devlink
