#pragma once
// The main dialog of Vaulthost (template 102). It runs the record file
// server on the address and port of table [Vaulthost], answers the server's
// device questions from table [Device], logs each client request and
// departure in list 1000, lets the operator change the address and port,
// and lives on in the tray when closed: only the tray menu's exit ends it.
//
// Threads: the dialog's members run on the GUI thread. The
// IRecClientLoginCallback members run on the server's session threads,
// several at once: the event and leave calls only queue what they get as
// reports, and the report that finds the queue empty posts 2024, whose
// handler takes the whole queue in order; while reports keep coming the GUI
// thread takes them on a short timer instead, and they post nothing (see
// kReportTimer); the device calls answer
// from m_devices, which reads the database when it has changed. Database
// errors on those threads are logged, never shown.

#include <QIcon>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/Dialog.h"
#include "ui/TrayIcon.h"
#include "ui/controls/ListCtrl.h"
#include "vault/CVaultlib.h"
#include "vault/vaulthost/DeviceTableCache.h"

class CVaulthostDlg : public ui::Dialog, public IRecClientLoginCallback {
public:
    static constexpr int kTemplateId = 102;
    // Posted by the report that finds the queue of reports empty while
    // kReportTimer is off; no parameters: the handler takes every queued
    // report.
    static constexpr ui::MsgId WM_CLIENT_REPORTS = ui::WM_USER + 1000;
    // The tray icon's callback message: wParam the icon ID, lParam the mouse message.
    static constexpr ui::MsgId WM_TRAY_NOTIFY = ui::WM_USER + 200;
    static constexpr unsigned kTrayIconId = 2000;
    static constexpr unsigned kExitCommand = 32772;  // of the tray menu 131
    static constexpr int kTrayMenuId = 131;
    // The most connections one client address may hold at once, unless
    // Data/config.ini [Vaulthost] "max connections per address" says
    // otherwise (0: no limit); read at each start of the service. A quarter
    // of the server's sessions: a host, or the workstations behind one
    // address, cannot take them all.
    static constexpr int kDefaultMaxConnectionsPerAddress = 128;
    // The list is emptied when an event finds more rows than this.
    static constexpr int kMaxLogRows = 200;
    // Rows reach the list together once per tick of this timer, which
    // scrolls it once for them all: under many clients a row of its own
    // each, with its scroll and repaint, would keep the GUI thread busy.
    static constexpr std::uintptr_t kLogTimer = 1;
    static constexpr unsigned kLogTick_ms = 100;
    // Runs from the first report that wakes the GUI thread until a tick
    // finds no report: under many clients the reports of a tick come
    // together with one wake, where a post each would wake the thread for
    // a few of them at a time. A session leaves the server's list at most
    // a tick later.
    static constexpr std::uintptr_t kReportTimer = 2;
    static constexpr unsigned kReportTick_ms = 1;
    static constexpr int kDatabaseAttempts = 12;

    enum Control {
        kLogList = 1000,
        kStartButton = 1001,
        kStopButton = 1002,
        kConfigButton = 1003,
        kStayOnTopCheck = 1011,
    };

    // What a session thread reports: a request (event) or its end (leave).
    struct ClientReport {
        void* session = nullptr;
        bool leave = false;
        int32_t value = 0;        // the operation type (event) or the leave value
        unsigned generation = 0;  // of the service that reported it (leave)
        QString client;           // "address : port" of the peer; empty when it could not be read
        QString details;          // the event's text
    };

    CVaulthostDlg();
    ~CVaulthostDlg() override;  // stops the service

    // IRecClientLoginCallback, on the server's session threads.
    void OnClientEvent(void* session, const RecClientEvent* event) override;
    void OnClientLeave(void* session, int32_t leave) override;
    void GetDeviceList(void* session, RecDeviceInfo* rows, int32_t* count) override;
    int GetDeviceName(void* session, int32_t deviceId, char16_t* name) override;

    // Handlers of the buttons, the check box and the tray menu.
    // OnStartService: true when the service runs.
    bool OnStartService();
    void OnStopService();
    void OnSystemConfig();
    void OnStayOnTop();
    void OnExitCommand();
    // The exit command's steps after its question: the service stops, the
    // tray icon goes and the dialog ends. Also the end asked from outside.
    void ExitProgram();
    // True when the dialog ended at its start because it cannot serve and
    // nobody could be told in a box (logged).
    bool CannotServe() const { return m_cannotServe; }

    // Queues `report` for the GUI thread; any thread. Used by the event
    // and leave calls, and by tests.
    void QueueReport(ClientReport report);

    // For tests.
    CVaultlib& Server() { return m_server; }
    const QString& ListenAddress() const { return m_listenAddress; }
    int64_t ListenPort() const { return m_listenPort; }
    ui::TrayIcon& Tray() { return m_tray; }

protected:
    bool onInitDialog() override;
    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    bool OpenDatabase();
    // Step 3 of the start: the last row of [Vaulthost]; false when the
    // table cannot be read.
    bool ReadSettings();
    void StoreSettings(const char* sql);
    void StopServiceNow();
    // A start that cannot serve with nobody to answer a box (logged before):
    // the dialog ends and the program exits non-zero.
    void EndUnserved();
    void SetTrayIcon();
    void InitLogList();
    void OnTrayNotify(ui::WParam id, ui::LParam mouse);
    void OnClose();
    // Handles the queued reports in the order they came; runs kReportTimer
    // while there were any.
    void OnClientReports();
    void OnClientEventReport(const ClientReport& report);
    void OnClientLeaveReport(const ClientReport& report);
    // Queues a row for the next tick of kLogTimer.
    void AddLogRow(const QString& client, const QString& operation, const QString& details);
    // Adds the queued rows to the list and scrolls to the last.
    void ShowQueuedRows();
    // The session's peer as "address : port"; empty when it cannot be read.
    QString ReadPeer(void* session);

    QIcon m_icon;
    QString m_listenAddress;
    int64_t m_listenPort = 0;  // as stored; checked when the service starts
    CVaultlib m_server;
    ui::ListCtrl m_log;
    // Rows waiting for the next tick: time, client, operation, details.
    struct LogRow {
        QString time, client, operation, details;
    };
    std::vector<LogRow> m_queuedRows;
    // The last row's time, in seconds since 1970 and as shown: rows of the
    // same second share the text (its local form takes the C library's
    // time zone lock, which the server's threads wait on too).
    qint64 m_logSecond = -1;
    QString m_logTime;
    ui::MsgId m_taskbarCreated = 0;
    int m_stayOnTop = 0;
    bool m_cannotServe = false;
    ui::TrayIcon m_tray;
    // The window the session threads post to; None before the dialog
    // opens and after it closes.
    std::atomic<ui::WindowHandle> m_self{ui::WindowHandle::None};
    // Counts the stops of the service. A leave reported by a session of an
    // earlier service names a session that the stop has freed: its handle
    // may be reused by a new session and must not reach RemoveClient.
    std::atomic<unsigned> m_serviceGeneration{0};
    std::mutex m_reportLock;
    // Guarded by m_reportLock: the reports the GUI thread has not taken
    // yet, in the order they came; and the peer of each session as its last
    // event found it, for its leave row: by then the connection may be gone
    // and its peer unreadable.
    std::vector<ClientReport> m_reports;
    std::unordered_map<void*, QString> m_peers;
    bool m_reportTimerOn = false;
    // The GUI thread's: the reports it is handling (kept for its capacity).
    std::vector<ClientReport> m_takenReports;
    DeviceTableCache m_devices;
};
