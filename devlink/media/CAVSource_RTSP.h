#pragma once
// What the two live sources over RTSP (RTP interleaved or over UDP) share:
// the session, the display and a recorder replay's audio player, the speed
// change and the stream values compared across a reconnection.

#include <memory>

#include "media/CAVSource.h"

namespace devlink {

class CAVDisplay;
class CAVSound;
class CRtspSession;

class CAVSource_RTSP : public CAVSource {
public:
    // Pause, then PLAY at 2^step times normal speed. 1.
    int SetSpeed(int step) override;

    // The display, for the view exports; null before Open.
    CAVDisplay* Display() const override { return m_display.get(); }

protected:
    explicit CAVSource_RTSP(ClientContext& context);
    ~CAVSource_RTSP() override;

    // The stream values compared across a reconnection.
    struct StreamValues {
        int audioType = -1, frameRate = -1, height = -1, width = -1, videoType = -1;
        bool operator==(const StreamValues&) const = default;
    };
    StreamValues CurrentValues() const;

    // Makes the display, attached to the context, and for a recorder
    // replay the audio player.
    void MakePlayers();

    std::unique_ptr<CRtspSession> m_session;
    std::unique_ptr<CAVDisplay> m_display;
    std::unique_ptr<CAVSound> m_audioPlayer;  // recorder replay only
};

}  // namespace devlink
