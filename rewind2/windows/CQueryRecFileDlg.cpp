/*
 * Builds a search for recorded files from the pane's controls and hands it to the host, either as
 * a query to a record server or as a search of the local record drives. onInitDialog fills the
 * lists and restores the saved address and port. Presets for a device arrive through ApplyPreset,
 * which selects one at once or stores it until OnDeviceChanged finds its name picked. OnSearch
 * both starts and stops: m_searching decides which, and SearchEnded must clear it when a search
 * finishes by itself. Row numbers carry meaning throughout, since OnSearch sends them as mode,
 * channel and record type.
 */
#include "rewind2/windows/CQueryRecFileDlg.h"

#include <QDateTime>
#include <algorithm>

#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "playback/QueryTree.h"
#include "profile/Profile.h"
#include "rewind2/CommandLine.h"
#include "rewind2/RecordSearch.h"
#include "store/AccessDb.h"
#include "ui/MessageBox.h"
#include "ui/controls/Button.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/DateTimeCtrl.h"

namespace rewind2 {

namespace {

constexpr int kStringDeviceName = 1;
constexpr int kStringEnterDevice = 11;
constexpr int kStringAll = 14;
constexpr int kStringBadRange = 15;
constexpr int kStringEnterServer = 18;
constexpr int kStringBadPort = 19;
constexpr int kStringBadDrives = 20;
constexpr int kStringDeviceListFailed = 58;
constexpr int kStringSearch = 124;
constexpr int kStringStop = 125;
// Bounds the channel number or count taken from a preset, so a large value in a block cannot
// produce an endless list.
constexpr uint32_t kMaxPresetChannels = 64;

// Reads four bytes, lowest first, whatever the byte order of the machine: 57, 48, 0, 0 give 57 +
// 48 * 256 = 12345. The caller must keep offset + 3 inside the block.
uint32_t U32At(const playback::PresetBlock& block, std::size_t offset)
{
    return static_cast<uint32_t>(block[offset]) | static_cast<uint32_t>(block[offset + 1]) << 8 |
           static_cast<uint32_t>(block[offset + 2]) << 16 | static_cast<uint32_t>(block[offset + 3]) << 24;
}

QString Translate(int id)
{
    return CLanguage2::instance()->TranslateString(id);
}

}  // namespace

// Unpacks the fixed layout of the block. Each text starts 512 bytes before the next field (0, 512,
// 1028, 1540) and each number takes four bytes, so the last one ends at 2068 and the block must be
// at least that long. The offsets are a format shared with the sender and cannot be changed here
// alone.
DevicePreset DecodeDevicePreset(const playback::PresetBlock& block)
{
    DevicePreset p;
    p.deviceName = playback::PresetText(block.data());
    p.secondName = playback::PresetText(block.data() + 512);
    p.channelValue = U32At(block, 1024);
    p.recorderAddress = playback::PresetText(block.data() + 1028);
    p.mappedAddress = playback::PresetText(block.data() + 1540);
    p.port = U32At(block, 2052);
    p.makeCurrent = U32At(block, 2056) != 0;
    p.deviceType = U32At(block, 2060);
    p.wholeDevice = U32At(block, 2064) != 0;
    return p;
}

CQueryRecFileDlg::CQueryRecFileDlg(Host& host, std::filesystem::path settingsFile, std::string commandLine)
    : ScrollingPaneDlg(kTemplateId), m_host(host), m_settingsFile(std::move(settingsFile)),
      m_commandLine(std::move(commandLine))
{
    onCommand(ui::BN_CLICKED, kRemote, [this] { ShowModeControls(); });
    onCommand(ui::BN_CLICKED, kSearch, [this] { OnSearch(); });
    onCommand(ui::BN_CLICKED, kOpen, [this] { m_host.OpenFileDialog(); });
    onCommand(ui::BN_CLICKED, kMapped, [this] { OnMappedAddress(); });
    onCommand(ui::BN_CLICKED, kExport, [this] {
        ExportCheckedFiles(handle(), m_host.FileList(), m_exportDlg, m_host.DownloadFolder());
    });
    onCommand(ui::CBN_SELCHANGE, kDeviceName, [this] { OnDeviceChanged(kDeviceName); });
    onCommand(ui::CBN_SELCHANGE, kDeviceAddress, [this] { OnDeviceChanged(kDeviceAddress); });
    // Shows the name box whichever row is picked, as onInitDialog and Retranslate put only the
    // device name row in the mode list.
    onCommand(ui::CBN_SELCHANGE, kSearchMode, [this] {
        ui::ComboBox(getDlgItem(kDeviceName)).showWindow(true);
        ui::ComboBox(getDlgItem(kDeviceName)).setFocus();
        ui::ComboBox(getDlgItem(kDeviceAddress)).showWindow(false);
        setDlgItemText(kDeviceLabel, Translate(kStringDeviceName));
    });
}

bool CQueryRecFileDlg::Create(ui::WindowHandle parent)
{
    return createChild(parent);
}

bool CQueryRecFileDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    checkDlgButton(kRemote, false);
    ShowModeControls();

