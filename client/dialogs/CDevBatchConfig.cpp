/*
 * Sets one value on many video sources at once. FillSources lists the sources that fit the mode
 * and keeps each device's pointer in its row. A click on a row loads that source's values into the
 * controls as a starting point, and SaveValue writes the value of the pressed button to every
 * ticked row. The clicked row and the ticked rows are independent: showing a source does not tick
 * it.
 */
#include "client/dialogs/CDevBatchConfig.h"

#include <QWidget>
#include <vector>

#include "client/dialogs/CAddDev.h"
#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/DevicePageParts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/OperatorRights.h"
#include "ui/Codes.h"
#include "ui/MessageStructs.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {

constexpr int kTextSourceColumn = 175;
constexpr int kSourceColumnWidth = 220;

}  // namespace

CDevBatchConfig::CDevBatchConfig(IDeviceConfigFrame& frame, int mode, ui::WindowHandle parent)
    : Dialog(kTemplateId, parent), m_frame(frame), m_mode(mode)
{
    onCommand(ui::CBN_SELCHANGE, kMotionLinkage, [this] { EnableButton(kSaveMotion, true); });
    onCommand(ui::CBN_SELCHANGE, kInputLinkage, [this] { EnableButton(kSaveInput, true); });
    onCommand(ui::CBN_SELCHANGE, kSchedule, [this] { EnableButton(kSaveSchedule, true); });
    onCommand(ui::BN_CLICKED, PollSettings::kDefaultPerformance, [this] {
        // The ruler is of use only for a value of one's own, so it shows when the default box is
        // unticked.
        ShowRuler(!isDlgButtonChecked(PollSettings::kDefaultPerformance));
        EnableButton(kSavePerformance, true);
    });
    // The schedule's button is not in this loop: its ID is 1, the dialog's OK, and it reaches
    // SaveValue through onOK.
    for (int id : {kSaveMotion, kSaveInput, kSavePerformance})
        onCommand(ui::BN_CLICKED, id, [this, id] { SaveValue(id); });
    onCommand(ui::BN_CLICKED, kSelectAll, [this] {
        const ui::ListCtrl list(getDlgItem(kSources));
        // The direction comes from m_selectAll, not from the ticks present. The first click ticks
        // all rows and the next clears them, whatever was ticked by hand in between.
        for (int row = 0; row < list.getItemCount(); ++row)
            list.setCheck(row, !m_selectAll);
        m_selectAll = !m_selectAll;
    });
    onNotify(ui::NM_CLICK, kSources, [this](const ui::NotifyHeader& h) {
        const auto& nm = reinterpret_cast<const ui::NmListView&>(h);
        // A click on the empty part of the list has no row to show.
        if (nm.iItem >= 0)
            ShowSource(nm.iItem);
        return ui::LResult(0);
    });
}

bool CDevBatchConfig::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    FillScheduleList(*this, kSchedule, m_frame.Schedules());
    FillLinkageList(*this, kMotionLinkage, m_frame.Triggers());
    FillLinkageList(*this, kInputLinkage, m_frame.Triggers());
    ui::ControlRef(getDlgItem(kSchedule)).enableWindow(m_frame.HasRight(devicemodel::kRightRecord));
    // Puts the ruler in the template's placeholder before its range is set and before ShowRuler
    // looks it up by ID.
    replaceDlgItem(PollSettings::kRuler, m_ruler, QStringLiteral("CRuleCtrl"));
    m_ruler.minTick = 0;
    m_ruler.maxTick = PollSettings::kRulerTicks;
    // Starts on the default performance, with the ruler hidden to match, until a source is shown.
    checkDlgButton(PollSettings::kDefaultPerformance, true);
    ShowRuler(false);
    for (int id : {kSaveSchedule, kSaveMotion, kSaveInput, kSavePerformance})
        EnableButton(id, false);
    FillSources();
    centerWindow();
    return true;
}

ui::LResult CDevBatchConfig::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == CRuleCtrl::kTickMessage) {
        // The message carries the new tick in w. The position is kept in the ruler, where
        // SaveValue reads it.
        m_ruler.SetPos(int(w));
        EnableButton(kSavePerformance, true);
        return 0;
    }
    return Dialog::windowProc(message, w, l);
}

