/*
 * Holds the parts that device pages share: list fillers, name and host checks, and helper classes
 * that each look after a group of controls on a page. A helper gets its page in Create, which must
 * come first because its other methods work through the stored page pointer. Load then copies a
 * device into the controls. For the connection group, Check reads and validates everything into a
 * Values record and Apply writes that record to a device, so a rejected entry leaves the device
 * untouched. Domain names are looked up on a separate thread while a local event loop keeps the
 * window painting.
 */
#include "client/dialogs/DevicePageParts.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/CIDevice.h"
#include "devicemodel/HostLookup.h"
#include "devicemodel/ScheduleList.h"
#include "devicemodel/TriggerMap.h"
#include "store/CommonHelpers.h"
#include "ui/Codes.h"
#include "ui/Cursor.h"
#include "ui/MessageBox.h"
#include "ui/DataExchange.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/IpAddressCtrl.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {

constexpr int kTextChooseSchedule = 160;
constexpr int kTextChooseLinkage = 161;
constexpr int kTextPresetColumn = 335;
constexpr int kTextUnresolved = 100013;  // shared text of the translation library
constexpr int kPresetColumnWidth = 130;
// The two constants give the intervals 5, 10, 15 and so on up to 60 seconds. Load and Apply
// convert between seconds and list index with the same step.
constexpr int kPollStepSeconds = 5;
constexpr int kPollSteps = 12;
constexpr int kPtzSpeeds = 32;

}  // namespace

// Looks up a name but waits only about as long as `limit`. An empty string means that the lookup
// gave nothing or that it took too long; the caller cannot tell which. With a limit of 3000 ms and
// a silent name server, the call returns at the first 10 ms check after 3 seconds.
std::string ResolveWithin(const std::string& name, std::chrono::milliseconds limit,
                          std::function<std::string(const std::string&)> resolve)
{
    if (!resolve) resolve = [](const std::string& host) { return devicemodel::ResolveIPv4(host.c_str()); };
    // Shared by the caller and the lookup thread, with `lock` guarding both other members. The
    // address is written before `done` under one lock, so whoever sees `done` also sees the
    // complete address.
    struct Lookup {
        std::mutex lock;
        bool done = false;
        std::string address;
    };
    const auto lookup = std::make_shared<Lookup>();
    // Detached: a lookup past the limit may outlive this call; it keeps
    // what it writes alive by itself.
    std::thread([lookup, name, resolve = std::move(resolve)] {
        // Runs without the lock; holding it here would block the periodic check, and with it the
        // window, for the whole lookup.
        std::string address = resolve(name);
        std::lock_guard lock(lookup->lock);
        lookup->address = std::move(address);
        lookup->done = true;
    }).detach();
    const auto finished = [&lookup] {
        std::lock_guard lock(lookup->lock);
        return lookup->done;
    };
    ui::WaitCursor wait;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished() || std::chrono::steady_clock::now() >= deadline) loop.quit();
    });
    check.start(10);
    // The first test skips the loop when the answer is already there. Timers and painting go on
    // inside the loop, but clicks and keys are held back, so the user cannot start another action
    // on the page halfway through a save.
    if (!finished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::lock_guard lock(lookup->lock);
    // Tested again under the lock, so an answer that arrives just after the last timer check still
    // counts.
    return lookup->done ? lookup->address : std::string();
}

void FillLinkageList(ui::Dialog& page, int listId, devicemodel::TriggerMap& triggers)
{
    const ui::ComboBox list(page.getDlgItem(listId));
    list.resetContent();
    // The prompt entry carries 0, so a selection of 0 means that no linkage is chosen.
    list.setItemData(list.addString(Text(kTextChooseLinkage)), 0);
    // Held to the end of the function, so the records cannot be changed by another holder of this
    // lock while they are listed.
    JMutexAutoLock lock(triggers.Lock());
    for (const auto& [id, record] : triggers.Records())
        list.setItemData(list.addString(QString::fromStdU16String(record->Name)), id);
    list.setCurSel(0);
}

void FillScheduleList(ui::Dialog& page, int listId, devicemodel::ScheduleList& schedules)
{
    const ui::ComboBox list(page.getDlgItem(listId));
    list.resetContent();
    list.setItemData(list.addString(Text(kTextChooseSchedule)), 0);
    // The ID passes through uint32_t so that a negative one is not sign-extended to 64 bits. An ID
    // of -1 is stored as 0xFFFFFFFF, and SelectedData and SelectByData turn it back into -1.
    for (const devicemodel::WeekScheduleRecord& record : schedules.Records())
        list.setItemData(list.addString(QString::fromStdU16String(record.Name)), std::uintptr_t(uint32_t(record.ID)));
    list.setCurSel(0);
}

