// The main frame as its parts see it (CMainFrameParts.h).

#include "client/shell/CMainFrameParts.h"

#include "client/liveview/CPTZBar.h"
#include "client/liveview/CVideoPane.h"

ui::WindowHandle CMainFrame::PartsHost::FrameWindow() const { return m_frame.handle(); }

devicemodel::CIDevice* CMainFrame::PartsHost::FindDevice(uint32_t id) const { return m_frame.FindDevice(id); }

std::u16string CMainFrame::PartsHost::GetDeviceName(uint32_t id) const { return m_frame.GetDeviceName(id); }

bool CMainFrame::PartsHost::CheckRight(uint32_t right, bool showMessage) { return m_frame.CheckRight(right, showMessage); }

// The frame itself implements the log interface, so the reference holds for as long as the frame
// does.
devicemodel::IOperationLog& CMainFrame::PartsHost::OperationLog() { return m_frame; }

int CMainFrame::PartsHost::PlayMode() const { return m_frame.m_nPlayMode; }

int CMainFrame::PartsHost::PaneCount() const { return m_frame.m_paneCount; }

bool CMainFrame::PartsHost::EnterFullScreen(ui::WindowHandle window)
{
    FrameAlarms* alarms = m_frame.AlarmWindows();
    if (!alarms) return false;
    alarms->EnterFullScreen(window);
    // The answer is read back from the pop-out window after the request instead of assuming
    // success. Without alarm windows nothing is tried and the result is false.
    return alarms->PopOut().IsFullScreen();
}

void CMainFrame::PartsHost::LeaveFullScreen()
{
    if (FrameAlarms* alarms = m_frame.AlarmWindows()) alarms->LeaveFullScreen();
}

// Empty when there is no live view, which is the case before creation and after the close, so
// callers must allow for having no drive.
std::optional<char> CMainFrame::PartsHost::RecordDriveLetter() const
{
    if (FrameLiveView* liveView = m_frame.LiveView()) return liveView->RecordDriveLetter();
    return std::nullopt;
}

// Uses the same clock as the housekeeping and the workers, so a substituted clock applies to the
// frame's parts as well.
std::time_t CMainFrame::PartsHost::Now() const { return m_frame.m_options.clock->Now(); }

CVQ_OstrelView* CMainFrame::PartsHost::CentreView() const { return m_frame.m_pView; }

// None covers three cases alike: a pane count of zero, no live view, and a pane set that returns
// no pane 0.
ui::WindowHandle CMainFrame::PartsHost::LivePane0() const
{
    client::CVideoPane* pane = m_frame.m_paneCount > 0 ? LivePane(0) : nullptr;
    return pane ? pane->handle() : ui::WindowHandle::None;
}

ui::WindowHandle CMainFrame::PartsHost::MapViewWindow() const { return m_frame.m_wndMapView.handle(); }

ui::WindowHandle CMainFrame::PartsHost::DeviceViewWindow() const { return m_frame.m_wndDeviceView.handle(); }

void CMainFrame::PartsHost::ShowAlarmOnMap(uint32_t deviceId) { m_frame.ShowAlarmOnMap(deviceId); }

// Goes through the live-view object, not the frame's m_paneSet pointer, and gives null when that
// object does not exist.
client::CVideoPane* CMainFrame::PartsHost::LivePane(int index) const
{
    FrameLiveView* liveView = m_frame.LiveView();
    return liveView ? liveView->Panes().Pane(index) : nullptr;
}

void CMainFrame::PartsHost::StopPaneLiveView(int paneIndex) { m_frame.StopPaneLiveView(paneIndex); }

devicemodel::DeviceMap& CMainFrame::PartsHost::Devices() { return m_frame.m_devices; }

client::CGroupTree& CMainFrame::PartsHost::GroupTree() { return m_frame.m_wndGroupTree; }

client::IGroupSlots* CMainFrame::PartsHost::Groups() { return &m_frame.m_frameGroups; }

// Returned by value: a later change of the settings does not show in a record already taken, so
// ask again when current values matter.
client::LocalCfgRecord CMainFrame::PartsHost::LocalConfig() const { return m_frame.m_localCfg.Snapshot(); }

void CMainFrame::PartsHost::ShowMessage(int32_t stringId) { m_frame.ShowMessage(m_frame.TranslateString(stringId)); }

void CMainFrame::PartsHost::StopAllLiveView() { m_frame.StopAllLiveView(); }

void CMainFrame::PartsHost::RefreshZoomLabel(devicemodel::CIDevice* device) { m_frame.UpdatePtzZoomLabel(device); }

// The PTZ bar is null until it has been created; until then the command is dropped without notice
// to the caller.
void CMainFrame::PartsHost::PtzCommand(devicemodel::CIDevice& device, int32_t command)
{
    if (client::CPTZBar* bar = m_frame.PtzBar()) bar->Command(device, command);
}

// The work is handed over only if the PTZ bar exists. Otherwise it is discarded and not run here
// instead, so a caller cannot count on its effects.
void CMainFrame::PartsHost::DeviceCommand(devicemodel::CIDevice& device, std::function<void()> work)
{
    if (client::CPTZBar* bar = m_frame.PtzBar()) bar->Send(device, std::move(work));
}

client::CMapTree& CMainFrame::PartsHost::MapTree() { return m_frame.m_wndMapTree; }

client::CElectroMapView& CMainFrame::PartsHost::MapView() { return m_frame.m_wndMapView; }

// The frame keeps ownership, and the pointer may be null. Don't hold it across SetEMaps, which
// destroys the list it points to.
devicemodel::EMapList* CMainFrame::PartsHost::EMaps() { return m_frame.m_eMaps.get(); }

// Takes ownership and destroys the previous list, so pointers to that list or to records it owns
// end here. Passing null leaves the frame without maps.
void CMainFrame::PartsHost::SetEMaps(std::unique_ptr<devicemodel::EMapList> maps) { m_frame.m_eMaps = std::move(maps); }

devicemodel::IMessageBox& CMainFrame::PartsHost::Messages() { return m_frame; }

devicemodel::ITextSource& CMainFrame::PartsHost::Texts() { return m_frame; }

client::CPopPlayer* CMainFrame::PartsHost::AlarmPopup(uint32_t deviceId) { return m_frame.ShowAlarmPopup(deviceId, 0); }

// Invalidating only marks the window as needing paint; updateWindow then has it painted at once,
// without waiting for the message loop. The order matters, as with nothing marked there is nothing
// to update.
void CMainFrame::PartsHost::RepaintFrame()
{
    m_frame.invalidate();
    m_frame.updateWindow();
}
