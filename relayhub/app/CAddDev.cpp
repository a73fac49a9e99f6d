/*
 * Collects the operator's description of a new device in m_fields and turns it into a device
 * object. The constructor puts the default login into the fields and binds the control
 * notifications, onInitDialog writes the fields into the controls, and the handlers keep type,
 * host type and channel count current while the dialog is open. onOK reads the other controls back
 * and ends the dialog with IDOK once its checks pass. CreateDevice works from m_fields alone, so
 * it can run after the dialog has closed.
 */
#include "relayhub/app/CAddDev.h"

#include <QLineEdit>

#include "lang/CLanguage2.h"
#include "relayhub/app/DeviceFields.h"
#include "relayhub/core/RelayDeviceList.h"
#include "store/CommonHelpers.h"
#include "toolkit/Translate.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/IpAddressCtrl.h"

namespace relayhub {

CAddDev::CAddDev(ui::WindowHandle parent, RelayDeviceList& devices, const std::string& defaultUser,
                 const std::string& defaultPassword)
    : ui::Dialog(kTemplateId, parent), m_devices(devices)
{
    m_fields.user = QString::fromStdString(defaultUser);
    m_fields.password = QString::fromStdString(defaultPassword);
    onCommand(ui::CBN_SELCHANGE, kTypeList, [this] { OnTypeChange(); });
    onCommand(ui::CBN_SELCHANGE, kChannelList, [this] {
        m_fields.channelCount = ui::ComboBox(getDlgItem(kChannelList)).getCurSel() + 1;
    });
    onCommand(ui::BN_CLICKED, kAddressRadio, [this] { OnHostRadio(kHostAddress); });
    onCommand(ui::BN_CLICKED, kDomainRadio, [this] { OnHostRadio(kHostDomain); });
    onCommand(ui::BN_CLICKED, kForwardCheck, [this] { EnableForwarding(); });
    onCommand(ui::BN_CLICKED, kForwardAddressRadio, [this] {
        // The field has to be set first, since EnableForwarding picks the control to enable from
        // it.
        m_fields.forwardHostType = kHostAddress;
        EnableForwarding();
    });
    onCommand(ui::BN_CLICKED, kForwardDomainRadio, [this] {
        m_fields.forwardHostType = kHostDomain;
        EnableForwarding();
    });
}

bool CAddDev::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    checkDlgButton(kAddressRadio, true);
    ui::ComboBox(getDlgItem(kTypeList)).setCurSel(1);
    ui::ComboBox(getDlgItem(kChannelList)).setCurSel(3);
    // Suggests a name from the list's counter, such as "device 5" for 5; whether it is free is
    // tested in onOK.
    m_fields.name = QStringLiteral("device %1").arg(m_devices.DeviceCounter());
    ui::ComboBox(getDlgItem(kTransportList)).setCurSel(1);  // "TCP"
    checkDlgButton(kForwardAddressRadio, true);
    // Caps typing at the same lengths that ReadControls passes for these edits; an ID with no line
    // edit behind it is skipped.
    for (const auto& [id, limit] : {std::pair<int, int>{kNameEdit, kMaxName}, {kUserEdit, kMaxUser}, {kPasswordEdit, kMaxPassword}, {kDomainEdit, kMaxDomain}, {kForwardDomainEdit, kMaxDomain}})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(limit);
    setDlgItemText(kNameEdit, m_fields.name);
    setDlgItemText(kUserEdit, m_fields.user);
    setDlgItemText(kPasswordEdit, m_fields.password);
    setDlgItemText(kPortEdit, QString::number(m_fields.port));
    ui::IpAddressCtrl(getDlgItem(kAddress)).setAddress(m_fields.address);
    ui::IpAddressCtrl(getDlgItem(kForwardAddress)).setAddress(m_fields.forwardAddress);
    setDlgItemText(kForwardPortEdit, QString::number(m_fields.forwardPort));
    OnHostRadio(kHostAddress);
    EnableForwarding();
    centerWindow();
    return true;
}

void CAddDev::OnTypeChange()
{
    const ui::ComboBox types(getDlgItem(kTypeList));
    const ui::ComboBox counts(getDlgItem(kChannelList));
    const QString chosen = types.getCurSel() >= 0 ? types.getLBText(types.getCurSel()) : QString();
    if (chosen == QLatin1String("IPCAMERA")) {
        m_fields.type = kTypeCamera;
        // A camera has no channels to choose, so the list is parked on its first entry and locked.
        // CreateDevice reads channelCount for a video server alone, so the field needs no reset
        // here.
        counts.setCurSel(0);
        counts.enableWindow(false);
        return;
    }
    m_fields.type = kTypeDvs;
    if (chosen != QLatin1String("DVS"))
        return;
    // Choosing a video server unlocks the list, refills it with 1 to 4 and sets both the selection
    // and the field to four, so a smaller count chosen earlier is dropped.
    counts.enableWindow(true);
    counts.resetContent();
    for (int i = 1; i <= 4; ++i)
        counts.addString(QString::asprintf("%2d", i));
    counts.setCurSel(3);
    m_fields.channelCount = 4;
}

void CAddDev::OnHostRadio(int32_t hostType)
{
    m_fields.hostType = hostType;
    ui::ControlRef(getDlgItem(kAddress)).enableWindow(hostType == kHostAddress);
    ui::ControlRef(getDlgItem(kDomainEdit)).enableWindow(hostType == kHostDomain);
}