    // The record drives of the drive table, in letter order.
    const ui::ComboBox first(getDlgItem(kFirstDrive));
    const ui::ComboBox last(getDlgItem(kLastDrive));
    // m_drives keeps the letters in the order they are added to both lists, so that OnSearch can
    // turn a selected row back into a letter.
    m_drives = tarvo::paths::RecordDrives();
    for (char letter : m_drives) {
        const QString text = QStringLiteral("%1:\\").arg(QChar::fromLatin1(letter));
        first.addString(text);
        last.addString(text);
    }
    first.setCurSel(0);
    last.setCurSel(last.getCount() - 1);

    const ui::ComboBox mode(getDlgItem(kSearchMode));
    mode.addString(Translate(kStringDeviceName));
    mode.setCurSel(0);
    // "All" goes in before LoadDeviceNames appends the names, which keeps it at row 0, where
    // PreselectFromCommandLine expects it.
    ui::ComboBox(getDlgItem(kDeviceName)).addString(Translate(kStringAll));
    ui::ComboBox(getDlgItem(kDeviceAddress)).addString(Translate(kStringAll));
    LoadDeviceNames();
    ui::ComboBox(getDlgItem(kDeviceAddress)).setCurSel(0);
    PreselectFromCommandLine();
    FillFixedLists();

    // The default range is the whole of today, 00:00:00 to 23:59:59. Date and time are separate
    // controls; ReadTime uses only the date of one and only the time of the other.
    const QDate today = QDate::currentDate();
    ui::DateTimeCtrl(getDlgItem(kStartDate)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kStartTime)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndDate)).setTime(QDateTime(today, QTime(23, 59, 59)));
    ui::DateTimeCtrl(getDlgItem(kEndTime)).setTime(QDateTime(today, QTime(23, 59, 59)));

    setDlgItemText(kAddress,
                   QString::fromStdString(GetPrivateProfileString("UiConfig", "RecorderAddr", "", m_settingsFile))
                       .left(256));
    // A missing or zero port counts as not saved and leaves the field untouched.
    if (const int port = GetPrivateProfileInt("UiConfig", "RecorderPort", 0, m_settingsFile))
        setDlgItemText(kPort, QString::number(port));
    m_scroll.SetDesignedHeight(getClientRect().height());
    return true;
}

// Refills the translated record types and resets the channels to "all" plus 1 to 4. The order of
// the types matters: OnSearch sends the row as the record type, so 0 is all, 1 normal and 2 alarm.
void CQueryRecFileDlg::FillFixedLists()
{
    FillChannels(4);
    const ui::ComboBox type(getDlgItem(kRecordType));
    type.resetContent();
    type.addString(Translate(kStringAll));
    type.addString(Translate(kStringNormalRecord));
    type.addString(Translate(kStringAlarmRecord));
    type.setCurSel(0);
}

// Rebuilds the list so that row 0 is "all" and row n is channel n; OnSearch relies on this when it
// sends the row number as the channel. Any earlier selection is lost.
void CQueryRecFileDlg::FillChannels(uint32_t count)
{
    const ui::ComboBox channel(getDlgItem(kChannel));
    channel.resetContent();
    channel.addString(Translate(kStringAll));
    for (uint32_t i = 1; i <= count; ++i)
        channel.addString(QString::number(i));
    channel.setCurSel(0);
}