// Selects the first entry that carries `data`. If there is none, it falls back to the first entry,
// the prompt in lists filled above, and returns false so that the caller can tell a stale ID from
// a match.
bool SelectByData(ui::Dialog& page, int listId, int32_t data)
{
    const ui::ComboBox list(page.getDlgItem(listId));
    for (int i = 0; i < list.getCount(); ++i)
        if (int32_t(uint32_t(list.getItemData(i))) == data) {
            list.setCurSel(i);
            return true;
        }
    list.setCurSel(0);
    return false;
}

// Returns -1 when nothing is selected, which differs from the 0 of the prompt entry.
int32_t SelectedData(ui::Dialog& page, int listId)
{
    const ui::ComboBox list(page.getDlgItem(listId));
    const int selected = list.getCurSel();
    return selected < 0 ? -1 : int32_t(uint32_t(list.getItemData(selected)));
}

void ShowPageMessage(ui::Dialog& page, int textId, char16_t shown)
{
    // The unresolved-name text belongs to the translation library's shared table, so it needs the
    // other lookup call.
    QString text = textId == kTextUnresolved ? CLanguage2::instance()->TranslatePublicString(textId) : Text(textId);
    if (shown)
        text.replace(QStringLiteral("%c"), QString(QChar(shown)));
    ui::messageBox(page.handle(), text, ui::appTitle(), ui::MB_OK);
}

namespace {

void FocusName(ui::Dialog& page, int nameEdit)
{
    if (auto* edit = page.control<QLineEdit>(nameEdit)) {
        edit->setFocus(Qt::OtherFocusReason);
        // A length beyond the end of the text selects up to its end, so names of up to 100
        // characters are selected whole and the next key replaces them.
        edit->setSelection(0, 100);
    }
}

}  // namespace

// Trims `name` in place, so "  Hall " becomes "Hall" and the caller must store the changed string.
// Each failure shows its message and puts the focus on the name field before returning false.
bool CheckNewName(ui::Dialog& page, IDeviceConfigFrame& frame, const devicemodel::CIDevice& device, std::u16string& name,
                  int nameEdit)
{
    name = QString::fromStdU16String(name).trimmed().toStdU16String();
    if (name.empty()) {
        ShowPageMessage(page, kTextNameEmpty);
        FocusName(page, nameEdit);
        return false;
    }
    // An unchanged name passes without the further checks, so a device can still be saved under
    // the name it already has.
    if (name == device.GetName())
        return true;
    if (!frame.IsDeviceNameUnique(name, device.GetID())) {
        ShowPageMessage(page, kTextNameInUse);
        FocusName(page, nameEdit);
        return false;
    }
    if (const char16_t bad = tarvo::store::FindBadFileNameChar(name)) {
        ShowPageMessage(page, kTextBadCharacter, bad);
        FocusName(page, nameEdit);
        return false;
    }
    return true;
}

// Gives the host as text for storing, or nothing after the user has been told that a domain name
// does not resolve. `address` counts only for the address type and `domain` only for the others.
std::optional<std::u16string> HostTextOf(ui::Dialog& page, int32_t hostType, uint32_t address,
                                         const std::u16string& domain)
{
    if (hostType == devicemodel::kHostAddress) {
        const std::string dotted = tarvo::store::FormatDottedQuad(address);
        return std::u16string(dotted.begin(), dotted.end());
    }
    const QString trimmed = QString::fromStdU16String(domain).trimmed();
    // The lookup only proves that the name resolves. The name itself is returned, not the address
    // found, so the stored host still follows later changes of that name's address.
    if (ResolveWithin(trimmed.toStdString()).empty()) {
        ShowPageMessage(page, kTextUnresolved);
        return std::nullopt;
    }
    return trimmed.toStdU16String();
}

uint32_t AddressOf(const std::u16string& host)
{
    return tarvo::store::ParseDottedQuad(QString::fromStdU16String(host).toStdString());
}

