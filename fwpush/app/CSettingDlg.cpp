/*
 * Runs the settings and upgrade page: a search fills the device list, a background thread tries
 * the logins of the listed devices, and the ticked rows go to one worker per device family or to
 * one thread per recorder. The GUI thread owns the list and the settings; other threads get copies
 * of rows, texts and context, and report back by posted messages that windowProc handles. Queued
 * replies are guarded by m_replyLock, and the login check's queue, family, context and busy flag
 * by m_checkLock. A new search or family first quiets the login check, and Shutdown ends all
 * threads before the members go.
 */
#include "fwpush/app/CSettingDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

#include "devlink/recorder.h"
#include "discovery/DiscoverySettings.h"
#include "fwpush/app/DeviceListing.h"
#include "fwpush/app/ServerPathConfigDlg.h"
#include "fwpush/slogger/Logger.h"
#include "log/Log.h"
#include "lang/CLanguage2.h"
#include "store/CommonHelpers.h"
#include "store/StoreSettings.h"
#include "textids/Fwpush.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/Wnd.h"
#include "ui/controls/ComboBox.h"
#include "wirelib/CurlSocket.h"

namespace fwpush {

namespace {

// The position in this table is the family number: the selector's index is used as the family and
// saved as UpgradeDeviceType, so reordering the names would change what a saved value means.
constexpr const char* kFamilyNames[] = {"IPC-QVK48xx", "IPC", "DRX", "NVR"};
constexpr int kColumnWidths[] = {45, 130, 70, 100, 100, 60, 60, 120};
constexpr int kMostNameWidth = 300;
// Goes index by index with kColumnWidths; -1 marks the column headed by the fixed text "IP"
// instead of a translated string.
constexpr int kColumnHeaders[] = {105, 106, 107, 109, -1, 111, 112, 113};
// The tool bar draws an item's text this far right of its picture; a slot
// keeps this much room on either side of the two.
constexpr int kToolBarTextGap = 5;
constexpr int kToolBarSlotMargin = 10;

// Result words of the login check message.
constexpr ui::LParam kUserAccepted = 0x10000;
constexpr ui::LParam kPasswordAccepted = 0x10001;

std::string Text(int id)
{
    return tr(id).toStdString();
}

// Takes the address with its first part in the highest byte: 0xC0A80107 becomes 192.168.1.7.
std::string DottedText(std::uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

}  // namespace

void CSettingDlg::EnableItem(int id, bool enable) const
{
    if (QWidget* item = control(id))
        item->setEnabled(enable);
}

// Right and bottom are computed from the size because QRect::right() and bottom() are one less:
// left 10 and width 50 give 60 here, not 59. A control that does not exist gives an empty
// rectangle.
ui::Rect CSettingDlg::ItemRect(int id) const
{
    const QWidget* item = control(id);
    if (!item)
        return {};
    const QRect r = item->geometry();
    return ui::Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The tool bar object exists from here on, but its window is created only in onInitDialog, when
// the dialog has a handle to be its parent.
CSettingDlg::CSettingDlg(ui::WindowHandle parent)
    : ui::Dialog(kTemplateId, parent), m_toolBar(std::make_unique<LXToolBar>())
{
    onCommand(ui::BN_CLICKED, kClearLog, [this] { PostToMain(kCmdClearLog); });
    onCommand(ui::BN_CLICKED, kModify, [this] { OnModify(); });
    onCommand(ui::BN_CLICKED, kBrowse, [this] { OnBrowse(); });
    onCommand(ui::BN_CLICKED, kSearch, [this] { StartSearch(); });
    onCommand(ui::BN_CLICKED, kSelectAll, [this] { OnSelectAll(true); });
    onCommand(ui::BN_CLICKED, kClearChecks, [this] { OnSelectAll(false); });
    onCommand(ui::BN_CLICKED, kUpgrade, [this] { OnUpgrade(); });
    onCommand(ui::CBN_SELCHANGE, kFamilySelector, [this] { OnFamilyChange(); });
}

CSettingDlg::~CSettingDlg()
{
    Shutdown();
}

QString CSettingDlg::ServerPath(const QString& address, int port)
{
    return port == 80 ? QStringLiteral("http://%1/").arg(address) : QStringLiteral("http://%1:%2/").arg(address).arg(port);
}

// A stored IPv4 address wins and keeps its port in the path, even 80. Otherwise the loop runs
// through the local addresses and the last one stays; with none, both results are empty.
void CSettingDlg::ResolveServerPath(const std::string& stored, int port,
                                    const std::vector<tarvo::net::LocalIPv4Address>& local, std::string& address,
                                    QString& path)
{
    if (IsValidIPv4Text(QString::fromStdString(stored).toStdU16String())) {
        address = stored;
        path = QStringLiteral("http://%1:%2/").arg(QString::fromStdString(stored)).arg(port);
        return;
    }
    address.clear();
    path.clear();
    for (const auto& entry : local) {
        address = DottedText(entry.address);
        path = ServerPath(QString::fromStdString(address), port);
    }
}

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it is.
void CSettingDlg::Log(const QString& text)
{
    slogger::Write(slogger::kInfo, "%s", text.toStdString().c_str());
}

bool CSettingDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (!m_toolBar->Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, LXRect{}, handle()))
        return false;
    m_toolBar->SetBkColor(0xDEDEDE);
    m_toolBar->UseToolTip(0);
    const QByteArray module = CLanguage2::instance()->programFolderPath().toUtf8();
    const int pictures[4] = {162, 163, 161, 165};
    const int texts[4] = {151, 152, 146, 155};
    // Slots of 150 pixels, or as wide as the widest item needs: its picture,
    // the gap before its text, the text, and room on either side.
    const QFontMetrics metrics(ui::Dc::toQFont(m_toolBar->GetFont()->Desc()));
    int slot = 150;
    for (int i = 0; i < 4; ++i) {
        m_toolBar->AddImage(i, pictures[i], module.constData());
        m_toolBar->InsertItem(i, tr(texts[i]).toStdU16String().c_str(), i, u"", LXToolBarItem::ImageText, 0);
        const LXPicture* picture = m_toolBar->GetImage(i);
        // For example, a picture of 32 and a text of 120 pixels need 32 + 5 + 120 + 20 = 177,
        // which widens every slot to 177; a text of 90 needs 147 and the slot stays at 150.
        slot = std::max(slot, (picture ? picture->GetWidth() : 0) + kToolBarTextGap + metrics.horizontalAdvance(tr(texts[i])) +
                                  2 * kToolBarSlotMargin);
    }
    m_toolBar->SetItemSize(LXSize{slot, 0});
    m_settings = LoadSettings();
    m_codePage = tarvo::store::LoadStoreSettings().deviceCodePage;
    // The resolved address replaces the stored one in m_settings, so Context() and the settings
    // saved later use it too.
    ResolveServerPath(m_settings.serverAddr, m_settings.port, localAddresses(), m_settings.serverAddr, m_serverPath);

