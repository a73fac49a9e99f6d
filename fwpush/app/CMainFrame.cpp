/*
 * Runs the main window around an HTTP server: commands, autorun and the page's address change
 * start or stop it, and its state shows in the tool bar, the log and the status panes. The server
 * reports back through the On... methods, which write log lines with WriteString and add up bytes
 * under m_statsLock for a timer to turn into speeds. Screen log lines take a detour: the appender
 * posts WM_LOG_LINE, and windowProc then moves the waiting lines into the view. Create has to load
 * m_texts before the server starts, since the reports take their wording from it.
 */
#include "fwpush/app/CMainFrame.h"

#include "fwpush/app/FwpushSettings.h"
#include "toolkit/Translate.h"
#include "toolkit/TrayClick.h"

#include "fwpush/slogger/Logger.h"
#include "log/Log.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "sharedwindows/CAboutDlg.h"
#include "store/CommonHelpers.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/Terminate.h"
#include "ui/MessageLoop.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Post.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fwpush {
namespace {

// The steady clock does not jump when the system time is set, so differences stay valid. A value
// by itself is no time of day.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "V%d.%d.%d.%d" of a version packed one byte per number, major first.
QString VersionText(std::uint32_t v)
{
    return QStringLiteral("V%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

// The About box's icon: Soft.ico beside the program file, else the program's own.
QIcon AboutIcon(const QIcon& programIcon)
{
    const std::filesystem::path soft = tarvo::store::GetModuleDirectory() + "Soft.ico";
    std::error_code ec;
    const QIcon icon = std::filesystem::is_regular_file(soft, ec) ? QIcon(QString::fromStdString(soft.string())) : QIcon();
    return icon.isNull() ? programIcon : icon;
}

// The strings the server's reports and the start and stop use.
constexpr int kLogStrings[] = {116, 117, 118, 119, 120, 121, 123, 124, 125, 126,
                               127, 129, 130, 131, 132, 133, 170, 174, 175, 180, 181};
// The labels of the speed panes ("UP" and "DOWN" in English).
constexpr int kStringUp = 178;
constexpr int kStringDown = 179;
std::string SpeedLabel(int id) { return tr(id).toStdString(); }

}  // namespace

CMainFrame::CMainFrame() : CMainFrame(Options{}) {}

CMainFrame::CMainFrame(Options options) : m_options(std::move(options))
{
    // Options left empty get working defaults here, so EndProgram can call quit without a check.
    if (!m_options.quit) m_options.quit = [] { ui::postQuitMessage(0); };
    if (m_options.logFile.empty()) m_options.logFile = (tarvo::paths::LogDir() / "HTTPServerLOG.TXT").string();
    RegisterCommands();
}

CMainFrame::~CMainFrame()
{
    // The server goes first because it was given this frame to report to. The window log follows
    // while the window it posts to still exists.
    m_server.Stop();
    RemoveWindowLog();
    if (m_fileLog) slogger::RemoveAppender(m_fileLog);
    m_fileLog = nullptr;
    m_tray.remove();
    if (handle() != ui::WindowHandle::None) {
        killTimer(kSpeedTimer);
        destroyWindow();
    }
    ui::setMainWnd(ui::WindowHandle::None);
}

void CMainFrame::RegisterCommands()
{
    onCommand(kCmdStartServer, [this] {
        if (!m_server.IsRunning()) StartServer();
    });
    onCommand(kCmdStopServer, [this] {
        if (m_server.IsRunning()) StopServer();
    });
    onCommand(kCmdExit, [this] { ExitProgram(); });
    onCommand(kCmdAbout, [this] {
        CAboutDlg about(handle(), VersionText(GetFileVersion()), AboutIcon(m_icon));
        about.doModal();
    });
    onCommand(kCmdClearLog, [this] { m_view.ClearLog(); });
    onCommand(kCmdUpgradeWindow, [this] {
        CSettingDlg copy(handle());
        copy.doModal();
    });
    onCommand(kCmdToggleScreenLog, [this] { ToggleScreenLog(); });
    // The check mark means that the screen log is off: it is set while m_windowLog is null.
    onUpdateCommandUI(kCmdToggleScreenLog, [this](ui::CmdUI& cmd) { cmd.setCheck(m_windowLog ? 0 : 1); });
}

bool CMainFrame::Create(const QString& title)
{
    if (!createFrame(title, ui::WS_OVERLAPPEDWINDOW, ui::Rect{0, 0, 910, 750})) return false;
    // A main window that is already registered keeps its place.
    if (ui::getMainWnd() == ui::WindowHandle::None) ui::setMainWnd(handle());
    // WriteString drops an id that is not in this map, so a new log text must also be added to
    // kLogStrings.
    for (int id : kLogStrings) m_texts[id] = tr(id).toStdString();

    if (!m_view.Create(handle())) return false;
    setActiveView(&m_view);
    if (!m_status.create(handle()) || !m_status.setIndicators({10001, 10002, 10003})) return false;
    const int widths[3] = {110, 200, 200};
    for (int i = 0; i < 3; ++i) m_status.setPaneInfo(i, 10001u + static_cast<unsigned>(i), 0, widths[i]);
    m_icon = QIcon(CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/128.png"));
    setIcon(m_icon, true);
    setIcon(m_icon, false);

    slogger::Init("%m/%d/%Y-%H:%M:%S");
    // This writes zero speeds into panes 1 and 2, so the status bar must have its panes by now.
    ResetStatistics();
    const Settings settings = LoadSettings();
    if (!settings.disableScreenLog) AddWindowLog();
    if (!settings.disableFileLog) m_fileLog = slogger::AddFileAppender(m_options.logFile);
    if (m_windowLog || m_fileLog) slogger::SetLevel(7);
    // StartServer loads the settings again, which is how a changed address takes effect. It also
    // starts a server that was stopped before the change.
    m_view.Page().onServerAddressChanged = [this] {
        if (m_server.IsRunning()) StopServer();
        StartServer();
    };
    if (settings.autoRun) {
        WriteString(116, {});
        // Offscreen nobody would see that it does not serve: the program
        // ends with a failure, for its service manager to start it again.
        if (!StartServer() && !ui::someoneCanAnswer()) {
            slogger::Write(slogger::kError, "Fwpush: nobody can answer here; ending, as the HTTP server cannot run");
            m_cannotServe = true;
            return false;
        }
    } else {
        WriteString(117, {});
    }
    centerWindow();
    // The shell announces a newly created taskbar with this message, for example after it
    // restarts. Tray icons are gone by then, so windowProc adds this one again.
    m_taskbarCreated = ui::registerWindowMessage("TaskbarCreated");
    SetTrayIcon();
    recalcLayout();
    return true;
}

void CMainFrame::WriteString(int id, std::initializer_list<std::string> fields)
{
    auto it = m_texts.find(id);
    if (it == m_texts.end()) return;
    // The finished text is passed as an argument, not as the format, so a percent sign in a URL or
    // path is printed as it stands.
    slogger::Write(slogger::kInfo, "%s", FillFields(it->second, fields).c_str());
}

bool CMainFrame::StartServer()
{
    const Settings settings = LoadSettings();
    std::string why;
    const std::string root = UsableRoot(settings.root, &why);
    // Beginning with kArmFailed sends an unusable root down the failure path below without a port
    // message, as Start is then never called.
    int result = httpserver::CHTTPServer::kArmFailed;
    if (root.empty())
        WriteString(170, {EscapeForLog(settings.root.empty() ? DefaultRoot().string() : settings.root), why});
    else
        result = m_server.Start(ToServerSettings(settings, root, this));
    LXToolBar& bar = m_view.Page().ToolBar();
    if (result != httpserver::CHTTPServer::kStarted) {
        // Say why the port could not be had: privilege, or another program.
        // A root that cannot be served has been logged with its reason.
        const int bindError = result == httpserver::CHTTPServer::kBindFailed ? m_server.BindError() : 0;
        // A failed bind gives 174 for EACCES and 175 for EADDRINUSE; other failures except
        // kArmFailed give 121.
        if (result != httpserver::CHTTPServer::kArmFailed)
            WriteString(bindError == EACCES ? 174 : bindError == EADDRINUSE ? 175
                                                                            : 121,
                        {std::to_string(settings.port)});
        // Button 1 is checked while the server is stopped and button 0 while it runs, so both
        // change together.
        bar.SetCheck(1, 1);
        bar.SetCheck(0, 0);
        return false;
    }
    // The reset must come before setTimer: it kills a timer marked as running, and in the other
    // order would kill the new one.
    ResetStatistics();
    setTimer(kSpeedTimer, kSpeedPeriodMs);
    m_speedTimer = true;
    WriteString(120, {EscapeForLog(root), std::to_string(settings.port), std::to_string(m_server.MaxConnections())});
    bar.SetCheck(0, 1);
    bar.SetCheck(1, 0);
    return true;
}

void CMainFrame::StopServer()
{
    if (!m_server.IsRunning()) {
        WriteString(119, {});
        return;
    }
    m_server.Stop();
    ResetStatistics();
    WriteString(118, {});
    LXToolBar& bar = m_view.Page().ToolBar();
    bar.SetCheck(1, 1);
    bar.SetCheck(0, 0);
}

void CMainFrame::ExitProgram()
{
    // Exit is ignored while a recorder upgrade runs. Terminate instead cancels the upgrades and
    // ends the program regardless.
    if (m_view.Page().RecorderUpgradeRunning()) return;
    EndProgram();
}

void CMainFrame::Terminate()
{
    m_view.Page().CancelRecorderUpgrades();
    EndProgram();
}

void CMainFrame::EndProgram()
{
    // The device library goes last: the page's threads use it until they end.
    m_view.Page().Shutdown();
    // The destructor stops the server and removes the tray icon again, so both calls must tolerate
    // being repeated.
    m_server.Stop();
    m_tray.remove();
    if (m_options.cleanupDeviceLibrary) m_options.cleanupDeviceLibrary();
    showWindow(ui::SW_HIDE);
    m_options.quit();
}

void CMainFrame::ResetStatistics()
{
    {
        std::lock_guard lock(m_statsLock);
        m_sent = m_received = 0;
        // Zero means that no sample has been taken, so the first UpdateSpeeds after a reset just
        // records its time.
        m_lastSampleMs = 0;
    }
    if (m_speedTimer) killTimer(kSpeedTimer);
    m_speedTimer = false;
    m_status.setPaneText(1, QString::fromStdString(RateText(SpeedLabel(kStringUp).c_str(), 0)));
    m_status.setPaneText(2, QString::fromStdString(RateText(SpeedLabel(kStringDown).c_str(), 0)));
}

void CMainFrame::UpdateSpeeds(std::int64_t nowMs)
{
    std::uint64_t sent, received;
    std::int64_t previous;
    {
        // Reading and clearing the counters under one lock means bytes reported meanwhile fall
        // into the next period, neither lost nor counted twice. The panes are written after the
        // lock is released.
        std::lock_guard lock(m_statsLock);
        sent = m_sent;
        received = m_received;
        previous = m_lastSampleMs;
        m_sent = m_received = 0;
        m_lastSampleMs = nowMs;
    }
    // This also keeps elapsed above zero for the division. For example, 500000 bytes in 2000 ms
    // give 250000 bytes per second.
    if (previous == 0 || previous >= nowMs) return;
    const double elapsed = static_cast<double>(nowMs - previous);
    m_status.setPaneText(
        1, QString::fromStdString(RateText(SpeedLabel(kStringUp).c_str(), static_cast<double>(sent) / elapsed * 1000.0)));
    m_status.setPaneText(2, QString::fromStdString(
                                RateText(SpeedLabel(kStringDown).c_str(), static_cast<double>(received) / elapsed * 1000.0)));
}

void CMainFrame::AddWindowLog()
{
    if (m_windowLog) return;
    // The callback holds a copy of the window handle and just posts a message; the lines stay in
    // the appender until AppendLogLines takes them.
    auto* window = new slogger::HwndAppender([self = handle()] { ui::post(self, WM_LOG_LINE, 0, 0); });
    m_windowLog = static_cast<slogger::HwndAppender*>(slogger::AddAppender(window));
}

void CMainFrame::RemoveWindowLog()
{
    if (m_windowLog) slogger::RemoveAppender(m_windowLog);
    m_windowLog = nullptr;
}

void CMainFrame::ToggleScreenLog()
{
    if (m_windowLog) {
        RemoveWindowLog();
        // The level drops to 0 only when there is no file log either, which would otherwise fall
        // silent too.
        if (!m_fileLog) slogger::SetLevel(0);
    } else {
        AddWindowLog();
        slogger::SetLevel(7);
    }
}

void CMainFrame::AppendLogLines()
{
    // A message posted before the screen log was switched off can still arrive afterwards.
    if (!m_windowLog) return;
    QString text;
    for (const std::string& line : m_windowLog->TakeLines()) text += QString::fromStdString(line);
    // AppendLog cuts at "\n" and counts characters to find the end, so line ends are reduced to
    // one character first.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty()) m_view.AppendLog(text, kLogTextLimit, kLinesDroppedAtLimit);
}

void CMainFrame::SetTrayIcon() { m_tray.add(handle(), kTrayIconId, WM_TRAY_NOTIFY, m_icon, QStringLiteral("Fwpush")); }

void CMainFrame::OnNewConnection(const std::string& address, int port, bool refused, bool refusedPerClient)
{
    if (!refused) {
        WriteString(123, {address, std::to_string(port)});
    } else if (!refusedPerClient) {
        // The server is full: one line a period for every client at once.
        if (const int count = m_refusals.Note(std::string(), NowMs()))
            WriteString(181, {std::to_string(m_server.MaxConnections()), std::to_string(count)});
    } else if (const int count = m_refusals.Note(address, NowMs())) {
        WriteString(180, {address, std::to_string(m_server.MaxConnectionsPerClient()), std::to_string(count)});
    }
}

void CMainFrame::OnConnectionClosed(const std::string& address, int port, int reason, std::uint64_t bytesSent,
                                    std::uint32_t durationMs)
{
    static const int kReasonText[] = {124, 125, 126, 127, 129, 130};
    // Reason 3 gives 127 and reason 4 gives 129; values outside 0 to 5 give 131. These ids are all
    // in kLogStrings, so the lookup in m_texts below finds an entry and does not insert one.
    const int text = reason >= 0 && reason <= 5 ? kReasonText[reason] : 131;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", durationMs / 1000.0);
    WriteString(132, {address, std::to_string(port), m_texts[text], SizeText(bytesSent), seconds,
                      SpeedText(bytesSent, durationMs)});
}

void CMainFrame::OnDataSent(const std::string&, int, std::uint32_t bytes)
{
    std::lock_guard lock(m_statsLock);
    m_sent += bytes;
}

void CMainFrame::OnDataReceived(const std::string&, int, std::uint32_t bytes)
{
    std::lock_guard lock(m_statsLock);
    m_received += bytes;
}

void CMainFrame::OnRequest(const std::string& address, int port, const std::string& url, int, int status)
{
    WriteString(133, {address, std::to_string(port), EscapeForLog(url), std::to_string(status)});
}

ui::LResult CMainFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // Until Create registers the message its number is 0, which must not match a real message 0.
    if (m_taskbarCreated != 0 && message == m_taskbarCreated) {
        SetTrayIcon();
        return 0;
    }
    switch (message) {
    case WM_LOG_LINE:
        AppendLogLines();
        return 1;
    case WM_TRAY_NOTIFY:
        OnTrayIconClick(*this, l, kMenuTray);
        return 1;
    case WM_TRAY_SHOW:
        if (l == ui::WM_LBUTTONUP || l == ui::WM_RBUTTONUP) showWindow(ui::SW_SHOW);
        return 1;
    case ui::WM_CLOSE:
        // The icon is set again before the window goes to the tray. Returning 0 without calling
        // the base class keeps its close handling from running.
        SetTrayIcon();
        ui::closeToTray(*this, kCmdExit);
        return 0;
    case ui::WM_TIMER:
        if (w == kSpeedTimer) UpdateSpeeds(NowMs());
        return 0;
    case ui::WM_GETMINMAXINFO:
        // 910 is the width Create asks for, and a height of 580 leaves room below the 480-pixel
        // page.
        reinterpret_cast<ui::MinMaxInfo*>(l)->minTrackSize = ui::Point{910, 580};
        return 0;
    case ui::WM_SETFOCUS:
        m_view.setFocus();
        return 0;
    default:
        break;
    }
    return ui::FrameWnd::windowProc(message, w, l);
}

}  // namespace fwpush
