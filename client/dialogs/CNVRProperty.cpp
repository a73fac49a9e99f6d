/*
 * Moves a recorder's settings between the device object and the page's controls. LoadDevice fills
 * the controls and remembers the device; later edits only enable saving, and nothing reaches the
 * device until Save runs. Save reads the text fields, checks the name and the host, then hands
 * Saved a function that writes the values. The choice between address and domain is left to
 * m_host, which takes part in the load, the read and the check.
 */
#include "client/dialogs/CNVRProperty.h"

#include <QLineEdit>
#include <algorithm>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/DevicePageParts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"

namespace client {

namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

}  // namespace

bool CNVRProperty::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_host.Create(*this, {kAddressRadio, kAddress, kDomainRadio, kDomainEdit}, [this] { EnableSave(true); });
    // The web mode list is missing from the ids given to SaveOnChange because OnWebMode enables
    // saving itself.
    onCommand(ui::CBN_SELCHANGE, kWebList, [this] { OnWebMode(); });
    SaveOnChange({kNameEdit, kRtspPort, kDomainEdit, kAddress, kUserEdit, kPasswordEdit, kWebPort}, {kProtocol},
                 {kReceiveAlarm});
    const std::pair<int, int> limits[] = {{kNameEdit, ConnectionSettings::kMaxName},
                                          {kUserEdit, ConnectionSettings::kMaxUser},
                                          {kPasswordEdit, ConnectionSettings::kMaxPassword},
                                          {kDomainEdit, ConnectionSettings::kMaxText}};
    for (const auto& [id, length] : limits)
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(length);
    EnableSave(false);
    return true;
}

void CNVRProperty::OnWebMode()
{
    // Only the port follows the mode; the other unsaved edits stay.
    const int mode = ui::ComboBox(getDlgItem(kWebList)).getCurSel();
    // Index 1 gives 443; any other index, or no selection, gives 80. A port typed by hand is
    // overwritten too.
    setDlgItemText(kWebPort, QString::number(mode == 1 ? kHttpsPort : kHttpPort));
    EnableSave(true);
}

void CNVRProperty::LoadDevice(devicemodel::CIDevice* device)
{
    // A null device leaves m_device and the controls as they were.
    if (!device)
        return;
    m_device = device;
    device->SetChangeMask(0);
    m_host.Load(device->GetHostType(), device->GetHost());
    setDlgItemText(kNameEdit, QString::fromStdU16String(device->GetName()));
    setDlgItemText(kUserEdit, QString::fromStdU16String(device->GetUser()));
    setDlgItemText(kPasswordEdit, QString::fromStdU16String(device->GetPassword()));
    setDlgItemText(kRtspPort, QString::number(device->GetRtspPort()));
    setDlgItemText(kWebPort, QString::number(device->GetHttpPort()));
    ui::ComboBox(getDlgItem(kProtocol)).setCurSel(device->GetProtocol());
    ui::ComboBox(getDlgItem(kWebList)).setCurSel(device->GetField37());
    // The list index is one less than the count: 16 channels select index 15. Save does not write
    // the count back.
    ui::ComboBox(getDlgItem(kChannelCount)).setCurSel(device->GetChannelCount() - 1);
    checkDlgButton(kReceiveAlarm, device->GetField36() != 0);
    // This stays last, since filling the controls above may run the change handlers that enable
    // saving.
    EnableSave(false);
}

void CNVRProperty::Save()
{
    if (!m_device)
        return;
    ui::DataExchange dx(*this, true);
    QString name, user, password;
    int rtspPort = 0, webPort = 0;
    dx.text(kNameEdit, name, ConnectionSettings::kMaxName);
    dx.text(kUserEdit, user, ConnectionSettings::kMaxUser);
    dx.text(kPasswordEdit, password, ConnectionSettings::kMaxPassword);
    m_host.Exchange(dx);
    dx.integer(kRtspPort, rtspPort);
    dx.integer(kWebPort, webPort);
    // Every check that can fail returns before Saved is called, so a rejected entry leaves the
    // device unchanged.
    if (dx.failed())
        return;
    std::u16string newName = name.toStdU16String();
    if (!CheckNewName(*this, m_frame, *m_device, newName, kNameEdit))
        return;
    const auto host = m_host.CheckHost(m_frame, *m_device, rtspPort);
    if (!host)
        return;
    const std::u16string login = user.toStdU16String(), secret = password.toStdU16String();
    // The function captures the locals by reference, so it has to run before Save returns.
    Saved([&](devicemodel::CIDevice& recorder) {
        recorder.SetName(newName.c_str());
        recorder.SetHostType(m_host.HostType());
        recorder.SetRtspPort(rtspPort);
        recorder.SetHttpPort(webPort);
        // A negative index, meaning no selection, is stored as 0; the web mode below is treated
        // the same way.
        recorder.SetProtocol(std::max(0, ui::ComboBox(getDlgItem(kProtocol)).getCurSel()));
        recorder.SetHost(host->c_str());
        recorder.SetUser(login.c_str());
        recorder.SetPassword(secret.c_str());
        recorder.SetField36(isDlgButtonChecked(kReceiveAlarm) ? 1 : 0);
        recorder.SetField37(std::max(0, ui::ComboBox(getDlgItem(kWebList)).getCurSel()));
    });
}

}  // namespace client
