/*
 * Runs the program's main window and ties the relay engine, the device list and the operation log
 * to the controls that show them. Create builds the windows first, then the objects that read the
 * database, then starts the engine, the timers and the reachability thread. Commands and engine
 * notices arrive as messages; engine calls that may block go through m_engineStops, whose
 * follow-up step updates the windows afterwards. m_config holds the settings as last edited,
 * m_served those the engine was started with.
 */
#include "relayhub/app/CMainFrame.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "castlib/VQTransmit.h"
#include "log/Log.h"
#include "relayhub/app/CDevConfigPane.h"
#include "relayhub/app/CServerConfig.h"
#include "relayhub/app/CUserManage.h"
#include "relayhub/app/CVQ_RelayhubApp.h"
#include "relayhub/core/ConnectionLimit.h"
#include "relayhub/core/RelayTexts.h"
#include "sharedwindows/CAboutDlg.h"
#include "sharedwindows/CLockDlg.h"
#include "sharedwindows/CLogManage.h"
#include "store/AccessDb.h"
#include "store/CommonHelpers.h"
#include "textids/Relayhub.h"
#include "toolkit/Translate.h"
#include "toolkit/TrayClick.h"
#include "ui/CmdUI.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Resources.h"
#include "ui/Terminate.h"
#include "ui/WindowClass.h"

