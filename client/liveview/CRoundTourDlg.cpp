/*
 * Edits a device's preset tour and its interval in a local copy, m_tour, which is kept in step
 * with the list rows; the device changes only on OK. OK first gets the auto-poll paused on a
 * worker, then Apply() runs with the pause in hand, stores both values through the host and lets
 * polling resume. The OK button is enabled by an edit and disabled again once the tour is stored.
 * m_inExchange is set around the dialog's own writes to its fields so that PresetEdited() ignores
 * the change notices they cause.
 */
#include "client/liveview/CRoundTourDlg.h"

#include <algorithm>

#include "client/liveview/CPTZBar.h"
#include "devicemodel/CIDevice.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {
// Combo index i stands for an interval of 5 * (i + 1): index 0 is 5, index 2 is 15.
constexpr int kIntervalStep = 5;
constexpr int kColumnWidth = 130;
}  // namespace

CRoundTourDlg::CRoundTourDlg(devicemodel::CIDevice& device, IPtzBarHost& host, ui::WindowHandle parent)
    : Dialog(kTemplateId, parent), m_device(device), m_host(host)
{
    onCommand(ui::BN_CLICKED, kAdd, [this] { Add(); });
    onCommand(ui::BN_CLICKED, kDelete, [this] { Delete(); });
    onCommand(ui::EN_CHANGE, kPreset, [this] { PresetEdited(); });
}

bool CRoundTourDlg::onInitDialog()
{
    m_inExchange = true;
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    ui::ControlRef(getDlgItem(ui::IDOK)).enableWindow(false);
    const int count = ui::ComboBox(getDlgItem(kInterval)).getCount();
    // The inverse of the sum in Apply(): 15 gives 15 / 5 - 1 = 2. Values between steps round down,
    // so 17 also gives 2, and 3 gives -1, which is raised to 0. The inner max keeps the upper
    // bound at 0 for an empty combo, as clamp needs bounds in order.
    m_interval = std::clamp(m_device.GetPTZPollInterval() / kIntervalStep - 1, 0, std::max(count - 1, 0));
    ui::ListCtrl list(getDlgItem(kList));
    list.deleteAllItems();
    m_tour.clear();
    for (uint32_t preset : m_device.GetPTZPresetList()) {
        m_tour.push_back(static_cast<int32_t>(preset));
        list.insertItem(list.getItemCount(), QString::number(preset));
    }
    // Shows the index worked out above; the guard is still set, so filling the preset field does
    // not count as typing.
    updateData(false);
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);
    list.insertColumn(0, tr(kStrPreset), ui::LVCFMT_LEFT, kColumnWidth);
    m_inExchange = false;
    return true;
}

void CRoundTourDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.comboIndex(kInterval, m_interval);
    dx.integer(kPreset, m_preset);
}

void CRoundTourDlg::PresetEdited()
{
    if (m_inExchange) return;
    bool ok = false;
    const int value = getDlgItemText(kPreset).toInt(&ok);
    if (!ok) return;  // still being typed
    // Zero and negatives are replaced by the last good number: after 12, entering 0 brings back
    // 12. Text that is no number, an empty field included, is left alone so the operator can go on
    // typing.
    if (value < 1) {
        m_inExchange = true;
        setDlgItemText(kPreset, QString::number(m_lastPreset));
        m_inExchange = false;
        return;
    }
    m_lastPreset = value;
}

void CRoundTourDlg::Add()
{
    m_inExchange = true;
    const bool read = updateData(true);
    m_inExchange = false;
    // A full tour is left unchanged without a message, as is a number already in it.
    if (!read || m_tour.size() >= kMaxPresets) return;
    if (std::find(m_tour.begin(), m_tour.end(), m_preset) != m_tour.end()) return;
    m_tour.push_back(m_preset);
    ui::ListCtrl list(getDlgItem(kList));
    list.insertItem(list.getItemCount(), QString::number(m_preset));
    // While an earlier OK is being applied the button stays off; Apply() sets it when that ends.
    ui::ControlRef(getDlgItem(ui::IDOK)).enableWindow(!m_apply.busy());
}

void CRoundTourDlg::Delete()
{
    ui::ListCtrl list(getDlgItem(kList));
    const int row = list.getNextItem(-1, ui::LVNI_SELECTED);
    if (row < 0) return;
    const int32_t preset = list.getItemText(row, 0).toInt();
    // Matched by the number in the row, so the copy loses the same preset as the list.
    const auto found = std::find(m_tour.begin(), m_tour.end(), preset);
    if (found != m_tour.end()) m_tour.erase(found);
    list.deleteItem(row);
    ui::ControlRef(getDlgItem(ui::IDOK)).enableWindow(!m_apply.busy());
}

void CRoundTourDlg::onOK()
{
    if (m_apply.busy()) return;  // the last OK is still being applied
    m_inExchange = true;
    const bool read = updateData(true);
    m_inExchange = false;
    if (!read) return;
    // The auto-poll thread walks the tour: it stands still while it
    // changes. The pause is given back when its holder goes, also when the
    // dialog closes before it has been used.
    m_applyCursor.emplace(ui::WaitCursor::Kind::Background);
    ui::ControlRef(getDlgItem(ui::IDOK)).enableWindow(false);
    // The first function may wait for long and gets only the host, not the dialog; the second uses
    // the dialog's controls and members.
    m_apply.run(
        [host = &m_host](std::stop_token stop) -> std::shared_ptr<void> {
            // No pause was obtained, so there is no resume to give back, and Apply() stops at the
            // null pointer.
            if (!host->PausePtzPoll(stop)) return nullptr;
            // The pointer does not own the host: its deleter only resumes polling, once, when the
            // last copy goes.
            return std::shared_ptr<void>(host, [](IPtzBarHost* paused) { paused->ResumePtzPoll(); });
        },
        [this](std::shared_ptr<void> pause) { Apply(std::move(pause)); });
}

void CRoundTourDlg::Apply(std::shared_ptr<void> pause)
{
    m_applyCursor.reset();
    if (!pause) return;
    // What the dialog shows now is stored, edits made meanwhile included.
    m_inExchange = true;
    updateData(true);
    m_inExchange = false;
    const std::vector<uint32_t> tour(m_tour.begin(), m_tour.end());
    // Index 2 is stored as 5 * (2 + 1) = 15.
    const int32_t interval = kIntervalStep * (m_interval + 1);
    const bool stored = m_host.UpdateDevice(m_device, [&](devicemodel::CIDevice& d) {
        d.SetPTZPresetList(&tour);
        d.SetPTZPollInterval(interval);
    });
    // Released only after the update, so the poll thread never meets a half-changed tour, and at
    // once rather than at the end of the function.
    pause.reset();
    // A tour that could not be stored stays in the dialog to try again.
    ui::ControlRef(getDlgItem(ui::IDOK)).enableWindow(!stored);
}

}  // namespace client
