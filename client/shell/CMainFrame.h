#pragma once
// The Client's one top-level window. It holds the menu bar, the tool bar in
// its rebar, three docking page bars with the side panes, the centre view
// with its tabs, and the in-memory installation: the device map, the
// linkages, the schedules, the electronic maps and the local settings. It
// starts the worker threads as it is created and stops them, with every
// device, as it closes.
//
// The application owns the object: closing destroys the window (and, when
// it is the program's main window, ends the message loop with WM_QUIT), the
// object goes when the application deletes it.
//
// Creation (OnCreate) runs its steps in a fixed order: windows first, then
// the installation, then the timers and workers, and the window handle is
// published before the first worker starts. The application then calls
// RestoreLayout (the centre view's tabs and [LAYOUT]) and StartPlayMode.
//
// The device tree, the device list, the group tree and the live-view panes
// (one per monitor, pane 0 on the centre view's first tab) are made at
// creation and filled from the installation. The side panes and centre
// tabs that later parts of the Client fill (the PTZ bar) are for now empty
// windows with their caption and icon. The map tree and the map view show
// the electronic maps. GUI thread
// only, except where an interface says otherwise.

#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/dialogs/CDeviceView.h"
#include "client/dialogs/CDragTreeCtrl.h"
#include "client/dialogs/CMapTree.h"
#include "client/dialogs/CNVRAlarmDlg.h"
#include "client/liveview/CVideoPaneSet.h"
#include "client/shell/AlarmQueueThread.h"
#include "client/shell/CExplorerWnd.h"
#include "client/shell/CLogListCtrl.h"
#include "client/shell/CVQ_ListCtrl.h"
#include "client/shell/CVQ_OstrelView.h"
#include "client/shell/CommandIds.h"
#include "client/shell/FrameGroups.h"
#include "client/shell/FrameHousekeeping.h"
#include "client/shell/FrameMaps.h"
#include "client/shell/FrameMessages.h"
#include "client/shell/FrameReportList.h"
#include "client/shell/FrameWorkers.h"
#include "client/shell/IFrameApp.h"
#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MonitorWatch.h"
#include "client/shell/OperationLog.h"
#include "client/shell/ReportList.h"
#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/EMapList.h"
#include "devicemodel/IDeviceFrame.h"
#include "devicemodel/IMainFrame.h"
#include "devicemodel/IMessageBox.h"
#include "devicemodel/IOperationLog.h"
#include "devicemodel/ITextSource.h"
#include "devicemodel/ScheduleList.h"
#include "devicemodel/TriggerMap.h"
#include "sharedwindows/ProgramStarter.h"
#include "toolkit/CAutoHideFrame.h"
#include "toolkit/CCoolMenuManager.h"
#include "toolkit/CDockPageBar.h"
#include "toolkit/CMenuBar.h"
#include "toolkit/CToolbarEx.h"
#include "ui/Cursor.h"
#include "ui/ReBar.h"
#include "ui/WorkerQueue.h"
#include "ui/controls/ListCtrlWnd.h"

class FrameLiveView;
class FrameAlarms;
namespace client {
class CPTZBar;
class CPopPlayer;
}  // namespace client

