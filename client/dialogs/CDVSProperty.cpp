/*
 * Shows an encoder's connection settings and saves them, leaving nearly all the work to
 * m_connection. LoadDevice fills it from the device, Check validates the input, and Apply writes
 * the checked values inside Saved.
 */
#include "client/dialogs/CDVSProperty.h"

#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "lang/CLanguage2.h"
#include "ui/controls/ComboBox.h"

namespace client {

bool CDVSProperty::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_connection.Create(*this, {kPassword, kProtocol, kRelayAddress}, [this] { EnableSave(true); });
    for (int id : m_connection.Edits())
        onCommand(ui::EN_CHANGE, id, [this] { EnableSave(true); });
    SaveOnChange({}, {kProtocol, kTransport}, {});
    EnableSave(false);
    return true;
}

void CDVSProperty::LoadDevice(devicemodel::CIDevice* device)
{
    if (!device)
        return;
    m_device = device;
    device->SetChangeMask(0);
    // The list counts from 0: one channel selects entry 0, four select entry 3, and a count of 0
    // gives -1, no selection.
    ui::ComboBox(getDlgItem(kChannelCount)).setCurSel(device->GetChannelCount() - 1);
    m_connection.Load(*device);
    EnableSave(false);
}

void CDVSProperty::Save()
{
    if (!m_device)
        return;
    const auto values = m_connection.Check(m_frame, *m_device);
    // A failed check ends the save before the device is touched.
    if (!values)
        return;
    Saved([&](devicemodel::CIDevice& encoder) { ConnectionSettings::Apply(*values, encoder); });
}

}  // namespace client
