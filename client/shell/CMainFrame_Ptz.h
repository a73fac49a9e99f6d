/*
 * Forwards the PTZ bar's calls to one main frame: device access, the pause and resume of polling,
 * and error boxes.
 */
#pragma once
// What the PTZ bar uses of the main frame (see CMainFrame_Ptz.cpp).

#include "client/liveview/CPTZBar.h"
#include "client/shell/CMainFrame.h"

class CMainFrame::PtzHost : public client::IPtzBarHost {
public:
    explicit PtzHost(CMainFrame& frame) : m_frame(frame) {}

    devicemodel::CIDevice* SelectedDevice() override;
    bool UpdateDevice(devicemodel::CIDevice& device, const std::function<void(devicemodel::CIDevice&)>& change) override;
    bool PausePtzPoll(std::stop_token stop) override;
    void ResumePtzPoll() override;
    void ShowErrorBox(int stringId) override;

private:
    // A reference, so the frame must outlive this host.
    CMainFrame& m_frame;
};
