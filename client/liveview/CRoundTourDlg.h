#pragma once
// The preset tour dialog (template 277): edits the camera's tour, the
// presets the PTZ auto-poll thread moves it to in turn, and the dwell
// interval (5 to 60 s). OK applies and keeps the dialog open: it pauses the
// auto-poll thread (at most kPauseLimit), stores the tour and the interval
// in the device and writes its row. When the thread does not pause in
// time, OK says so and stores nothing. GUI thread only.

#include <chrono>
#include <cstdint>
#include <vector>

#include "ui/Dialog.h"

namespace client {

class CIDevice;
class IPtzBarHost;

class CRoundTourDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 277;
    enum : int { kInterval = 1292, kList = 1294, kPreset = 1296, kAdd = 1017, kDelete = 1020 };
    static constexpr int kStrPreset = 335;
    // Shown when the auto-poll thread did not pause in time.
    static constexpr int kStrPauseFailed = 9401;
    static constexpr size_t kMaxPresets = 100;
    static constexpr std::chrono::milliseconds kPauseLimit{5000};

    CRoundTourDlg(CIDevice& device, IPtzBarHost& host, ui::WindowHandle parent);

    const std::vector<int32_t>& Tour() const { return m_tour; }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    void onOK() override;

private:
    void Add();
    void Delete();
    void PresetEdited();

    int m_interval = 0;  // combo index
    std::vector<int32_t> m_tour;
    CIDevice& m_device;
    IPtzBarHost& m_host;
    int m_preset = 1;
    int m_lastPreset = 1;
    bool m_inExchange = false;
};

}  // namespace client
