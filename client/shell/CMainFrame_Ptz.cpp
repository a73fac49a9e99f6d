// The main frame's side of the PTZ bar: the bar fills its page of the
// docking bar, finds its device in the selected player of the active tab's
// pane, saves device rows through the device map and pauses the PTZ
// auto-poll thread for the preset tour.

#include "client/shell/CMainFrame_Ptz.h"

#include "client/liveview/CVideoPane.h"
#include "client/liveview/CVideoPlayer.h"
#include "devicemodel/CIDevice.h"
#include "client/shell/FrameLiveView.h"
#include "client/shell/FrameWorkers.h"
#include "ui/WindowRegistry.h"

devicemodel::CIDevice* CMainFrame::PtzHost::SelectedDevice()
{
    const int index = m_frame.ActivePaneIndex();
    if (index < 0) return nullptr;
    client::CVideoPane* pane = m_frame.m_liveView->Panes().Pane(index);
    client::CVideoPlayer* player = pane ? pane->SelectedPlayer() : nullptr;
    return player ? player->Device() : nullptr;
}

bool CMainFrame::PtzHost::UpdateDevice(devicemodel::CIDevice& device, const std::function<void(devicemodel::CIDevice&)>& change)
{
    return m_frame.m_devices.UpdateDevice(&device, change);
}

bool CMainFrame::PtzHost::PausePtzPoll(std::stop_token stop) { return m_frame.m_workers->PtzPoll().Pause(stop); }

void CMainFrame::PtzHost::ResumePtzPoll() { m_frame.ResumePtzPoll(); }

void CMainFrame::PtzHost::ShowErrorBox(int stringId)
{
    m_frame.ShowErrorBox(m_frame.TranslateString(stringId));
}

bool CMainFrame::CreatePtzBar()
{
    m_ptzHost = std::make_unique<PtzHost>(*this);
    m_ptzBar = std::make_unique<client::CPTZBar>(*m_ptzHost);
    const ui::WindowHandle page = m_wndPTZBar.handle();
    if (!m_ptzBar->Create(page)) {
        m_ptzBar.reset();
        return false;
    }
    ui::setWindowPos(m_ptzBar->handle(), ui::WindowHandle::None, 0, 0, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::showWindow(m_ptzBar->handle(), ui::SW_SHOW);
    // The bar fills its page.
    client::CPTZBar* bar = m_ptzBar.get();
    auto chained = std::make_shared<ui::WndProcPtr>();
    *chained = ui::subclassWindow(
        page, std::make_shared<const ui::WndProc>(
                  [bar, chained](ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l) -> ui::LResult {
                      if (message == ui::WM_SIZE && ui::isWindow(bar->handle()))
                          bar->moveWindow(0, 0, ui::loWord(static_cast<std::uintptr_t>(l)),
                                          ui::hiWord(static_cast<std::uintptr_t>(l)));
                      return ui::callWindowProc(*chained, h, message, w, l);
                  }));
    return true;
}

void CMainFrame::ReleaseDevices(std::vector<std::unique_ptr<devicemodel::CIDevice>> objects)
{
    // Only the requests on the PTZ bar's queue (its own and the panes' alarm
    // output) use devices beyond the map's lock once they are out of it
    // (the auto-poll thread is paused around deletes).
    if (m_ptzBar) m_ptzBar->ReleaseDevices(std::move(objects));
}

void CMainFrame::UpdatePtzZoomLabel(devicemodel::CIDevice* device)
{
    if (m_ptzBar) m_ptzBar->UpdateZoomLabel(device);
}
