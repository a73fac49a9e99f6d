#include "CQueryRecFileDlg.h"

#include <QCheckBox>
#include <QDateEdit>

#include "CVQPlayerView.h"
#include "ClipExport.h"
#include "client/store/TableText.h"
#include "devlink/recorder.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"

namespace {

constexpr int kStringDeviceTableFailed = 58;
constexpr int kStringOtherParent = 61;
constexpr int kStringTooMany = 62;
constexpr int kStringRecorderSuffix = 67;
constexpr int kStringLocalSuffix = 68;
constexpr int kStringNoChannel = 69;
constexpr int kStringCannotConnect = 324;
constexpr std::size_t kAddressLimit = 254;

}  // namespace

CQueryRecFileDlg::CQueryRecFileDlg(CVQPlayerView& view, std::filesystem::path settingsFile, std::string commandLine)
    : ui::Dialog(kTemplateId), m_view(view), m_settingsFile(std::move(settingsFile)),
      m_commandLine(std::move(commandLine))
{
}

bool CQueryRecFileDlg::Create(ui::WindowHandle parent)
{
    if (!createChild(parent))
        return false;
    showWindow(ui::SW_SHOW);
    return true;
}

bool CQueryRecFileDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    replaceDlgItem(kServerTree, m_serverTree, QStringLiteral("Static"), ui::SS_NOTIFY);
    replaceDlgItem(kDeviceTree, m_deviceTree, QStringLiteral("Static"), ui::SS_NOTIFY);
    if (auto* date = control<QDateEdit>(kDate))
        date->setDate(QDate::currentDate());
    checkDlgButton(kRemote, false);
    setDlgItemText(kPort, QString::number(kDefaultPort));
    LoadDeviceTree();
    setDlgItemText(kAddress,
                   QString::fromStdString(GetPrivateProfileString("UiConfig", "RecorderAddr", "", m_settingsFile)));
    if (const int port = GetPrivateProfileInt("UiConfig", "RecorderPort", 0, m_settingsFile.string().c_str()))
        setDlgItemText(kPort, QString::number(port));
    m_serverTree.showWindow(ui::SW_HIDE);
    m_deviceTree.showWindow(ui::SW_SHOW);
    onCommand(ui::BN_CLICKED, kRemote, [this] { OnRemoteQuery(); });
    onCommand(ui::BN_CLICKED, kGetNames, [this] { OnGetDeviceNames(); });
    onCommand(ui::BN_CLICKED, kSearch, [this] { OnSearch(); });
    onCommand(ui::BN_CLICKED, kOpen, [this] { m_view.OpenPopupFile(QString()); });
    return true;
}

void CQueryRecFileDlg::Fill(CCheckBoxTree& tree, const rewind3::QueryTree& model,
                            std::vector<CCheckBoxTree::Item>* items)
{
    tree.RemoveAll();
    std::vector<CCheckBoxTree::Item> made;
    for (std::size_t i = 0; i < model.items.size(); ++i) {
        const rewind3::QueryTreeItem& item = model.items[i];
        const CCheckBoxTree::Item parent =
            item.parent >= 0 ? made[static_cast<std::size_t>(item.parent)] : CCheckBoxTree::Item{0};
        made.push_back(tree.AddItem(QString::fromStdString(item.text), item.checkable, i + 1, parent));
        if (item.checked)
            tree.SetItemChecked(made.back());
    }
    if (items)
        *items = std::move(made);
}

void CQueryRecFileDlg::LoadDeviceTree()
{
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, "SELECT * FROM [Device] ORDER BY [ID] ASC")) {
        Message(kStringDeviceTableFailed);
        return;
    }
    CLanguage2& lang = *CLanguage2::instance();
    m_devices = rewind3::BuildDeviceTree(rewind3::ReadDeviceRows(rs), rewind3::ParseSoftPreset(m_commandLine),
                                         lang.TranslateString(kStringRecorderSuffix).toStdString(),
                                         lang.TranslateString(kStringLocalSuffix).toStdString());
    std::vector<CCheckBoxTree::Item> items;
    Fill(m_deviceTree, m_devices, &items);
    if (m_devices.show >= 0) {
        const CCheckBoxTree::Item shown = items[static_cast<std::size_t>(m_devices.show)];
        m_deviceTree.Expand(shown, true);
        m_deviceTree.ScrollTo(shown);
    }
}

void CQueryRecFileDlg::OnRemoteQuery()
{
    const bool remote = isDlgButtonChecked(kRemote);
    m_serverTree.showWindow(remote ? ui::SW_SHOW : ui::SW_HIDE);
    m_deviceTree.showWindow(remote ? ui::SW_HIDE : ui::SW_SHOW);
}

rewind3::QueryDateTime CQueryRecFileDlg::StartTime() const
{
    const auto* edit = control<QDateEdit>(kDate);
    const QDate date = edit ? edit->date() : QDate();
    return date.isValid() ? rewind3::QueryDateTime::Of(date.year(), date.month(), date.day()) : rewind3::QueryDateTime{};
}