void CDevBatchConfig::FillSources()
{
    const ui::ListCtrl list(getDlgItem(kSources));
    list.setExtendedStyle(ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    list.insertColumn(0, Text(kTextSourceColumn), ui::LVCFMT_LEFT, kSourceColumnWidth);
    for (const auto& [id, object] : m_frame.Devices().Devices()) {
        const int32_t type = object->GetType();
        // Only a channel is asked for its parent's type; for other devices 0 stands for "no
        // parent".
        const int32_t parent = type == devicemodel::kDeviceChannel ? object->GetParentType() : 0;
        // Relay server and recorder modes take only channels of that kind of parent. Any other
        // mode takes IP cameras and the channels of encoders, so a recorder's channel is left out
        // there.
        const bool taken = m_mode == CAddDev::kModeRelayServer ? parent == devicemodel::kDeviceRelayServer
                           : m_mode == CAddDev::kModeRecorder  ? parent == devicemodel::kDeviceRecorder
                                                               : type == devicemodel::kDeviceIpCamera || parent == devicemodel::kDeviceDvs;
        if (!taken)
            continue;
        const int row = list.insertItem(list.getItemCount(), QString::fromStdU16String(object->GetName()));
        // The row borrows the pointer from the device map, so the device has to stay in the map as
        // long as its row is in use.
        list.setItemData(row, reinterpret_cast<std::uintptr_t>(object.get()));
    }
}

int CDevBatchConfig::SourceCount() const { return ui::ListCtrl(getDlgItem(kSources)).getItemCount(); }

devicemodel::CIDevice* CDevBatchConfig::SourceAt(int row) const
{
    return reinterpret_cast<devicemodel::CIDevice*>(ui::ListCtrl(getDlgItem(kSources)).getItemData(row));
}

void CDevBatchConfig::SetTicked(int row, bool ticked) { ui::ListCtrl(getDlgItem(kSources)).setCheck(row, ticked); }

void CDevBatchConfig::ShowSource(int row)
{
    const devicemodel::CIDevice* source = SourceAt(row);
    if (!source)
        return;
    // A value without an entry shows none, never the last source's.
    SelectByData(*this, kSchedule, source->GetRecScheduleID());
    SelectByData(*this, kInputLinkage, source->GetTrigger(1));
    SelectByData(*this, kMotionLinkage, source->GetTrigger(0));
    // -1 means the default performance; other values are milliseconds.
    const int32_t performance = source->GetPerformance();
    checkDlgButton(PollSettings::kDefaultPerformance, performance == -1);
    // Whole division rounds down to a tick: a value of two and a half ticks shows as 2. The clamp
    // keeps a stored value beyond the scale at its end. With -1 the ruler keeps its earlier
    // position, unseen.
    if (performance != -1)
        m_ruler.SetPos(std::clamp(performance / PollSettings::kMsPerTick, 0, PollSettings::kRulerTicks));
    ShowRuler(performance != -1);
}

void CDevBatchConfig::ShowRuler(bool show)
{
    for (int id : {PollSettings::kRuler, PollSettings::kLeastDelayLabel, PollSettings::kBestFluencyLabel})
        ui::showWindow(getDlgItem(id), show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CDevBatchConfig::EnableButton(int id, bool enable)
{
    if (QWidget* button = control(id))
        button->setEnabled(enable);
}

// Gathers the ticked devices and reads the controls first, then makes a single UpdateDevices call,
// so each source gets the same value within one update.
void CDevBatchConfig::SaveValue(int button)
{
    const ui::ListCtrl list(getDlgItem(kSources));
    std::vector<devicemodel::CIDevice*> ticked;
    for (int row = 0; row < list.getItemCount(); ++row)
        if (list.getCheck(row))
            if (devicemodel::CIDevice* source = SourceAt(row))
                ticked.push_back(source);
    const int32_t schedule = SelectedData(*this, kSchedule);
    const int32_t motion = SelectedData(*this, kMotionLinkage);
    const int32_t input = SelectedData(*this, kInputLinkage);
    // The reverse of ShowSource: tick 3 is saved as 3 * kMsPerTick, and a ticked default box as
    // -1, whatever the ruler shows.
    const int32_t performance = isDlgButtonChecked(PollSettings::kDefaultPerformance)
                                    ? -1
                                    : m_ruler.pos * PollSettings::kMsPerTick;
    // With nothing ticked, no update is started.
    if (!ticked.empty())
        m_frame.Devices().UpdateDevices(ticked, [&](devicemodel::CIDevice& source) {
            // Only the pressed button's value is written. The other controls may show one source's
            // values, which must not spread to the rest.
            switch (button) {
            case kSaveSchedule: source.SetRecScheduleID(schedule); break;
            case kSaveMotion: source.SetTrigger(0, motion); break;
            case kSaveInput: source.SetTrigger(1, input); break;
            case kSavePerformance: source.SetPerformance(performance); break;
            default: break;
            }
        });
    // Stays disabled until its own control changes again.
    EnableButton(button, false);
}

}  // namespace client
