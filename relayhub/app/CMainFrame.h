#pragma once
// Relayhub's only top-level window. It lays out the console (menu bar, tool
// bar with the load panel, the device page and the log list in page bars,
// the list of relayed sources in the view's tab window), owns the devices
// and the relay settings, starts and stops the relay engine and answers its
// notifications, keeps the viewer counts, runs the reachability thread,
// lives in the tray when closed and routes the console's commands under the
// operator's rights.
//
// Threads: everything here runs on the GUI thread but the engine's stops
// (of a closed source, of an ended viewer, of the whole engine with the
// reachability thread at the exit) and the settings' new viewer limit,
// which wait for the engine's threads (a source's connection to its device
// and its host name's look-up among them) or a probe of a silent device and
// run one after another on a worker (m_engineStops); a closed source's rows
// go once it has stopped, an opened source's rows come after the stops
// queued before it, and the engine's stop (the button, the exit) empties
// the list, or ends the program, once it is over, the busy cursor shown
// meanwhile. The device configuration likewise opens once the reachability
// thread, which may be probing a silent device, has paused (m_editPause).
// The engine's notifications arrive as posted messages; the query callback
// and the reachability thread read the devices through the device list's
// lock.

#include <QIcon>
#include <functional>
#include <memory>
#include <optional>

#include "relayhub/app/CDragTreeCtrl.h"
#include "relayhub/app/CLogListCtrl.h"
#include "relayhub/app/CVideoPane.h"
#include "relayhub/app/CommandIds.h"
#include "relayhub/core/QueryCallback.h"
#include "relayhub/core/ReachabilityThread.h"
#include "relayhub/core/RelayDeviceList.h"
#include "relayhub/core/RelayLog.h"
#include "relayhub/core/RelayhubStart.h"
#include "scoutlib/IDeviceSeach.h"
#include "sharedwindows/CSysProcess.h"
#include "sharedwindows/ProgramStarter.h"
#include "sharedwindows/ScreenLock.h"
#include "toolkit/CAutoHideFrame.h"
#include "toolkit/CDockPageBar.h"
#include "toolkit/CGuiTabWnd.h"
#include "toolkit/CMenuBar.h"
#include "toolkit/CToolbarEx.h"
#include "ui/Cursor.h"
#include "ui/MessageLoop.h"
#include "ui/ReBar.h"
#include "ui/TrayIcon.h"
#include "ui/WorkerQueue.h"

namespace relayhub {

class CVQ_RelayhubApp;

class CMainFrame : public CAutoHideFrame {
public:
    static constexpr int kLockTemplate = 331;
    // Messages.
    static constexpr ui::MsgId WM_DEVICE_CONFIG = 1125;
    static constexpr ui::MsgId WM_TRAY_NOTIFY = 1224;
    static constexpr ui::MsgId WM_RELAYED_CAMERA = 1523;
    static constexpr ui::MsgId WM_LOG_CHANGED = ui::WM_USER + 900;
    static constexpr unsigned kTrayIconId = 2000;
    static constexpr unsigned kTimerCounts = 1;
    static constexpr unsigned kTimerLoad = 5005;
    static constexpr unsigned kDevicePageBar = 50001;
    static constexpr unsigned kLogPageBar = 50002;

    struct Options {
        ReachabilityThread::Options reachability;
        // Ends the program after the exit (tests: notes it instead).
        std::function<void()> quit = [] { ui::postQuitMessage(0); };
    };

    explicit CMainFrame(CVQ_RelayhubApp& app);
    CMainFrame(CVQ_RelayhubApp& app, Options options);
    ~CMainFrame() override;

    // Creates the window and everything in it, loads the devices and the
    // settings, starts the engine, the timers and the reachability thread.
    // Where nobody can answer a box, a database that cannot be read or an
    // engine that does not start fails it, with the reason logged.
    bool Create(const QString& title);

    // Starts the engine when it is stopped, else stops it. A start that
    // fails is logged and shown in a box when someone can answer it.
    void ToggleServer();
    bool IsRunning() const { return m_running; }
    // The engine's stop runs on the worker: the start/stop button and the
    // exit are refused meanwhile.
    bool IsStopping() const { return m_stopCursor.has_value(); }