    const ui::ComboBox selector(getDlgItem(kFamilySelector));
    selector.resetContent();
    for (const char* name : kFamilyNames)
        selector.addString(QString::fromLatin1(name));
    // A stored family outside 0 to 3 leaves the selector without a choice instead of pointing past
    // its entries.
    selector.setCurSel(m_settings.upgradeDeviceType >= 0 && m_settings.upgradeDeviceType < 4
                           ? m_settings.upgradeDeviceType
                           : -1);
    ShowServerPath();
    // Enter and Escape reach the hidden OK and Cancel, which stay disabled:
    // neither key ends the page.
    EnableItem(ui::IDOK, false);
    EnableItem(ui::IDCANCEL, false);

    m_list.Attach(getDlgItem(kList));
    m_list.SetColumnKind(0, CSortListCtrl::SortKind::RowNumber);
    for (const int column : {2, 4})  // version, address
        m_list.SetColumnKind(column, CSortListCtrl::SortKind::Dotted);
    m_list.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT |
                            ui::LVS_EX_FLATSB);
    for (int c = 0; c < 8; ++c)
        m_list.insertColumn(c, kColumnHeaders[c] < 0 ? QStringLiteral("IP") : tr(kColumnHeaders[c]), ui::LVCFMT_LEFT,
                            kColumnWidths[c]);
    // The columns after the eighth depend on the family, which OnFamilyChange reads from the
    // selector further down; -1 stands for none yet.
    BuildColumns(-1);

