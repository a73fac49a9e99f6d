/*
 * Lets the private message handling work on the main frame through a narrow interface instead of
 * the whole class. Each call is passed on to the frame, its workers, its housekeeping or a shared
 * helper, and no state is kept besides the reference to the frame. As a nested class it can reach
 * the frame's private members.
 */
#pragma once
// What the frame's private messages (client::FrameMessages) use of the
// main frame: its tabs, panes, rights, alarm intake and prompts.

#include "client/shell/CMainFrame.h"
#include "sharedwindows/DeviceWebPage.h"

class CMainFrame::MessageHost : public client::FrameMessages::Host {
public:
    explicit MessageHost(CMainFrame& frame) : m_frame(frame) {}

    int32_t PlayMode() const override { return m_frame.m_nPlayMode; }
    int ActiveTab() const override;
    client::CVideoPaneSet* Panes() override;
    bool CheckRight(uint32_t right, bool showMessage) override { return m_frame.CheckRight(right, showMessage); }
    bool ExplorerVisible() const override { return m_frame.m_wndExplorer.isWindowVisible(); }
    void OpenWebPage(const devicemodel::CIDevice& device) override { sharedwindows::OpenDeviceWebPage(device); }
    void ShowErrorBox(int stringId) override;
    void RefreshZoomLabel(devicemodel::CIDevice* device) override;
    void FeedAlarm(int32_t type, int32_t stream, const devicemodel::CIDevice& device) override;
    void RecorderAlarm(int32_t kind, int32_t channel, const devicemodel::CIDevice& device) override;
    void OpenAllVideo() override;
    void CloseAllVideo() override { m_frame.CloseAllVideo(); }
    void PlacePaneInTab(int pane) override;
    void ShowTabButtons(bool show) override;
    bool AskSearchLogin(std::u16string& user, std::u16string& password) override;
    // Only the recorder's ID is queued, not a device pointer, so the entry itself does not depend
    // on the object staying alive.
    void QueueChannelRefresh(uint32_t recorderId) override { m_frame.m_workers->RefreshQueue().Push(recorderId); }
    void RecordFailed(devicemodel::CIDevice& device, bool alarm) override
    {
        m_frame.m_housekeeping->OnRecordFailed(device, alarm);
    }

private:
    // Not owned: the frame owns this host and so outlives it.
    CMainFrame& m_frame;
};
