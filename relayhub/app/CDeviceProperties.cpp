#include "CDeviceProperties.h"

#include <QLineEdit>

#include "DeviceFields.h"
#include "lang/CLanguage2.h"
#include "store/CommonHelpers.h"
#include "ui/DataExchange.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/controls/IpAddressCtrl.h"

namespace relayhub {

namespace {

constexpr int kMaxName = 31;
constexpr int kMaxChannelName = 63;
constexpr int kMaxUser = 31;
constexpr int kMaxPassword = 63;
constexpr int kMaxDomain = 127;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Every page

CDevicePropertyPage::CDevicePropertyPage(int templateId, IDevicePageOwner& owner)
    : ui::Dialog(templateId), m_owner(owner), m_templateId(templateId)
{
}

bool CDevicePropertyPage::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), m_templateId);
    EnableSave(false);
    return true;
}

void CDevicePropertyPage::WatchChanges(std::initializer_list<int> edits)
{
    for (const int id : edits)
        onCommand(ui::EN_CHANGE, id, [this] { EnableSave(true); });
}

void CDevicePropertyPage::EnableSave(bool enable) { ui::ControlRef(getDlgItem(kSave)).enableWindow(enable); }

void CDevicePropertyPage::SetDevice(std::shared_ptr<CIDevice> device)
{
    if (!device)
        return;
    m_device = std::move(device);
    m_device->GetDeviceRecord().changes = 0;
    Load(*m_device);
    EnableSave(false);
}

void CDevicePropertyPage::onOK()
{
    if (!m_device)
        return;
    const auto change = Check(*m_device);
    if (!change)
        return;
    if (m_owner.OnDeviceChanged(m_device->GetID(), change))
        EnableSave(false);
}

void CDevicePropertyPage::onCancel() { ui::post(getParent(), ui::WM_COMMAND, ui::IDCANCEL, 0); }

bool CDevicePropertyPage::CheckName(const CIDevice& device, int edit, QString& name)
{
    name = name.trimmed();
    if (name.isEmpty()) {
        ShowDeviceMessage(handle(), 145);
        SelectEdit(*this, edit);
        return false;
    }
    if (name.toStdString() == device.GetName())
        return true;
    if (!m_owner.IsNameFree(name.toStdString())) {
        ShowDeviceMessage(handle(), 143);
        SelectEdit(*this, edit);
        return false;
    }
    if (const char16_t bad = tarvo::store::FindBadFileNameChar(name.toStdU16String())) {
        ShowDeviceMessage(handle(), 250, bad);
        SelectEdit(*this, edit);
        return false;
    }
    return true;
}

// ---- Video server and IP camera

CAddressPropertyPage::CAddressPropertyPage(int templateId, int passwordEdit, IDevicePageOwner& owner)
    : CDevicePropertyPage(templateId, owner), m_passwordEdit(passwordEdit)
{
    WatchChanges({kNameEdit, kAddress, kDomainEdit, kUserEdit, passwordEdit, kPortEdit});
    onCommand(ui::BN_CLICKED, kAddressRadio, [this] { OnHostRadio(kHostAddress); });
    onCommand(ui::BN_CLICKED, kDomainRadio, [this] { OnHostRadio(kHostDomain); });
}

bool CAddressPropertyPage::onInitDialog()
{
    for (const auto& [id, limit] : {std::pair<int, int>{kNameEdit, kMaxName}, {kUserEdit, kMaxUser},
                                    {m_passwordEdit, kMaxPassword}, {kDomainEdit, kMaxDomain}})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(limit);
    return CDevicePropertyPage::onInitDialog();
}

void CAddressPropertyPage::OnHostRadio(int32_t hostType)
{
    m_hostType = hostType;
    checkDlgButton(kAddressRadio, hostType == kHostAddress);
    checkDlgButton(kDomainRadio, hostType == kHostDomain);
    ui::ControlRef(getDlgItem(kAddress)).enableWindow(hostType == kHostAddress);
    ui::ControlRef(getDlgItem(kDomainEdit)).enableWindow(hostType == kHostDomain);
    EnableSave(true);
}

