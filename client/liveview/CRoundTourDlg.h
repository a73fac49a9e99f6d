#pragma once
// The preset tour dialog (template 277): edits the camera's tour, the
// presets the PTZ auto-poll thread moves it to in turn, and the dwell
// interval (5 to 60 s). OK applies and keeps the dialog open: it pauses the
// auto-poll thread, stores the tour and the interval in the device, writes
// its row and lets the thread go on. The thread may be waiting for a
// device's answer before it stands still: the pause is awaited on a worker
// under the background wait cursor, OK stays disabled meanwhile, and
// closing the dialog withdraws it. GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class IPtzBarHost;

class CRoundTourDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 277;
    enum : int { kInterval = 1292,
                 kList = 1294,
                 kPreset = 1296,
                 kAdd = 1017,
                 kDelete = 1020 };
    static constexpr int kStrPreset = 335;
    static constexpr size_t kMaxPresets = 100;

    CRoundTourDlg(devicemodel::CIDevice& device, IPtzBarHost& host, ui::WindowHandle parent);

    const std::vector<int32_t>& Tour() const { return m_tour; }
    devicemodel::CIDevice& Device() const { return m_device; }
    // An OK is waiting for the auto-poll thread to stand still.
    bool Applying() const { return m_apply.busy(); }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    void onOK() override;

private:
    void Add();
    void Delete();
    void PresetEdited();
    // The auto-poll thread stands still while `pause` lives.
    void Apply(std::shared_ptr<void> pause);

    int m_interval = 0;  // combo index
    std::vector<int32_t> m_tour;
    devicemodel::CIDevice& m_device;
    IPtzBarHost& m_host;
    int m_preset = 1;
    int m_lastPreset = 1;
    bool m_inExchange = false;
    std::optional<ui::WaitCursor> m_applyCursor;
    ui::WorkerQueue m_apply;  // last: its job ends before the rest goes
};

}  // namespace client
