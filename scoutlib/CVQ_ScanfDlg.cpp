/*
 * Runs a device search in a modal dialog and hands the chosen devices to the parent window.
 * OnSearch starts the search with the dialog's own address; the library's thread then calls
 * OnDiscovery, which queues a copy of a reply and posts a message, and on the GUI thread
 * OnSearchReply turns a queued record into a row. The row's property map is what OnAdd copies and
 * sends, and what OpenWebPage consults for the protocol. The search handle is shared by the
 * process, while m_macs, kept in step with the rows, stops repeated replies. Closing, destruction
 * and a new search go through StopSearching.
 */
#include "scoutlib/CVQ_ScanfDlg.h"

#include <arpa/inet.h>

#include <QStringList>
#include <QWidget>
#include <cstring>

#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/CommonHelpers.h"
#include "store/StoreSettings.h"
#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/ShellOpen.h"
#include "ui/SystemMetrics.h"

using namespace tarvo::discovery;

namespace {

int g_searchHandle = 0;  // the search running for the process; GUI thread only

// String IDs of the library's texts.
constexpr int IDS_INDEX = 129;
constexpr int IDS_MODEL = 130;
constexpr int IDS_DEVICE_NAME = 131;
constexpr int IDS_HTTP_PORT = 132;
constexpr int IDS_RTSP_PORT = 133;
constexpr int IDS_MAC = 134;
constexpr int IDS_VERSION = 145;
constexpr int IDS_RECOVERY_SUCCESS = 159;
constexpr int IDS_RECOVERY_FAILED = 160;
constexpr int IDS_NOT_ADDED = 161;       // the heading of the devices not added
constexpr int IDS_NOT_ADDED_LINE = 162;  // "%1 (%2:%3): %4": name, address, RTSP port, reason
constexpr int IDS_REASON_EXISTS = 163;   // the reasons, by DeviceSearchAnswer
constexpr int IDS_REASON_KIND = 164;
constexpr int IDS_REASON_ADDRESS = 165;
constexpr int IDS_REASON_FULL = 166;
constexpr int IDS_REASON_LOGIN = 167;
constexpr int IDS_REASON_STORE = 168;
constexpr int IDS_REASON_OTHER = 169;

// The program's settings file, "..\data\config.ini" from its folder.
std::filesystem::path ConfigFile()
{
    return tarvo::paths::FromWindowsPath("..\\data\\config.ini");
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

void SetNumber(DevicePropertyMap& map, const char* key, std::int32_t value)
{
    DeviceProperty& p = map[key];
    p.kind = DeviceProperty::kNumber;
    p.number = value;
}

void SetText(DevicePropertyMap& map, const char* key, const QString& value)
{
    DeviceProperty& p = map[key];
    p.kind = DeviceProperty::kText;
    p.text = value;
}

// A device's text in the devices' code page as the program shows it.
QString DeviceText(const std::string& bytes, const std::string& codePage)
{
    if (const auto utf8 = tarvo::store::ConvertCodePage(bytes, codePage.c_str(), "UTF-8"))
        return QString::fromStdString(*utf8);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The device name becomes a device name and a part of record paths in the
// caller: control characters and those no file name may hold become '_'.
QString SafeName(QString name)
{
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || tarvo::store::FindBadFileNameChar(std::u16string_view(&u, 1)) != 0)
            c = QLatin1Char('_');
    }
    return name;
}

}  // namespace

CVQ_ScanfDlg::CVQ_ScanfDlg(ui::WindowHandle parent)
    : ui::Dialog(IDD, parent), m_lang(*CLanguage2::instance()), m_parent(parent)
{
    onCommand(ui::BN_CLICKED, IDC_SEARCH, [this] { OnSearch(); });
    onCommand(ui::BN_CLICKED, IDC_ADD, [this] { OnAdd(); });
    onCommand(ui::BN_CLICKED, IDC_OPEN_WEB, [this] { OnOpenWeb(); });
    onNotify(ui::NM_DBLCLK, IDC_LIST, [this](const ui::NotifyHeader& hdr) { return OnDblClk(hdr); });
}