void CAddressPropertyPage::Load(const CIDevice& device)
{
    const bool address = device.GetHostType() == kHostAddress;
    OnHostRadio(address ? kHostAddress : kHostDomain);
    ui::IpAddressCtrl(getDlgItem(kAddress)).setAddress(address ? tarvo::store::ParseDottedQuad(device.GetHost()) : 0);
    setDlgItemText(kDomainEdit, address ? QString() : Q(device.GetHost()));
    setDlgItemText(kNameEdit, Q(device.GetName()));
    setDlgItemText(kUserEdit, Q(device.GetUser()));
    setDlgItemText(m_passwordEdit, Q(device.GetPassword()));
    setDlgItemText(kPortEdit, QString::number(device.GetRtspPort()));
}

std::function<void(CIDevice&)> CAddressPropertyPage::Check(const CIDevice& device)
{
    QString name, user, password, domain;
    uint32_t address = 0;
    int port = 0;
    {
        ui::DataExchange dx(*this, true);
        dx.text(kNameEdit, name, kMaxName);
        dx.text(kUserEdit, user, kMaxUser);
        dx.text(m_passwordEdit, password, kMaxPassword);
        dx.text(kDomainEdit, domain, kMaxDomain);
        dx.ipAddress(kAddress, address);
        dx.integer(kPortEdit, port, 1, 65535);
        if (dx.failed())
            return {};
    }
    if (!CheckName(device, kNameEdit, name))
        return {};
    for (const auto& [id, text] : {std::pair<int, QString*>{kUserEdit, &user}, {m_passwordEdit, &password}}) {
        if (const char16_t bad = tarvo::store::FindBadFileNameChar(text->toStdU16String())) {
            ShowDeviceMessage(handle(), 250, bad);
            SelectEdit(*this, id);
            return {};
        }
    }
    const int32_t hostType = m_hostType;
    if (hostType == kHostDomain) {
        if (const char16_t bad = FindBadDomainChar(domain)) {
            ShowDeviceMessage(handle(), 250, bad);
            SelectEdit(*this, kDomainEdit);
            return {};
        }
    }
    const std::string host = HostText(hostType, address, domain);
    if (!m_owner.IsAddressFree(host, port, device.GetID())) {
        ShowDeviceMessage(handle(), 331);
        return {};
    }
    return [name = name.toStdString(), user = user.toStdString(), password = password.toStdString(), host, hostType,
            port](CIDevice& d) {
        d.SetName(name);
        d.SetHostType(hostType);
        d.SetRtspPort(port);
        d.SetHttpPort(port);
        d.SetUser(user);
        d.SetPassword(password);
        d.SetHost(host);
    };
}

CIPCamProperty::CIPCamProperty(IDevicePageOwner& owner) : CAddressPropertyPage(kTemplateId, kPasswordEdit, owner)
{
    onCommand(ui::EN_CHANGE, kPortEdit, [this] {
        EnableSave(true);
        if (!Device())
            return;
        int port = 0;
        ui::DataExchange dx(*this, true);
        dx.integer(kPortEdit, port);
    });
}

// ---- Channel

CChannelProperty::CChannelProperty(IDevicePageOwner& owner) : CDevicePropertyPage(kTemplateId, owner)
{
    WatchChanges({kNameEdit, kNumberEdit});
}

bool CChannelProperty::onInitDialog()
{
    if (auto* edit = control<QLineEdit>(kNameEdit))
        edit->setMaxLength(kMaxChannelName);
    return CDevicePropertyPage::onInitDialog();
}

void CChannelProperty::Load(const CIDevice& device)
{
    setDlgItemText(kNameEdit, Q(device.GetName()));
    setDlgItemText(kNumberEdit, QString::number(device.GetChannelNum()));
}

std::function<void(CIDevice&)> CChannelProperty::Check(const CIDevice& device)
{
    QString name;
    int number = 0;
    {
        ui::DataExchange dx(*this, true);
        dx.text(kNameEdit, name, kMaxChannelName);
        dx.integer(kNumberEdit, number);
        if (dx.failed())
            return {};
    }
    if (!CheckName(device, kNameEdit, name))
        return {};
    return [name = name.toStdString(), number](CIDevice& d) {
        d.SetName(name);
        d.SetChannelNum(number);
    };
}

}  // namespace relayhub