    tarvo::discovery::DeviceSearch::Options options;
    options.settings = tarvo::discovery::LoadDiscoverySettings();
    options.kinds = tarvo::discovery::ReplyKinds::RepliesOnly;
    const ui::WindowHandle self = handle();
    try {
        // The callback only queues the reply and posts a message; the list itself is filled by
        // ListReply on the GUI thread. The window handle is taken beforehand, so the callback need
        // not ask the dialog for it.
        m_search = std::make_unique<tarvo::discovery::DeviceSearch>(
            options, [this, self](const tarvo::discovery::SearchReply* reply) {
                std::lock_guard lock(m_replyLock);
                if (reply)
                    m_replies.push_back(*reply);
                // One message is posted for each reply, and ListReply takes one reply for each
                // message. A call without a reply posts once more if some are still queued.
                if (reply || !m_replies.empty())
                    ui::post(self, kSearchReply, 0, 0);
            });
    } catch (const std::exception& e) {
        // The page goes on without a search: m_search stays null, which StartSearch and Shutdown
        // check.
        slogger::Write(slogger::kError, "device search cannot start: %s", e.what());
    }
    // Has to come before the thread starts, so that the first check already finds a filled
    // context.
    UpdateCheckContext();
    try {
        m_checkThread = std::thread([this] { LoginCheckLoop(); });
    } catch (const std::system_error& e) {
        slogger::Write(slogger::kError, "login check cannot start: %s", e.what());
    }
    // Reads the selector set above, builds the columns that belong to it and starts the first
    // search, so the list, the search and the check thread must be set up by now.
    OnFamilyChange();
    Layout();
    return true;
}

// Keeps the eight fixed columns and rebuilds the rest. Families with login checks get a result
// column after the user and one after the password, which moves the password from column 9 to 10;
// the edit columns are therefore set again each time.
void CSettingDlg::BuildColumns(int family)
{
    // Deleting from the end keeps the indexes of the remaining columns unchanged: twelve columns
    // take four rounds.
    while (m_list.getColumnCount() > 8)
        m_list.deleteColumn(m_list.getColumnCount() - 1);
    m_list.insertColumn(kUserColumn, tr(textids::fwpush::kUser), ui::LVCFMT_LEFT, 80);
    if (HasCheckColumns(family)) {
        m_list.insertColumn(kUserCheckColumn, tr(textids::fwpush::kUserCheck), ui::LVCFMT_LEFT, 80);
        m_list.insertColumn(10, tr(textids::fwpush::kPassword), ui::LVCFMT_LEFT, 80);
        m_list.insertColumn(kPasswordCheckColumn, tr(textids::fwpush::kPasswordCheck), ui::LVCFMT_LEFT, 80);
    } else {
        m_list.insertColumn(9, tr(textids::fwpush::kPassword), ui::LVCFMT_LEFT, 80);
    }
    m_list.SetUserEditColumn(kUserColumn);
    m_list.SetPasswordEditColumn(PasswordColumn(family));
    // Comes last, so that the saved widths apply to the columns just inserted and replace the
    // default ones.
    m_list.RestoreWidths(SettingsFile());
}

// The same edit box shows the firmware file for recorders and the served folder for the other
// families; a folder that UsableRoot turns down shows as empty.
void CSettingDlg::ShowServerPath()
{
    setDlgItemText(kServerPath, m_serverPath);
    const std::string root = m_family == kFamilyRecorder ? m_settings.recorderFirmware
                                                         : UsableRoot(m_settings.root);
    setDlgItemText(kRootEdit, QString::fromStdString(root));
}

// Posted rather than sent, so the main window acts after the current handler has returned. Without
// a main window the command is dropped.
void CSettingDlg::PostToMain(unsigned command) const
{
    const ui::WindowHandle main = ui::getMainWnd();
    if (main != ui::WindowHandle::None)
        ui::post(main, ui::WM_COMMAND, command, 0);
}

void CSettingDlg::OnModify()
{
    ServerPathConfigDlg dlg(handle());
    dlg.m_port = QString::number(m_settings.port);
    dlg.m_address = QString::fromStdString(m_settings.serverAddr);
    if (dlg.doModal() != ui::IDOK)
        return;
    const int port = dlg.m_port.toInt();
    // Confirming unchanged values ends here, so the server's owner is not told of a change that
    // did not happen.
    if (port == m_settings.port && dlg.m_address.toStdString() == m_settings.serverAddr)
        return;
    m_settings.port = port;
    m_settings.serverAddr = dlg.m_address.toStdString();
    m_serverPath = ServerPath(dlg.m_address, port);
    SaveServerAddress(port, m_settings.serverAddr);
    // The login check thread works on its own copy of the context and would otherwise go on with
    // the old address and port.
    UpdateCheckContext();
    ShowServerPath();
    if (onServerAddressChanged)
        onServerAddressChanged();
}

