/*
 * Runs the GUI-thread half of the dialog: it opens the database, reads the address and port,
 * starts the record file server and shows what its sessions report. The settings, callback and
 * window handle must be in place before the service starts, because session threads may call back
 * as soon as it runs. Reports then pass through two queues: OnClientReports takes them from the
 * locked one and turns them into rows, and ShowQueuedRows moves the waiting rows into the list on
 * a slower timer. Stopping the service advances a generation number, which keeps late leave
 * reports from touching sessions of a newer run.
 */
#include "vault/vaulthost/CVaulthostDlg.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>

#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "media/RecordServerLogin.h"
#include "net/LocalIPv4Addresses.h"
#include "paths/Paths.h"
#include "profile/CheckedNumber.h"
#include "store/AccessDb.h"
#include "textids/Vaulthost.h"
#include "toolkit/Translate.h"
#include "toolkit/TrayClick.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/Resources.h"
#include "ui/Terminate.h"
#include "vault/vaulthost/CConfigDlg.h"
#include "vault/vaulthost/CVaulthostApp.h"
#include "vault/vaulthost/ListenAddresses.h"

using namespace tarvo::store;

namespace {

QIcon LoadProgramIcon()
{
    return QIcon(CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/128.png"));
}

// 0 passes the range because it is a setting of its own, no limit, and not a missing value.
int MaxConnectionsPerAddress()
{
    return tarvo::profile::GetProfileNumber("Vaulthost", "max connections per address",
                                            CVaulthostDlg::kDefaultMaxConnectionsPerAddress, {0, 65535},
                                            tarvo::paths::DataDir() / "config.ini");
}

void EnableControl(const ui::Dialog& dialog, int id, bool enable)
{
    ui::ControlRef(dialog.getDlgItem(id)).enableWindow(enable);
}

}  // namespace

CVaulthostDlg::CVaulthostDlg() : ui::Dialog(kTemplateId)
{
    onCommand(ui::BN_CLICKED, kStartButton, [this] { OnStartService(); });
    onCommand(ui::BN_CLICKED, kStopButton, [this] { OnStopService(); });
    onCommand(ui::BN_CLICKED, kConfigButton, [this] { OnSystemConfig(); });
    onCommand(ui::BN_CLICKED, kStayOnTopCheck, [this] { OnStayOnTop(); });
    // Menu commands arrive with notification code 0, unlike the button clicks above.
    onCommand(0, static_cast<int>(kExitCommand), [this] { OnExitCommand(); });
}

// The window handle goes first, so leaves reported while the sessions end are not posted to this
// dialog's window. The callback is removed only after the stop, since sessions that are still
// ending call it.
CVaulthostDlg::~CVaulthostDlg()
{
    m_self = ui::WindowHandle::None;
    StopServiceNow();
    m_server.SetClientLoginCB(nullptr);
}

bool CVaulthostDlg::onInitDialog()
{
    ui::setMainWnd(handle());  // the program's main window: what other programs reach
    // Session threads post to this handle, so it has to be set before OnStartService below.
    m_self = handle();
    ui::setMainWnd(handle());
    m_icon = LoadProgramIcon();
    setIcon(m_icon, true);
    setIcon(m_icon, false);
    m_server.SetClientLoginCB(this);
    m_server.SetLogFolder(CVaulthostApp::LogFolder().c_str());
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_log = ui::ListCtrl(getDlgItem(kLogList));

    if (!OpenDatabase()) {
        Log("Vaulthost: the database cannot be opened: %s", LastDatabaseError().c_str());
        if (ui::someoneCanAnswer())
            ui::messageBox(handle(), QStringLiteral("connect database failed"), ui::MB_OK | ui::MB_ICONWARNING);
        else
            EndUnserved();
        return true;
    }
    if (!ReadSettings()) {
        if (!ui::someoneCanAnswer())
            EndUnserved();
        return true;
    }
    // The stored address can go stale, for example when the computer gets another one. The
    // replacement is written back, so the next start finds a local address.
    if (!IsLocalAddress(m_listenAddress.toStdString())) {
        Log("Vaulthost: the stored address \"%s\" is not one of this computer's; listening on %s",
            m_listenAddress.toUtf8().constData(), DefaultListenAddress().c_str());
        m_listenAddress = QString::fromStdString(DefaultListenAddress());
        StoreSettings("UPDATE [Vaulthost] SET [ListenIP] = ?, [ListenPort] = ?");
    }
    SetTrayIcon();
    // A failed start with an operator present goes on: the dialog stays open, so the settings can
    // be changed and Start pressed again.
    if (!OnStartService() && !ui::someoneCanAnswer()) {
        EndUnserved();
        return true;
    }
    m_taskbarCreated = ui::registerWindowMessage("TaskbarCreated");
    // The columns may come after the start of the service: reports reach the list only through
    // messages, which this thread handles after returning from here.
    InitLogList();
    return true;
}

bool CVaulthostDlg::OpenDatabase()
{
    // The attempts follow each other with no pause here, and the first success ends them.
    for (int attempt = 0; attempt < kDatabaseAttempts; ++attempt)
        if (OpenSystemDatabase())
            return true;
    return false;
}

bool CVaulthostDlg::ReadSettings()
{
    Recordset rs;
    if (!OpenRecordset(SystemDatabase(), rs, "SELECT * FROM [Vaulthost]")) {
        Log("Vaulthost: the settings cannot be read: %s", LastDatabaseError().c_str());
        return false;
    }
    // Each row overwrites the one before, so the last one counts. A table without rows still gives
    // true and leaves the port at 0, which OnStartService refuses.
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        m_listenAddress = QString::fromStdString(GetFieldText(rs.GetField("ListenIP")));
        m_listenPort = rs.GetField("ListenPort").AsInt64();  // checked at the start, logged as read
    }
    return true;
}

