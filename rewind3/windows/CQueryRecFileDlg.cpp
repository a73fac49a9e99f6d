/*
 * Turns ticked channels and a day into recording searches. Both trees are filled from a model,
 * each item's value being its model index plus one, and a search maps ticked values back through
 * that model, so tree and model must be replaced together. Local searches finish inside OnSearch;
 * network work goes through RunRecordQuery or OnGetDeviceNames, which keep the request buttons
 * disabled until the completion handler has the answer. Scrolling moves the child controls
 * themselves, and m_scrollOffset remembers how far, so that a resize can put them back.
 */
#include "rewind3/windows/CQueryRecFileDlg.h"

#include <QCheckBox>
#include <QDateEdit>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "devicemodel/TableText.h"
#include "devlink/recorder.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "rewind3/ClipExport.h"
#include "store/AccessDb.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/ControlRef.h"

namespace {

constexpr int kStringDeviceTableFailed = 58;
constexpr int kStringOtherParent = 61;
constexpr int kStringTooMany = 62;
constexpr int kStringRecorderSuffix = 67;
constexpr int kStringLocalSuffix = 68;
constexpr int kStringNoChannel = 69;
constexpr int kStringCannotConnect = 324;
// Counted in UTF-8 bytes, because the check runs on the std::string: 254 passes, 255 does not.
constexpr std::size_t kAddressLimit = 254;

}  // namespace

CQueryRecFileDlg::CQueryRecFileDlg(Host& host, std::filesystem::path settingsFile, std::string commandLine)
    : ui::Dialog(kTemplateId), m_host(host), m_settingsFile(std::move(settingsFile)),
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
    // Taken before any scrolling; it also marks that set-up has run, since OnSize does nothing
    // while it is 0.
    m_designHeight = getClientRect().height();
    m_clientHeight = m_designHeight;
    replaceDlgItem(kServerTree, m_serverTree, QStringLiteral("Static"), ui::SS_NOTIFY);
    replaceDlgItem(kDeviceTree, m_deviceTree, QStringLiteral("Static"), ui::SS_NOTIFY);
    if (auto* date = control<QDateEdit>(kDate))
        date->setDate(QDate::currentDate());
    checkDlgButton(kRemote, false);
    // The default goes in first and is overwritten below only when the settings hold a port other
    // than 0.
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
    onCommand(ui::BN_CLICKED, kOpen, [this] { m_host.OpenFileDialog(); });
    return true;
}

