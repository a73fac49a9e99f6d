/*
 * Holds the session, players and speed change common to the RTSP sources; derived classes create
 * the session and run the stream.
 */
#include "media/CAVSource_RTSP.h"

#include "media/CAVDisplay.h"
#include "media/CAVSound.h"
#include "media/CRtspSession.h"

namespace devlink {

CAVSource_RTSP::CAVSource_RTSP(ClientContext& context) : CAVSource(context)
{
    // Time stamps of the stream's clock: a jump of them ends the normal file.
    IRecord::FrameRules rules;
    rules.timeJumpsEndFiles = true;
    SetFrameRules(rules);
}

// Defined here because the owned classes are complete only in this file.
CAVSource_RTSP::~CAVSource_RTSP() = default;

// Without a session nothing is sent, yet the result is still 1.
int CAVSource_RTSP::SetSpeed(int step)
{
    if (m_session) {
        m_session->Pause(1);
        m_session->PlayScale(step);
    }
    return 1;
}

CAVSource_RTSP::StreamValues CAVSource_RTSP::CurrentValues() const
{
    return {m_context.audioType.load(), m_context.frameRate.load(), m_context.height.load(),
            m_context.width.load(), m_context.videoPayloadType.load()};
}

void CAVSource_RTSP::MakePlayers()
{
    m_display = std::make_unique<CAVDisplay>();
    m_display->Attach(&m_context);
    if (m_context.recorderReplay) m_audioPlayer = std::make_unique<CAVSound>(m_context);
}

}  // namespace devlink