CVQ_ScanfDlg::~CVQ_ScanfDlg()
{
    // A dialog destroyed without closing (its owner went) still stops first.
    StopSearching(true);
}

int CVQ_ScanfDlg::SearchHandle()
{
    return g_searchHandle;
}

bool CVQ_ScanfDlg::onInitDialog()
{
    // Set before Discovery_Startup, because the callback reads it on the library's thread to know
    // where to post.
    m_dialog = ui::toU32(handle());
    // The library's own texts in the language the program uses.
    const std::uint32_t language = CLanguage2::instance()->GetLangID();
    m_lang.SetInitLang(12);
    m_lang.SetLang(language);
    m_icon = QIcon(m_lang.programFolderPath() + QStringLiteral("/icons/icon128.png"));
    setIcon(m_icon, true);
    setIcon(m_icon, false);

    Discovery_Startup(&CVQ_ScanfDlg::OnDiscovery);
    // Tells StopSearching that a Discovery_Cleanup is due; it is cleared there, so the startup is
    // undone once.
    m_discoveryStarted = true;
    m_lang.TranslateDialog(handle(), IDD);

    // An absent or empty title setting ends as "Search"; a long one is cut to 255 characters.
    QString title = QString::fromStdString(GetPrivateProfileString("STRING", "Search", "", ConfigFile())).left(255);
    setWindowText(title.isEmpty() ? QStringLiteral("Search") : title);

    m_codePage = tarvo::store::LoadStoreSettings().deviceCodePage;
    m_list.Attach(getDlgItem(IDC_LIST));
    // These column numbers follow the order of the table in InsertColumns and must change with it.
    m_list.SetColumnKind(0, CSortListCtrl::SortKind::RowNumber);
    for (const int column : {2, 4})  // version, IP address
        m_list.SetColumnKind(column, CSortListCtrl::SortKind::Dotted);
    for (const int column : {5, 6})  // HTTP and RTSP ports
        m_list.SetColumnKind(column, CSortListCtrl::SortKind::Integer);
    m_list.setExtendedStyle(ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    InsertColumns();
    m_list.RestoreWidths(ConfigFile());
    SizeAndCentre();
    return true;
}

// The position in the table is the column index used elsewhere: OnSearchReply fills the eight
// texts in this order, OnAdd reads 3 (name), 4 (address) and 7 (MAC), and OpenWebPage reads 4 and
// 5 (HTTP port). A column inserted in between shifts those after it.
void CVQ_ScanfDlg::InsertColumns()
{
    const struct {
        int textId;  // 0: "IP"
        int width;
    } columns[] = {
        {IDS_INDEX, 40},
        {IDS_MODEL, 120},
        {IDS_VERSION, 80},
        {IDS_DEVICE_NAME, 100},
        {0, 100},
        {IDS_HTTP_PORT, 80},
        {IDS_RTSP_PORT, 80},
        {IDS_MAC, 120},
    };
    int at = 0;
    for (const auto& c : columns) {
        const QString text = c.textId ? m_lang.TranslateString(c.textId) : QStringLiteral("IP");
        m_list.insertColumn(at++, text, ui::LVCFMT_LEFT, c.width);
    }
}

void CVQ_ScanfDlg::SizeAndCentre()
{
    // On a screen area over 779 pixels high the dialog ends 50 pixels below the Add button: a
    // button whose lower edge is at 600 gives a height of 650. On a lower screen, or without the
    // button, it takes the full height. The position passed below is ignored because of
    // SWP_NOMOVE; centerWindow sets it.
    const int fullScreenHeight = ui::getSystemMetrics(ui::SM_CYFULLSCREEN);
    if (fullScreenHeight > 779) {
        const QWidget* add = control(IDC_ADD);
        const QWidget* self = widget();
        m_layoutHeight = add ? add->mapTo(self, QPoint(0, add->height())).y() + 50 : fullScreenHeight;
    } else {
        m_layoutHeight = fullScreenHeight;
    }
    setWindowPos(ui::WindowHandle::None, 0, 0, 760, m_layoutHeight, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    centerWindow();
}

ui::LResult CVQ_ScanfDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_SEARCH_REPLY:
        OnSearchReply();
        return 0;
    case WM_SEARCH_OUTCOME:
        OnSearchOutcome(w);
        return 0;
    case ui::WM_DESTROY:
        StopSearching(true);
        break;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

void CVQ_ScanfDlg::OnDiscovery(int /*handle*/, int /*length*/, const DiscoveryRecord* record, std::intptr_t user)
{
    // This is the dialog's address that OnSearch gave the library, so the dialog must outlive the
    // search.
    auto* dlg = reinterpret_cast<CVQ_ScanfDlg*>(user);
    const std::uint32_t window = dlg->m_dialog.load();
    if (record == nullptr) {
        // A quiet second: pick up what the posts left behind.
        if (!dlg->m_queue.Empty())
            ui::post(window, WM_SEARCH_REPLY, 0, 0);
        return;
    }
    // The record is const and the library's, so the last byte is zeroed in a copy, and the checks
    // and the queue use that copy.
    DiscoveryRecord copy = *record;
    copy.unread3[sizeof copy.unread3 - 1] = 0;  // byte 173
    if (std::memcmp(copy.magic, kSearchMagic, sizeof copy.magic) != 0)
        return;
    // The exchange tests and claims the flag in one step. A failed post gives it back, since no
    // OnSearchOutcome would come to clear it. The outcome number arrives in the webPort field.
    if (copy.kind == kSearchOutcomeKind) {
        // One box at a time: outcomes arriving while one waits are dropped.
        if (!dlg->m_outcomePosted.exchange(true) &&
            !ui::post(window, WM_SEARCH_OUTCOME, BigEndian32(copy.webPort), 0))
            dlg->m_outcomePosted = false;
        return;
    }
    if (copy.kind != kSearchReplyKind)
        return;
    // One message takes one record from the queue. If this post fails, the record stays queued and
    // the next call without a record posts again.
    if (dlg->m_queue.Push(copy))
        ui::post(window, WM_SEARCH_REPLY, 0, 0);
}

void CVQ_ScanfDlg::StopSearching(bool cleanup)
{
    // The search stops before the queue is cleared, so the old search does not refill it. The zero
    // handle and the cleared flag let onCancel, WM_DESTROY and the destructor call this in turn
    // without stopping or cleaning up twice.
    if (g_searchHandle != 0) {
        Discovery_StopDiscover(g_searchHandle);
        g_searchHandle = 0;
    }
    m_queue.Clear();
    if (cleanup && m_discoveryStarted) {
        Discovery_Cleanup();
        m_discoveryStarted = false;
    }
}

void CVQ_ScanfDlg::DeleteRows()
{
    // Rows and MAC texts go together: a MAC left behind would keep its device out of the next
    // search's list.
    m_list.DeleteAllRows();
    m_macs.clear();
}

void CVQ_ScanfDlg::OnSearch()
{
    DeleteRows();
    // Without cleanup the library stays started for the next search. Messages still posted for the
    // old one may find the queue empty, which OnSearchReply accepts.
    StopSearching(false);
    g_searchHandle = Discovery_StartDiscover(reinterpret_cast<std::intptr_t>(this), 0);
}

void CVQ_ScanfDlg::onCancel()
{
    StopSearching(true);
    endDialog(ui::IDCANCEL);
}

void CVQ_ScanfDlg::OnSearchReply()
{
    const std::optional<DiscoveryRecord> record = m_queue.Pop();
    if (!record)
        return;
    const QString mac = QString::fromStdString(MacText(*record));
    if (m_macs.count(mac) != 0)
        return;

    const std::string type = FieldText(record->deviceKind);
    const std::string model = FieldText(record->model);
    const std::int32_t https = record->httpsFlag == 1 ? 1 : 0;
    auto properties = std::make_unique<DevicePropertyMap>();
    DevicePropertyMap& map = *properties;
    // The first match decides, so a DECODER type whose model holds IPCAMERA stays type 4. An
    // intercom gets no "https" entry, which OpenWebPage reads as plain http.
    if (Contains(type, "IPCAMERA")) {
        SetNumber(map, "https", https);
        SetNumber(map, "channel", 0);
        SetNumber(map, "type", 3);
    } else if (Contains(type, "DECODER")) {
        SetNumber(map, "https", https);
        SetNumber(map, "channel", 0);
        SetNumber(map, "type", 4);
    } else if (Contains(type, "INTERCOM")) {
        SetNumber(map, "channel", 0);
        SetNumber(map, "type", 8);
    } else if (Contains(type, "DOORCAM") || Contains(type, "DOORDEV") || Contains(model, "IPCAMERA") ||
               Contains(model, "DSR5120") || Contains(model, "DSR5100")) {
        SetNumber(map, "https", https);
        SetNumber(map, "channel", 0);
        SetNumber(map, "type", 3);
    } else {
        return;  // not one of the suite's devices
    }
    const QString address = QString::fromLatin1(FieldText(record->address));
    if (address.isEmpty())
        return;
    const auto webPort = static_cast<std::int32_t>(BigEndian32(record->webPort));
    const auto rtspPort = static_cast<std::int32_t>(BigEndian32(record->rtspPort));
    SetNumber(map, "web_port", webPort);
    SetNumber(map, "rtsp_port", rtspPort);
    SetText(map, "address", address);

    auto device = std::make_unique<SearchRow>();
    device->properties = std::move(properties);
    const int row = m_list.AddRow({
                                      QString::number(m_list.getItemCount() + 1),
                                      QString::fromLatin1(type) + QLatin1Char(' ') + QString::fromUtf8(model),
                                      DeviceText(FieldText(record->firmware), m_codePage),
                                      SafeName(DeviceText(FieldText(record->name), m_codePage)),
                                      address,
                                      QString::number(webPort),
                                      QString::number(rtspPort),
                                      mac,
                                  },
                                  std::move(device));
    // A MAC counts as listed only once its row exists, so after a failed insertion the device's
    // next answer is tried again.
    if (row >= 0)
        m_macs.insert(mac);
}

CVQ_ScanfDlg::SearchRow* CVQ_ScanfDlg::DeviceRow(int row) const
{
    // dynamic_cast passes a null row through as null, so one test covers a missing row, a record
    // of another type and a row without properties.
    auto* record = dynamic_cast<SearchRow*>(m_list.Row(row));
    return record && record->properties ? record : nullptr;
}

void CVQ_ScanfDlg::OnSearchOutcome(ui::WParam outcome)
{
    m_outcomePosted = false;
    ui::messageBox(handle(), m_lang.TranslateString(outcome == 1 ? IDS_RECOVERY_SUCCESS : IDS_RECOVERY_FAILED),
                   ui::MB_OK);
}

void CVQ_ScanfDlg::OnAdd()
{
    // The records go out as copies, so that whatever the receiver does
    // meanwhile (even a new search in this dialog) leaves them whole.
    std::vector<DevicePropertyMap> added;
    for (int row = m_list.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = m_list.getNextItem(row, ui::LVNI_SELECTED)) {
        SearchRow* data = DeviceRow(row);
        if (!data)
            continue;
        // A device named Gate whose MAC text ends in AA:BB:CC becomes Gate_AA-BB-CC; without a
        // name the address takes its place. The name is built from the row's texts, so adding the
        // same row again gives the same name rather than a second suffix.
        QString name = data->texts[3].isEmpty() ? data->texts[4] : data->texts[3];
        name += QLatin1Char('_') + data->texts[7].right(8).replace(QLatin1Char(':'), QLatin1Char('-'));
        SetText(*data->properties, "name", name);
        added.push_back(*data->properties);
    }
    QStringList refused;
    // The answer comes back from ui::send itself, and NotAddedLine then reads the same copy, with
    // whatever the receiver changed in it.
    for (DevicePropertyMap& map : added) {
        const ui::LResult answer = ui::send(m_parent, kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&map));
        if (answer != kSearchAddTaken) refused << NotAddedLine(map, answer);
    }
    // The receiver may have closed the dialog meanwhile, so the box needs a window that still
    // exists.
    if (!refused.isEmpty() && ui::isWindow(handle()))
        ui::messageBox(handle(), m_lang.TranslateString(IDS_NOT_ADDED) + QLatin1Char('\n') + refused.join(QLatin1Char('\n')),
                       ui::MB_OK | ui::MB_ICONWARNING);
}

QString CVQ_ScanfDlg::NotAddedLine(const DevicePropertyMap& map, ui::LResult answer)
{
    // A property that is missing or of the other kind gives an empty text, and for the port 0, so
    // the line can still be built.
    const auto text = [&](const char* key) {
        const auto it = map.find(key);
        return it != map.end() && it->second.kind == DeviceProperty::kText ? it->second.text : QString();
    };
    const auto rtsp = map.find("rtsp_port");
    const int port = rtsp != map.end() && rtsp->second.kind == DeviceProperty::kNumber ? rtsp->second.number : 0;
    int reason = IDS_REASON_OTHER;
    switch (answer) {
    case kSearchAddExists: reason = IDS_REASON_EXISTS; break;
    case kSearchAddKindNotTaken: reason = IDS_REASON_KIND; break;
    case kSearchAddNoAddress: reason = IDS_REASON_ADDRESS; break;
    case kSearchAddFull: reason = IDS_REASON_FULL; break;
    case kSearchAddNoLogin: reason = IDS_REASON_LOGIN; break;
    case kSearchAddNotStored: reason = IDS_REASON_STORE; break;
    default: break;
    }
    // The four-argument arg fills the places in one pass, so a device name holding %2 is shown as
    // it is.
    return m_lang.TranslateString(IDS_NOT_ADDED_LINE)
        .arg(text("name"), text("address"), QString::number(port), m_lang.TranslateString(reason));
}

ui::LResult CVQ_ScanfDlg::OnDblClk(const ui::NotifyHeader& hdr)
{
    const auto& nm = reinterpret_cast<const ui::NmListView&>(hdr);
    // A double click beside the rows carries a negative index and opens nothing.
    if (nm.iItem >= 0)
        OpenWebPage(nm.iItem);
    return 0;
}

void CVQ_ScanfDlg::OnOpenWeb()
{
    for (int row = m_list.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = m_list.getNextItem(row, ui::LVNI_SELECTED))
        OpenWebPage(row);
}

void CVQ_ScanfDlg::OpenWebPage(int row)
{
    const SearchRow* data = DeviceRow(row);
    if (!data)
        return;
    // The address is taken only as a dotted IPv4 address and the port only
    // as a number from 1 to 65535, so nothing but the device's page opens.
    const QString& address = data->texts[4];
    in_addr parsed{};
    bool portOk = false;
    const int port = data->texts[5].toInt(&portOk);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1 || !portOk || port < 1 || port > 65535)
        return;
    // The protocol comes from the properties, as no column shows it; a missing entry or a value
    // other than 1 means http.
    const auto https = data->properties->find("https");
    const bool secure = https != data->properties->end() && https->second.kind == DeviceProperty::kNumber &&
                        https->second.number == 1;
    ui::shellOpen(QStringLiteral("%1://%2:%3").arg(secure ? QStringLiteral("https") : QStringLiteral("http"), address, QString::number(port)));
}
