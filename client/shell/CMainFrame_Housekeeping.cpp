// The main frame's side of the housekeeping: the record day mark and the
// mail failure messages, and the watch for a monitor that has gone.

#include "client/shell/CMainFrame.h"

#include "client/shell/FrameLiveView.h"
#include "ui/Messages.h"
#include "ui/Screens.h"

namespace {

// The monitor settings command (the starters' part of the Client runs it).

}  // namespace

std::optional<ui::LResult> CMainFrame::OnHousekeepingMessage(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // Both come from this program only: no other program reaches them.
    if (message == client::kMsgMarkRecordDay) return m_housekeeping->OnMarkRecordDay(w, l);
    if (message == client::kMsgMailFailed) return m_housekeeping->OnMailFailed();
    return std::nullopt;
}

void CMainFrame::WatchMonitors()
{
    if (m_monitorWatch.Busy() || !m_liveView) return;
    client::CVideoPaneSet& panes = m_liveView->Panes();
    std::vector<client::ScreenRect> paneMonitors;
    for (int i = 0; i < panes.PaneCount(); ++i) {
        const client::MonitorRecord m = panes.Monitor(i);
        paneMonitors.push_back({m.left, m.top, m.right, m.bottom});
    }
    std::vector<client::ScreenRect> monitors;
    for (const ui::ScreenInfo& screen : ui::screens())
        monitors.push_back({screen.geometry.left, screen.geometry.top, screen.geometry.right, screen.geometry.bottom});
    const std::vector<int> lost = m_monitorWatch.Check(paneMonitors, std::move(monitors));
    if (lost.empty()) return;
    for (int pane : lost)
        if (client::CVideoPaneContainer* host = panes.Host(pane)) host->showWindow(ui::SW_HIDE);
    m_monitorWatch.SetBusy(true);
    sendMessage(ui::WM_COMMAND, client::kCmdMonitorSettings, 0);
    m_monitorWatch.SetBusy(false);
}