class CMainFrame : public CAutoHideFrame,
                   public devicemodel::IMainFrame,
                   public devicemodel::IDeviceFrame,
                   public devicemodel::IOperationLog,
                   public devicemodel::IMessageBox,
                   public devicemodel::ITextSource,
                   public client::IHousekeepingFrame,
                   public client::IAlarmFrame {
    // What the frame's parts (FrameAlarms, FrameGroups, FrameLiveView,
    // FrameMaps) use of it (CMainFrameParts.h): made before them, gone
    // after them.
    class PartsHost;
    std::unique_ptr<PartsHost> m_partsHost;

public:
    // Bars and windows.
    static constexpr unsigned kPageBarIds[3] = {50000, 50001, 50002};
    static constexpr int kMapViewId = 20001;
    static constexpr int kDeviceTreeId = 20002;
    static constexpr int kGroupTreeId = 20003;
    static constexpr int kMapTreeId = 20004;
    static constexpr int kAlarmListId = 20005;
    static constexpr int kLogListId = 20006;
    static constexpr int kDeviceViewId = 20007;
    static constexpr unsigned kReBarId = 0xE804;
    static constexpr int kMinWidth = 960;
    static constexpr int kMinHeight = 600;
    // A schedule or linkage was deleted: wParam its ID; the devices that
    // name it lose the reference. From this program only.
    static constexpr ui::MsgId kMsgScheduleDeleted = 0x421;
    static constexpr ui::MsgId kMsgLinkageDeleted = 0x422;
    // Timers beside the housekeeping's.
    static constexpr std::uintptr_t kTimerLock = 5006;
    static constexpr unsigned kLockTimerMs = 4000;

    // What the frame works on, besides the application.
    struct Options {
        // Step names of OnCreate as they run (tests); may be empty.
        std::function<void(const char*)> trace;
        // The clock of the housekeeping and the workers.
        client::IShellClock* clock = &client::SystemShellClock();
        // The record drives' free space, as the disk check sees it; it
        // outlives the frame (a look at a silent drive may end later).
        client::IDiskSpace* space = &client::RecordDriveSpace();
    };

    explicit CMainFrame(IFrameApp& app);
    CMainFrame(IFrameApp& app, Options options);
    ~CMainFrame() override;

    // Creates the window (OnCreate runs inside); false when that failed.
    bool Create(const QString& title);

    // The centre view's tabs and [LAYOUT]; the application calls it once
    // after showing the frame.
    void RestoreLayout();
    // Starts the play mode stored in [PLAY] "patrol". Play modes run in the
    // live-view panes, which are not built yet: the frame stays in free view.
    void StartPlayMode();

    // Shows or hides one page window of a docking page bar.
    void ShowBarPage(CDockPageBar& bar, ui::Wnd* window, bool show);
    bool BarHasPage(const CDockPageBar& bar, const ui::Wnd* window) const;
    void ConnectRecorderAlarms();
    void DisconnectRecorderAlarms();

    // Closing: the exit right, the confirmation, then PrepareExit and the
    // window's end. PrepareExit stops everything (also run by a cancelled
    // re-login).
    void OnClose();
    // The close asked from outside (the update launcher, SIGTERM): the
    // reason to the log, then PrepareExit and the window's end, unasked.
    void CloseUnasked(const char* reason);
    // The system configuration dialog on a copy of the local settings.
    void OnSystemConfig();
    // The schedule and linkage dialogs on the frame's lists, which are
    // written back to the system database when the dialog has closed.
    void OnScheduleConfig();
    void OnAlarmLinkage();
    // The log management dialog: the stored alarms and operations.
    void OnLogManage();
    // The user management on [USER] of the system database.
    void OnUserManage();
    void PrepareExit();

    // Device-map operations (see DeviceMapOperations.h).
    devicemodel::CIDevice* FindDevice(uint32_t id) const;
    std::u16string GetDeviceName(uint32_t id) const;
    int IsDeviceNameUnique(const std::u16string& name, uint32_t id) const;
    int IsDeviceAddressUnique(const std::u16string& host, int32_t port, uint32_t id) const;
    devicemodel::EMapRecord* FindEMapOfElement(uint32_t id) const;
    void ClearLinkageReferences(int32_t linkageId);
    void ClearScheduleReferences(int32_t scheduleId);
    void StopRecordingDevices() override;
    void StopAllLiveView();
    void CloseAllVideo();
    void DisconnectAllDevice();
    int IsAnyDeviceViewing() const;

    // The device configuration pane in mode 1 (cameras and encoders), 2
    // (relay servers) or 3 (recorders), with the device to preselect (may
    // be null); see CMainFrame_DeviceConfig.cpp.
    void OnDeviceConfig(int mode, devicemodel::CIDevice* preselect);

    // The worker threads run (from creation until closing).
    bool WorkersRunning() const { return !m_workers->Stopped(); }

    // The live-view pane set, once the panes exist (null until then).
    void SetPaneSet(devicemodel::IVideoPaneSet* panes);

    // Live view in the pane on the centre view's active tab (see
    // CMainFrame_LiveView.cpp). The index of that pane; -1 when the active
    // tab is no pane's or there is no view.
    int ActivePaneIndex() const;
    // The PTZ bar's zoom label and poll check for the device (see
    // CMainFrame_Ptz.cpp); null before the bar exists.
    void UpdatePtzZoomLabel(devicemodel::CIDevice* device);
    client::CPTZBar* PtzBar() const { return m_ptzBar.get(); }
    // Starts the device in the first free player of the active tab's pane:
    // 0 when every player of its layout shows a device, else 1 (also for a
    // device that is no camera or channel, which is skipped).
    int OpenInFreePlayer(devicemodel::CIDevice* device);
    // Fills the active tab's pane from the device tree in its order.
    void OpenAllVideo();
    // Stops the live view of every device shown in the pane (its players
    // keep the device as their last).
    void StopPaneLiveView(int paneIndex);
    // The live-view side of the frame; null before creation and after close.
    FrameLiveView* LiveView() const { return m_liveView.get(); }
    // The alarm windows (see CMainFrame_Alarms.cpp): the pop-up players and
    // the pop-out window; null before creation.
    FrameAlarms* AlarmWindows() const { return m_alarmWindows.get(); }
    client::CPopPlayer* ShowAlarmPopup(uint32_t deviceId, int show);
    // The first e-map holding the device's icon is shown, scrolled to the
    // icon, which blinks; nothing when no map holds the device.
    void ShowAlarmOnMap(uint32_t deviceId) { m_frameMaps.ShowAlarmOnMap(deviceId); }
    void SetPopupsZOrder(bool topMost);
    void StartLinkedRecording(uint32_t deviceId, int32_t alarmType, int32_t seconds);

    // The menu's and the tool bar's own commands (CMainFrame_Commands.cpp).
    // Message 6025: the update launcher closes the Client unasked.
    static constexpr unsigned kMsgCloseForUpdate = 6025;
    // Every text of the frame again in the current language; a window not
    // built yet is skipped.
    void RetranslateFrame();
    // The split-screen settings: the monitors in use, and the panes rebuilt.
    void OnMonitorSettings();
    void OnRelogin();
    void OnSplitScreen(int windows);
    void OnTogglePlayerBars();
    void OnBroadcast();
    // Play modes: 1 free view, 2 patrol between groups, 3 patrol in a group.
    void SwitchPlayMode(int mode);
    void OnLanguage(uint32_t langId, int skinNumber);
    // The program starters (set at creation; null before).
    sharedwindows::ProgramStarter* Starter() const { return m_starter.get(); }

    // devicemodel::IMainFrame
    intptr_t SendFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool PostFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool CheckRight(uint32_t right, bool showMessage) override;
    // devicemodel::IDeviceFrame
    void SetPopupTitle(uint32_t deviceId, const std::u16string& name) override;
    void ClosePopupPlayers(uint32_t deviceId) override;
    uint32_t FindDeviceGroup(uint32_t deviceId) override;
    void RemoveDeviceFromGroups(uint32_t deviceId) override;
    void DeleteLinkedEMapIcons(uint32_t deviceId) override;
    int PlayMode() override { return m_nPlayMode; }
    bool PausePtzPoll(std::chrono::milliseconds limit) override;
    void ResumePtzPoll() override;
    void ReleaseDevices(std::vector<std::unique_ptr<devicemodel::CIDevice>> objects) override;
    bool OnGuiThread() override;
    void PostToGui(std::function<void()> work) override;
    // devicemodel::IOperationLog
    std::u16string LoggedInUser() override;
    void WriteOperationLog(const devicemodel::OperationLogRecord& entry, int mailKind) override;
    // devicemodel::IMessageBox
    void ShowMessage(const std::u16string& text) override;
    // devicemodel::ITextSource
    std::u16string TranslateString(int id) override;
    // client::IHousekeepingFrame
    void ShowErrorBox(const std::u16string& text) override;
    void SaveLiveLayout() override;
    void WatchMonitors() override;
    bool PopOutFullScreen() override;
    void SetLoadText(int cpuPercent, int networkPercent) override;
    void SetLockTime(int32_t minutes) override;
    void StartWatchdog() override;
    void StopWatchdog() override;
    void ApplyStreamLimit() override;
    // client::IAlarmFrame
    void SendAlarmLine(const client::AlarmQueueEntry& entry, std::time_t now) override;
    void ShowStoreFailure(const char* table) override;

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // Windows. The page windows are declared before the page bars that
    // show them: a bar lets go of its pages as it goes.
    FrameGroups m_frameGroups;  // the group slots, before the group tree
    client::CDragTreeCtrl m_wndDeviceTree{*this};
    client::CGroupTree m_wndGroupTree{m_frameGroups, m_frameGroups.Slots()};
    FrameMaps m_frameMaps;
    client::CMapTree m_wndMapTree{m_frameMaps.FrameWindow(), [this] { return m_frameMaps.MayEditMaps(); }};
    CVQ_OstrelView* m_pView = nullptr;
    client::CElectroMapView m_wndMapView{m_frameMaps, tarvo::store::SystemDatabase()};  // m_pMapView
    client::CDeviceView m_wndDeviceView{*this};                                         // m_pDeviceView
    CExplorerWnd m_wndExplorer;
    CLogListCtrl m_wndLogList{*this};
    CVQ_ListCtrl m_wndAlarmList{*this};
    ui::Wnd m_wndPTZBar;
    ui::ReBar m_wndReBar;
    CToolbarEx m_wndToolBar;
    CMenuBar m_wndMenuBar;
    CCoolMenuManager m_menuManager;
    std::array<CDockPageBar, 3> m_wndDockBars;
    int m_paneCount = 1;

    // The installation.
    devicemodel::TriggerMap m_triggers;
    devicemodel::ScheduleList m_schedules;
    devicemodel::DeviceMap m_devices;
    std::unique_ptr<devicemodel::EMapList> m_eMaps;
    // The recorder alarm list, modeless and without a parent: created on
    // the first recorder alarm.
    std::unique_ptr<client::CNVRAlarmDlg> m_nvrAlarmDlg;
    client::LocalSettings m_localCfg;
    int m_nPlayMode = 1;
    int32_t m_nLockTime = 0;

private:
    struct Page {
        ui::Wnd* window;
        int bar;        // index into m_wndDockBars
        int captionId;  // 0: "PTZ"
        int icon;
        const char* layoutKey;
        unsigned command;
    };

    int OnCreate(ui::LParam createInfo);
    void Step(const char* name) const;
    bool CreatePage(ui::Wnd& window, int id, bool visible, const QString& caption);
    bool CreateToolBarBand();
    bool CreatePageBars();
    void InitLogList();
    void InitAlarmList();
    void CreateAlarmWindows();
    void AddViewToggles();
    void ToggleBarPage(const Page& page);
    bool PageShown(const Page& page) const;
    const Page* PageOf(const ui::Wnd* window) const;
    QString PageCaption(const Page& page) const;
    void ApplyLayoutSection();
    void SaveLayoutSection();
    void ApplyTopMost();
    void SetPopupsTopMost(bool topMost);
    void OnDestroy();
    // The private messages (CMainFrameMessages.cpp): what the frame's
    // messages use of it, and the handling ahead of the frame's own.
    class MessageHost;
    void InitFrameMessages();
    void InitCommands();
    void ShowStarterOutcome(int outcome, const std::string& section, const std::string& file);
    // The pane the split-screen commands and the player bars act on.
    client::CVideoPane* CommandPane();
    void OnCheckUpdate();
    void OnConfigExport();
    void CloseForUpdate();
    std::optional<ui::LResult> OnFrameMessage(ui::MsgId message, ui::WParam w, ui::LParam l);
    // The housekeeping's messages (CMainFrame_Housekeeping.cpp).
    std::optional<ui::LResult> OnHousekeepingMessage(ui::MsgId message, ui::WParam w, ui::LParam l);
    void InitDeviceConfig();
    std::optional<ui::LResult> OnDeviceConfigMessage(ui::MsgId message, ui::WParam w, ui::LParam l);
    // Runs the device configuration pane modally; `paused`: the device state
    // thread was paused for it, and goes on afterwards.
    void RunDeviceConfig(int mode, uint32_t preselectId, bool paused);
    // The settings' messages and start-up (CMainFrame_Settings.cpp): the
    // deleted schedule and linkage messages, and the first rows of empty
    // schedule and linkage tables.
    std::optional<ui::LResult> OnSettingsMessage(ui::MsgId message, ui::WParam w, ui::LParam l);
    void SeedSettingsTables();

    IFrameApp& m_app;
    Options m_options;
    devicemodel::ChannelRebuild m_rebuild;
    const std::array<Page, 6> m_pages;  // in the order the bars show them
    std::unique_ptr<CVQ_OstrelView> m_view;
    client::MailQueue* m_mails = nullptr;
    std::unique_ptr<client::FrameHousekeeping> m_housekeeping;
    // The disk check's look at the record drives; its completions reach
    // m_housekeeping, which outlives it. A drive that does not answer holds
    // a look for as long as it likes: the close leaves it behind (the look
    // owns what it uses; the disk space provider outlives it).
    ui::WorkerQueue m_diskCheck{ui::WorkerQueue::RunningJob::abandon};
    std::unique_ptr<client::FrameWorkers> m_workers;
    // The device configuration's pause of the device state thread, which may
    // be in a request to a recorder: one at a time, ended when asked (the
    // close cancels it before the workers stop), with the background wait
    // cursor meanwhile.
    ui::WorkerQueue m_statePause;
    std::optional<ui::WaitCursor> m_statePauseCursor;
    client::MonitorWatch m_monitorWatch;
    std::unique_ptr<client::OperationLog> m_operationLog;
    devicemodel::IVideoPaneSet* m_paneSet = nullptr;
    std::unique_ptr<FrameLiveView> m_liveView;
    // The tab windows of panes 1 to 8: while pane b's tab is active, the
    // pane sits in host b - 1 (the pane set's own hosts are on the monitors).
    std::array<std::unique_ptr<client::CVideoPaneContainer>, 8> m_wndPaneHosts;
    ui::MsgId m_msgGuiTask = 0;
    bool m_exitPrepared = false;
    bool m_updateCheckOpen = false;  // the update dialog runs: a second one is refused
    std::unique_ptr<MessageHost> m_messageHost;
    std::unique_ptr<client::FrameMessages> m_messages;
    // The PTZ bar in its page (CMainFrame_Ptz.cpp).
    class PtzHost;
    bool CreatePtzBar();
    std::unique_ptr<PtzHost> m_ptzHost;
    std::unique_ptr<client::CPTZBar> m_ptzBar;
    std::unique_ptr<FrameAlarms> m_alarmWindows;  // goes first: its players are the frame's windows
    std::unique_ptr<sharedwindows::ProgramStarter> m_starter;
    std::unique_ptr<sharedwindows::WatchdogStarter> m_watchdog;
};

// The frame, once its creation has begun; null before and after.
extern CMainFrame* g_pMainFrame;
// The frame's window, published before the first worker thread starts.
extern ui::WindowHandle g_hMainWnd;
// [UpdateChannel] "SleepTime": the device state thread's pause between steps.
extern std::chrono::milliseconds g_nUpdateChannelSleep;