// Appends the device names of the system database behind the "all" row, leaving out types 1 and 4.
// If the table cannot be opened the user is told and the pane goes on with "all" alone.
void CQueryRecFileDlg::LoadDeviceNames()
{
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, "SELECT * FROM [Device]")) {
        ui::messageBox(handle(), Translate(kStringDeviceListFailed), ui::MB_OK);
        return;
    }
    const ui::ComboBox names(getDlgItem(kDeviceName));
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const int type = rs.GetField("Type").AsInt32();
        if (type != 1 && type != 4)
            names.addString(QString::fromStdString(rs.GetField("Name").ToText()));
    }
}

// Selects the first device whose name begins with the one from the command line, ignoring case:
// "cam" would pick "Camera 1". The scan starts at row 1 to pass over "all", which is chosen when
// no name was given.
void CQueryRecFileDlg::PreselectFromCommandLine()
{
    const ui::ComboBox names(getDlgItem(kDeviceName));
    const QString wanted = QString::fromStdString(SoftDeviceName(m_commandLine));
    if (wanted.isEmpty()) {
        names.setCurSel(0);
        return;
    }
    for (int i = 1; i < names.getCount(); ++i)
        if (names.getLBText(i).startsWith(wanted, Qt::CaseInsensitive)) {
            names.setCurSel(i);
            return;
        }
    // An unlisted name is still usable, because OnSearch reads the box's text and not its row. The
    // selection is cleared first so that the text set afterwards is what remains.
    names.setCurSel(-1);
    setDlgItemText(kDeviceName, wanted);
}

// Swaps the drive controls for the address and port controls according to the remote check box.
// The combo box wrapper serves here only as a handle to show or hide a window, labels and edit
// fields included.
void CQueryRecFileDlg::ShowModeControls()
{
    const bool remote = isDlgButtonChecked(kRemote);
    for (int id : {kFirstDriveLabel, kLastDriveLabel, kFirstDrive, kLastDrive})
        ui::ComboBox(getDlgItem(id)).showWindow(!remote);
    for (int id : {kAddressLabel, kAddress, kPortLabel, kPort})
        ui::ComboBox(getDlgItem(id)).showWindow(remote);
}

// Warns the user, then moves the focus to the control to be corrected; a focusId of 0 leaves the
// focus alone.
void CQueryRecFileDlg::Message(int stringId, int focusId)
{
    ui::messageBox(handle(), Translate(stringId), QString(), ui::MB_ICONWARNING);
    if (focusId)
        ui::ComboBox(getDlgItem(focusId)).setFocus();
}

// Joins the day of one control with the time of the other into an OLE date, counted in days with
// the time as the fraction. On failure `date` is not written, so the caller's starting value
// stands.
bool CQueryRecFileDlg::ReadTime(int dateId, int timeId, double& date) const
{
    const QDateTime day = ui::DateTimeCtrl(getDlgItem(dateId)).getTime();
    const QDateTime time = ui::DateTimeCtrl(getDlgItem(timeId)).getTime();
    if (!day.isValid() || !time.isValid())
        return false;
    const recordserver::DateParts parts{day.date().year(), day.date().month(), day.date().day(),
                                        time.time().hour(), time.time().minute(), time.time().second()};
    if (!recordserver::IsValidDate(parts))
        return false;
    date = recordserver::OleDateFrom(parts);
    return true;
}