void CSettingDlg::OnBrowse()
{
    if (m_family == kFamilyRecorder) {
        const auto file = ui::FileDialogs::openFile(handle(), QStringLiteral("(*.bin)|*bin|ALL(*.*)|*.*||"));
        if (!file)
            return;
        // The recorders' firmware has its own key: the served root stays.
        m_settings.recorderFirmware = file->toStdString();
        SaveText("RecorderFirmware", m_settings.recorderFirmware);
        ShowServerPath();
        return;
    }
    // Qt's own caption, in the program's language.
    const auto folder = ui::FileDialogs::chooseFolder(handle(), QString::fromStdString(m_settings.root));
    if (!folder)
        return;
    std::string why;
    // A folder that cannot be served is logged with the reason, and the former root stays in use
    // and on disk.
    if (UsableRoot(folder->toStdString(), &why).empty()) {
        slogger::Write(slogger::kInfo, "%s: %s", EscapeForLog(folder->toStdString()).c_str(), why.c_str());
        return;
    }
    m_settings.root = folder->toStdString();
    SaveText("Root", m_settings.root);
    SaveSetting("Port", m_settings.port);
    ShowServerPath();
    if (onServerAddressChanged)
        onServerAddressChanged();
}

// Besides answering, this logs the refusal, so callers just return on true. RecordersRunning() is
// the silent form, which CancelRecorderUpgrades can ask in a loop.
bool CSettingDlg::RecorderUpgradeRunning()
{
    if (!RecordersRunning())
        return false;
    Log(tr(textids::fwpush::kServiceCannotBeStoppedNow));
    return true;
}

bool CSettingDlg::RecordersRunning() const
{
    return std::any_of(m_recorders.begin(), m_recorders.end(),
                       [](const auto& entry) { return !entry.second->Finished(); });
}

// Blocks until each recorder thread has set its finished flag, repeating the cancel call every 10
// ms, because a thread may be between its upload and its install when one call is made. The flag
// is set by the thread itself, so no window message has to be handled meanwhile.
void CSettingDlg::CancelRecorderUpgrades()
{
    for (;;) {
        DURED_ClientNVRCancelUpgrades();
        if (!RecordersRunning())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CSettingDlg::WorkerRunning(int family) const
{
    // A thread stays joinable after its work has ended, so a family counts as running until
    // WorkerDone has joined it. The range test comes first and keeps -1 and 3 away from the array.
    return family >= 0 && family < 3 && m_workers[family].joinable();
}

// Drops the checks still waiting and gives the current one up to waitMs to end. The wait releases
// m_checkLock, which the check thread needs to clear m_checkBusy. On a time-out the busy text is
// logged and false tells the caller to change nothing, though the queue is already empty.
bool CSettingDlg::QuiesceLoginCheck(int waitMs)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_lock lock(m_checkLock);
    m_checkQueue.clear();
    const bool idle =
        m_checkWake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_checkBusy; });
    lock.unlock();
    QApplication::restoreOverrideCursor();
    if (!idle)
        Log(tr(textids::fwpush::kServerIsBusy));
    return idle;
}

void CSettingDlg::OnFamilyChange()
{
    // Queued checks name their rows by index, so they have to be gone before rows and columns are
    // replaced.
    if (!QuiesceLoginCheck() || RecorderUpgradeRunning())
        return;
    const int family = ui::ComboBox(getDlgItem(kFamilySelector)).getCurSel();
    const bool recorder = family == kFamilyRecorder;
    // Recorders get their firmware uploaded instead of fetching it from the server, so the server
    // path and its button are hidden for them.
    ui::showWindow(getDlgItem(kPathLabel), recorder ? ui::SW_HIDE : ui::SW_SHOW);
    ui::showWindow(getDlgItem(kServerPath), recorder ? ui::SW_HIDE : ui::SW_SHOW);
    ui::showWindow(getDlgItem(kModify), recorder ? ui::SW_HIDE : ui::SW_SHOW);
    if (family != m_family || m_list.ColumnCount() == 0) {
        m_list.DeleteAllRows();
        BuildColumns(family);
    }
    m_family = family;
    {
        std::lock_guard lock(m_checkLock);
        // The check thread reads this copy under the lock; m_family itself belongs to the GUI
        // thread.
        m_checkFamily = family;
    }
    ShowServerPath();
    StartSearch();
}