namespace relayhub {
namespace {

namespace store = tarvo::store;

// Single-bit masks for CheckOperateRight. CreatePages uses 0x80 for clearing the log, so that bit
// is taken as well.
constexpr int kRightServerConfig = 0x4;
constexpr int kRightDeviceConfig = 0x8;
constexpr int kRightUserManage = 0x10;
constexpr int kRightLogManage = 0x20;
constexpr int kRightExit = 0x100;

QIcon LoadProgramIcon()
{
    // A Soft.ico in the module directory takes precedence over the packaged icon. With the
    // error_code, a file system error counts as "not there" instead of throwing.
    const std::filesystem::path soft = store::GetModuleDirectory() + "Soft.ico";
    std::error_code ec;
    if (std::filesystem::is_regular_file(soft, ec)) {
        QIcon icon(QString::fromStdString(soft.string()));
        if (!icon.isNull())
            return icon;
    }
    return QIcon(CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/128.png"));
}

// A property of the wrong kind counts as missing: an "rtsp_port" that comes as text gives the
// caller's default, 554 in OnSearchResult.
int NumberOf(const DevicePropertyMap& map, const char* key, int defaultValue)
{
    const auto it = map.find(key);
    return it != map.end() && it->second.kind == DeviceProperty::kNumber ? it->second.number : defaultValue;
}

// Follows the rule of NumberOf, with empty text as the fixed default.
std::string TextOf(const DevicePropertyMap& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && it->second.kind == DeviceProperty::kText ? it->second.text.toStdString() : std::string();
}

}  // namespace

ui::LResult CMainFrame::View::windowProc(ui::MsgId m, ui::WParam w, ui::LParam l)
{
    // CreatePages sets tabs before it creates the view, and the tab window only after that, so a
    // size message can come while the tabs have no window yet.
    if (m == ui::WM_SIZE && tabs && tabs->handle() != ui::WindowHandle::None)
        tabs->moveWindow(getClientRect());
    return ui::Wnd::windowProc(m, w, l);
}

CMainFrame::CMainFrame(CVQ_RelayhubApp& app) : CMainFrame(app, Options{}) {}

CMainFrame::CMainFrame(CVQ_RelayhubApp& app, Options options)
    : m_app(app),
      m_options(std::move(options)),
      m_lock([this](ui::WindowHandle frame) {
          // The dialog is built at each lock, so it names the operator logged in at that moment
          // and not the one at construction.
          CLockDlg dlg(frame, m_app.UserName(), m_app.Logins(), kLockTemplate);
          return dlg.doModal();
      })
{
    RegisterCommands();
}

CMainFrame::~CMainFrame()
{
    // What runs on the worker is dropped or waited for, and the
    // reachability thread and the engine stop here: the window is going.
    m_engineStops.cancel();
    if (m_reachability)
        m_reachability->Stop();
    if (m_running)
        VQTransmitServerStop();
    // The callback is withdrawn before its context, so that the engine does not call in while the
    // context is null. The context points to members of this frame, which are about to go.
    VQTransmitSetQueryCallback(nullptr);
    SetQueryContext(nullptr);
    // The callback posts to this window's handle, so it is dropped before the window is destroyed.
    m_logRows.SetChangedCallback({});
    m_tray.remove();
    if (handle() != ui::WindowHandle::None) {
        killTimer(kTimerCounts);
        killTimer(kTimerLoad);
        destroyWindow();
    }
    ui::setMainWnd(ui::WindowHandle::None);
}

void CMainFrame::RegisterCommands()
{
    onCommand(kCmdLoginAgain, [this] { OnLoginAgain(); });
    onCommand(kCmdDevicePage, [this] { TogglePage(kDevicePageBar); });
    onCommand(kCmdLogPage, [this] { TogglePage(kLogPageBar); });
    onCommand(kCmdToggleServer, [this] { ToggleServer(); });
    onCommand(kCmdServerConfig, [this] { OnServerConfig(); });
    onCommand(kCmdDeviceConfig, [this] { OnDeviceConfig(0); });
    onCommand(kCmdSearchDevices, [this] { OnSearchDevices(); });
    onCommand(kCmdExit, [this] { OnExit(); });
    onCommand(kCmdLock, [this] { OnLockSystem(); });
    onCommand(kCmdAbout, [this] {
        CAboutDlg about(handle());
        about.doModal();
    });
    onCommand(kCmdUserManage, [this] { OnUserManage(); });
    onCommand(kCmdLogManage, [this] { OnLogManage(); });
    // The mark follows m_running, which stays set until a stop has finished on the worker.
    onUpdateCommandUI(kCmdToggleServer, [this](ui::CmdUI& cmd) { cmd.setCheck(m_running ? 1 : 0); });
    onUpdateCommandUI(kCmdDevicePage, [this](ui::CmdUI& cmd) { cmd.setCheck(m_pageBars[1].isVisible() ? 1 : 0); });
    onUpdateCommandUI(kCmdLogPage, [this](ui::CmdUI& cmd) { cmd.setCheck(m_pageBars[2].isVisible() ? 1 : 0); });
}

bool CMainFrame::Create(const QString& title)
{
    if (!createFrame(title, ui::WS_OVERLAPPEDWINDOW, ui::Rect{0, 0, 1024, 768}))
        return false;
    // A main window that was set earlier keeps its role.
    if (ui::getMainWnd() == ui::WindowHandle::None)
        ui::setMainWnd(handle());
    m_icon = LoadProgramIcon();
    setIcon(m_icon, true);
    setIcon(m_icon, false);

    if (!m_menuBar.Create(handle()) || !m_menuBar.LoadMenuBar(kMenuMain)) {
        Log("Failed to create menubar\n");
        return false;
    }
    CLanguage2::instance()->TranslateMenu(*m_menuBar.GetMenu(), 128);
    m_menuBar.InitItems();
    if (!m_toolBar.create(handle(), ui::TBSTYLE_FLAT, ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_ALIGN_TOP) ||
        !m_toolBar.loadToolBar(kToolBarMain)) {
        Log("未能创建工具栏\n");
        return false;
    }
    m_toolBar.setBarStyle(m_toolBar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY);
    if (!m_reBar.create(handle()) || !m_reBar.addBar(&m_toolBar)) {
        Log("未能创建工具栏\n");
        return false;
    }
    if (!CreateBars() || !CreatePages())
        return false;

    const auto& conn = store::SystemDatabase();
    // Made before the device list, which gets a raw pointer to it.
    m_log = std::make_unique<RelayOperationLog>(conn, m_logRows);
    m_log->SetUser(m_app.UserName().toStdString());
    // Posted, so that the list is refilled from the message loop, after the code that changed the
    // rows has returned.
    m_logRows.SetChangedCallback([self = handle()] { ui::post(self, WM_LOG_CHANGED, 0, 0); });

    const DefaultDeviceCredentials credentials = LoadDefaultDeviceCredentials();
    RelayDeviceList::Services services;
    services.conn = conn;
    services.log = m_log.get();
    // The list and the tree point at each other: the list gets the tree here, and the tree gets
    // the list once the devices are loaded, before FillFromDevices.
    services.tree = &m_deviceTree;
    services.showMessage = [this](const std::string& text) { ShowWarning(text); };
    services.defaultUser = credentials.user;
    services.defaultPassword = credentials.password;
    m_devices = std::make_unique<RelayDeviceList>(std::move(services));
    bool databaseRead = m_devices->LoadDevices() == 1;
    CDragTreeCtrl::Services treeServices;
    treeServices.devices = m_devices.get();
    treeServices.frame = handle();
    // Asks with 0, the silent form; OnDeviceConfig asks again through HasRight, which lets the
    // refusal be shown.
    treeServices.mayConfigure = [this] { return m_app.CheckOperateRight(kRightDeviceConfig, 0) == 1; };
    treeServices.replay = &m_replay;
    treeServices.relayUrl = [this](int32_t sourceId) { return RelayUrl(sourceId); };
    m_deviceTree.SetServices(std::move(treeServices));
    m_deviceTree.FillFromDevices();

    PurgeOldLog(conn, std::time(nullptr));
    // The handler refers to the local databaseRead and so may be called only while
    // LoadServerConfig runs. A failure to load the devices or the settings ends up in the same
    // flag.
    m_config = LoadServerConfig(conn, [this, &databaseRead](const std::string& error) {
        ShowWarning(error);
        databaseRead = false;
    });
    // With an operator present the frame opens even after a failed read. Unattended, Create fails
    // instead, so that the program does not run on without its data.
    if (!databaseRead && !ui::someoneCanAnswer()) {
        Log("Relayhub: nobody can answer a message box here; ending, as the relay database cannot be read");
        return false;
    }

    m_queryContext.conn = conn;
    m_queryContext.devices = m_devices.get();
    m_queryContext.credentials = &m_app.Credentials();
    m_queryContext.logFailure = [](const std::string& why) { Log("Relayhub: alarm output: %s", why.c_str()); };
    // The context is set before the callback, and both before ToggleServer starts the engine, so
    // that the first query finds them ready. The engine's side holds a pointer to this member
    // until the destructor withdraws it.
    SetQueryContext(&m_queryContext);
    VQTransmitSetQueryCallback(&QueryCallback);
    ToggleServer();
    // ToggleServer returns nothing, so m_running tells whether the start worked.
    if (!m_running && !ui::someoneCanAnswer()) {
        Log("Relayhub: nobody can answer a message box here; ending, as the relay server cannot run");
        return false;
    }

    setTimer(kTimerCounts, 1000);
    setTimer(kTimerLoad, 1000);
    // Started late because the thread works on the device list by reference, and the list must be
    // loaded by then.
    m_reachability = std::make_unique<ReachabilityThread>(*m_devices, m_options.reachability);
    m_reachability->Start();

    m_taskbarCreated = ui::registerWindowMessage("TaskbarCreated");
    SetTrayIcon();
    recalcLayout();
    return true;
}

bool CMainFrame::CreateBars()
{
    EnableDocking(ui::CBRS_ALIGN_ANY);
    const ui::Size sizes[] = {{240, 100}, {240, 100}, {100, 200}};
    for (unsigned i = 0; i < 3; ++i) {
        CDockPageBar& bar = m_pageBars[i];
        // A bar's ID is 50000 plus its index, and TogglePage turns it back: 50002 - 50000 = 2, the
        // log bar. The two places must change together.
        if (!bar.CreateBarWithSize(QString(), this, sizes[i], true, 50000 + i,
                                   ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_TOP))
            return false;
        bar.setBarStyle(bar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY | ui::CBRS_SIZE_DYNAMIC);
        bar.EnableDocking(ui::CBRS_ALIGN_ANY);
    }
    dockControlBar(&m_pageBars[0], ui::AFX_IDW_DOCKBAR_LEFT);
    dockControlBar(&m_pageBars[1], ui::AFX_IDW_DOCKBAR_LEFT);
    dockControlBar(&m_pageBars[2], ui::AFX_IDW_DOCKBAR_BOTTOM);
    showControlBar(&m_pageBars[0], false, false);
    showControlBar(&m_pageBars[1], true, false);
    showControlBar(&m_pageBars[2], true, false);
    return true;
}

bool CMainFrame::CreatePages()
{
    ui::WindowClass page;
    page.name = QStringLiteral("RelayhubPane");
    page.background = ui::rgb(255, 255, 255);
    ui::WindowClass::registerClass(page);
    // Both pages start as children of the frame and are then handed to their bars. The log list
    // keeps only a pointer to m_logRows.
    if (!m_deviceTree.Create(ui::Rect{}, handle()) || !m_logList.Create(handle(), m_logRows))
        return false;
    // The 1 lets CheckOperateRight show the refusal itself, as the log list expects of mayClear.
    m_logList.mayClear = [this] { return m_app.CheckOperateRight(0x80, 1) == 1; };
    m_pageBars[1].AddPage(&m_deviceTree, tr(textids::relayhub::kDevices));
    m_pageBars[2].AddPage(&m_logList, tr(textids::relayhub::kLog));

    m_view.tabs = &m_tabs;
    if (!m_view.create(page.name, QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, handle(),
                       static_cast<int>(ui::AFX_IDW_PANE_FIRST)))
        return false;
    setActiveView(&m_view);
    // This size holds only at creation; later ones come from View::windowProc.
    if (!m_tabs.Create(ui::WS_CHILD | ui::WS_VISIBLE, m_view.getClientRect(), m_view.handle(), 20000) ||
        !m_sources.Create(m_tabs.handle()))
        return false;
    m_tabs.InsertTab(m_sources.handle(), tr(textids::relayhub::kVideo), -1, 0);
    return true;
}

// A start happens at once on this thread, while a stop is queued and m_running changes only later.
// The IsStopping test turns away a second command in between.
void CMainFrame::ToggleServer()
{
    if (IsStopping())
        return;
    if (m_running) {
        StopEngine(nullptr, [this] { m_sources.Clear(); });
        return;
    }
    TransmitServerParam param{};
    const std::string address = m_config.ListenIP;
    // std::string::copy writes no terminating zero; the zeroed param supplies it.
    if (address.size() <= 254)
        address.copy(param.address, address.size());
    param.port = static_cast<uint16_t>(m_config.RTSPPort & 0xFFFF);
    param.notifyWindow = ui::toU32(handle());
    // Each source is limited from its first viewer on; 1524 comes later.
    VQTransmitSetDefaultLimitedConn(std::max(0, m_config.TransPerChannel));
    VQTransmitSetAddressLimit(MaxConnectionsPerAddress());
    const int result = VQTransmitServerRun(&param);
    if (result == 0) {
        m_running = true;
        // Kept apart from m_config, which OnServerConfig may change while the engine still serves
        // the old address and port.
        m_served = m_config;
        return;
    }
    Log("Relayhub: the relay server did not start on %s port %d (%d)", address.c_str(), m_config.RTSPPort, result);
    // Unattended, a message box would wait for an answer that never comes, so the log line above
    // has to do. Result -5 has a text of its own.
    if (ui::someoneCanAnswer())
        ShowText(result == -5 ? 316 : 317);
}

QString CMainFrame::RelayUrl(int32_t sourceId) const
{
    // While the engine is stopped, the URL is built from the settings the next start will use.
    // With port 554 and source 1010 it ends in ":554/1010".
    const RelayServerConfig& at = m_running ? m_served : m_config;
    if (at.ListenIP.empty())
        return {};
    return QStringLiteral("rtsp://%1:%2/%3").arg(QString::fromStdString(at.ListenIP)).arg(at.RTSPPort).arg(sourceId);
}

// Asks with 1, so a refusal is shown by the check and the callers simply return.
bool CMainFrame::HasRight(int bit) { return m_app.CheckOperateRight(bit, 1) == 1; }

void CMainFrame::ShowText(int stringId)
{
    ui::messageBox(handle(), tr(stringId), ui::MB_OK | ui::MB_ICONWARNING);
}

void CMainFrame::ShowWarning(const std::string& text)
{
    // Unlike ShowText, this may be reached while nobody is there, as during Create, and then
    // writes the text to the log.
    if (ui::someoneCanAnswer())
        ui::messageBox(handle(), QString::fromStdString(text), ui::MB_OK | ui::MB_ICONWARNING);
    else
        Log("Relayhub: %s", text.c_str());
}

void CMainFrame::OnServerConfig()
{
    if (!HasRight(kRightServerConfig))
        return;
    CServerConfig dlg(handle());
    dlg.m_listenIP = QString::fromStdString(m_config.ListenIP);
    dlg.m_rtspPort = m_config.RTSPPort;
    dlg.m_transPerChannel = m_config.TransPerChannel;
    if (dlg.doModal() != ui::IDOK)
        return;
    RelayServerConfig changed{dlg.m_listenIP.toStdString(), dlg.m_rtspPort, dlg.m_transPerChannel};
    const auto record = [this] {
        m_log->Record(RelayText(textids::relayhub::kChange),
                      RelayText(textids::relayhub::kChange) + " " + RelayText(textids::relayhub::kLocalSettings136));
    };
    // OK without a change is still recorded in the operation log, but nothing is stored and no
    // restart is asked for.
    if (changed.ListenIP == m_config.ListenIP && changed.RTSPPort == m_config.RTSPPort &&
        changed.TransPerChannel == m_config.TransPerChannel) {
        record();
        return;
    }
    // Taken over in memory at once, ahead of the save. A running engine keeps its address and
    // port, and RelayUrl keeps using m_served, until the next start.
    m_config = changed;
    // The engine takes the new limit once its stops queued before are
    // over; the settings are stored and the restart asked for then.
    m_engineStops.run([limit = std::max(0, m_config.TransPerChannel)](
                          std::stop_token) { VQTransmitSetDefaultLimitedConn(limit); },
                      [this, record] {
                          // A failed save is only logged; the restart text and the log record
                          // follow in either case.
                          if (!SaveServerConfig(store::SystemDatabase(), m_config))
                              Log("Relayhub: the relay settings cannot be stored: %s",
                                  store::LastDatabaseError().c_str());
                          ShowText(318);
                          record();
                      });
}

void CMainFrame::OnDeviceConfig(int32_t selectedId)
{
    // The busy test keeps a second request from queueing another pause while the first is still
    // waiting for the thread.
    if (!HasRight(kRightDeviceConfig) || m_editPause.busy() || IsStopping())
        return;
    // The pane edits the devices in place: the reachability thread stands
    // still meanwhile; the query callback reads them under the map lock.
    // The thread may be probing a device that does not answer: the pane
    // opens once it has paused.
    m_pauseCursor.emplace(ui::WaitCursor::Kind::Background);
    m_editPause.run([reachability = m_reachability.get()](std::stop_token) { reachability->PauseForEdit(); },
                    [this, selectedId] {
                        m_pauseCursor.reset();
                        // An exit meanwhile has stopped the thread: no pane then.
                        if (!IsStopping()) {
                            const DefaultDeviceCredentials credentials = LoadDefaultDeviceCredentials();
                            CDevConfigPane pane(handle(), *m_devices, selectedId,
                                                {credentials.user, credentials.password});
                            pane.doModal();
                        }
                        // Runs even when no pane was opened, so that each PauseForEdit is matched
                        // by a Resume.
                        m_reachability->Resume();
                    });
}

void CMainFrame::OnSearchDevices()
{
    IDeviceSeach search;
    search.popupSearch(handle());
}

// The map belongs to the sender of the message and is only read here. A result that holds nothing
// but an address is added as type 3, port 554, channel 0, with an empty name.
void CMainFrame::OnSearchResult(const DevicePropertyMap* properties)
{
    if (!properties)
        return;
    const DevicePropertyMap& map = *properties;
    m_devices->AddSearchedDevice(NumberOf(map, "type", 3), TextOf(map, "address"), NumberOf(map, "rtsp_port", 554),
                                 NumberOf(map, "channel", 0), TextOf(map, "name"), NumberOf(map, "flag", 0));
}

void CMainFrame::RecordLogin()
{
    const std::string user = m_app.UserName().toStdString();
    // Set before Record, so that the login is logged under the new operator.
    m_log->SetUser(user);
    m_log->Record(RelayText(textids::relayhub::kLogin), user + " " + RelayText(textids::relayhub::kLogin));
    Log("System Login");
}

void CMainFrame::OnLoginAgain()
{
    CLogin dlg(handle(), CLogin::kModeRelogin, CVQ_RelayhubApp::LoginForm(m_app.Logins()));
    if (dlg.doModal() != ui::IDOK)
        return;
    // Must come before RecordLogin, which takes the name from m_app.
    m_app.SetOperator(dlg.UserName(), dlg.Password(), dlg.Right());
    RecordLogin();
    setWindowPos(ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
}

void CMainFrame::OnLockSystem()
{
    m_lock.OnLockSystem(handle());
}

void CMainFrame::OnUserManage()
{
    if (!HasRight(kRightUserManage))
        return;
    CUserManage dlg(handle(), m_app);
    dlg.doModal();
}

void CMainFrame::OnLogManage()
{
    if (!HasRight(kRightLogManage))
        return;
    CLogManage dlg(handle(), 9010);  // the relay's own text of the operation log
    dlg.doModal();
}

void CMainFrame::OnExit()
{
    if (!HasRight(kRightExit))
        return;
    // Tested ahead of the question, so that no second exit is offered while a stop is under way.
    if (IsStopping())
        return;
    if (ui::messageBox(handle(), tr(textids::relayhub::kExitRelayServer), m_app.Title(),
                       ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK)
        return;
    ExitProgram();
}

void CMainFrame::ExitProgram()
{
    // Only the exit also ends the reachability thread; ToggleServer passes null, and the probing
    // goes on while the engine is stopped.
    StopEngine(m_reachability.get(), [this] { FinishExit(); });
}

void CMainFrame::FinishExit()
{
    const std::string user = m_app.UserName().toStdString();
    // Written straight to the database instead of through m_log, and before quit is called.
    InsertLogRecord(store::SystemDatabase(),
                    OperationLogRecord{std::time(nullptr), user, RelayText(textids::relayhub::kExit),
                                       user + " " + RelayText(textids::relayhub::kExit)});
    m_tray.remove();
    showWindow(ui::SW_HIDE);
    // Without a quit option the frame is only hidden and the message loop is left alone.
    if (m_options.quit)
        m_options.quit();
}

void CMainFrame::StopEngine(ReachabilityThread* reachability, std::function<void()> done)
{
    m_stopCursor.emplace(ui::WaitCursor::Kind::Background);
    // Copied before the work is queued, so that the worker does not read m_running, which belongs
    // to the GUI thread.
    const bool running = m_running;
    m_engineStops.run([reachability, running](std::stop_token) {
        // The thread may be probing a device that does not answer.
        if (reachability)
            reachability->Stop();
        if (running)
            VQTransmitServerStop(); }, [this, done = std::move(done)] {
        m_stopCursor.reset();
        // Cleared only after VQTransmitServerStop has returned, and before done, so that done
        // already sees the engine as stopped.
        m_running = false;
        done(); });
}

void CMainFrame::OnSourceClosed(int sourceId)
{
    // The row goes only after the engine has let go of the source. Sharing the queue with
    // WM_SOURCE_OPENED keeps a close and a later reopening of the same ID in order.
    m_engineStops.run([sourceId](std::stop_token) { VQTransmitStopSource(sourceId); },
                      [this, sourceId] { m_sources.RemoveSource(sourceId); });
}

void CMainFrame::TogglePage(unsigned barId)
{
    CDockPageBar& bar = m_pageBars[barId - 50000];
    showControlBar(&bar, !bar.isVisible(), false);
}

void CMainFrame::SetTrayIcon()
{
    // Runs more than once, from Create, on a close to the tray and when the panel restarts, each
    // time with the same kTrayIconId.
    m_tray.add(handle(), kTrayIconId, WM_TRAY_NOTIFY, m_icon, QStringLiteral("Relayhub"));
}

void CMainFrame::OnTrayNotify(ui::LParam mouse)
{
    OnTrayIconClick(*this, mouse, kMenuTray);
}

void CMainFrame::OnTimerCounts()
{
    // The engine answers once the stop on the worker is over; the counts
    // wait for the next tick meanwhile.
    if (m_engineStops.busy())
        return;
    for (int id : m_sources.SourceIds()) {
        int count = 0;
        // When the engine reports a failure for a source, its row keeps the count shown last.
        if (VQTransmitGetSourceClientCount(id, &count) == 0)
            m_sources.SetViewerCount(id, count);
    }
}

void CMainFrame::OnTimerLoad()
{
    // Both start at 0, so that the load text has defined values even if a reading leaves them
    // untouched.
    int cpu = 0;
    int network = 0;
    m_load.GetCpuLoad(&cpu);
    m_load.GetNetworkRate(&network);
    m_toolBar.SetLoadText(cpu, network);
}

void CMainFrame::OnSourceOpened(int sourceId)
{
    store::Recordset rs;
    // The last digit of a source ID tells the streams of one device apart: 1013 / 10 * 10 = 1010
    // finds the device's row, and 1013 % 10 = 3 selects text 283, where 1010 itself selects 282.
    if (!store::OpenRecordset(store::SystemDatabase(), rs, "SELECT * FROM [Device] WHERE [ID] = ?",
                              {static_cast<int32_t>(sourceId / 10 * 10)}))
        return;
    rs.MoveFirst();
    // Without a matching device, the source gets no row in the list.
    if (rs.IsEOF())
        return;
    const QString device = QString::fromStdString(store::GetFieldText(rs.GetField("Name"))) + QStringLiteral("  (") +
                           QString::fromStdString(store::GetFieldText(rs.GetField("Host"))) + QStringLiteral(")");
    m_sources.AddSource(sourceId, device, tr(sourceId % 10 == 0 ? 282 : 283));
}

bool CMainFrame::preTranslateMessage(ui::Msg& msg)
{
    // The menu bar sees each message first, and one it takes does not reach the base class.
    if (m_menuBar.TranslateFrameMessage(msg))
        return true;
    return CAutoHideFrame::preTranslateMessage(msg);
}

ui::LResult CMainFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The ID is registered at run time, so it cannot be a case label. The test for 0 keeps message
    // 0 from matching before Create has registered it.
    if (m_taskbarCreated != 0 && message == m_taskbarCreated) {
        SetTrayIcon();  // the desktop's panel has (re)started
        return 0;
    }
    switch (message) {
    case ui::WM_TIMER:
        if (w == kTimerCounts)
            OnTimerCounts();
        else if (w == kTimerLoad)
            OnTimerLoad();
        // Timer messages end here, whatever their ID, and do not reach the base class.
        return 0;
    case ui::WM_CLOSE:
        // The window goes to the tray; only the tray menu's exit ends the program.
        SetTrayIcon();
        ui::closeToTray(*this, kCmdExit);
        return 0;
    case ui::WM_GETMINMAXINFO:
        // Keeps the frame from being dragged smaller than 800 by 600.
        reinterpret_cast<ui::MinMaxInfo*>(l)->minTrackSize = ui::Point{800, 600};
        return 0;
    case WM_LOG_CHANGED:
        m_logList.Refresh();
        return 0;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(l);
        return 1;
    case WM_DEVICE_CONFIG:
        // This message and the other cases that end with break also go on to the base class.
        OnDeviceConfig(static_cast<int32_t>(w));
        break;
    case kDeviceSearchAddMessage:
        OnSearchResult(reinterpret_cast<const DevicePropertyMap*>(l));
        break;
    case WM_RELAYED_CAMERA:
        m_devices->OnRelayedCamera(static_cast<uint32_t>(w), static_cast<uint32_t>(l));
        break;
    case WM_SOURCE_OPENED: {
        // Its limit is set on the worker (the engine's calls wait for a stop
        // in hand) and its rows come after the stops queued before it: a
        // source of the same id that closed has its rows removed first, and
        // one opened before the engine's stop has gone with the engine.
        const int sourceId = static_cast<int>(w);
        m_engineStops.run(
            [sourceId, limit = m_config.TransPerChannel](std::stop_token) {
                VQTransmitSetSourceLimitedConn(sourceId, limit);
            },
            [this, sourceId] {
                if (m_running)
                    OnSourceOpened(sourceId);
            });
        return 1;
    }
    case WM_SOURCE_CLOSED:
        OnSourceClosed(static_cast<int>(w));
        return 1;
    case WM_CLIENT_ENDED:
        // The values are copied into the task, as it runs after this message has returned. The
        // stop waits its turn behind the earlier engine calls without holding up the GUI thread,
        // and no window needs an update afterwards.
        m_engineStops.run([w, l](std::stop_token) { VQTransmitStopClient(w, static_cast<int>(l)); }, [] {});
        return 1;
    case WM_SOURCE_OPEN_FAILED:
    case WM_CLIENT_STARTED:
        // Nothing is shown for these two; they are answered with 1 like the other engine notices.
        return 1;
    default:
        break;
    }
    return CAutoHideFrame::windowProc(message, w, l);
}

}  // namespace relayhub