void CQueryRecFileDlg::Fill(CCheckBoxTree& tree, const playback::QueryTree& model,
                            std::vector<CCheckBoxTree::Item>* items)
{
    tree.RemoveAll();
    std::vector<CCheckBoxTree::Item> made;
    for (std::size_t i = 0; i < model.items.size(); ++i) {
        const playback::QueryTreeItem& item = model.items[i];
        // A parent is looked up among the items already made, so the model must list it before its
        // children; a negative index makes a top-level item.
        const CCheckBoxTree::Item parent =
            item.parent >= 0 ? made[static_cast<std::size_t>(item.parent)] : CCheckBoxTree::Item{0};
        // The value is the index plus one, which leaves 0 free to mean no item: model item 0 gets
        // value 1, and readers subtract 1 again.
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
    m_devices = playback::BuildDeviceTree(playback::ReadDeviceRows(rs), playback::ParseSoftPreset(m_commandLine),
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

// A non-empty argument replaces each %d of the translated string as plain text; without one the
// string is shown unaltered.
void CQueryRecFileDlg::Message(int stringId, const QString& argument)
{
    QString text = CLanguage2::instance()->TranslateString(stringId);
    if (!argument.isEmpty())
        text.replace(QStringLiteral("%d"), argument);
    ui::messageBox(handle(), text, QString(), ui::MB_OK);
}

// Each call with true needs a later one with false: the busy cursor lasts as long as the optional
// holds a value, and both buttons stay disabled until then.
void CQueryRecFileDlg::ShowRequestRunning(bool running)
{
    if (running)
        m_requestCursor.emplace(ui::WaitCursor::Kind::Background);
    else
        m_requestCursor.reset();
    for (const int id : {kSearch, kGetNames})
        ui::ControlRef(getDlgItem(id)).enableWindow(!running);
}

void CQueryRecFileDlg::RunRecordQuery(
    const rewind3::RecordRequest& request,
    std::function<rewind3::QueryOutcome(rewind3::PlayerViewHub&, const rewind3::RecordReply&)> finish)
{
    // A silent server or recorder holds the request for Devlink's time-outs.
    ShowRequestRunning(true);
    // The worker gets its own copy of the request, since the caller's object may be gone before
    // the job runs.
    m_requests.run([request](std::stop_token) { return rewind3::RunRecordRequest(request); },
                   [this, finish = std::move(finish)](const rewind3::RecordReply& reply) {
                       ShowRequestRunning(false);
                       // The hub is asked for again rather than kept from the start, because the
                       // view may have none by now; the reply is then dropped.
                       if (rewind3::PlayerViewHub* hub = m_host.Hub())
                           m_host.ShowMessage(finish(*hub, reply).message);
                   });
}

// Four cases: remote, no tick, ticks at the top level, and ticks under one device. The network
// cases return at once and show their outcome through RunRecordQuery; the others share the ending.
void CQueryRecFileDlg::OnSearch()
{
    rewind3::PlayerViewHub* hub = m_host.Hub();
    if (!hub || m_requests.busy())
        return;
    const rewind3::QueryDateTime start = StartTime();
    std::vector<std::uintptr_t> values;
    std::vector<QString> texts;
    rewind3::QueryOutcome outcome;
    if (isDlgButtonChecked(kRemote)) {
        m_serverTree.GetCheckedItems(values, texts);
        std::vector<devicemodel::DeviceRecord> channels;
        for (std::size_t i = 0; i < values.size() && i < CCheckBoxTree::kMaxChecked; ++i) {
            devicemodel::DeviceRecord record;
            // Values are one-based, so value 3 reads m_servers.items[2].
            record.ChannelNum = m_servers.items[values[i] - 1].channel;
            record.Name = devicemodel::WideFromUtf8(texts[i].toStdString());
            channels.push_back(std::move(record));
        }
        const int port = getDlgItemText(kPort).toInt();
        // The matching Finish call gets copies of channels and start, as these locals are gone by
        // the time the reply arrives.
        RunRecordQuery(hub->BeginRecordServerQuery(getDlgItemText(kAddress).toStdString(),
                                                   static_cast<uint16_t>(port), channels, start),
                       [channels, start](rewind3::PlayerViewHub& viewHub, const rewind3::RecordReply& reply) {
                           return viewHub.FinishRecordServerQuery(reply, channels, start);
                       });
        return;
    }
    // The result is the value of the ticked items' parent, numbered like values, or 0 when they
    // are top-level.
    const std::uintptr_t parent = m_deviceTree.GetCheckedItems(values, texts);
    const auto itemOf = [this](std::uintptr_t value) -> const playback::QueryTreeItem& {
        return m_devices.items[value - 1];
    };
    // The item must have a record, its index being used unchecked; the loops below therefore test
    // record >= 0 first.
    const auto recordOf = [this](const playback::QueryTreeItem& item) -> const devicemodel::DeviceRecord& {
        return m_devices.records[static_cast<std::size_t>(item.record)];
    };
    if (values.empty()) {
        m_host.ClearTimeBars();
        Message(kStringNoChannel);
    } else if (parent == 0) {
        std::vector<devicemodel::DeviceRecord> cameras;
        for (const std::uintptr_t value : values)
            if (itemOf(value).record >= 0)
                cameras.push_back(recordOf(itemOf(value)));
        outcome = hub->QueryLocalDevices(cameras, start);
    } else {
        const devicemodel::DeviceRecord& device = recordOf(itemOf(parent));
        // Two views of the same ticks: every channel number, and the records of those that have
        // one. The lists can differ in length, so they must not be paired by index.
        std::vector<int> numbers;
        std::vector<devicemodel::DeviceRecord> channelRecords;
        for (const std::uintptr_t value : values) {
            numbers.push_back(itemOf(value).channel);
            if (itemOf(value).record >= 0)
                channelRecords.push_back(recordOf(itemOf(value)));
        }
        // The parent's type picks the search. A recorder is asked over the network; the other two
        // types are searched here, and any further type leaves outcome at its default.
        switch (device.Type) {
        case devicemodel::kDeviceRecorder:
            RunRecordQuery(hub->BeginRecorderQuery(device, numbers, start),
                           [start](rewind3::PlayerViewHub& viewHub, const rewind3::RecordReply& reply) {
                               return viewHub.FinishRecorderQuery(reply, start);
                           });
            return;
        case devicemodel::kDeviceDvs:
            outcome = hub->QueryLocalDvs(device, numbers, start);
            break;
        case 4:
            outcome = hub->QueryLocalRelay(device, channelRecords, start);
            break;
        default:
            break;
        }
    }
    m_host.ShowMessage(outcome.message);
    WriteServerFields();
}

void CQueryRecFileDlg::OnGetDeviceNames()
{
    if (m_requests.busy())
        return;
    // The old channels go before the request starts, tree and model together, so no value left in
    // the tree can point into a list that no longer matches.
    m_serverTree.RemoveAll();
    m_servers = {};
    const std::string address = getDlgItemText(kAddress).toStdString();
    if (address.size() > kAddressLimit)
        return;
    // The name look-up and the request both wait on the network.
    struct Answer {
        bool resolved = false;
        int result = 0;
        std::shared_ptr<ChannelList> list = std::make_shared<ChannelList>();
    };
    ShowRequestRunning(true);
    // The first lambda runs on the worker and uses only its copies of address and port, read from
    // the controls beforehand; the second works on the page's members.
    m_requests.run(
        [address, port = getDlgItemText(kPort).toInt()](std::stop_token stop) {
            Answer answer;
            const std::optional<std::string> dotted = rewind3::ResolveIPv4(address);
            answer.resolved = dotted.has_value();
            // A page gone meanwhile (the program ending) asks nobody.
            if (dotted && !stop.stop_requested())
                answer.result = DURED_ClientVaulthostGetChannel(dotted->c_str(), port, answer.list.get());
            return answer;
        },
        [this](const Answer& answer) {
            ShowRequestRunning(false);
            // An address that did not resolve ends the request without a message box; a negative
            // result shows one.
            if (!answer.resolved)
                return;
            if (answer.result < 0) {
                Message(kStringCannotConnect);
                return;
            }
            m_servers = playback::BuildServerTree(*answer.list);
            Fill(m_serverTree, m_servers);
            // Stored only once the server has answered, so a failed attempt does not itself
            // overwrite the saved address.
            WriteServerFields();
        });
}

void CQueryRecFileDlg::ApplyPreset(const playback::PresetBlock& block)
{
    const playback::PresetAddress preset = playback::ReadPresetAddress(block.data());
    if (!preset.apply) {
        m_storedPresets.push_back(block);
        return;
    }
    setDlgItemText(kAddress, QString::fromStdString(preset.address));
    // Control and settings get the same value, so the preset is also what onInitDialog loads next
    // time.
    WritePrivateProfileString("UiConfig", "RecorderAddr", preset.address.c_str(), m_settingsFile);
    setDlgItemText(kPort, QString::number(preset.port));
    WritePrivateProfileString("UiConfig", "RecorderPort", std::to_string(preset.port).c_str(), m_settingsFile);
    m_currentPreset = block;
}

void CQueryRecFileDlg::OnSize()
{
    const int height = getClientRect().height();
    // Skips sizes that arrive before onInitDialog, and changes of width alone.
    if (m_designHeight == 0 || height == m_clientHeight)
        return;
    m_clientHeight = height;
    ui::ScrollInfo info;
    info.mask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS | ui::SIF_DISABLENOSCROLL;
    // With a design height of 600 and a pane of 400 the bar gets maximum 600 and page 400. A pane
    // higher than the design gives 0 and 0, which SIF_DISABLENOSCROLL shows as a disabled bar
    // instead of removing it.
    const bool scrolls = m_designHeight >= height;
    info.min = 0;
    info.max = scrolls ? m_designHeight : 0;
    info.page = scrolls ? static_cast<unsigned>(height) : 0;
    info.pos = 0;
    setScrollInfo(ui::SB_VERT, info);
    // Undoes the accumulated shift: after scrolling down 30 the offset is -30, so the controls
    // move 30 down to their template places.
    ScrollBy(-m_scrollOffset);
    m_scrollOffset = 0;
    m_scrollPos = 0;
}

void CQueryRecFileDlg::OnVScroll(int code, int thumb)
{
    // A design height of 600 in a pane of 400 gives a range of 200, a line of 10 and a page of 20;
    // short ranges still step by up to 5.
    const int range = m_designHeight - m_clientHeight;
    const int line = std::max(range / 20, 5);
    const int page = std::max(range / 10, 5);
    int delta = 0;
    switch (code) {
    case ui::SB_LINEUP:
    case ui::SB_PAGEUP:
        // The step is cut to what is left, so line and page moves stop exactly at either end: at
        // 195 of 200 a line down moves 5, not 10.
        if (m_scrollPos > 0)
            delta = -std::min(code == ui::SB_LINEUP ? line : page, m_scrollPos);
        break;
    case ui::SB_LINEDOWN:
    case ui::SB_PAGEDOWN:
        if (m_scrollPos < range)
            delta = std::min(code == ui::SB_LINEDOWN ? line : page, range - m_scrollPos);
        break;
    case ui::SB_THUMBPOSITION:
    case ui::SB_THUMBTRACK:
        delta = thumb - m_scrollPos;
        break;
    default:
        return;
    }
    m_scrollPos += delta;
    setScrollPos(ui::SB_VERT, m_scrollPos);
    // Content moves against the bar: a position 10 larger shifts the controls 10 up.
    // m_scrollOffset records that shift and so stays the negative of m_scrollPos.
    ScrollBy(-delta);
    m_scrollOffset -= delta;
}

// Moves every control of the page by `delta` pixels, down when positive.
void CQueryRecFileDlg::ScrollBy(int delta)
{
    if (delta == 0)
        return;
    for (const ui::WindowHandle child : ui::WindowRegistry::instance().children(handle())) {
        // Window rectangles are in screen coordinates, but a child is placed in its parent's
        // client coordinates.
        const ui::Rect r = screenToClient(ui::windowSnapshot(child).windowRect);
        ui::setWindowPos(child, ui::WindowHandle::None, r.left, r.top + delta, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
}

ui::LResult CQueryRecFileDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        OnSize();
        return r;
    }
    case ui::WM_VSCROLL:
        OnVScroll(ui::loWord(w), static_cast<std::int16_t>(ui::hiWord(w)));
        return Dialog::windowProc(message, w, l);
    case ui::WM_MOUSEWHEEL:
        // Only the wheel's direction counts: each message moves one line, whatever its distance.
        OnVScroll(static_cast<std::int16_t>(ui::hiWord(w)) > 0 ? ui::SB_LINEUP : ui::SB_LINEDOWN, 0);
        return Dialog::windowProc(message, w, l);
    default:
        break;
    }
    if (message == CCheckBoxTree::WM_CHECK_REFUSED) {
        // The code is negative, so w is cast back to a signed type before the comparisons: -1 for
        // a tick beyond the limit, -2 for one under a different parent.
        const auto code = static_cast<std::intptr_t>(w);
        if (code == -1)
            Message(kStringTooMany, QString::number(CCheckBoxTree::kMaxChecked));
        else if (code == -2)
            Message(kStringOtherParent);
    }
    return Dialog::windowProc(message, w, l);
}