void CSettingDlg::StartSearch()
{
    if (!QuiesceLoginCheck() || RecorderUpgradeRunning())
        return;
    m_cookies.Clear();
    UpdateCheckContext();  // the maker's values as they are now
    m_list.DeleteAllRows();
    {
        std::lock_guard lock(m_replyLock);
        // Messages already posted for the dropped replies may still arrive; ListReply finds the
        // queue empty then and returns.
        m_replies.clear();
    }
    if (m_search)
        m_search->Search();
}

// Takes one queued reply and adds a row for it unless the device is listed already, has the
// excluded address or does not belong to the chosen family. The lock is held only to take the
// reply out, so the search can queue more while the list is updated.
void CSettingDlg::ListReply()
{
    tarvo::discovery::SearchReply reply;
    {
        std::lock_guard lock(m_replyLock);
        if (m_replies.empty())
            return;
        reply = m_replies.front();
        m_replies.pop_front();
    }
    const QString address = QString::fromStdString(tarvo::discovery::FieldText(reply.address));
    // A device is its address and web port: several behind one address
    // (port forwarding, a simulator) each get their row.
    const QString webPort = QString::number(tarvo::discovery::BigEndian32(reply.webPort));
    for (int row = 0; row < m_list.getItemCount(); ++row)
        if (m_list.getItemText(row, 4) == address && m_list.getItemText(row, 5) == webPort)
            return;  // listed already
    if (address.toStdString() == kExcludedAddress)
        return;
    const auto flag = ClassifyReply(reply, m_family);
    if (!flag)
        return;
    const std::vector<QString> texts = RowTexts(reply, m_family, m_list.getItemCount() + 1, m_codePage);
    const int row = m_list.AddRow(texts);
    // The name column shows each name whole (names of one kind often
    // differ only at their end), up to a width of its own.
    const int nameWidth = std::min(kMostNameWidth, m_list.getStringWidth(texts[3]) + ui::ListCtrl::kCellMargins);
    if (nameWidth > m_list.getColumnWidth(3))
        m_list.setColumnWidth(3, nameWidth);
    if (CSortListCtrl::CSortItem* data = m_list.Row(row)) {
        // Only the low four bits are kept here, and RowAt reads the same four back.
        data->data = std::uint32_t(*flag) & 0xF;  // the connection flag
        data->password = QString::fromStdString(m_settings.defaultDevicePassword);
        if (HasCheckColumns(m_family))
            QueueCheck(row);
    }
}

// Copies a row out of the list, so that threads never touch the control. The password comes from
// the row's data, not from the cell's text; without row data, password and flag keep their
// defaults. `index` counts from 0 and is the position in the list, while `number` is what the
// first column shows.
UpgradeRow CSettingDlg::RowAt(int row) const
{
    UpgradeRow out;
    out.index = row;
    out.number = m_list.getItemText(row, 0).toInt();
    out.address = m_list.getItemText(row, 4).toStdString();
    out.port = m_list.getItemText(row, 5).toInt();
    out.mac = m_list.getItemText(row, 7).toStdString();
    out.user = m_list.getItemText(row, kUserColumn).toStdString();
    if (const CSortListCtrl::CSortItem* data = m_list.Row(row)) {
        out.password = data->password.toStdString();
        out.flag = int(data->data & 0xF);
    }
    return out;
}

void CSettingDlg::QueueCheck(int row)
{
    // The row is read before the lock is taken, so the check thread is not held up by work on the
    // list.
    UpgradeRow entry = RowAt(row);
    std::lock_guard lock(m_checkLock);
    m_checkQueue.push_back(std::move(entry));
    m_checkWake.notify_all();
}

// Checks one row at a time until m_checkStop is set. The lock is released during the check itself,
// which may take long, so the GUI thread can queue rows or clear the queue meanwhile.
void CSettingDlg::LoginCheckLoop()
{
    const ui::WindowHandle self = handle();
    std::unique_lock lock(m_checkLock);
    for (;;) {
        m_checkWake.wait(lock, [this] { return m_checkStop || !m_checkQueue.empty(); });
        if (m_checkStop)
            return;
        const UpgradeRow entry = m_checkQueue.front();
        m_checkQueue.pop_front();
        const int family = m_checkFamily;
        const UpgradeContext context = m_checkContext;
        // Set in the same locked stretch that takes the entry out. QuiesceLoginCheck therefore
        // sees an entry either in the queue or as busy, never in neither state.
        m_checkBusy = true;
        lock.unlock();
        CheckLogin(entry, family, context, [self](int row, CheckStep step, bool passed) {
            // The high word tells whether the step passed, the low word which step it was: an
            // accepted user gives 0x10000, a refused password gives 1.
            const ui::LParam result = (passed ? kUserAccepted : 0) | (step == CheckStep::Password ? 1 : 0);
            ui::post(self, kCheckResult, ui::WParam(row), result);
        });
        lock.lock();
        m_checkBusy = false;
        // Wakes QuiesceLoginCheck, which waits on the same condition for the busy flag to clear.
        m_checkWake.notify_all();
    }
}

