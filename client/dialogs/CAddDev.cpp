/*
 * Fills, reads back and checks the form for one new device, holding the entries in m_fields. On
 * opening, the mode fixes the single entry of the type list and the visible rows, and the start
 * values go to the controls. Handlers then record choices as the operator makes them. OK reads the
 * controls, checks the names and asks the frame whether the address and name are free; a refusal
 * shows a message and leaves the dialog open.
 */
#include "client/dialogs/CAddDev.h"

#include <QLineEdit>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/DeviceMap.h"
#include "lang/CLanguage2.h"
#include "store/CommonHelpers.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/IpAddressCtrl.h"

namespace client {

namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

std::u16string Wide(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

}  // namespace

// The frame is held by reference and must outlive the dialog. The handlers look up their controls
// when they run, not here.
CAddDev::CAddDev(IDeviceConfigFrame& frame, int mode, ui::WindowHandle parent)
    : Dialog(kTemplateId, parent), m_frame(frame), m_mode(mode)
{
    onCommand(ui::BN_CLICKED, kAddressRadio, [this] { OnHostRadio(devicemodel::kHostAddress); });
    onCommand(ui::BN_CLICKED, kDomainRadio, [this] { OnHostRadio(devicemodel::kHostName); });
    onCommand(ui::CBN_SELCHANGE, kTypeList, [this] { OnTypeChanged(); });
    // The list starts at one channel, so index 0 stands for 1 and index 3 for 4.
    onCommand(ui::CBN_SELCHANGE, kChannelList, [this] {
        m_fields.channelCount = ui::ComboBox(getDlgItem(kChannelList)).getCurSel() + 1;
    });
    onCommand(ui::CBN_SELCHANGE, kWebList, [this] { OnWebModeChanged(); });
}

std::u16string CAddDev::HostText(const Fields& fields)
{
    if (fields.hostType == devicemodel::kHostAddress)
        return Wide(tarvo::store::FormatDottedQuad(fields.address));
    return QString::fromStdU16String(fields.domain).trimmed().toStdU16String();
}

bool CAddDev::onInitDialog()
{
    Dialog::onInitDialog();
    // Runs before the mode's own title and port label are set, so those texts are written last.
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // Any mode other than the two named ones is treated as the camera form, here and in the other
    // methods.
    const bool general = m_mode != kModeRelayServer && m_mode != kModeRecorder;
    if (!general) {
        setWindowText(Text(m_mode == kModeRelayServer ? kTextAddServer : kTextAddRecorder));
        ui::showWindow(getDlgItem(kChannelLabel), ui::SW_HIDE);
        ui::showWindow(getDlgItem(kChannelList), ui::SW_HIDE);
    }
    checkDlgButton(kAddressRadio, true);

    const ui::ComboBox types(getDlgItem(kTypeList));
    types.resetContent();
    if (m_mode == kModeRelayServer) {
        types.addString(Text(kTextRelayServer));
        m_fields.type = devicemodel::kDeviceRelayServer;
    } else if (m_mode == kModeRecorder) {
        types.addString(Text(kTextRecorder));
        m_fields.type = devicemodel::kDeviceRecorder;
        m_fields.port = kHttpPort;
        setDlgItemText(kPortLabel, Text(kTextHttpPort));
    } else {
        // The camera branch sets neither type nor port, so both keep their start values from
        // Fields, 3 and 554. A relay server also keeps 554; only a recorder changes to 80.
        types.addString(Text(kTextIpCamera));
    }
    types.setCurSel(0);
    // A recorder shows the HTTP or HTTPS list, a camera the web port, and a relay server neither.
    ui::showWindow(getDlgItem(kWebLabel), m_mode == kModeRecorder ? ui::SW_SHOW : ui::SW_HIDE);
    ui::showWindow(getDlgItem(kWebList), m_mode == kModeRecorder ? ui::SW_SHOW : ui::SW_HIDE);
    ui::showWindow(getDlgItem(kWebPortLabel), general ? ui::SW_SHOW : ui::SW_HIDE);
    ui::showWindow(getDlgItem(kWebPortEdit), general ? ui::SW_SHOW : ui::SW_HIDE);

    // Only a suggestion: it goes through the same checks on OK as a typed name.
    m_fields.name = Wide("Device " + std::to_string(m_frame.Devices().HighestDeviceNumber()));
    m_fields.password = m_frame.DefaultDevicePassword();

    for (int id : {kRelayPortEdit, kRelayAddress, kRelayDomainEdit, kRelayAddressRadio, kRelayDomainRadio})
        ui::ControlRef(getDlgItem(id)).enableWindow(false);
    checkDlgButton(kRelayAddressRadio, true);
    // The limits are set before WriteControls, so they apply to the prefilled texts as well as to
    // typing.
    if (auto* edit = control<QLineEdit>(kNameEdit)) edit->setMaxLength(kMaxName);
    if (auto* edit = control<QLineEdit>(kUserEdit)) edit->setMaxLength(kMaxUser);
    if (auto* edit = control<QLineEdit>(kPasswordEdit)) edit->setMaxLength(kMaxPassword);
    if (auto* edit = control<QLineEdit>(kDomainEdit)) edit->setMaxLength(kMaxDomain);
    if (auto* edit = control<QLineEdit>(kRelayDomainEdit)) edit->setMaxLength(kMaxDomain);
    WriteControls();
    centerWindow();
    return true;
}

// Copies m_fields to the controls and overwrites whatever they show, so a caller that wants to
// keep typed text must run ReadControls first. List positions come straight from the values,
// except the channel count, which is one higher than its index.
void CAddDev::WriteControls()
{
    ui::ComboBox(getDlgItem(kChannelList)).setCurSel(m_fields.channelCount - 1);
    ui::ComboBox(getDlgItem(kTransportList)).setCurSel(m_fields.transport);
    ui::ComboBox(getDlgItem(kWebList)).setCurSel(m_fields.webMode);
    ui::IpAddressCtrl(getDlgItem(kAddress)).setAddress(m_fields.address);
    ui::IpAddressCtrl(getDlgItem(kRelayAddress)).setAddress(m_fields.relayAddress);
    setDlgItemText(kDomainEdit, QString::fromStdU16String(m_fields.domain));
    setDlgItemText(kRelayDomainEdit, QString::fromStdU16String(m_fields.relayDomain));
    setDlgItemText(kPortEdit, QString::number(m_fields.port));
    setDlgItemText(kWebPortEdit, QString::number(m_fields.webPort));
    setDlgItemText(kNameEdit, QString::fromStdU16String(m_fields.name));
    setDlgItemText(kUserEdit, QString::fromStdU16String(m_fields.user));
    setDlgItemText(kPasswordEdit, QString::fromStdU16String(m_fields.password));
    checkDlgButton(kRelayCheck, m_fields.relay != 0);
    setDlgItemText(kRelayPortEdit, QString::number(m_fields.relayPort));
    const bool address = m_fields.hostType == devicemodel::kHostAddress;
    ui::ControlRef(getDlgItem(kAddress)).enableWindow(address);
    ui::ControlRef(getDlgItem(kDomainEdit)).enableWindow(!address);
}

// Type, host kind, channel count and web mode are not read here; the handlers keep those up to
// date in m_fields.
bool CAddDev::ReadControls()
{
    // Text limits are the edits' own; the port refuses anything but a
    // number, a camera's web port anything but one from 1 to 65535.
    ui::DataExchange dx(*this, true);
    QString name, user, password, domain, relayDomain;
    // The numbers start from the current fields, so the web port keeps its value in the two modes
    // that do not read it.
    int port = m_fields.port, relayPort = m_fields.relayPort, webPort = m_fields.webPort;
    dx.text(kNameEdit, name);
    dx.text(kUserEdit, user);
    dx.text(kPasswordEdit, password);
    dx.text(kDomainEdit, domain);
    dx.text(kRelayDomainEdit, relayDomain);
    dx.integer(kPortEdit, port);
    dx.integer(kRelayPortEdit, relayPort);
    if (m_mode != kModeRelayServer && m_mode != kModeRecorder) dx.integer(kWebPortEdit, webPort, 1, 65535);
    dx.ipAddress(kAddress, m_fields.address);
    dx.ipAddress(kRelayAddress, m_fields.relayAddress);
    // The fields are stored even when a number was refused, so a caller must check the result
    // before it relies on them.
    m_fields.name = name.toStdU16String();
    m_fields.user = user.toStdU16String();
    m_fields.password = password.toStdU16String();
    m_fields.domain = domain.toStdU16String();
    m_fields.relayDomain = relayDomain.toStdU16String();
    m_fields.port = port;
    m_fields.relayPort = relayPort;
    m_fields.webPort = webPort;
    m_fields.relay = isDlgButtonChecked(kRelayCheck) ? 1 : 0;
    // An empty selection gives a negative index, which is raised to 0, the UDP entry.
    m_fields.transport = std::max(0, ui::ComboBox(getDlgItem(kTransportList)).getCurSel());
    return !dx.failed();
}

// Exactly one of the two host inputs is enabled. The disabled one keeps its contents, so switching
// back loses nothing.
void CAddDev::OnHostRadio(int32_t hostType)
{
    m_fields.hostType = hostType;
    ui::ControlRef(getDlgItem(kAddress)).enableWindow(hostType == devicemodel::kHostAddress);
    ui::ControlRef(getDlgItem(kDomainEdit)).enableWindow(hostType == devicemodel::kHostName);
}

void CAddDev::OnTypeChanged()
{
    // Taken from the mode, not from the list position, because the list holds a single entry in
    // each mode.
    m_fields.type = m_mode == kModeRelayServer ? devicemodel::kDeviceRelayServer
                    : m_mode == kModeRecorder  ? devicemodel::kDeviceRecorder
                                               : devicemodel::kDeviceIpCamera;
    m_fields.channelCount = 1;
    if (m_mode != kModeRelayServer && m_mode != kModeRecorder) {
        const ui::ComboBox counts(getDlgItem(kChannelList));
        counts.setCurSel(0);
        // For a camera the count goes back to 1 and the list is locked there.
        counts.enableWindow(false);
    }
}

void CAddDev::OnWebModeChanged()
{
    // Reading first saves what was typed, which WriteControls would otherwise replace with older
    // values. After a refused number, the stored mode and port stay as they were.
    if (!ReadControls()) return;
    m_fields.webMode = std::max(0, ui::ComboBox(getDlgItem(kWebList)).getCurSel());
    // The port follows the scheme even if another was typed: with 8080 entered, choosing HTTPS
    // puts 443 in the edit.
    m_fields.port = m_fields.webMode == 1 ? kHttpsPort : kHttpPort;
    WriteControls();
}

// CheckNames must come first, since it loads the controls into m_fields, and the address check
// uses those values. Host and port are passed to the frame together.
void CAddDev::onOK()
{
    if (!CheckNames())
        return;
    m_fields.name = QString::fromStdU16String(m_fields.name).trimmed().toStdU16String();
    if (!m_frame.IsDeviceAddressUnique(HostText(m_fields), m_fields.port, 0)) {
        Refuse(kTextAddressInUse);
        return;
    }
    if (!m_frame.IsDeviceNameUnique(m_fields.name, 0)) {
        Refuse(kTextNameInUse);
        return;
    }
    // The one place that ends the dialog with OK; from here Result() holds the checked values.
    endDialog(ui::IDOK);
}

// Stops at the first problem, so the operator sees one message at a time.
bool CAddDev::CheckNames()
{
    if (!ReadControls()) return false;  // a refused number: its prompt showed
    // Trimmed before the tests, so a name of blanks counts as empty and " Gate " is compared as
    // "Gate". The edit itself is not rewritten.
    m_fields.name = QString::fromStdU16String(m_fields.name).trimmed().toStdU16String();
    if (m_fields.name.empty()) {
        Refuse(kTextNameEmpty);
        return false;
    }
    // The search returns the offending character, or 0 when there is none, so it serves as both
    // the condition and the text for the message.
    if (const char16_t bad = tarvo::store::FindBadFileNameChar(m_fields.name)) {
        Refuse(kTextBadCharacter, bad);
        SelectEdit(kNameEdit);
        return false;
    }
    // The user name has to pass two tests; the second runs only if the first found nothing, and
    // one message serves both.
    char16_t bad = tarvo::store::FindBadFileNameChar(m_fields.user);
    if (!bad)
        bad = tarvo::store::FindNonNameChar(m_fields.user);
    if (bad) {
        Refuse(kTextBadCharacter, bad);
        SelectEdit(kUserEdit);
        return false;
    }
    if (!m_frame.IsDeviceNameUnique(m_fields.name, 0)) {
        Refuse(kTextNameInUse);
        return false;
    }
    return true;
}

void CAddDev::Refuse(int textId, char16_t shown)
{
    // A nonzero character replaces the %c in the translated text; the default 0 leaves the text as
    // it is.
    QString text = Text(textId);
    if (shown)
        text.replace(QStringLiteral("%c"), QString(QChar(shown)));
    ui::messageBox(handle(), text, ui::appTitle(), ui::MB_OK);
}

void CAddDev::SelectEdit(int id)
{
    if (auto* edit = control<QLineEdit>(id)) {
        edit->setFocus(Qt::OtherFocusReason);
        // 100 is more than the 31 characters the name and user edits accept, so the whole entry is
        // selected and the next key replaces it.
        edit->setSelection(0, 100);
    }
}

}  // namespace client
