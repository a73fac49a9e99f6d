/*
 * Moves a device's values into a page's controls and brings the edits back as a deferred change.
 * SetDevice keeps the device and calls the page's Load; Save runs Check, which either refuses with
 * an empty function or returns one holding the checked values, and onOK passes that to the owner,
 * so Check itself writes nothing to the device. The video server and camera pages share one
 * implementation steered by Layout, where a transport list ID of 0 leaves out the server's extra
 * fields. The pages work on existing controls, so Create has to come before SetDevice.
 */
#include "relayhub/app/CDeviceProperties.h"

#include <QLineEdit>

#include "lang/CLanguage2.h"
#include "relayhub/app/DeviceFields.h"
#include "store/CommonHelpers.h"
#include "textids/Relayhub.h"
#include "toolkit/Translate.h"
#include "ui/DataExchange.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/IpAddressCtrl.h"

namespace relayhub {

namespace {

// These limits are used twice, for the length the edits accept and for the length Check reads, so
// a new value changes both together. The description has no limit of its own and borrows
// kMaxDomain.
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
    // Handlers are bound to control IDs rather than to windows, which lets the page constructors
    // call this before the dialog exists.
    for (const int id : edits)
        onCommand(ui::EN_CHANGE, id, [this] { EnableSave(true); });
}

void CDevicePropertyPage::EnableSave(bool enable) { ui::ControlRef(getDlgItem(kSave)).enableWindow(enable); }

void CDevicePropertyPage::SetDevice(std::shared_ptr<CIDevice> device)
{
    if (!device)
        return;
    m_device = std::move(device);
    // Showing a device already touches its record: changes is reset before the controls are
    // filled, whether or not the user then edits anything.
    m_device->GetDeviceRecord().changes = 0;
    Load(*m_device);
    // Has to follow Load, which can enable Save itself: CAddressPropertyPage::Load goes through
    // OnHostRadio, and that ends with EnableSave(true). In the other order a device that was only
    // clicked would look edited.
    EnableSave(false);
}

void CDevicePropertyPage::onOK()
{
    if (!m_device)
        return;
    const auto change = Check(*m_device);
    if (!change)
        return;
    // When the owner could not store the change, Save stays enabled and the entries stay in the
    // controls, so the user can press it again.
    if (m_owner.OnDeviceChanged(m_device->GetID(), change))
        EnableSave(false);
}

// Posted rather than sent, so the page's own message handling has returned before the parent
// reacts to the cancel.
void CDevicePropertyPage::onCancel() { ui::post(getParent(), ui::WM_COMMAND, ui::IDCANCEL, 0); }

bool CDevicePropertyPage::CheckName(const CIDevice& device, int edit, QString& name)
{
    // Trims the caller's string in place, so the change built afterwards stores the trimmed name
    // too.
    name = name.trimmed();
    if (name.isEmpty()) {
        ShowDeviceMessage(handle(), 145);
        SelectEdit(*this, edit);
        return false;
    }
    // Has to come before IsNameFree, which takes no ID to leave out and would report the device's
    // own name as taken. For a device "Gate", typing " Gate " is trimmed to the same name and
    // passes here. An unchanged name also skips the character check below.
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

CAddressPropertyPage::CAddressPropertyPage(int templateId, const Layout& layout, IDevicePageOwner& owner)
    : CDevicePropertyPage(templateId, owner), m_layout(layout)
{
    WatchChanges({kNameEdit, kAddress, kDomainEdit, kUserEdit, layout.passwordEdit, kPortEdit, layout.forwardAddress,
                  kForwardDomainEdit, kForwardPortEdit, kDescriptionEdit});
    onCommand(ui::BN_CLICKED, kAddressRadio, [this] { OnHostRadio(kHostAddress); });
    onCommand(ui::BN_CLICKED, kDomainRadio, [this] { OnHostRadio(kHostDomain); });
    onCommand(ui::BN_CLICKED, kForwardCheck, [this] {
        EnableForwarding();
        EnableSave(true);
    });
    onCommand(ui::BN_CLICKED, kForwardAddressRadio, [this] { OnForwardHostRadio(kHostAddress); });
    onCommand(ui::BN_CLICKED, kForwardDomainRadio, [this] { OnForwardHostRadio(kHostDomain); });
    // The camera page's layout has 0 here and gets no handler.
    if (layout.transportList)
        onCommand(ui::CBN_SELCHANGE, layout.transportList, [this] { EnableSave(true); });
}

bool CAddressPropertyPage::onInitDialog()
{
    for (const auto& [id, limit] :
         {std::pair<int, int>{kNameEdit, kMaxName}, {kUserEdit, kMaxUser}, {m_layout.passwordEdit, kMaxPassword}, {kDomainEdit, kMaxDomain}, {kForwardDomainEdit, kMaxDomain}, {kDescriptionEdit, kMaxDomain}})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(limit);
    return CDevicePropertyPage::onInitDialog();
}

void CAddressPropertyPage::OnHostRadio(int32_t hostType)
{
    // Check later reads m_hostType and not the radio buttons, so the member and the buttons have
    // to change together. Load calls this as well as the clicks do. Only the field of the chosen
    // kind stays enabled; the other is greyed but not emptied here.
    m_hostType = hostType;
    checkDlgButton(kAddressRadio, hostType == kHostAddress);
    checkDlgButton(kDomainRadio, hostType == kHostDomain);
    ui::ControlRef(getDlgItem(kAddress)).enableWindow(hostType == kHostAddress);
    ui::ControlRef(getDlgItem(kDomainEdit)).enableWindow(hostType == kHostDomain);
    EnableSave(true);
}

void CAddressPropertyPage::OnForwardHostRadio(int32_t hostType)
{
    // The member is set first because EnableForwarding derives both the radio buttons and the
    // enabled fields from it.
    m_forwardHostType = hostType;
    EnableForwarding();
    EnableSave(true);
}

// The forwarding controls follow the check box and the forwarding radios.
void CAddressPropertyPage::EnableForwarding()
{
    // With the box checked and the domain kind chosen, the radios, the port and the domain field
    // are enabled and the address control is not. With the box cleared all five are disabled, yet
    // they keep their contents, and Check still reads them.
    const bool on = isDlgButtonChecked(kForwardCheck);
    checkDlgButton(kForwardAddressRadio, m_forwardHostType == kHostAddress);
    checkDlgButton(kForwardDomainRadio, m_forwardHostType == kHostDomain);
    for (const int id : {kForwardAddressRadio, kForwardDomainRadio, kForwardPortEdit})
        ui::ControlRef(getDlgItem(id)).enableWindow(on);
    ui::ControlRef(getDlgItem(m_layout.forwardAddress)).enableWindow(on && m_forwardHostType == kHostAddress);
    ui::ControlRef(getDlgItem(kForwardDomainEdit)).enableWindow(on && m_forwardHostType == kHostDomain);
}

void CAddressPropertyPage::Load(const CIDevice& device)
{
    const bool address = device.GetHostType() == kHostAddress;
    // A type other than kHostAddress is shown as a domain name, while the forwarding host below
    // falls back the other way, to an address. The field of the kind not in use is emptied, so
    // nothing of the device shown before stays in it.
    OnHostRadio(address ? kHostAddress : kHostDomain);
    ui::IpAddressCtrl(getDlgItem(kAddress)).setAddress(address ? tarvo::store::ParseDottedQuad(device.GetHost()) : 0);
    setDlgItemText(kDomainEdit, address ? QString() : Q(device.GetHost()));
    setDlgItemText(kNameEdit, Q(device.GetName()));
    setDlgItemText(kUserEdit, Q(device.GetUser()));
    setDlgItemText(m_layout.passwordEdit, Q(device.GetPassword()));
    setDlgItemText(kPortEdit, QString::number(device.GetRtspPort()));

    m_forwardHostType = device.GetTransSvrHostType() == kHostDomain ? kHostDomain : kHostAddress;
    const bool forwardAddress = m_forwardHostType == kHostAddress;
    ui::IpAddressCtrl(getDlgItem(m_layout.forwardAddress))
        .setAddress(forwardAddress ? tarvo::store::ParseDottedQuad(device.GetTransSvrHost()) : 0);
    setDlgItemText(kForwardDomainEdit, forwardAddress ? QString() : Q(device.GetTransSvrHost()));
    checkDlgButton(kForwardCheck, device.GetTransType() != 0);
    setDlgItemText(kForwardPortEdit, QString::number(device.GetTransSvrPort()));
    if (m_layout.transportList) {
        setDlgItemText(kDescriptionEdit, Q(device.GetDescribe()));
        ui::ComboBox(getDlgItem(m_layout.transportList)).setCurSel(device.GetProtocol());
    }
    // Comes last because it reads the check box and m_forwardHostType, which have just been set
    // from the device.
    EnableForwarding();
}

std::function<void(CIDevice&)> CAddressPropertyPage::Check(const CIDevice& device)
{
    QString name, user, password, domain, forwardDomain, description;
    uint32_t address = 0, forwardAddress = 0;
    int port = 0, forwardPort = 0;
    bool forwarding = false;
    {
        // The exchange reads from the controls into the locals. The device's own port has to lie
        // in 1 to 65535, but the forwarding port may also be 0, so a device with no forwarding
        // port set still passes.
        ui::DataExchange dx(*this, true);
        dx.text(kNameEdit, name, kMaxName);
        dx.text(kUserEdit, user, kMaxUser);
        dx.text(m_layout.passwordEdit, password, kMaxPassword);
        dx.text(kDomainEdit, domain, kMaxDomain);
        dx.ipAddress(kAddress, address);
        dx.integer(kPortEdit, port, 1, 65535);
        dx.check(kForwardCheck, forwarding);
        dx.ipAddress(m_layout.forwardAddress, forwardAddress);
        dx.text(kForwardDomainEdit, forwardDomain, kMaxDomain);
        dx.integer(kForwardPortEdit, forwardPort, 0, 65535);
        dx.text(kDescriptionEdit, description, kMaxDomain);
        if (dx.failed())
            return {};
    }
    if (!CheckName(device, kNameEdit, name))
        return {};
    // The user name and the password are held to the same forbidden characters as the device name.
    for (const auto& [id, text] :
         {std::pair<int, QString*>{kUserEdit, &user}, {m_layout.passwordEdit, &password}}) {
        if (const char16_t bad = tarvo::store::FindBadFileNameChar(text->toStdU16String())) {
            ShowDeviceMessage(handle(), 250, bad);
            SelectEdit(*this, id);
            return {};
        }
    }
    const int32_t hostType = m_hostType;
    // The domain text is checked only when it is in use. With an address chosen, whatever is left
    // in the disabled field cannot block the Save.
    if (hostType == kHostDomain) {
        if (const char16_t bad = FindBadDomainChar(domain)) {
            ShowDeviceMessage(handle(), 250, bad);
            SelectEdit(*this, kDomainEdit);
            return {};
        }
    }
    // Brings either kind to one text, so the duplicate check and the stored host use the same
    // form.
    const std::string host = HostText(hostType, address, domain);
    // Host and port count as a pair: two devices may share a host when one has port 554 and the
    // other 555. The device's own ID is passed so that saving it with both unchanged is not
    // refused.
    if (!m_owner.IsAddressFree(host, port, device.GetID())) {
        ShowDeviceMessage(handle(), 331);
        return {};
    }
    const int32_t forwardHostType = m_forwardHostType;
    const std::string forwardHost = forwardHostType == kHostAddress ? tarvo::store::FormatDottedQuad(forwardAddress)
                                                                    : forwardDomain.toStdString();
    // Stays empty on the camera page. The transport, description, forwarding switch and forwarding
    // port are then left as the device has them, although some of their controls were read above.
    std::function<void(CIDevice&)> dvsFields;
    if (m_layout.transportList) {
        // A transport outside the list is kept as the device has it.
        const int transport = ui::ComboBox(getDlgItem(m_layout.transportList)).getCurSel();
        dvsFields = [transport, description = description.toStdString(), forwarding, forwardPort](CIDevice& d) {
            if (transport >= 0)
                d.SetProtocol(transport);
            d.SetDescribe(description);
            d.SetTransType(forwarding ? 1 : 0);
            d.SetTransSvrPort(forwardPort);
        };
    }
    // Everything is captured by value, so the function needs neither the controls nor this page
    // when the owner runs it. The possibly empty dvsFields is copied in as well and tested before
    // its call.
    return [name = name.toStdString(), user = user.toStdString(), password = password.toStdString(), host, hostType,
            port, forwardHostType, forwardHost, dvsFields](CIDevice& d) {
        d.SetName(name);
        d.SetHostType(hostType);
        d.SetTransSvrHostType(forwardHostType);
        d.SetRtspPort(port);
        d.SetHttpPort(port);
        d.SetUser(user);
        d.SetPassword(password);
        if (dvsFields)
            dvsFields(d);
        d.SetHost(host);
        d.SetTransSvrHost(forwardHost);
    };
}

void CDVSProperty::Load(const CIDevice& device)
{
    CAddressPropertyPage::Load(device);
    // The list counts from one channel, its index from 0: a server with 4 channels selects entry
    // 3, and a count of 0 gives -1, no selection. Check does not read this list, so a Save does
    // not change the count.
    ui::ComboBox(getDlgItem(kChannelList)).setCurSel(device.GetChannelCount() - 1);
}

CIPCamProperty::CIPCamProperty(IDevicePageOwner& owner)
    : CAddressPropertyPage(kTemplateId, {kPasswordEdit, kForwardAddress, 0}, owner)
{
    // Both ports are already watched by the base constructor. The handler enables Save itself and
    // so does not rely on that earlier binding also being run.
    for (const int id : {int(kPortEdit), int(kForwardPortEdit)})
        onCommand(ui::EN_CHANGE, id, [this, id] {
            EnableSave(true);
            // Until a device has been given there is nothing to edit, and a text change must not
            // bring up a prompt.
            if (!Device())
                return;
            int port = 0;
            ui::DataExchange dx(*this, true);
            // The number read is dropped; the call is made for the prompt that the exchange shows
            // when the field holds no number. The allowed range is tested only in Check.
            dx.integer(id, port);
        });
}

// ---- Channel

namespace {

// Chooses the entry whose item data is the value; none when no entry has it.
void ChooseByData(const ui::ComboBox& list, int32_t value)
{
    // Clearing first is what lets an unknown value survive a Save. If a channel has schedule 7 and
    // the list offers only item data 0, nothing is selected, and ChosenData later hands back the
    // kept 7 instead of 0.
    list.setCurSel(-1);
    for (int i = 0; i < list.getCount(); ++i)
        if (static_cast<int32_t>(list.getItemData(i)) == value) {
            list.setCurSel(i);
            return;
        }
}

// The item data of the chosen entry, or `kept` when none is chosen.
int32_t ChosenData(const ui::ComboBox& list, int32_t kept)
{
    const int chosen = list.getCurSel();
    return chosen >= 0 ? static_cast<int32_t>(list.getItemData(chosen)) : kept;
}

// The counterpart of ChosenData for lists where the position of the entry is itself the stored
// value.
int32_t ChosenIndex(const ui::ComboBox& list, int32_t kept)
{
    const int chosen = list.getCurSel();
    return chosen >= 0 ? chosen : kept;
}

}  // namespace

CChannelProperty::CChannelProperty(IDevicePageOwner& owner) : CDevicePropertyPage(kTemplateId, owner)
{
    WatchChanges({kNameEdit, kNumberEdit, kDescriptionEdit});
    for (const int id :
         {kMotionLinkageList, kAlarmLinkageList, kScheduleList, kLiveStreamList, kRecordStreamList, kTransportList})
        onCommand(ui::CBN_SELCHANGE, id, [this] { EnableSave(true); });
}

bool CChannelProperty::onInitDialog()
{
    for (const auto& [id, limit] : {std::pair<int, int>{kNameEdit, kMaxChannelName}, {kDescriptionEdit, kMaxDomain}})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(limit);
    // The channel's linkages and schedule: only "none" (item data 0) is offered.
    for (const auto& [id, text] : {std::pair<int, int>{kMotionLinkageList, 161}, {kAlarmLinkageList, 161}, {kScheduleList, 160}}) {
        const ui::ComboBox list(getDlgItem(id));
        // addString returns the position of the new entry, which is where its item data has to go.
        // ChooseByData finds the entry by that data and not by its position.
        list.setItemData(list.addString(tr(text)), 0);
    }
    // The stream mode is the position in these lists, 0 for the main stream and 1 for the sub
    // stream, so the order of the two calls is part of the stored format.
    for (const int id : {kLiveStreamList, kRecordStreamList}) {
        const ui::ComboBox list(getDlgItem(id));
        list.addString(tr(textids::relayhub::kMainStream));
        list.addString(tr(textids::relayhub::kSubStream));
    }
    return CDevicePropertyPage::onInitDialog();
}

void CChannelProperty::Load(const CIDevice& device)
{
    setDlgItemText(kNameEdit, Q(device.GetName()));
    setDlgItemText(kDescriptionEdit, Q(device.GetDescribe()));
    setDlgItemText(kNumberEdit, QString::number(device.GetChannelNum()));
    // Trigger 0 holds the motion linkage and trigger 1 the alarm linkage. Check reads and writes
    // the same two slots, so the numbers have to agree in both methods.
    ChooseByData(ui::ComboBox(getDlgItem(kMotionLinkageList)), device.GetTrigger(0));
    ChooseByData(ui::ComboBox(getDlgItem(kAlarmLinkageList)), device.GetTrigger(1));
    ChooseByData(ui::ComboBox(getDlgItem(kScheduleList)), device.GetRecScheduleID());
    ui::ComboBox(getDlgItem(kLiveStreamList)).setCurSel(device.GetPlayStreamMode());
    ui::ComboBox(getDlgItem(kRecordStreamList)).setCurSel(device.GetRecStreamMode());
    ui::ComboBox(getDlgItem(kTransportList)).setCurSel(device.GetProtocol());
}

std::function<void(CIDevice&)> CChannelProperty::Check(const CIDevice& device)
{
    QString name, description;
    int number = 0;
    {
        ui::DataExchange dx(*this, true);
        dx.text(kNameEdit, name, kMaxChannelName);
        dx.text(kDescriptionEdit, description, kMaxDomain);
        dx.integer(kNumberEdit, number);
        if (dx.failed())
            return {};
    }
    if (!CheckName(device, kNameEdit, name))
        return {};
    // A value that no entry offers stays as the channel has it.
    const int32_t motion = ChosenData(ui::ComboBox(getDlgItem(kMotionLinkageList)), device.GetTrigger(0));
    const int32_t alarm = ChosenData(ui::ComboBox(getDlgItem(kAlarmLinkageList)), device.GetTrigger(1));
    const int32_t schedule = ChosenData(ui::ComboBox(getDlgItem(kScheduleList)), device.GetRecScheduleID());
    // The stream and transport lists were set by position in Load, so they are read back by
    // position, with the device's present value as the fallback.
    const int32_t live = ChosenIndex(ui::ComboBox(getDlgItem(kLiveStreamList)), device.GetPlayStreamMode());
    const int32_t record = ChosenIndex(ui::ComboBox(getDlgItem(kRecordStreamList)), device.GetRecStreamMode());
    const int32_t transport = ChosenIndex(ui::ComboBox(getDlgItem(kTransportList)), device.GetProtocol());
    return [name = name.toStdString(), description = description.toStdString(), number, motion, alarm, schedule,
            live, record, transport](CIDevice& d) {
        d.SetTrigger(0, motion);
        d.SetTrigger(1, alarm);
        d.SetRecScheduleID(schedule);
        d.SetPlayStreamMode(live);
        d.SetRecStreamMode(record);
        d.SetName(name);
        d.SetDescribe(description);
        d.SetChannelNum(number);
        d.SetProtocol(transport);
    };
}

}  // namespace relayhub