void CSettingDlg::UpdateCheckContext()
{
    // Built before locking because it loads the maker's settings; only the swap needs the lock.
    UpgradeContext context = Context();
    std::lock_guard lock(m_checkLock);
    m_checkContext = std::move(context);
}

void CSettingDlg::OnCheckResult(int row, ui::LParam result)
{
    // Undoes the packing of LoginCheckLoop: 0x10001 writes text 156 in the password check column,
    // 0 writes text 157 in the user check column.
    const int column = (result & 0xFFFF) == 0 ? kUserCheckColumn : kPasswordCheckColumn;
    m_list.SetCellText(row, column, tr((result >> 16) != 0 ? 156 : 157));
}

UpgradeContext CSettingDlg::Context() const
{
    UpgradeContext context;
    context.serverAddr = m_settings.serverAddr;
    context.serverPort = m_settings.port;
    const MakerSettings maker = LoadMakerSettings();
    context.digestSalt = maker.digestSalt;
    context.userAgentToken = maker.userAgentToken;
    context.caFile = m_settings.deviceCaFile;
    // The stop flag and the cookies are pointers into this dialog, unlike the copied values, so
    // every thread holding a context has to end before the dialog does. Shutdown sees to that.
    context.stop = &m_stopWorkers;
    context.cookies = const_cast<CookieMap*>(&m_cookies);
    context.log = [](const std::string& line) { slogger::Write(slogger::kInfo, "%s", line.c_str()); };
    const ui::WindowHandle self = handle();
    // Called on a worker thread, so it only posts; windowProc shows the message box on the GUI
    // thread.
    context.refused = [self](int number) { ui::post(self, kCameraRefused, ui::WParam(number), 0); };
    return context;
}

// Fetched on the GUI thread before a worker starts, because the translation library answers only
// there. The values fill the struct by position, so their order has to match its members.
UpgradeTexts CSettingDlg::Texts() const
{
    return UpgradeTexts{Text(textids::fwpush::kDeviceRestartsToUpgrade),
                        Text(textids::fwpush::kInvalidAuth),
                        Text(textids::fwpush::kConnectionFailed),
                        Text(textids::fwpush::kSkippedWhichMakerGives),
                        Text(textids::fwpush::kBasicCredentialsOverPlainHTTP),
                        Text(textids::fwpush::kFirmwareSHA256)};
}

std::vector<UpgradeRow> CSettingDlg::TickedRows() const
{
    std::vector<UpgradeRow> rows;
    for (int row = 0; row < m_list.getItemCount(); ++row) {
        if (m_list.getCheck(row))
            rows.push_back(RowAt(row));
    }
    return rows;
}

void CSettingDlg::OnSelectAll(bool tick)
{
    if (RecorderUpgradeRunning())
        return;
    for (int row = 0; row < m_list.getItemCount(); ++row) {
        // When clearing, only rows that are ticked are touched; when ticking, all are set.
        if (tick || m_list.getCheck(row))
            m_list.setCheck(row, tick);
    }
}

// Nothing is saved or started until rows are ticked, the user has agreed and the login check is
// quiet. Families 0 to 2 then go to a worker thread.
void CSettingDlg::OnUpgrade()
{
    std::vector<UpgradeRow> rows = TickedRows();
    if (rows.empty()) {
        ui::messageBox(handle(), tr(textids::fwpush::kTickDevicesToUpgrade), ui::MB_OK);
        return;
    }
    if (ui::messageBox(handle(), tr(textids::fwpush::kAfterSavingEveryDeviceTakesCurrent), ui::MB_OKCANCEL) !=
        ui::IDOK)
        return;
    if (!QuiesceLoginCheck())
        return;
    SaveText("Root", m_settings.root);
    SaveSetting("Port", m_settings.port);
    if (m_family >= 0 && m_family < 3) {
        StartWorker(m_family, std::move(rows));
        return;
    }
    if (!RecorderUpgradeRunning())
        StartRecorderUpgrade(rows);
}

