/*
 * Edits one relay server. LoadDevice fills the controls from the device and remembers it, and Save
 * reads the controls back, checks name and host, and hands Saved a function that sets the new
 * values. Any failed read or check leaves Save before that function is passed on, so a rejected
 * page changes nothing on the device. The host part of the page is delegated to m_host, which must
 * be created in onInitDialog before LoadDevice uses it.
 */
#include "client/dialogs/CTransmitProperty.h"

#include <QLineEdit>
#include <algorithm>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/DevicePageParts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"

namespace client {

bool CTransmitProperty::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox counts(getDlgItem(kChannelCount));
    counts.resetContent();
    for (int i = 1; i <= kMaxChannels; ++i)
        counts.addString(QString::number(i));
    m_host.Create(*this, {kAddressRadio, kAddress, kDomainRadio, kDomainEdit}, [this] { EnableSave(true); });
    SaveOnChange({kNameEdit, kPortEdit, kDomainEdit, kAddress, kUserEdit, kPasswordEdit, kDescribeEdit},
                 {kTransport}, {});
    const std::pair<int, int> limits[] = {{kNameEdit, ConnectionSettings::kMaxName},
                                          {kUserEdit, ConnectionSettings::kMaxUser},
                                          {kPasswordEdit, ConnectionSettings::kMaxPassword},
                                          {kDomainEdit, ConnectionSettings::kMaxText},
                                          {kDescribeEdit, ConnectionSettings::kMaxText}};
    for (const auto& [id, length] : limits)
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(length);
    // Comes last so that changes reported while the controls were being set up cannot leave saving
    // enabled.
    EnableSave(false);
    return true;
}

void CTransmitProperty::LoadDevice(devicemodel::CIDevice* device)
{
    // A null device is ignored: the page keeps showing, and saving to, the one loaded before.
    if (!device)
        return;
    m_device = device;
    device->SetChangeMask(0);
    m_host.Load(device->GetHostType(), device->GetTransSvrHost());
    // The list starts at 1, so a device with 16 channels selects index 15.
    ui::ComboBox(getDlgItem(kChannelCount)).setCurSel(device->GetChannelCount() - 1);
    ui::ComboBox(getDlgItem(kProtocol)).setCurSel(device->GetProtocol());
    setDlgItemText(kNameEdit, QString::fromStdU16String(device->GetName()));
    setDlgItemText(kUserEdit, QString::fromStdU16String(device->GetUser()));
    setDlgItemText(kPasswordEdit, QString::fromStdU16String(device->GetPassword()));
    setDlgItemText(kPortEdit, QString::number(device->GetRtspPort()));
    setDlgItemText(kDescribeEdit, QString::fromStdU16String(device->GetDescribe()));
    EnableSave(false);
}

void CTransmitProperty::Save()
{
    if (!m_device)
        return;
    ui::DataExchange dx(*this, true);
    QString name, user, password, describe;
    int port = 0;
    dx.text(kNameEdit, name, ConnectionSettings::kMaxName);
    dx.text(kUserEdit, user, ConnectionSettings::kMaxUser);
    dx.text(kPasswordEdit, password, ConnectionSettings::kMaxPassword);
    m_host.Exchange(dx);
    dx.text(kDescribeEdit, describe, ConnectionSettings::kMaxText);
    dx.integer(kPortEdit, port);
    if (dx.failed())
        return;
    std::u16string newName = name.toStdU16String();
    // Trims newName in place, which is why the setter below uses newName and not the text read
    // from the field.
    if (!CheckNewName(*this, m_frame, *m_device, newName, kNameEdit))
        return;
    // Comes after the name check because a domain name is looked up here, which can take a while.
    // An empty result means the user has already been told why.
    const auto host = m_host.CheckHost(m_frame, *m_device, port);
    if (!host)
        return;
    const std::u16string login = user.toStdU16String(), secret = password.toStdU16String(),
                         text = describe.toStdU16String();
    // The function captures the local values by reference, so it has to run before Save returns.
    Saved([&](devicemodel::CIDevice& server) {
        server.SetName(newName.c_str());
        server.SetHostType(m_host.HostType());
        server.SetRtspPort(port);
        server.SetTransSvrPort(port);
        // With nothing selected the index is -1, which is stored as protocol 0.
        server.SetProtocol(std::max(0, ui::ComboBox(getDlgItem(kProtocol)).getCurSel()));
        server.SetUser(login.c_str());
        server.SetPassword(secret.c_str());
        server.SetDescribe(text.c_str());
        server.SetTransSvrHost(host->c_str());
    });
}

}  // namespace client