    void OnServerConfig();
    // The device configuration with a device or channel selected (0: none);
    // the reachability thread stands still while it runs. The pane opens
    // once the thread has paused, which is waited for on a worker; the
    // command is refused meanwhile.
    void OnDeviceConfig(int32_t selectedId);
    void OnSearchDevices();
    // One device the search added (message 1522).
    void OnSearchResult(const DevicePropertyMap* properties);
    void OnLoginAgain();
    // The lock dialog over the frame until the operator logs in again.
    void OnLockSystem();
    void OnUserManage();
    void OnLogManage();
    // Records the login of the operator in the list and LOG.
    void RecordLogin();
    // The tray menu's exit: the right and the question, then ExitProgram.
    void OnExit();
    // Stops the reachability thread and the engine, records the exit in
    // LOG and closes; the program then ends. Also the end asked from
    // outside (SIGTERM).
    void ExitProgram();

    RelayDeviceList& Devices() { return *m_devices; }
    RelayLogList& LogRows() { return m_logRows; }
    RelayOperationLog& OperationLog() { return *m_log; }
    const RelayServerConfig& ServerConfig() const { return m_config; }
    CVideoPane& Sources() { return m_sources; }
    CDragTreeCtrl& DeviceTree() { return m_deviceTree; }
    CLogListCtrl& LogList() { return m_logList; }
    CToolbarEx& ToolBar() { return m_toolBar; }
    ui::TrayIcon& Tray() { return m_tray; }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    class View : public ui::Wnd {
    public:
        ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override;
        CGuiTabWnd* tabs = nullptr;
    };

    bool CreateBars();
    bool CreatePages();
    void RegisterCommands();
    void SetTrayIcon();
    void OnTrayNotify(ui::LParam mouse);
    void OnTimerCounts();
    void OnTimerLoad();
    void OnSourceOpened(int sourceId);
    void OnSourceClosed(int sourceId);
    // Stops the reachability thread when given and the engine when it runs,
    // on the worker after the engine calls queued there, and then runs done
    // here; IsStopping() meanwhile.
    void StopEngine(ReachabilityThread* reachability, std::function<void()> done);
    // The exit's end once the engine has stopped: its log record, and the
    // frame goes.
    void FinishExit();
    void TogglePage(unsigned barId);
    // "rtsp://address:port/source" on the relay as it serves (as it will
    // serve, while stopped); empty without an address to listen on.
    QString RelayUrl(int32_t sourceId) const;
    bool HasRight(int bit);
    void ShowText(int stringId);
    // A database error or a refusal, shown in a box; logged instead when
    // nobody can answer one.
    void ShowWarning(const std::string& text);

    CVQ_RelayhubApp& m_app;
    Options m_options;
    QIcon m_icon;
    CMenuBar m_menuBar;
    ui::ReBar m_reBar;
    CToolbarEx m_toolBar;
    // The bars' pages go after the bars, which hand them back on the way.
    CDragTreeCtrl m_deviceTree;
    CLogListCtrl m_logList;
    CDockPageBar m_pageBars[3];
    View m_view;
    CGuiTabWnd m_tabs;
    CVideoPane m_sources;
    ui::TrayIcon m_tray;
    ui::MsgId m_taskbarCreated = 0;
    sharedwindows::CSysProcess m_load;
    sharedwindows::ScreenLock m_lock;
    sharedwindows::ProgramStarter m_replay{sharedwindows::ProgramStarter::Options{}};

    RelayLogList m_logRows;
    std::unique_ptr<RelayOperationLog> m_log;
    std::unique_ptr<RelayDeviceList> m_devices;
    std::unique_ptr<ReachabilityThread> m_reachability;
    RelayQueryContext m_queryContext;
    RelayServerConfig m_config;
    // The address and port the engine was started on: a new setting takes
    // effect at its next start.
    RelayServerConfig m_served;
    bool m_running = false;
    std::optional<ui::WaitCursor> m_stopCursor;  // while the engine stops
    ui::WorkerQueue m_engineStops;
    std::optional<ui::WaitCursor> m_pauseCursor;  // until the reachability thread pauses
    ui::WorkerQueue m_editPause;
};

}  // namespace relayhub
