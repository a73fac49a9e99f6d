/*
 * Loads one channel into the page's controls and writes them back on Save. onInitDialog fills the
 * lists first, because LoadDevice can select only entries that exist. Any change then enables
 * Save, which validates everything before Saved applies the values to the channel. m_device, set
 * by LoadDevice, is what Save works on; without it Save does nothing.
 */
#include "client/dialogs/CChannelProperty.h"

#include <QLineEdit>

#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "devicemodel/OperatorRights.h"
#include "lang/CLanguage2.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"

namespace client {

bool CChannelProperty::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (auto* name = control<QLineEdit>(kNameEdit)) {
        name->setReadOnly(true);
        name->setMaxLength(kMaxName);
    }
    if (auto* describe = control<QLineEdit>(kDescribeEdit))
        describe->setMaxLength(kMaxDescribe);
    FillScheduleList(*this, kSchedule, m_frame.Schedules());
    FillLinkageList(*this, kMotionLinkage, m_frame.Triggers());
    FillLinkageList(*this, kInputLinkage, m_frame.Triggers());
    // An operator without the record right sees the schedule but cannot change it; Save then
    // writes back the selection that was loaded.
    ui::ControlRef(getDlgItem(kSchedule)).enableWindow(m_frame.HasRight(devicemodel::kRightRecord));
    m_poll.Create(*this, [this] { EnableSave(true); });
    SaveOnChange({kNameEdit, kDescribeEdit, kChannelNumber},
                 {kMotionLinkage, kInputLinkage, kSchedule, kLiveStream, kRecordStream}, {});
    EnableSave(false);
    return true;
}

ui::LResult CChannelProperty::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The ruler's messages belong to the poll settings and stop here once handled.
    if (m_poll.OnRulerMessage(message, w))
        return 0;
    return CDevicePage::windowProc(message, w, l);
}

void CChannelProperty::LoadDevice(devicemodel::CIDevice* device)
{
    // A null device leaves the page and the earlier m_device as they were.
    if (!device)
        return;
    m_device = device;
    device->SetChangeMask(0);
    setDlgItemText(kNameEdit, QString::fromStdU16String(device->GetName()));
    setDlgItemText(kDescribeEdit, QString::fromStdU16String(device->GetDescribe()));
    setDlgItemText(kChannelNumber, QString::number(device->GetChannelNum()));
    // Trigger slot 0 is the motion linkage and slot 1 the alarm input; Save uses the same order.
    SelectByData(*this, kMotionLinkage, device->GetTrigger(0));
    SelectByData(*this, kInputLinkage, device->GetTrigger(1));
    SelectByData(*this, kSchedule, device->GetRecScheduleID());
    ui::ComboBox(getDlgItem(kLiveStream)).setCurSel(device->GetPlayStreamMode());
    ui::ComboBox(getDlgItem(kRecordStream)).setCurSel(device->GetRecStreamMode());
    m_poll.Load(*device);
    // Comes last, because setting the edits above raises the change events that enable Save.
    EnableSave(false);
}

void CChannelProperty::Save()
{
    if (!m_device)
        return;
    ui::DataExchange dx(*this, true);
    QString name, describe;
    // Starts from the stored number, so the exchange has a valid value to begin with.
    int channelNumber = m_device->GetChannelNum();
    dx.text(kNameEdit, name, kMaxName);
    dx.text(kDescribeEdit, describe, kMaxDescribe);
    dx.integer(kChannelNumber, channelNumber);
    // Leaves before any setter has run, so a field that cannot be read changes nothing.
    if (dx.failed())
        return;
    std::u16string newName = name.toStdU16String();
    if (!CheckNewName(*this, m_frame, *m_device, newName, kNameEdit))
        return;

    const std::u16string text = describe.toStdU16String();
    // The setters act on the channel passed in, not on m_device directly. The two stream modes are
    // shown but not written.
    Saved([&](devicemodel::CIDevice& channel) {
        channel.SetTrigger(0, SelectedData(*this, kMotionLinkage));
        channel.SetTrigger(1, SelectedData(*this, kInputLinkage));
        channel.SetRecScheduleID(SelectedData(*this, kSchedule));
        channel.SetName(newName.c_str());
        channel.SetDescribe(text.c_str());
        channel.SetChannelNum(channelNumber);
        m_poll.Apply(channel);
    });
}

}  // namespace client
