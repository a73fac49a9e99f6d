// The main frame's alarm windows: the alarm list's sound, the pop-up
// players and the pop-out window (FrameAlarms).

#include "client/shell/CMainFrameParts.h"

void CMainFrame::CreateAlarmWindows()
{
    m_wndAlarmList.SetSound(&m_workers->Sound());
    // FrameAlarms takes the host by reference, so m_partsHost must already exist here and has to
    // outlive m_alarmWindows.
    m_alarmWindows = std::make_unique<FrameAlarms>(*m_partsHost);
    m_alarmWindows->Create();
}

client::CPopPlayer* CMainFrame::ShowAlarmPopup(uint32_t deviceId, int show)
{
    // Null is also the answer before CreateAlarmWindows has run, so callers must test the pointer.
    // Any nonzero show counts as true.
    return m_alarmWindows ? m_alarmWindows->ShowAlarmPopup(deviceId, show != 0) : nullptr;
}

void CMainFrame::SetPopupTitle(uint32_t deviceId, const std::u16string& name)
{
    // Without alarm windows there is no pop-up to retitle and the call does nothing; the other
    // forwarding methods here use the same guard.
    if (m_alarmWindows) m_alarmWindows->SetPopupTitle(deviceId, name);
}

void CMainFrame::SetPopupsZOrder(bool topMost)
{
    if (m_alarmWindows) m_alarmWindows->SetPopupsZOrder(topMost);
}

void CMainFrame::SetPopupsTopMost(bool topMost) { SetPopupsZOrder(topMost); }

void CMainFrame::ClosePopupPlayers(uint32_t deviceId)
{
    if (m_alarmWindows) m_alarmWindows->ClosePopupPlayers(deviceId);
}

void CMainFrame::StartLinkedRecording(uint32_t deviceId, int32_t alarmType, int32_t seconds)
{
    if (m_alarmWindows) m_alarmWindows->StartLinkedRecording(deviceId, alarmType, seconds);
}

// The null test comes first, so the answer is false while there are no alarm windows.
bool CMainFrame::PopOutFullScreen() { return m_alarmWindows && m_alarmWindows->PopOut().IsFullScreen(); }