// Each family has one thread slot. Assigning to a std::thread that is still joinable would end the
// program, so a family whose worker has not been joined is refused first.
void CSettingDlg::StartWorker(int family, std::vector<UpgradeRow> rows)
{
    if (WorkerRunning(family)) {
        Log(tr(textids::fwpush::kServiceCannotBeStoppedNow));
        return;
    }
    const UpgradeContext context = Context();
    const UpgradeTexts texts = Texts();
    const ui::WindowHandle self = handle();
    static constexpr ui::MsgId kDone[3] = {kQvk48WorkerDone, kCameraWorkerDone, kDoorWorkerDone};
    try {
        // Rows, texts and context are captured by value, as the caller's rows and the locals are
        // gone while the thread still runs.
        m_workers[family] = std::thread([family, rows = std::move(rows), context, texts, self] {
            if (family == kFamilyQvk48)
                RunQvk48Upgrade(rows, context, texts);
            else if (family == kFamilyCamera)
                RunCameraMaintenance(rows, context, texts);
            else
                RunDoorUpgrade(rows, context, texts);
            ui::post(self, kDone[family], 0, 0);
        });
    } catch (const std::system_error& e) {
        slogger::Write(slogger::kError, "upgrade worker cannot start: %s", e.what());
        return;
    }
    // Doing this after the start is no race: the worker's done message, which enables the button
    // again, is handled only once this handler has returned to the message loop.
    EnableItem(kUpgrade, false);
}

// Called for the message a worker posts as its last step, so the join is short. It also frees the
// slot for the next StartWorker.
void CSettingDlg::WorkerDone(int family)
{
    if (m_workers[family].joinable())
        m_workers[family].join();
    EnableItem(kUpgrade, true);
}

void CSettingDlg::StartRecorderUpgrade(const std::vector<UpgradeRow>& rows)
{
    m_recorders.clear();  // each waits for its thread, all of which ended
    const CPLQUpgrade::Texts texts{Text(textids::fwpush::kNo), Text(textids::fwpush::kUpload),
                                   Text(textids::fwpush::kUpgrade), Text(textids::fwpush::kInvalidAuth),
                                   Text(textids::fwpush::kUpgradeFailed)};
    const std::string sha256 = tarvo::store::FileSha256(m_settings.recorderFirmware);
    for (const UpgradeRow& row : rows) {
        // An empty hash means there is nothing to show, so the line is left out; the upgrade goes
        // on either way.
        if (!sha256.empty())
            slogger::Write(slogger::kInfo, "%s",
                           FirmwareShaLine(Text(textids::fwpush::kFirmwareSHA256), row, sha256).c_str());
        auto thread = std::make_unique<CPLQUpgrade>(row.index + 1, row.address, row.port, row.flag, row.user,
                                                    row.password, m_settings.recorderFirmware, handle(), texts);
        // A thread that does not start is not kept; its object is destroyed at the end of this
        // round and the other rows continue.
        if (thread->Start() == 0)
            m_recorders.emplace(m_recorderCounter++, std::move(thread));
    }
    Log(tr(textids::fwpush::kDeviceRestartsToUpgrade));
}

void CSettingDlg::StoreSettings()
{
    const struct {
        const char* key;
        int value;
    } numbers[] = {
        {"AutoRun", m_settings.autoRun},
        {"DisableScreenLog", m_settings.disableScreenLog},
        {"DisableFileLog", m_settings.disableFileLog},
        {"ListFile", m_settings.listFile},
        {"Port", m_settings.port},
        {"MaxConnections", m_settings.maxConnections},
        {"DeadConnectionTimeout", m_settings.deadConnectionTimeout},
        {"SessionTimeout", m_settings.sessionTimeout},
        {"MaxClientConnections", m_settings.maxClientConnections},
    };
    for (const auto& n : numbers)
        SaveSetting(n.key, n.value);
    SaveText("DefaultFileName", m_settings.defaultFileName);
    SaveText("Root", m_settings.root);
    SaveText("ServerAddr", m_settings.serverAddr);
    char speed[64];
    // Saved as text with two decimals: 1.5 becomes 1.50.
    std::snprintf(speed, sizeof speed, "%.2f", m_settings.maxSpeed);
    SaveText("MaxSpeed", speed);
}

void CSettingDlg::onOK()
{
    StoreSettings();
    ui::Dialog::onOK();
}