void CQueryRecFileDlg::OnSearch()
{
    // While a search runs the same button means stop, so no field is checked or read.
    if (m_searching) {
        m_searching = false;
        setDlgItemText(kSearch, Translate(kStringSearch));
        m_host.StopQuery();
        return;
    }
    const int modeIndex = std::max(0, ui::ComboBox(getDlgItem(kSearchMode)).getCurSel());
    const int deviceId = modeIndex == 0 ? kDeviceName : kDeviceAddress;
    QString device = getDlgItemText(deviceId);
    if (device.isEmpty()) {
        Message(kStringEnterDevice, deviceId);
        return;
    }
    // An empty name in the query stands for all devices. The comparison uses the current
    // translation, which is why Retranslate has to refill the "all" rows.
    if (device == Translate(kStringAll))
        device.clear();

    // Both start at 0, which ReadTime leaves in place on failure. An unreadable end therefore
    // stays 0 and is refused against a present-day start, and equal times are refused too.
    double start = 0, end = 0;
    const uint32_t startStatus = ReadTime(kStartDate, kStartTime, start) ? 0 : 1;
    const uint32_t endStatus = ReadTime(kEndDate, kEndTime, end) ? 0 : 1;
    if (!(end > start)) {
        Message(kStringBadRange, kStartDate);
        return;
    }
    // No selection gives -1, which is raised to 0 and so means "all".
    const uint32_t channel = static_cast<uint32_t>(std::max(0, ui::ComboBox(getDlgItem(kChannel)).getCurSel()));
    const uint32_t recordType = static_cast<uint32_t>(std::max(0, ui::ComboBox(getDlgItem(kRecordType)).getCurSel()));

    if (isDlgButtonChecked(kRemote)) {
        if (!m_host.CheckNotSearching())
            return;
        const std::string address = getDlgItemText(kAddress).trimmed().toStdString();
        if (address.empty()) {
            Message(kStringEnterServer, kAddress);
            return;
        }
        bool isNumber = false;
        const int port = getDlgItemText(kPort).trimmed().toInt(&isNumber);
        // Accepts 1025 to 65535, so 1024 is refused, as is text that is not a number; the cast to
        // 16 bits below then loses nothing.
        if (!isNumber || port < 1025 || port > 65535) {
            Message(kStringBadPort, kPort);
            return;
        }
        recordserver::RECSRV_QUERY query;
        query.searchMode = static_cast<uint32_t>(modeIndex);
        query.recordType = recordType;
        query.channel = channel;
        query.start = start;
        query.startStatus = startStatus;
        query.end = end;
        query.endStatus = endStatus;
        query.exactName = isDlgButtonChecked(kExact) ? 1 : 0;
        query.deviceName = device.left(127).toStdString();
        if (m_host.StartRemoteQuery(address, static_cast<uint16_t>(port), query).result == 0)
            return;
    } else {
        const int firstIndex = ui::ComboBox(getDlgItem(kFirstDrive)).getCurSel();
        const int lastIndex = ui::ComboBox(getDlgItem(kLastDrive)).getCurSel();
        // Rows are compared, not letters. Equal rows are allowed and search a single drive.
        if (lastIndex < firstIndex) {
            Message(kStringBadDrives, kFirstDrive);
            return;
        }
        LocalSearchRecord query;
        query.searchMode = static_cast<uint32_t>(modeIndex);
        query.recordType = recordType;
        query.channel = channel;
        // A row outside m_drives, such as -1 for no selection, becomes '\0' instead of reading
        // past the list.
        const auto letter = [this](int index) {
            return index >= 0 && index < static_cast<int>(m_drives.size()) ? m_drives[static_cast<std::size_t>(index)]
                                                                           : '\0';
        };
        query.firstDrive = letter(firstIndex);
        query.lastDrive = letter(lastIndex);
        query.deviceName = device.left(255).toStdString();
        // A local search always asks for the exact name; the check box is read for remote queries
        // only.
        query.exactName = 1;
        query.start = start;
        query.startStatus = startStatus;
        query.end = end;
        query.endStatus = endStatus;
        if (!m_host.StartLocalSearch(query))
            return;
    }
    // Reached only once the host has started a search, as each refusal above returns first. The
    // button then offers stop, and the address and port fields are saved for the next run, after a
    // local search as well.
    setDlgItemText(kSearch, Translate(kStringStop));
    m_searching = true;
    WritePrivateProfileString("UiConfig", "RecorderPort", getDlgItemText(kPort).toStdString().c_str(),
                              m_settingsFile);
    WritePrivateProfileString("UiConfig", "RecorderAddr", getDlgItemText(kAddress).toStdString().c_str(),
                              m_settingsFile);
}

// Puts the button back without calling the host. Without this, the next click after a finished
// search would take the stop branch of OnSearch.
void CQueryRecFileDlg::SearchEnded()
{
    m_searching = false;
    setDlgItemText(kSearch, Translate(kStringSearch));
}

// Prefers the mapped address when the preset has one, and sets the check box to match so that it
// agrees with the field. The address is saved at once, without waiting for a search.
void CQueryRecFileDlg::SetAddress(const DevicePreset& preset)
{
    const bool mapped = !preset.mappedAddress.empty();
    const std::string& address = mapped ? preset.mappedAddress : preset.recorderAddress;
    setDlgItemText(kAddress, QString::fromStdString(address));
    checkDlgButton(kMapped, mapped);
    WritePrivateProfileString("UiConfig", "RecorderAddr", address.c_str(), m_settingsFile);
}

