#include "FrameLiveView.h"

#include <algorithm>
#include <array>
#include <vector>

#include "CMainFrame.h"
#include "client/liveview/CMonitorConfig.h"
#include "client/liveview/CVideoPane.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/FrameHousekeeping.h"

FrameLiveView::FrameLiveView(CMainFrame& frame, client::FrameHousekeeping& housekeeping)
    : m_frame(frame), m_housekeeping(housekeeping), m_panes(*this)
{
}

FrameLiveView::~FrameLiveView() { m_panes.DestroyPanes(); }

bool FrameLiveView::CreatePanes(ui::WindowHandle pane0Parent)
{
    // The monitors in use, as the monitor configuration leaves them: it
    // shows only when the stored choice does not fit the monitors found.
    std::array<client::MonitorRecord, client::CMonitorConfig::kMaxMonitors> monitors{};
    client::CMonitorConfig config(m_frame.handle(), monitors.data(), false);
    int count = config.doModal() == ui::IDOK ? std::min(config.ScreenCount(), config.MonitorsFound()) : 0;
    if (count < 1) {
        const std::vector<client::MonitorRecord> screens = client::MonitorRecordsFromScreens();
        monitors[0] = screens.front();
        count = 1;
    }
    return m_panes.CreatePanes(count, monitors.data(), pane0Parent) != 0;
}

int32_t FrameLiveView::PlayMode() const { return m_frame.m_nPlayMode; }

client::IGroupSlots* FrameLiveView::Groups() { return &m_frame.m_frameGroups; }

int32_t FrameLiveView::PriStreamGridLimit() const { return m_frame.m_localCfg.Snapshot().PriStreamGridLimit; }

std::u16string FrameLiveView::PicPath() const { return m_frame.m_localCfg.Snapshot().PicPath; }

int32_t FrameLiveView::RecPacket() const { return m_frame.m_localCfg.Snapshot().RecPacket; }

char FrameLiveView::RecordDriveLetter() const { return m_housekeeping.RecordDrive(); }

bool FrameLiveView::AllRecordDrivesFull() const { return m_housekeeping.DiskFull(); }

client::CIDevice* FrameLiveView::FindDevice(uint32_t id) const { return m_frame.FindDevice(id); }

bool FrameLiveView::CheckRight(uint32_t right, bool showMessage) { return m_frame.CheckRight(right, showMessage); }

void FrameLiveView::ShowMessage(int32_t stringId) { m_frame.ShowMessage(m_frame.TranslateString(stringId)); }

void FrameLiveView::StopAllLiveView() { m_frame.StopAllLiveView(); }

void FrameLiveView::EnterFullScreen(client::CVideoPane& pane)
{
    if (FrameAlarms* alarms = m_frame.AlarmWindows()) alarms->EnterFullScreen(pane.handle());
}

void FrameLiveView::LeaveFullScreen(client::CVideoPane& /*pane*/)
{
    if (FrameAlarms* alarms = m_frame.AlarmWindows()) alarms->LeaveFullScreen();
}
