/*
 * Fills the page's lists once when the dialog opens, then carries one device at a time between the
 * controls and its CIDevice. LoadDevice has to run after onInitDialog, since it selects items in
 * the lists filled there. Changes to the watched controls enable saving, and Save writes the
 * values to the device once the connection input has passed its check.
 */
#include "client/dialogs/CIPCamProperty.h"

#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "devicemodel/OperatorRights.h"
#include "lang/CLanguage2.h"
#include "ui/controls/ComboBox.h"

namespace client {

bool CIPCamProperty::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    FillScheduleList(*this, kSchedule, m_frame.Schedules());
    FillLinkageList(*this, kMotionLinkage, m_frame.Triggers());
    FillLinkageList(*this, kInputLinkage, m_frame.Triggers());
    ui::ControlRef(getDlgItem(kSchedule)).enableWindow(m_frame.HasRight(devicemodel::kRightRecord));
    m_connection.Create(*this, {kPassword, kProtocol, kRelayAddress, kWebPort}, [this] { EnableSave(true); });
    m_poll.Create(*this, [this] { EnableSave(true); });
    for (int id : m_connection.Edits())
        onCommand(ui::EN_CHANGE, id, [this] { EnableSave(true); });
    SaveOnChange({}, {kMotionLinkage, kInputLinkage, kSchedule, kProtocol, kLiveStream, kRecordStream}, {});
    EnableSave(false);
    return true;
}

ui::LResult CIPCamProperty::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The poll part sees each message first; one it handles ends here and does not reach
    // CDevicePage.
    if (m_poll.OnRulerMessage(message, w))
        return 0;
    return CDevicePage::windowProc(message, w, l);
}

void CIPCamProperty::LoadDevice(devicemodel::CIDevice* device)
{
    // A null device leaves the controls and m_device as they were.
    if (!device)
        return;
    m_device = device;
    device->SetChangeMask(0);
    SelectByData(*this, kMotionLinkage, device->GetTrigger(0));
    SelectByData(*this, kInputLinkage, device->GetTrigger(1));
    // A schedule id missing from the list becomes 0 in the device at once, without waiting for
    // Save.
    if (!SelectByData(*this, kSchedule, device->GetRecScheduleID()))
        device->SetRecScheduleID(0);
    ui::ComboBox(getDlgItem(kLiveStream)).setCurSel(device->GetPlayStreamMode());
    ui::ComboBox(getDlgItem(kRecordStream)).setCurSel(device->GetRecStreamMode());
    m_connection.Load(*device);
    m_poll.Load(*device);
    // Comes last because filling edit controls raises EN_CHANGE, whose handler enables saving.
    EnableSave(false);
}

void CIPCamProperty::Save()
{
    if (!m_device)
        return;
    // Checked before any setter below runs, so refused input leaves linkages, schedule and poll
    // values unwritten.
    const auto values = m_connection.Check(m_frame, *m_device);
    if (!values)
        return;
    Saved([&](devicemodel::CIDevice& camera) {
        ConnectionSettings::Apply(*values, camera);
        camera.SetTrigger(0, SelectedData(*this, kMotionLinkage));
        camera.SetTrigger(1, SelectedData(*this, kInputLinkage));
        camera.SetRecScheduleID(SelectedData(*this, kSchedule));
        m_poll.Apply(camera);
    });
}

}  // namespace client
