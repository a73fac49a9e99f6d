#include "client/dialogs/CTransmitProperty.h"

#include <QLineEdit>
#include <algorithm>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/DevicePageParts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/IpAddressCtrl.h"

namespace client {

bool CTransmitProperty::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox counts(getDlgItem(kChannelCount));
    counts.resetContent();
    for (int i = 1; i <= kMaxChannels; ++i)
        counts.addString(QString::number(i));
    onCommand(ui::BN_CLICKED, kAddressRadio, [this] { SetHostType(kHostAddress); EnableSave(true); });
    onCommand(ui::BN_CLICKED, kDomainRadio, [this] { SetHostType(kHostName); EnableSave(true); });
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
    EnableSave(false);
    return true;
}

void CTransmitProperty::SetHostType(int32_t hostType)
{
    m_hostType = hostType;
    checkDlgButton(kAddressRadio, hostType == kHostAddress);
    checkDlgButton(kDomainRadio, hostType != kHostAddress);
    ui::ControlRef(getDlgItem(kAddress)).enableWindow(hostType == kHostAddress);
    ui::ControlRef(getDlgItem(kDomainEdit)).enableWindow(hostType != kHostAddress);
}

void CTransmitProperty::LoadDevice(CIDevice* device)
{
    if (!device)
        return;
    m_device = device;
    device->SetChangeMask(0);
    const bool address = device->GetHostType() == kHostAddress;
    ui::IpAddressCtrl(getDlgItem(kAddress)).setAddress(address ? AddressOf(device->GetTransSvrHost()) : 0);
    setDlgItemText(kDomainEdit, address ? QString() : QString::fromStdU16String(device->GetTransSvrHost()));
    SetHostType(address ? kHostAddress : kHostName);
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
    QString name, user, password, domain, describe;
    int port = 0;
    uint32_t address = 0;
    dx.text(kNameEdit, name, ConnectionSettings::kMaxName);
    dx.text(kUserEdit, user, ConnectionSettings::kMaxUser);
    dx.text(kPasswordEdit, password, ConnectionSettings::kMaxPassword);
    dx.text(kDomainEdit, domain, ConnectionSettings::kMaxText);
    dx.text(kDescribeEdit, describe, ConnectionSettings::kMaxText);
    dx.integer(kPortEdit, port);
    dx.ipAddress(kAddress, address);
    if (dx.failed())
        return;
    std::u16string newName = name.toStdU16String();
    if (!CheckNewName(*this, m_frame, *m_device, newName, kNameEdit))
        return;
    const auto host = HostTextOf(*this, m_hostType, address, domain.toStdU16String());
    if (!host)
        return;
    if (!m_frame.IsDeviceAddressUnique(*host, port, m_device->GetID())) {
        ShowPageMessage(*this, kTextAddressInUse);
        return;
    }
    const std::u16string login = user.toStdU16String(), secret = password.toStdU16String(),
                         text = describe.toStdU16String();
    Saved([&](CIDevice& server) {
        server.SetName(newName.c_str());
        server.SetHostType(m_hostType);
        server.SetRtspPort(port);
        server.SetTransSvrPort(port);
        server.SetProtocol(std::max(0, ui::ComboBox(getDlgItem(kProtocol)).getCurSel()));
        server.SetUser(login.c_str());
        server.SetPassword(secret.c_str());
        server.SetDescribe(text.c_str());
        server.SetTransSvrHost(host->c_str());
    });
}

}  // namespace client