void CQueryRecFileDlg::WriteServerFields() const
{
    WritePrivateProfileString("UiConfig", "RecorderAddr", getDlgItemText(kAddress).toStdString().c_str(),
                              m_settingsFile);
    WritePrivateProfileString("UiConfig", "RecorderPort", getDlgItemText(kPort).toStdString().c_str(),
                              m_settingsFile);
}

void CQueryRecFileDlg::Message(int stringId, const QString& argument)
{
    QString text = CLanguage2::instance()->TranslateString(stringId);
    if (!argument.isEmpty())
        text.replace(QStringLiteral("%d"), argument);
    ui::messageBox(handle(), text, QString(), ui::MB_OK);
}

void CQueryRecFileDlg::OnSearch()
{
    rewind3::PlayerViewHub* hub = m_view.Hub();
    if (!hub)
        return;
    const rewind3::QueryDateTime start = StartTime();
    std::vector<std::uintptr_t> values;
    std::vector<QString> texts;
    rewind3::QueryOutcome outcome;
    if (isDlgButtonChecked(kRemote)) {
        m_serverTree.GetCheckedItems(values, texts);
        std::vector<client::DeviceRecord> channels;
        for (std::size_t i = 0; i < values.size() && i < CCheckBoxTree::kMaxChecked; ++i) {
            client::DeviceRecord record;
            record.ChannelNum = m_servers.items[values[i] - 1].channel;
            record.Name = client::WideFromUtf8(texts[i].toStdString());
            channels.push_back(std::move(record));
        }
        const int port = getDlgItemText(kPort).toInt();
        outcome = hub->QueryRecordServer(getDlgItemText(kAddress).toStdString(), static_cast<uint16_t>(port),
                                         channels, start);
        m_view.ShowMessage(outcome.message);
        return;
    }
    const std::uintptr_t parent = m_deviceTree.GetCheckedItems(values, texts);
    const auto itemOf = [this](std::uintptr_t value) -> const rewind3::QueryTreeItem& {
        return m_devices.items[value - 1];
    };
    const auto recordOf = [this](const rewind3::QueryTreeItem& item) -> const client::DeviceRecord& {
        return m_devices.records[static_cast<std::size_t>(item.record)];
    };
    if (values.empty()) {
        m_view.ChannelForm().RebuildBars(0, false);
        Message(kStringNoChannel);
    } else if (parent == 0) {
        std::vector<client::DeviceRecord> cameras;
        for (const std::uintptr_t value : values)
            if (itemOf(value).record >= 0)
                cameras.push_back(recordOf(itemOf(value)));
        outcome = hub->QueryLocalDevices(cameras, start);
    } else {
        const client::DeviceRecord& device = recordOf(itemOf(parent));
        std::vector<int> numbers;
        std::vector<client::DeviceRecord> channelRecords;
        for (const std::uintptr_t value : values) {
            numbers.push_back(itemOf(value).channel);
            if (itemOf(value).record >= 0)
                channelRecords.push_back(recordOf(itemOf(value)));
        }
        switch (device.Type) {
        case client::kDeviceRecorder:
            m_view.ShowMessage(hub->QueryRecorder(device, numbers, start).message);
            return;
        case client::kDeviceDvs:
            outcome = hub->QueryLocalDvs(device, numbers, start);
            break;
        case 4:
            outcome = hub->QueryLocalRelay(device, channelRecords, start);
            break;
        default:
            break;
        }
    }
    m_view.ShowMessage(outcome.message);
    WriteServerFields();
}

void CQueryRecFileDlg::OnGetDeviceNames()
{
    m_serverTree.RemoveAll();
    m_servers = {};
    const std::string address = getDlgItemText(kAddress).toStdString();
    if (address.size() > kAddressLimit)
        return;
    const std::optional<std::string> dotted = rewind3::ResolveIPv4(address);
    if (!dotted)
        return;
    ChannelList list{};
    if (DURED_ClientVaulthostGetChannel(dotted->c_str(), getDlgItemText(kPort).toInt(), &list) < 0) {
        Message(kStringCannotConnect);
        return;
    }
    m_servers = rewind3::BuildServerTree(list);
    Fill(m_serverTree, m_servers);
    WriteServerFields();
}

void CQueryRecFileDlg::ApplyPreset(const rewind3::PresetBlock& block)
{
    const rewind3::PresetAddress preset = rewind3::ReadPresetAddress(block.data());
    if (!preset.apply) {
        m_storedPresets.push_back(block);
        return;
    }
    setDlgItemText(kAddress, QString::fromStdString(preset.address));
    WritePrivateProfileString("UiConfig", "RecorderAddr", preset.address.c_str(), m_settingsFile);
    setDlgItemText(kPort, QString::number(preset.port));
    WritePrivateProfileString("UiConfig", "RecorderPort", std::to_string(preset.port).c_str(), m_settingsFile);
    m_currentPreset = block;
}

ui::LResult CQueryRecFileDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == CCheckBoxTree::WM_CHECK_REFUSED) {
        const auto code = static_cast<std::intptr_t>(w);
        if (code == -1)
            Message(kStringTooMany, QString::number(CCheckBoxTree::kMaxChecked));
        else if (code == -2)
            Message(kStringOtherParent);
    }
    return Dialog::windowProc(message, w, l);
}
