#pragma once
// Fwpush's only top-level window. It owns the file server, starts and stops
// it from the settings, turns the server's reports into log lines and speed
// figures, shows the log in the box under the upgrade page, keeps a tray
// icon and ends the program.
//
// Threads: the server calls the IHTTPServerStatusHandler members on its
// worker threads; they only add to the byte totals (under m_statsLock) and
// write log lines, which reach the log box through the logger's window
// output, drained on message 1132. Everything else runs on the GUI thread.

#include "fwpush/app/CChildView.h"
#include "fwpush/app/CommandIds.h"
#include "fwpush/app/RefusalLog.h"
#include "fwpush/httpserver/CHTTPServer.h"
#include "fwpush/slogger/HwndAppender.h"
#include "fwpush/slogger/Logger.h"

#include <QIcon>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ui/FrameWnd.h"
#include "ui/StatusBar.h"
#include "ui/TrayIcon.h"

namespace fwpush {

class CMainFrame : public ui::FrameWnd, public httpserver::IHTTPServerStatusHandler {
public:
    // Messages.
    static constexpr ui::MsgId WM_LOG_LINE = slogger::HwndAppender::kMessage;  // 1132
    static constexpr ui::MsgId WM_TRAY_NOTIFY = 1224;
    static constexpr ui::MsgId WM_TRAY_SHOW = 1131;
    static constexpr unsigned kTrayIconId = 2000;
    static constexpr unsigned kSpeedTimer = 10005;
    static constexpr unsigned kSpeedPeriodMs = 2000;
    // The log box loses its first lines when its text would reach this.
    static constexpr int kLogTextLimit = 30000;
    static constexpr int kLinesDroppedAtLimit = 100;

    struct Options {
        // Ends the program after the exit (tests: notes it instead).
        std::function<void()> quit;
        // Ends the device library after the server has stopped.
        std::function<void()> cleanupDeviceLibrary;
        // The log file; empty: HTTPServerLOG.TXT in the suite's log folder.
        std::string logFile;
    };

    CMainFrame();
    explicit CMainFrame(Options options);
    ~CMainFrame() override;

    // False also when the server was to start with the program and could
    // not while nobody can answer (offscreen): CannotServe() then says so.
    bool Create(const QString& title);
    bool CannotServe() const { return m_cannotServe; }

    // True when the server runs.
    bool StartServer();
    void StopServer();
    // The exit command: refused (text 119 logged, the program stays open)
    // while a recorder upgrade runs; otherwise every thread ends, then the
    // server, the tray icon and the device library, and the program ends.
    void ExitProgram();
    // The end asked from outside (SIGTERM): the recorder upgrades are
    // cancelled, then the program ends as by the exit command.
    void Terminate();
    // Both totals to zero, the speed timer stopped, the panes at zero.
    void ResetStatistics();
    // The speed timer's work, at `nowMs` (steady clock).
    void UpdateSpeeds(std::int64_t nowMs);
    void ToggleScreenLog();

    // IHTTPServerStatusHandler, on the server's threads.
    void OnNewConnection(const std::string& address, int port, bool refused, bool refusedPerClient) override;
    void OnConnectionClosed(const std::string& address, int port, int reason, std::uint64_t bytesSent,
                            std::uint32_t durationMs) override;
    void OnDataSent(const std::string& address, int port, std::uint32_t bytes) override;
    void OnDataReceived(const std::string& address, int port, std::uint32_t bytes) override;
    void OnRequest(const std::string& address, int port, const std::string& url, int method, int status) override;

    httpserver::CHTTPServer& Server() { return m_server; }
    CChildView& View() { return m_view; }
    ui::StatusBar& Status() { return m_status; }
    ui::TrayIcon& Tray() { return m_tray; }
    bool HasWindowLog() const { return m_windowLog != nullptr; }
    bool HasFileLog() const { return m_fileLog != nullptr; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void RegisterCommands();
    void EndProgram();
    void AddWindowLog();
    void RemoveWindowLog();
    void AppendLogLines();
    void SetTrayIcon();
    // A log line from string `id` of the program's table with its "%" fields
    // filled in order by `fields`, at level 4.
    void WriteString(int id, std::initializer_list<std::string> fields);

    Options m_options;
    httpserver::CHTTPServer m_server;
    ui::StatusBar m_status;
    CChildView m_view;
    QIcon m_icon;
    ui::TrayIcon m_tray;
    ui::MsgId m_taskbarCreated = 0;
    slogger::HwndAppender* m_windowLog = nullptr;
    slogger::Appender* m_fileLog = nullptr;
    // The texts the server's threads log with, copied from the string table
    // at creation (the translation library answers the GUI thread only).
    std::map<int, std::string> m_texts;

    // A client over the per-client limit is answered 503 each time, and
    // logged once a minute.
    RefusalLog m_refusals{60000};

    std::mutex m_statsLock;
    std::uint64_t m_sent = 0;         // guarded by m_statsLock
    std::uint64_t m_received = 0;     // guarded by m_statsLock
    std::int64_t m_lastSampleMs = 0;  // guarded by m_statsLock; 0: none yet
    bool m_speedTimer = false;
    bool m_cannotServe = false;
};

using slogger::FillFields;

}  // namespace fwpush