void CQueryRecFileDlg::ApplyPreset(const playback::PresetBlock& block)
{
    const DevicePreset preset = DecodeDevicePreset(block);
    const ui::ComboBox names(getDlgItem(kDeviceName));
    const ui::ComboBox addresses(getDlgItem(kDeviceAddress));
    names.setItemData(names.addString(QString::fromStdString(preset.deviceName)), preset.deviceType);
    addresses.setItemData(addresses.addString(QString::fromStdString(preset.secondName)), preset.deviceType);
    // A preset that is not to be current only adds its names to the boxes; the raw block is kept
    // for OnDeviceChanged to decode when its name is picked.
    if (!preset.makeCurrent) {
        m_presets.push_back(block);
        return;
    }
    names.setCurSel(1);
    addresses.setCurSel(1);
    const ui::ComboBox channel(getDlgItem(kChannel));
    // Type 2 offers no choice of channel: the list is held at "all" and disabled. OnDeviceChanged
    // applies the same rule through the item data set above.
    if (preset.deviceType == 2) {
        channel.setCurSel(0);
        channel.enableWindow(false);
    } else {
        // channelValue has two meanings. For a whole device it is the number of channels, held
        // between 1 and 64. Otherwise it is a channel counted from 0, so 3 selects row 4, labelled
        // 4; it is limited to 63 before the 1 is added.
        if (preset.wholeDevice)
            FillChannels(std::clamp<uint32_t>(preset.channelValue, 1, kMaxPresetChannels));
        else
            channel.setCurSel(static_cast<int>(std::min<uint32_t>(preset.channelValue, kMaxPresetChannels - 1)) + 1);
        channel.enableWindow(true);
    }
    SetAddress(preset);
    setDlgItemText(kPort, QString::number(preset.port));
    WritePrivateProfileString("UiConfig", "RecorderPort", std::to_string(preset.port).c_str(), m_settingsFile);
    // Kept so that OnMappedAddress can switch between the two addresses later.
    m_currentPreset = preset;
    m_hasCurrentPreset = true;
}

void CQueryRecFileDlg::OnDeviceChanged(int comboId)
{
    const ui::ComboBox combo(getDlgItem(comboId));
    const int s = combo.getCurSel();
    if (s < 0)
        return;
    const ui::ComboBox names(getDlgItem(kDeviceName));
    const auto type = names.getItemData(s);
    const ui::ComboBox channel(getDlgItem(kChannel));
    channel.setCurSel(0);
    channel.enableWindow(type != 2);
    const std::string text = combo.getLBText(s).toStdString();
    // The first stored preset with the chosen text wins. If none matches, address, port and
    // current preset stay as they were.
    for (const playback::PresetBlock& block : m_presets) {
        const DevicePreset preset = DecodeDevicePreset(block);
        if ((comboId == kDeviceName ? preset.deviceName : preset.secondName) != text)
            continue;
        FillChannels(std::clamp<uint32_t>(preset.channelValue, 1, kMaxPresetChannels));
        SetAddress(preset);
        setDlgItemText(kPort, QString::number(preset.port));
        m_currentPreset = preset;
        m_hasCurrentPreset = true;
        return;
    }
}

void CQueryRecFileDlg::OnMappedAddress()
{
    // Without a current preset there are no addresses to switch between, so a typed address
    // survives a click.
    if (!m_hasCurrentPreset)
        return;
    const std::string& address =
        isDlgButtonChecked(kMapped) ? m_currentPreset.mappedAddress : m_currentPreset.recorderAddress;
    setDlgItemText(kAddress, QString::fromStdString(address));
    WritePrivateProfileString("UiConfig", "RecorderAddr", address.c_str(), m_settingsFile);
}

// Fills the translated lists again in the new language, which puts mode, device, channel and
// record type back to their first rows. The drive lists hold only letters and are left alone.
void CQueryRecFileDlg::Retranslate()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox mode(getDlgItem(kSearchMode));
    mode.resetContent();
    mode.addString(Translate(kStringDeviceName));
    mode.setCurSel(0);
    for (int id : {kDeviceName, kDeviceAddress}) {
        const ui::ComboBox combo(getDlgItem(id));
        combo.resetContent();
        combo.addString(Translate(kStringAll));
        combo.setCurSel(0);
    }
    FillFixedLists();
}

}  // namespace rewind2