// The forwarding controls follow the check box and the radios, as the
// address controls do; while the group is hidden they stay off.
void CAddDev::EnableForwarding()
{
    const bool on = isDlgButtonChecked(kForwardCheck);
    ui::ControlRef(getDlgItem(kForwardAddressRadio)).enableWindow(on);
    ui::ControlRef(getDlgItem(kForwardDomainRadio)).enableWindow(on);
    ui::ControlRef(getDlgItem(kForwardPortEdit)).enableWindow(on);
    // The address and the domain edit exclude each other: with the box checked and the host type
    // set to address, the first is on and the second off. Unchecked, both are off.
    ui::ControlRef(getDlgItem(kForwardAddress)).enableWindow(on && m_fields.forwardHostType == kHostAddress);
    ui::ControlRef(getDlgItem(kForwardDomainEdit)).enableWindow(on && m_fields.forwardHostType == kHostDomain);
}

bool CAddDev::ReadControls()
{
    ui::DataExchange dx(*this, true);
    dx.text(kNameEdit, m_fields.name, kMaxName);
    dx.text(kUserEdit, m_fields.user, kMaxUser);
    dx.text(kPasswordEdit, m_fields.password, kMaxPassword);
    dx.text(kDomainEdit, m_fields.domain, kMaxDomain);
    dx.ipAddress(kAddress, m_fields.address);
    dx.integer(kPortEdit, m_fields.port, 1, 65535);
    dx.check(kForwardCheck, m_fields.forwarding);
    dx.ipAddress(kForwardAddress, m_fields.forwardAddress);
    dx.text(kForwardDomainEdit, m_fields.forwardDomain, kMaxDomain);
    dx.integer(kForwardPortEdit, m_fields.forwardPort, 0, 65535);
    // The outcome of the whole exchange is asked once, here. The device port must lie in 1 to
    // 65535, while the forwarding port may also be 0.
    return !dx.failed();
}

void CAddDev::onOK()
{
    if (!ReadControls())
        return;
    // Trimmed before the tests, so that blanks alone count as empty and " cam " is compared as
    // "cam", the form CreateDevice gives the device.
    m_fields.name = m_fields.name.trimmed();
    if (m_fields.name.isEmpty()) {
        ShowDeviceMessage(handle(), 145);
        return;
    }
    for (const auto& [id, text] : {std::pair<int, QString*>{kNameEdit, &m_fields.name}, {kUserEdit, &m_fields.user}, {kPasswordEdit, &m_fields.password}}) {
        if (const char16_t bad = tarvo::store::FindBadFileNameChar(text->toStdU16String())) {
            ShowDeviceMessage(handle(), 250, bad);
            SelectEdit(*this, id);
            return;
        }
    }
    if (!m_devices.IsNameFree(m_fields.name.toStdString())) {
        ShowDeviceMessage(handle(), 143);
        return;
    }
    // The domain's characters are tested just when it is the chosen form of host, so text left in
    // the disabled edit does not hold up OK.
    if (m_fields.hostType == kHostDomain) {
        if (const char16_t bad = FindBadDomainChar(m_fields.domain)) {
            ShowDeviceMessage(handle(), 250, bad);
            SelectEdit(*this, kDomainEdit);
            return;
        }
    }
    const std::string host = HostText(m_fields.hostType, m_fields.address, m_fields.domain);
    // The last argument is the ID of the device asking; the new one has none yet, hence 0.
    if (!m_devices.IsAddressFree(host, m_fields.port, 0)) {
        ShowDeviceMessage(handle(), 331);
        return;
    }
    endDialog(ui::IDOK);
}

// Draws one ID for the device and then one for each channel, so a video server with four channels
// takes five. Storing the result is left to the caller.
std::shared_ptr<CIDevice> CAddDev::CreateDevice() const
{
    std::shared_ptr<CIDevice> device;
    if (m_fields.type == kTypeDvs)
        device = std::make_shared<CDVS>();
    else
        device = std::make_shared<CIPCamera>();
    device->SetID(m_devices.NextDeviceId());
    device->SetRtspPort(m_fields.port);
    device->SetHttpPort(m_fields.port);
    device->SetUser(m_fields.user.toStdString());
    device->SetPassword(m_fields.password.toStdString());
    const std::string name = m_fields.name.trimmed().toStdString();
    device->SetName(name);
    device->SetHostType(m_fields.hostType);
    device->SetTransSvrHostType(m_fields.forwardHostType);
    device->SetTransType(m_fields.forwarding ? 1 : 0);
    device->SetTransSvrPort(m_fields.forwardPort);
    device->SetHost(HostText(m_fields.hostType, m_fields.address, m_fields.domain));
    device->SetTransSvrHost(HostText(m_fields.forwardHostType, m_fields.forwardAddress,
                                     m_fields.forwardDomain.trimmed()));
    if (m_fields.type == kTypeDvs) {
        for (int i = 0; i < m_fields.channelCount; ++i) {
            auto channel = std::make_shared<CChannel>();
            // Channel numbers start at 0 but names count from 1: "Gate" with two channels gives
            // "Gate Channel 1" as number 0 and "Gate Channel 2" as number 1.
            channel->SetName(name + " Channel " + std::to_string(i + 1));
            channel->SetID(m_devices.NextDeviceId());
            channel->SetChannelNum(i);
            channel->AttachParent(device.get());
            device->AddChannel(channel, i);
        }
    }
    return device;
}

}  // namespace relayhub