void CSettingDlg::Layout()
{
    const ui::Rect client = getClientRect();
    if (m_toolBar->GetHwnd() != ui::WindowHandle::None)
        m_toolBar->MoveWindow(5, 5, client.width() - 10, 40);
    const ui::WindowHandle modify = getDlgItem(kModify), upgrade = getDlgItem(kUpgrade);
    const ui::WindowHandle list = getDlgItem(kList);
    // Without these three controls there is nothing to measure against, so only the tool bar has
    // been placed.
    if (list == ui::WindowHandle::None || modify == ui::WindowHandle::None || upgrade == ui::WindowHandle::None)
        return;
    const ui::Rect modifyRect = ItemRect(kModify);
    const ui::Rect upgradeRect = ItemRect(kUpgrade);
    int listBottom = upgradeRect.top - 10;
    // If the buttons reach below 480, all five move to one centred row at 440. With a client width
    // of 800 and buttons of 90, the row takes 5 * 90 + 4 * 10 = 490, so it starts at (800 - 490) /
    // 2 = 155 and the next button stands at 255.
    if (upgradeRect.bottom > 480) {
        const int ids[] = {kSelectAll, kClearChecks, kSearch, kUpgrade, kClearLog};
        const int width = upgradeRect.width(), gap = 10;
        int x = (client.width() - (5 * width + 4 * gap)) / 2;
        for (int id : ids) {
            ui::setWindowPos(getDlgItem(id), ui::WindowHandle::None, x, 440, width, upgradeRect.height(),
                             ui::SWP_NOZORDER);
            x += width + gap;
        }
        listBottom = 430;
    }
    const int top = modifyRect.bottom + 10;
    // The height is held at 0 when the buttons stand above the list's top, as a negative height
    // means nothing.
    ui::setWindowPos(list, ui::WindowHandle::None, 5, top, client.width() - 10, std::max(0, listBottom - top),
                     ui::SWP_NOZORDER);
}

// Runs once, although both WM_DESTROY and the destructor call it. The stop flag is set before the
// first join, so the workers can see it while the earlier threads are waited for.
void CSettingDlg::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_stopWorkers = true;
    if (m_search)
        m_search->Stop();
    {
        std::lock_guard lock(m_checkLock);
        // Set under the lock, so the check thread cannot miss it between testing its condition and
        // going to sleep.
        m_checkStop = true;
        m_checkWake.notify_all();
    }
    if (m_checkThread.joinable())
        m_checkThread.join();
    for (std::thread& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
    // Destroying each entry waits without limit for its thread, so this can take as long as a
    // running upgrade.
    m_recorders.clear();
}

ui::LResult CSettingDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case kSearchReply:
        ListReply();
        return 0;
    case kCameraRefused:
        ui::messageBox(handle(),
                       QStringLiteral("%1 \"%2\" %3")
                           .arg(tr(textids::fwpush::kNo))
                           .arg(int(w))
                           .arg(tr(textids::fwpush::kInvalidAuth)),
                       ui::MB_OK);
        return 0;
    case CPLQUpgrade::kFinished:
        Log(QStringLiteral("%1 \"%2\": %3")
                .arg(tr(textids::fwpush::kNo))
                .arg(int(w))
                .arg(tr(textids::fwpush::kUpgradeFinished)));
        return 0;
    case kDoorWorkerDone:
        WorkerDone(kFamilyDoor);
        return 0;
    case kCameraWorkerDone:
        WorkerDone(kFamilyCamera);
        return 0;
    case kQvk48WorkerDone:
        WorkerDone(kFamilyQvk48);
        return 0;
    case kCheckResult:
        OnCheckResult(int(w), l);
        return 0;
    // An edited user or password makes the earlier result out of date, so the row is checked again
    // in families that show results.
    case CSortListCtrl::kCellEdited:
        if (HasCheckColumns(m_family))
            QueueCheck(int(w));
        return 0;
    case LXToolBar::kItemClicked:
        // The tool bar has four items; any other number is ignored instead of reading past the
        // command table.
        if (w < 4)
            PostToMain(kItemCommands[w]);
        return 1;
    case ui::WM_SIZE:
        Layout();
        break;
    case ui::WM_DESTROY:
        SaveSetting("Port", m_settings.port);
        SaveText("ServerAddr", m_settings.serverAddr);
        SaveSetting("UpgradeDeviceType", m_family);
        // Done while the window is being destroyed and before the base class handles the message,
        // so the threads end while the handle they post to is still in use.
        Shutdown();
        break;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace fwpush
