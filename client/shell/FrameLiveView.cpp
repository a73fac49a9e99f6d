/*
 * Connects the video panes to the frame: each question a pane asks is answered by Host or by the
 * housekeeping object. CreatePanes settles which monitors are used and has the pane set build the
 * windows. Nothing is cached here except the patrol pause flag, so settings are fetched again at
 * each call.
 */
#include "client/shell/FrameLiveView.h"

#include <algorithm>
#include <array>
#include <vector>

#include "client/liveview/CMonitorConfig.h"
#include "client/liveview/CVideoPane.h"
#include "client/shell/FrameHousekeeping.h"

// The pane set is given this object as its frame. The two references are declared before m_panes,
// so they are already bound when it is constructed.
FrameLiveView::FrameLiveView(Host& host, client::FrameHousekeeping& housekeeping)
    : m_host(host), m_housekeeping(housekeeping), m_panes(*this)
{
}

// The panes go while this object is still whole, so whatever they ask during teardown still
// reaches these overrides.
FrameLiveView::~FrameLiveView() { m_panes.DestroyPanes(); }

bool FrameLiveView::CreatePanes(ui::WindowHandle pane0Parent)
{
    // The monitors in use, as the monitor configuration leaves them: it
    // shows only when the stored choice does not fit the monitors found.
    std::array<client::MonitorRecord, client::CMonitorConfig::kMaxMonitors> monitors{};
    client::CMonitorConfig config(m_host.FrameWindow(), monitors.data(), false);
    // The smaller number wins: 4 chosen screens with 2 monitors found give 2 panes. Any result but
    // OK counts as 0 and leads to the fallback below.
    int count = config.doModal() == ui::IDOK ? std::min(config.ScreenCount(), config.MonitorsFound()) : 0;
    // A cancelled configuration still gives a live view, with one pane on the first screen.
    if (count < 1) {
        const std::vector<client::MonitorRecord> screens = client::MonitorRecordsFromScreens();
        monitors[0] = screens.front();
        count = 1;
    }
    return m_panes.CreatePanes(count, monitors.data(), pane0Parent) != 0;
}

int32_t FrameLiveView::PlayMode() const { return m_host.PlayMode(); }

client::IGroupSlots* FrameLiveView::Groups() { return m_host.Groups(); }

int32_t FrameLiveView::PriStreamGridLimit() const { return m_host.LocalConfig().PriStreamGridLimit; }

std::u16string FrameLiveView::PicPath() const { return m_host.LocalConfig().PicPath; }

int32_t FrameLiveView::RecPacket() const { return m_host.LocalConfig().RecPacket; }

char FrameLiveView::RecordDriveLetter() const { return m_housekeeping.RecordDrive(); }

bool FrameLiveView::AllRecordDrivesFull() const { return m_housekeeping.DiskFull(); }

std::time_t FrameLiveView::Now() const { return m_housekeeping.Clock().Now(); }

devicemodel::CIDevice* FrameLiveView::FindDevice(uint32_t id) const { return m_host.FindDevice(id); }

bool FrameLiveView::CheckRight(uint32_t right, bool showMessage) { return m_host.CheckRight(right, showMessage); }

void FrameLiveView::ShowMessage(int32_t stringId) { m_host.ShowMessage(stringId); }

void FrameLiveView::StopAllLiveView() { m_host.StopAllLiveView(); }

void FrameLiveView::EnterFullScreen(client::CVideoPane& pane) { m_host.EnterFullScreen(pane.handle()); }

void FrameLiveView::LeaveFullScreen(client::CVideoPane& /*pane*/) { m_host.LeaveFullScreen(); }