void PollSettings::Create(ui::Dialog& page, std::function<void()> changed)
{
    m_page = &page;
    m_changed = std::move(changed);
    // The ruler must take the template control's place under its ID, since ShowRuler finds it by
    // that ID.
    page.replaceDlgItem(kRuler, m_ruler, QStringLiteral("CRuleCtrl"));
    m_ruler.minTick = 0;
    m_ruler.maxTick = kRulerTicks;
    const ui::ComboBox intervals(page.getDlgItem(kPollInterval));
    intervals.resetContent();
    for (int i = 1; i <= kPollSteps; ++i)
        intervals.addString(QString::number(i * kPollStepSeconds));
    const ui::ComboBox speeds(page.getDlgItem(kPtzSpeed));
    speeds.resetContent();
    for (int i = 1; i <= kPtzSpeeds; ++i)
        speeds.addString(QString::number(i));
    const ui::ListCtrl presets(page.getDlgItem(kPresetList));
    presets.setExtendedStyle(ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    presets.insertColumn(0, Text(kTextPresetColumn), ui::LVCFMT_LEFT, kPresetColumnWidth);
    page.onCommand(ui::BN_CLICKED, kDefaultPerformance, [this] { OnDefaultPerformance(); });
    page.onCommand(ui::BN_CLICKED, kAddPreset, [this] { AddPreset(); });
    page.onCommand(ui::BN_CLICKED, kDeletePreset, [this] { DeletePreset(); });
    page.onCommand(ui::EN_CHANGE, kPresetNumber, [this] { OnPresetNumber(); });
    for (int id : {kPollInterval, kPtzSpeed})
        page.onCommand(ui::CBN_SELCHANGE, id, [this] { m_changed(); });
    page.onCommand(ui::BN_CLICKED, kAutoPoll, [this] { m_changed(); });
    page.setDlgItemText(kPresetNumber, QString::number(m_presetNumber));
}

// Takes a message from the page and returns true only for the ruler's tick message, so the page
// can handle the rest itself. The new position is set before the change is reported, because Apply
// reads it from the ruler.
bool PollSettings::OnRulerMessage(ui::MsgId message, ui::WParam w)
{
    if (message != CRuleCtrl::kTickMessage)
        return false;
    m_ruler.SetPos(int(w));
    m_changed();
    return true;
}

void PollSettings::ShowRuler(bool show)
{
    for (int id : {kRuler, kLeastDelayLabel, kBestFluencyLabel})
        ui::showWindow(m_page->getDlgItem(id), show ? ui::SW_SHOW : ui::SW_HIDE);
}

void PollSettings::Load(const devicemodel::CIDevice& device)
{
    // A performance of -1 stands for the default setting: the box is checked, the ruler is hidden
    // and its position is left as it was.
    const int32_t performance = device.GetPerformance();
    m_page->checkDlgButton(kDefaultPerformance, performance == -1);
    if (performance != -1)
        m_ruler.SetPos(std::clamp(performance / kMsPerTick, 0, kRulerTicks));
    ShowRuler(performance != -1);
    m_page->checkDlgButton(kAutoPoll, device.GetPTZEnableAutoPoll() != 0);
    ui::ComboBox(m_page->getDlgItem(kPtzSpeed)).setCurSel(std::clamp(device.GetPTZSpeed(), 1, kPtzSpeeds) - 1);
    ui::ComboBox(m_page->getDlgItem(kPollInterval))
        .setCurSel(std::clamp(device.GetPTZPollInterval() / kPollStepSeconds, 1, kPollSteps) - 1);
    // AddPreset and DeletePreset change only this list; the device receives the result in Apply.
    m_presets = device.GetPTZPresetList();
    const ui::ListCtrl list(m_page->getDlgItem(kPresetList));
    list.deleteAllItems();
    for (const uint32_t preset : m_presets)
        list.insertItem(list.getItemCount(), QString::number(preset));
}

void PollSettings::Apply(devicemodel::CIDevice& device) const
{
    device.SetPerformance(m_page->isDlgButtonChecked(kDefaultPerformance) ? -1 : m_ruler.pos * kMsPerTick);
    device.SetPTZPresetList(&m_presets);
    // Reverses the mapping in Load: index 3 becomes (3 + 1) * 5 = 20 seconds. With nothing
    // selected, -1 is raised to 0, which stores 5 seconds; the speed below falls back to 1 in the
    // same way.
    const int interval = std::max(0, ui::ComboBox(m_page->getDlgItem(kPollInterval)).getCurSel());
    device.SetPTZPollInterval((interval + 1) * kPollStepSeconds);
    device.SetPTZEnableAutoPoll(m_page->isDlgButtonChecked(kAutoPoll) ? 1 : 0);
    device.SetPTZSpeed(std::max(0, ui::ComboBox(m_page->getDlgItem(kPtzSpeed)).getCurSel()) + 1);
}

void PollSettings::OnDefaultPerformance()
{
    ShowRuler(!m_page->isDlgButtonChecked(kDefaultPerformance));
    m_changed();
}

void PollSettings::AddPreset()
{
    // Brings m_presetNumber up to date with the field. If the field is empty or unusable, the last
    // valid number is the one added.
    OnPresetNumber();
    // A full list, or a number already in it, leaves everything as it is without a message and
    // without reporting a change.
    if (m_presets.size() >= kMaxPresets)
        return;
    const auto number = uint32_t(m_presetNumber);
    if (std::find(m_presets.begin(), m_presets.end(), number) != m_presets.end())
        return;
    m_presets.push_back(number);
    const ui::ListCtrl list(m_page->getDlgItem(kPresetList));
    list.insertItem(list.getItemCount(), QString::number(number));
    m_changed();
}

void PollSettings::DeletePreset()
{
    const ui::ListCtrl list(m_page->getDlgItem(kPresetList));
    const int row = list.getNextItem(-1, ui::LVNI_SELECTED);
    if (row < 0)
        return;
    // The preset is found by the number shown in the row, not by the row index. The entry in
    // m_presets and the visible row must both go, or Apply would store a preset the user no longer
    // sees.
    const uint32_t number = list.getItemText(row, 0).toUInt();
    const auto it = std::find(m_presets.begin(), m_presets.end(), number);
    if (it != m_presets.end())
        m_presets.erase(it);
    list.deleteItem(row);
    m_changed();
}

// Runs on each change of the field and keeps the last whole number of at least 1. After 12 has
// been accepted, typing "12a" or "0" puts 12 back, while an empty field is left alone so that a
// new number can be typed.
void PollSettings::OnPresetNumber()
{
    bool ok = false;
    const int value = m_page->getDlgItemText(kPresetNumber).toInt(&ok);
    if (ok && value >= 1) {
        m_presetNumber = value;
        return;
    }
    if (m_page->getDlgItemText(kPresetNumber).isEmpty())
        return;  // being typed
    m_page->setDlgItemText(kPresetNumber, QString::number(m_presetNumber));
}

// Hooks only the radio buttons. Changes in the address and domain fields are left to the page,
// which has to watch them itself.
void HostChoice::Create(ui::Dialog& page, Ids ids, std::function<void()> changed)
{
    m_page = &page;
    m_ids = ids;
    page.onCommand(ui::BN_CLICKED, ids.addressRadio, [this, changed] { SetHostType(devicemodel::kHostAddress); changed(); });
    page.onCommand(ui::BN_CLICKED, ids.domainRadio, [this, changed] { SetHostType(devicemodel::kHostName); changed(); });
}

// Fills the field that matches the type and clears the other, so nothing from a previously loaded
// device remains in it. Any type other than kHostAddress is treated as a domain name.
void HostChoice::Load(int32_t hostType, const std::u16string& host)
{
    const bool address = hostType == devicemodel::kHostAddress;
    ui::IpAddressCtrl(m_page->getDlgItem(m_ids.address)).setAddress(address ? AddressOf(host) : 0);
    m_page->setDlgItemText(m_ids.domainEdit, address ? QString() : QString::fromStdU16String(host));
    SetHostType(address ? devicemodel::kHostAddress : devicemodel::kHostName);
}

// Sets both radio buttons and enables only the field that belongs to the choice. The stored type,
// not the button state, is what CheckHost uses later.
void HostChoice::SetHostType(int32_t hostType)
{
    m_hostType = hostType;
    m_page->checkDlgButton(m_ids.addressRadio, hostType == devicemodel::kHostAddress);
    m_page->checkDlgButton(m_ids.domainRadio, hostType != devicemodel::kHostAddress);
    ui::ControlRef(m_page->getDlgItem(m_ids.address)).enableWindow(hostType == devicemodel::kHostAddress);
    ui::ControlRef(m_page->getDlgItem(m_ids.domainEdit)).enableWindow(hostType != devicemodel::kHostAddress);
}

// Must run before CheckHost, which works on the members filled here and does not read the controls
// again.
void HostChoice::Exchange(ui::DataExchange& dx)
{
    dx.text(m_ids.domainEdit, m_domain, ConnectionSettings::kMaxText);
    dx.ipAddress(m_ids.address, m_address);
}

std::optional<std::u16string> HostChoice::CheckHost(IDeviceConfigFrame& frame, const devicemodel::CIDevice& device, int port) const
{
    // If this fails, the user has already seen a message, so the test for an address in use is
    // skipped and the empty result is passed on.
    auto host = HostTextOf(*m_page, m_hostType, m_address, m_domain.toStdU16String());
    if (host && !frame.IsDeviceAddressUnique(*host, port, device.GetID())) {
        ShowPageMessage(*m_page, kTextAddressInUse);
        return std::nullopt;
    }
    return host;
}

void ConnectionSettings::Create(ui::Dialog& page, Ids ids, std::function<void()> changed)
{
    m_page = &page;
    m_ids = ids;
    // The handlers here call m_changed when they fire, so they use the stored callback and not the
    // moved-from parameter.
    m_changed = std::move(changed);
    m_host.Create(page, {kAddressRadio, kAddress, kDomainRadio, kDomainEdit}, [this] { m_changed(); });
    page.onCommand(ui::BN_CLICKED, kRelayAddressRadio, [this] { SetRelayHostType(devicemodel::kHostAddress); m_changed(); });
    page.onCommand(ui::BN_CLICKED, kRelayDomainRadio, [this] { SetRelayHostType(devicemodel::kHostName); m_changed(); });
    page.onCommand(ui::BN_CLICKED, kRelayCheck, [this] {
        EnableRelay(m_page->isDlgButtonChecked(kRelayCheck));
        m_changed();
    });
    const std::pair<int, int> limits[] = {{kNameEdit, kMaxName}, {kUserEdit, kMaxUser}, {ids.password, kMaxPassword}, {kDomainEdit, kMaxText}, {kRelayDomainEdit, kMaxText}, {kDescribeEdit, kMaxText}};
    for (const auto& [id, length] : limits)
        if (auto* edit = page.control<QLineEdit>(id))
            edit->setMaxLength(length);
}

std::vector<int> ConnectionSettings::Edits() const
{
    std::vector<int> edits{kNameEdit, kDomainEdit, kAddress, m_ids.relayAddress, kUserEdit, m_ids.password,
                           kDescribeEdit, kRtspPort, kRelayPort, kRelayDomainEdit};
    // A webPort ID of 0 marks a page without that field; Load and Check test it in the same way.
    if (m_ids.webPort) edits.push_back(m_ids.webPort);
    return edits;
}

void ConnectionSettings::SetRelayHostType(int32_t hostType)
{
    m_relayHostType = hostType;
    m_page->checkDlgButton(kRelayAddressRadio, hostType == devicemodel::kHostAddress);
    m_page->checkDlgButton(kRelayDomainRadio, hostType != devicemodel::kHostAddress);
    // The choice of address or domain also decides which relay field may be enabled, so the
    // enabling is worked out again here.
    EnableRelay(m_page->isDlgButtonChecked(kRelayCheck));
}

// Enables the relay controls when `on` is set, but only one of the two host fields. With the relay
// on and the address type chosen, the address field is enabled and the domain field is not; with
// it off, all five controls are disabled.
void ConnectionSettings::EnableRelay(bool on)
{
    for (int id : {kRelayPort, kRelayAddressRadio, kRelayDomainRadio})
        ui::ControlRef(m_page->getDlgItem(id)).enableWindow(on);
    ui::ControlRef(m_page->getDlgItem(m_ids.relayAddress)).enableWindow(on && m_relayHostType == devicemodel::kHostAddress);
    ui::ControlRef(m_page->getDlgItem(kRelayDomainEdit)).enableWindow(on && m_relayHostType != devicemodel::kHostAddress);
}

void ConnectionSettings::Load(const devicemodel::CIDevice& device)
{
    const auto text = [](const std::u16string& t) { return QString::fromStdU16String(t); };
    m_host.Load(device.GetHostType(), device.GetHost());
    const bool relayAddress = device.GetTransSvrHostType() == devicemodel::kHostAddress;
    ui::IpAddressCtrl(m_page->getDlgItem(m_ids.relayAddress))
        .setAddress(relayAddress ? AddressOf(device.GetTransSvrHost()) : 0);
    m_page->setDlgItemText(kRelayDomainEdit, relayAddress ? QString() : text(device.GetTransSvrHost()));
    m_page->setDlgItemText(kNameEdit, text(device.GetName()));
    m_page->setDlgItemText(kUserEdit, text(device.GetUser()));
    m_page->setDlgItemText(m_ids.password, text(device.GetPassword()));
    m_page->setDlgItemText(kDescribeEdit, text(device.GetDescribe()));
    m_page->setDlgItemText(kRtspPort, QString::number(device.GetRtspPort()));
    if (m_ids.webPort) m_page->setDlgItemText(m_ids.webPort, QString::number(device.GetHttpPort()));
    m_page->setDlgItemText(kRelayPort, QString::number(device.GetTransSvrPort()));
    ui::ComboBox(m_page->getDlgItem(m_ids.protocol)).setCurSel(device.GetProtocol());
    // Must come before SetRelayHostType, which reads this box to decide which relay controls to
    // enable.
    m_page->checkDlgButton(kRelayCheck, device.GetTransType() != 0);
    SetRelayHostType(relayAddress ? devicemodel::kHostAddress : devicemodel::kHostName);
}

// Returns the page's values only if every field reads well and all checks pass; otherwise the
// result is empty. The name is checked before the hosts, so a bad name is reported without waiting
// for a lookup. With two domain names, the two lookups run one after the other.
std::optional<ConnectionSettings::Values> ConnectionSettings::Check(IDeviceConfigFrame& frame,
                                                                    const devicemodel::CIDevice& device)
{
    ui::DataExchange dx(*m_page, true);
    QString name, user, password, describe, relayDomain;
    uint32_t relayAddress = 0;
    Values v;
    dx.text(kNameEdit, name, kMaxName);
    dx.text(kUserEdit, user, kMaxUser);
    dx.text(m_ids.password, password, kMaxPassword);
    dx.text(kDescribeEdit, describe, kMaxText);
    m_host.Exchange(dx);
    dx.text(kRelayDomainEdit, relayDomain, kMaxText);
    dx.integer(kRtspPort, v.rtspPort);
    if (m_ids.webPort) {
        int webPort = 80;
        dx.integer(m_ids.webPort, webPort, 1, 65535);
        // Stays unset on pages without a web port field, and Apply then leaves the device's HTTP
        // port alone. The 80 above is only the variable's starting value for the read.
        v.webPort = webPort;
    }
    dx.integer(kRelayPort, v.relayPort, 0, 65535);
    dx.ipAddress(m_ids.relayAddress, relayAddress);
    // All fields are read first and tested once here, as a failed read leaves values that must not
    // be used.
    if (dx.failed())
        return std::nullopt;
    v.name = name.toStdU16String();
    if (!CheckNewName(*m_page, frame, device, v.name, kNameEdit))
        return std::nullopt;
    v.user = user.toStdU16String();
    v.password = password.toStdU16String();
    v.describe = describe.toStdU16String();
    v.hostType = m_host.HostType();
    v.relayHostType = m_relayHostType;
    v.protocol = std::max(0, ui::ComboBox(m_page->getDlgItem(m_ids.protocol)).getCurSel());
    v.relay = m_page->isDlgButtonChecked(kRelayCheck) ? 1 : 0;
    const auto host = m_host.CheckHost(frame, device, v.rtspPort);
    if (!host)
        return std::nullopt;
    v.host = *host;
    // Unlike the device's own host, the relay host is not tested for being in use by another
    // device.
    const auto relayHost = HostTextOf(*m_page, v.relayHostType, relayAddress, relayDomain.toStdU16String());
    if (!relayHost)
        return std::nullopt;
    v.relayHost = *relayHost;
    return v;
}

// Writes the values without checking them again, so they should come from a successful Check.
void ConnectionSettings::Apply(const Values& v, devicemodel::CIDevice& device)
{
    device.SetName(v.name.c_str());
    device.SetUser(v.user.c_str());
    device.SetPassword(v.password.c_str());
    device.SetDescribe(v.describe.c_str());
    device.SetHostType(v.hostType);
    device.SetTransSvrHostType(v.relayHostType);
    device.SetRtspPort(v.rtspPort);
    if (v.webPort) device.SetHttpPort(*v.webPort);
    device.SetProtocol(v.protocol);
    device.SetTransType(v.relay);
    device.SetTransSvrPort(v.relayPort);
    device.SetHost(v.host.c_str());
    device.SetTransSvrHost(v.relayHost.c_str());
}

}  // namespace client