// `sql` must take two parameters, the address first and then the port. A port outside 32 bits is
// stored as the nearest limit: 5000000000 becomes 2147483647. A failed write is only logged, and
// the members keep their values for this run.
void CVaulthostDlg::StoreSettings(const char* sql)
{
    // The port as read goes back as it was (a column of 32-bit values).
    const auto port = static_cast<int32_t>(std::clamp<int64_t>(m_listenPort, INT32_MIN, INT32_MAX));
    if (!ExecuteSql(SystemDatabase(), sql, {m_listenAddress.toStdString(), port}))
        Log("Vaulthost: the settings cannot be stored: %s", LastDatabaseError().c_str());
}

void CVaulthostDlg::InitLogList()
{
    m_log.setExtendedStyle(ui::LVS_EX_ONECLICKACTIVATE | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    // Text number and width of each column. The order is the one ShowQueuedRows fills: time,
    // client, operation, details.
    const struct {
        int text;
        int width;
    } columns[] = {{139, 150}, {133, 150}, {136, 100}, {137, 500}};
    for (int i = 0; i < 4; ++i)
        m_log.insertColumn(i, tr(columns[i].text), ui::LVCFMT_LEFT, columns[i].width);
}

// Login and connection limit are loaded anew at each call and handed over before the server
// starts, so a stop and start picks up changed values. On failure the buttons stay as they were.
bool CVaulthostDlg::OnStartService()
{
    // Backup downloads are refused until a login is set: the record file
    // server login that the playback programs present.
    const devlink::RecordServerLogin login = devlink::LoadRecordServerLogin();
    m_server.SetBackupCredentials(login.user.c_str(), login.password.c_str());
    if (login.IsShipped())
        Log("Vaulthost: backup downloads accept the shipped record server login; set [RecordServer] \"user\" and "
            "\"password\" in Data/config.ini");

    m_server.SetAddressLimit(MaxConnectionsPerAddress());

    const std::string address = m_listenAddress.toStdString().substr(0, 254);
    // Port 0 would listen on a port of the system's choice, and the text of
    // another program on every address: neither is a setting.
    const bool valid = m_listenPort >= 1 && m_listenPort <= 0xFFFF && tarvo::net::ParseDottedIPv4(address);
    // The cast wraps for a port out of range (65616 would become 80), so the result is used only
    // after `valid` has been tested. The log line below prints the number as stored.
    const auto port = static_cast<uint16_t>(m_listenPort);
    if (valid && m_server.StartService(port, address.c_str(), port)) {
        EnableControl(*this, kStartButton, false);
        EnableControl(*this, kStopButton, true);
        return true;
    }
    Log("Vaulthost: the service did not start on %s port %lld", address.c_str(), static_cast<long long>(m_listenPort));
    if (ui::someoneCanAnswer())
        ui::messageBox(handle(), tr(textids::vaulthost::kServiceDidNotStart), ui::MB_OK | ui::MB_ICONWARNING);
    return false;
}

// CVaulthostApp reads m_cannotServe after doModal() and turns it into exit status 1, so the flag,
// not the IDCANCEL result, carries the failure.
void CVaulthostDlg::EndUnserved()
{
    Log("Vaulthost: nobody can answer a message box here; ending, as the service cannot run");
    m_cannotServe = true;
    m_tray.remove();
    endDialog(ui::IDCANCEL);
}

// Leaves queued during the stop carry the old number. One tagged 3 is handled after the count has
// become 4, so it still gets its log row but no longer reaches RemoveClient. The count must
// therefore rise after StopService, not before. Repeated calls, as from ExitProgram and then the
// destructor, do no harm to the count, which is only compared for equality.
void CVaulthostDlg::StopServiceNow()
{
    m_server.StopService();
    // Every session of the service has ended and posted its leave.
    ++m_serviceGeneration;
}

void CVaulthostDlg::OnStopService()
{
    StopServiceNow();
    EnableControl(*this, kStartButton, true);
    EnableControl(*this, kStopButton, false);
}

void CVaulthostDlg::OnSystemConfig()
{
    CConfigDlg dlg(handle());
    // A stored value that is no port shows as 0, which the dialog refuses.
    const int shown = m_listenPort >= 0 && m_listenPort <= 0xFFFF ? static_cast<int>(m_listenPort) : 0;
    dlg.m_port = shown;
    dlg.m_address = m_listenAddress;
    // The port is compared with what was shown, not with what is stored: a stored 70000 shows as
    // 0, and only a different entry counts as a change.
    if (dlg.doModal() != ui::IDOK || (dlg.m_port == shown && dlg.m_address == m_listenAddress))
        return;
    // A running service keeps its old address and port; OnStartService reads these members at the
    // next start.
    m_listenPort = dlg.m_port;
    m_listenAddress = dlg.m_address;
    StoreSettings("UPDATE [Vaulthost] SET [ListenIP] = ?, [ListenPort]=?");
    ui::messageBox(handle(), tr(textids::vaulthost::kSettingsTakeEffectAfterServiceIs),
                   ui::MB_OK | ui::MB_ICONWARNING);
}

void CVaulthostDlg::OnStayOnTop()
{
    // The zero position and size are ignored because of the NOMOVE and NOSIZE flags. The state is
    // kept in m_stayOnTop, not read from the check box: the first click finds 0 and puts the
    // window on top.
    setWindowPos(m_stayOnTop == 0 ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    m_stayOnTop = !m_stayOnTop;
}

void CVaulthostDlg::SetTrayIcon()
{
    m_tray.add(handle(), kTrayIconId, WM_TRAY_NOTIFY, m_icon, QStringLiteral("Vaulthost"));
}

void CVaulthostDlg::OnTrayNotify(ui::WParam, ui::LParam mouse)
{
    OnTrayIconClick(*this, mouse, kTrayMenuId);
}

void CVaulthostDlg::OnExitCommand()
{
    if (ui::messageBox(handle(), tr(textids::vaulthost::kExitVaulthost), ui::appTitle(),
                       ui::MB_ICONWARNING | ui::MB_OKCANCEL) != ui::IDOK)
        return;
    showWindow(ui::SW_SHOW);
    ExitProgram();
}

// Asks nothing, so the termination signal handler can call it directly. m_cannotServe is left
// alone, so an ordinary end gives exit status 0.
void CVaulthostDlg::ExitProgram()
{
    StopServiceNow();
    EnableControl(*this, kStartButton, true);
    EnableControl(*this, kStopButton, false);
    m_tray.remove();
    endDialog(ui::IDOK);
}

// Closing does not end the dialog or stop the service. The icon is added again first, as it is the
// way back to the window.
void CVaulthostDlg::OnClose()
{
    SetTrayIcon();
    ui::closeToTray(*this, kExitCommand);
}

// Enter and Escape are swallowed here, as a dialog commonly takes them for OK and Cancel, which
// would end the program without the exit question.
bool CVaulthostDlg::preTranslateMessage(ui::Msg& msg)
{
    if (msg.message == ui::WM_KEYDOWN && (msg.wParam == ui::VK_ESCAPE || msg.wParam == ui::VK_RETURN))
        return true;
    return ui::Dialog::preTranslateMessage(msg);
}

ui::LResult CVaulthostDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_CLIENT_REPORTS:
        OnClientReports();
        return 0;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(w, l);
        return 0;
    case ui::WM_TIMER:
        if (w == kReportTimer) {
            OnClientReports();
            return 0;
        }
        if (w != kLogTimer)
            break;
        ShowQueuedRows();
        return 0;
    case ui::WM_CLOSE:
        OnClose();
        return 0;
    case ui::WM_DESTROY:
        // From here on session threads have no window to post to; QueueReport drops its queue when
        // a post fails.
        m_self = ui::WindowHandle::None;
        break;
    default:
        // The number is known only at run time, so it cannot be a case label. Until it is
        // registered it is 0, which must not match message 0.
        if (m_taskbarCreated != 0 && message == m_taskbarCreated) {
            SetTrayIcon();  // the desktop's panel has (re)started
            return 0;
        }
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

void CVaulthostDlg::OnClientReports()
{
    bool start = false, stop = false;
    {
        std::lock_guard lock(m_reportLock);
        // m_takenReports is empty here, so the swap empties the shared queue and hands its old
        // capacity back. The lock is held only briefly, and session threads do not wait while rows
        // are made.
        m_takenReports.swap(m_reports);
        // Off once a tick finds nothing: the next report posts again.
        const bool reports = !m_takenReports.empty();
        start = reports && !m_reportTimerOn;
        stop = !reports && m_reportTimerOn;
        m_reportTimerOn = reports;
    }
    if (start)
        setTimer(kReportTimer, kReportTick_ms);
    if (stop)
        killTimer(kReportTimer);
    // The order matters: a session's events must be logged before its leave.
    for (const ClientReport& report : m_takenReports) {
        if (report.leave)
            OnClientLeaveReport(report);
        else
            OnClientEventReport(report);
    }
    m_takenReports.clear();
}

void CVaulthostDlg::OnClientEventReport(const ClientReport& report)
{
    static constexpr int kOperationText[] = {134, 135, 141, 142};  // types 0 to 3
    // A type outside 0 to 3 still gets its row, with an empty operation.
    const QString operation = report.value >= 0 && report.value <= 3 ? tr(kOperationText[report.value]) : QString();
    AddLogRow(report.client, operation, report.details);
}

void CVaulthostDlg::OnClientLeaveReport(const ClientReport& report)
{
    if (report.generation == m_serviceGeneration)
        m_server.RemoveClient(report.session);
    // A connection that left before any request, and whose peer is gone,
    // has nothing to show.
    if (!report.client.isEmpty())
        AddLogRow(report.client, tr(textids::vaulthost::kLeft), QString());
}

void CVaulthostDlg::AddLogRow(const QString& client, const QString& operation, const QString& details)
{
    // Only the first waiting row starts the timer, so later rows cannot push the tick back. The
    // test must come before the row is added.
    if (m_queuedRows.empty())
        setTimer(kLogTimer, kLogTick_ms);
    // The time shown is when this thread handles the report, not when the session thread queued
    // it.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != m_logSecond) {
        m_logSecond = now;
        m_logTime = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    m_queuedRows.push_back({m_logTime, client, operation, details});
}

// Works as a one-shot: the timer stops here, and AddLogRow starts it again for the next row.
void CVaulthostDlg::ShowQueuedRows()
{
    killTimer(kLogTimer);
    if (m_queuedRows.empty())
        return;
    // Each row finds the list as the rows before it left it: the last row
    // that finds it too full empties it, and the rows before that one would
    // only be taken out again.
    int count = m_log.getItemCount();
    size_t first = 0;
    // With 199 rows listed and 5 queued, the count goes to 200, then 201, and the third row finds
    // it above 200. So `first` is 2, the list is emptied and the last three rows are added.
    for (size_t i = 0; i < m_queuedRows.size(); ++i) {
        if (count > kMaxLogRows) {
            count = 0;
            first = i;
        }
        ++count;
    }
    // `first` is also 0 when the very first queued row finds the list too full, so the present
    // count is tested as well.
    if (first > 0 || m_log.getItemCount() > kMaxLogRows)
        m_log.deleteAllItems();
    int row = -1;
    for (size_t i = first; i < m_queuedRows.size(); ++i) {
        const LogRow& queued = m_queuedRows[i];
        row = m_log.insertItem(m_log.getItemCount(), queued.time);
        m_log.setItemText(row, 1, queued.client);
        m_log.setItemText(row, 2, queued.operation);
        m_log.setItemText(row, 3, queued.details);
    }
    m_queuedRows.clear();
    // `first` is below the queue's size, so the loop ran at least once and `row` is the last row
    // added.
    m_log.ensureVisible(row);
}
