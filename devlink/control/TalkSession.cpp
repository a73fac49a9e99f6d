/*
 * Starts a session thread, keeps it trying to connect, and ends it together with its send thread.
 * Stop sets the flag before it wakes the thread, so a woken loop already sees it.
 */
#include "control/TalkSession.h"

namespace devlink {

void TalkSession::Stop()
{
    m_stop = true;
    m_stopEvent.Set();
    m_connection.Shutdown();
    Wait(kInfinite);
}

bool TalkSession::StartSession()
{
    if (!m_stopEvent.Create(1, 0) || !m_sendEnded.Create(1, 0))
        return false;
    return Start() == 0;
}

bool TalkSession::ConnectUntilStopped()
{
    bool connected = Connect();
    while (!connected && !m_stop) {
        // With m_retrySteps at 30 the pause is about 3 seconds; the flag is checked at each step.
        for (int i = 0; i < m_retrySteps && !m_stop; ++i)
            m_stopEvent.Wait(100);
        connected = Connect();
    }
    return connected;
}

void TalkSession::EndSendThread()
{
    if (m_send) {
        m_send->RequestStop();
        m_send->Wait(kInfinite);
        // The capture is closed only after the wait, when the send thread no longer uses it.
        m_send->WaveIn().Close();
        m_send.reset();
    }
}

}  // namespace devlink
