// The main frame's own commands: the suite's program starters and the
// watchdog, logging in again, the split-screen layouts and player bars of
// the active pane, the play modes, the language and the re-translation of
// the frame, and the update launcher's close.
#include "client/shell/CMainFrame.h"

#include "client/liveview/CMonitorConfig.h"
#include "client/liveview/CPTZBar.h"
#include "client/liveview/CVideoPane.h"
#include "client/shell/CCheckUpdateDlg.h"
#include "client/shell/CConfigExport.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/FrameLiveView.h"
#include "client/starters/UpdateCheck.h"
#include "devicemodel/OperatorRights.h"
#include "ipc/IpcServer.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/CheckedNumber.h"
#include "profile/Profile.h"
#include "sharedwindows/WatchdogHeartbeat.h"
#include "textids/Client.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/Cursor.h"
#include "ui/MessageBox.h"

#include <unistd.h>

namespace {

constexpr int kStrNoRight = 191;

// Strings.
constexpr int kStrLogin = 157;
constexpr int kStrWarning = 199;
constexpr int kStrSwitchStopsAll = 204;
// Each of these three texts takes one argument: the section name for the first, the program file
// for the other two.
constexpr int kStrNotSetUp = 9380;
constexpr int kStrNotSuiteProgram = 9381;
constexpr int kStrNotStarted = 9382;

// The starters of the menu and their programs' sections.
struct StarterCommand {
    unsigned command;
    const char* section;
};
// InitCommands registers one handler per row. The handlers keep the section pointer itself, which
// stays valid because it points to a string literal; a row added here must use a literal too.
constexpr StarterCommand kStarterCommands[] = {
    {client::kCmdReplayTool, "REWIND_V3"},
    {client::kCmdReplayToolV2, "REWIND_V2"},
    {client::kCmdRelayServer, "Relayhub"},
    {client::kCmdRecordFileServer, "Vaulthost"},
    {client::kCmdClockSync, "Clockset"},
    {client::kCmdAviConversion, "Convbox"},
    {client::kCmdCardDownload, "Cardpull"},
    {client::kCmdFirmwareUpgrade, "HTTPServer"},
};

struct SplitCommand {
    unsigned command;
    int windows;
};
// The second value reaches SetPaneLayout unchanged as the number of windows, so kCmdSplit6 asks
// the command pane for 6.
constexpr SplitCommand kSplitCommands[] = {
    {client::kCmdSplit1, 1},
    {client::kCmdSplit4, 4},
    {client::kCmdSplit6, 6},
    {client::kCmdSplit8, 8},
    {client::kCmdSplit9, 9},
    {client::kCmdSplit16, 16},
    {client::kCmdSplit20, 20},
    {client::kCmdSplit25, 25},
    {client::kCmdSplit36, 36},
    {client::kCmdSplit72, 72},
};

// The language and the skin are separate fields because they can differ: the Korean row selects
// language 1042 with skin 1033, the number the English row uses.
struct LanguageCommand {
    unsigned command;
    uint32_t langId;
    int skin;
};
constexpr LanguageCommand kLanguageCommands[] = {
    {client::kCmdLangEnglish, 1033, 1033},
    {client::kCmdLangChinese, 2052, 2052},
    {client::kCmdLangRussian, 1049, 1049},
    {client::kCmdLangSpanish, 1034, 1034},
    {client::kCmdLangPortuguese, 2070, 2070},
    {client::kCmdLangFrench, 1036, 1036},
    {client::kCmdLangKorean, 1042, 1033},
};

std::filesystem::path ConfigIni() { return tarvo::paths::DataDir() / "config.ini"; }

QString Text(int id) { return tr(id); }

}  // namespace

// Registers the handlers of the frame's own commands. The starter is made before the handlers that
// use it, and they capture this, so they must not run after the frame is gone.
void CMainFrame::InitCommands()
{
    sharedwindows::ProgramStarter::Options options;
    // The outcome crosses as an int and ShowStarterOutcome casts it back to the enum.
    options.report = [this](sharedwindows::ProgramStarter::Outcome outcome, const std::string& section,
                            const std::string& file) { ShowStarterOutcome(int(outcome), section, file); };
    m_starter = std::make_unique<sharedwindows::ProgramStarter>(options);
    // Only a plain pointer is handed over; m_starter keeps ownership, so the starter has to live
    // as long as that pointer is in use.
    sharedwindows::SetReplayStarter(m_starter.get());
    for (const StarterCommand& starter : kStarterCommands)
        onCommand(starter.command, [this, section = starter.section] { m_starter->Start(section); });
    onCommand(client::kCmdBroadcast, [this] { OnBroadcast(); });

    m_watchdog = std::make_unique<sharedwindows::WatchdogStarter>(
        sharedwindows::WatchdogProgram(), ipc::IpcServer::exePath(getpid()), m_app.AppName().toStdString());
    sharedwindows::WatchdogHeartbeat(sharedwindows::WatchdogProgram()).Post(0);

    onCommand(client::kCmdRelogin, [this] { OnRelogin(); });
    onCommand(client::kCmdMonitorSettings, [this] { OnMonitorSettings(); });
    onCommand(client::kCmdCheckUpdate, [this] { OnCheckUpdate(); });
    onCommand(client::kCmdConfigExport, [this] { OnConfigExport(); });
    for (const SplitCommand& split : kSplitCommands)
        onCommand(split.command, [this, windows = split.windows] { OnSplitScreen(windows); });
    onCommand(client::kCmdPlayerBars, [this] { OnTogglePlayerBars(); });
    const std::pair<unsigned, int> modes[] = {{client::kCmdFreeMode, client::kPlayFree},
                                              {client::kCmdPatrolInGroup, client::kPlayPatrolPlayer},
                                              {client::kCmdPatrolGroups, client::kPlayPatrolPane}};
    // The array is local to this method, so the handlers below copy the mode instead of referring
    // to it.
    for (const auto& [command, mode] : modes) {
        onCommand(command, [this, mode] { SwitchPlayMode(mode); });
        // The check mark is worked out from m_nPlayMode whenever the menu item is updated, so
        // SwitchPlayMode needs no menu call of its own.
        onUpdateCommandUI(command, [this, mode](ui::CmdUI& cmd) { cmd.setCheck(m_nPlayMode == mode ? 1 : 0); });
    }
    for (const LanguageCommand& language : kLanguageCommands) {
        // The whole row is captured by value, which gives each handler its own language and skin
        // numbers.
        onCommand(language.command, [this, language] { OnLanguage(language.langId, language.skin); });
        onUpdateCommandUI(language.command, [language](ui::CmdUI& cmd) {
            cmd.setCheck(CLanguage2::instance()->GetLangID() == language.langId ? 1 : 0);
        });
    }
}

// Turns a starter's result into a warning box. It is the starter's report callback, and
// OnCheckUpdate also calls it for a launcher that did not start.
void CMainFrame::ShowStarterOutcome(int outcome, const std::string& section, const std::string& file)
{
    using Outcome = sharedwindows::ProgramStarter::Outcome;
    QString text;
    switch (Outcome(outcome)) {
    case Outcome::NotConfigured:
        // For example, a NotConfigured result for section "Relayhub" puts that name into text
        // 9380.
        text = Text(kStrNotSetUp).arg(QString::fromStdString(section));
        break;
    case Outcome::Refused:
        text = Text(kStrNotSuiteProgram).arg(QString::fromStdString(file));
        break;
    case Outcome::Failed:
        text = Text(kStrNotStarted).arg(QString::fromStdString(file));
        break;
    // Both results mean the program is there for the operator, so no box appears.
    case Outcome::Raised:
    case Outcome::Started:
        return;
    }
    ui::messageBox(handle(), text, m_app.AppName(), ui::MB_OK | ui::MB_ICONWARNING);
}

void CMainFrame::OnBroadcast()
{
    // The starter exists only after InitCommands; before that the command does nothing.
    if (m_starter) m_starter->Start("BRAODCAST");
}

// ---- The watchdog

void CMainFrame::StartWatchdog()
{
    if (m_watchdog) m_watchdog->Start();
}

void CMainFrame::StopWatchdog()
{
    if (m_watchdog) m_watchdog->Stop();
}

void CMainFrame::OnCheckUpdate()
{
    // The modal dialog keeps handling messages, so the command can arrive again while it is open;
    // the flag stops a second dialog.
    if (m_updateCheckOpen) return;
    client::CCheckUpdateDlg::Options options;
    options.ownVersion = TARVO_CLIENT_VERSION;
    client::CCheckUpdateDlg dlg(handle(), options);
    m_updateCheckOpen = true;
    const int result = dlg.doModal();
    // Cleared before the result is looked at, so that each way out below leaves the command usable
    // again.
    m_updateCheckOpen = false;
    if (result != client::CCheckUpdateDlg::kResultInstall) return;
    // Needs the starter made in InitCommands for the program folder. The section is left empty on
    // failure because the Failed text shows only the file.
    if (!client::StartUpdateLauncher(m_starter->ProgramDir(), dlg.UpdateFile()))
        ShowStarterOutcome(int(sharedwindows::ProgramStarter::Outcome::Failed), "", "patchrun");
}

// An import replaces every database, the users' too: administrators only.
void CMainFrame::OnConfigExport()
{
    // Checked before the dialog is built, so other users see only the refusal.
    if (!m_app.IsAdministrator()) {
        ui::messageBox(handle(), Text(kStrNoRight), m_app.AppName(), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    client::CConfigExport dlg(handle());
    dlg.doModal();
}

void CMainFrame::CloseForUpdate() { CloseUnasked("The update launcher closes the Client"); }

// Closes the frame without a question or a check of the exit right, unlike the failed login in
// OnRelogin. PrepareExit comes first, while the window still exists.
void CMainFrame::CloseUnasked(const char* reason)
{
    Log("%s", reason);
    PrepareExit();
    destroyWindow();
}

// ---- Logging in again

void CMainFrame::OnRelogin()
{
    // On success the frame stays open and the login is logged under the name UserName() gives
    // after the call, not the one from before it.
    if (m_app.Relogin(handle())) {
        devicemodel::OperationLogRecord login;
        login.time = m_options.clock->Now();
        login.user = m_app.UserName();
        login.operation = TranslateString(kStrLogin);
        login.detail = login.user + u" " + login.operation;
        WriteOperationLog(login, 1);
        ApplyTopMost();
        return;
    }
    // The login did not succeed. A user with the exit right closes the program here; without it
    // the frame simply stays open.
    if (!m_app.CheckRight(devicemodel::kRightExit, true)) return;
    PrepareExit();
    destroyWindow();
}

// ---- The active pane's layout and bars

client::CVideoPane* CMainFrame::CommandPane()
{
    // Callers must expect null, both here and from Pane() below.
    if (!m_liveView || !m_pView) return nullptr;
    int index = ActivePaneIndex();
    // The active tab is not a pane. With two panes, tabs 0 and 1 are panes and tab 2 is the device
    // state; from there the command goes to pane 0, whose tab is brought to the front so the
    // operator sees the effect.
    if (index < 0) {
        index = 0;
        if (client::CVideoPane* first = m_liveView->Panes().Pane(0)) m_pView->ShowTab(first->handle());
    }
    return m_liveView->Panes().Pane(index);
}

void CMainFrame::OnSplitScreen(int windows)
{
    // The right is tested before CommandPane, which may switch tabs, so a refused command leaves
    // the view as it was.
    if (!m_app.CheckRight(devicemodel::kRightLayout, true)) return;
    if (client::CVideoPane* pane = CommandPane()) pane->SetPaneLayout(windows, true);
}

void CMainFrame::OnTogglePlayerBars()
{
    // The new state is the opposite of the pane's own current one, so each pane toggles
    // separately.
    if (client::CVideoPane* pane = CommandPane()) pane->ShowPlayerBars(!pane->ShowPlayBar());
}

// ---- Play modes

void CMainFrame::SwitchPlayMode(int mode)
{
    // Choosing the current mode again must not stop live view or ask anything.
    if (m_nPlayMode == mode) return;
    // The question appears only if something is playing. Any answer but OK returns before a change
    // is made, so the mode and its menu check stay.
    if (IsAnyDeviceViewing() &&
        ui::messageBox(handle(), Text(kStrSwitchStopsAll), Text(kStrWarning), ui::MB_OKCANCEL | ui::MB_ICONWARNING) !=
            ui::IDOK)
        return;
    if (m_liveView) {
        client::CVideoPaneSet& panes = m_liveView->Panes();
        // The mode being left is wound up first: the free layout is saved before StopAllLiveView
        // ends the views it describes, and StopPatrol still gets the old mode because m_nPlayMode
        // changes only at the end.
        if (m_nPlayMode == client::kPlayFree)
            panes.SaveLiveLayout(m_devices.Devices(), false);
        else
            panes.StopPatrol(m_nPlayMode);
        {
            // The inner block limits the wait cursor to the stopping of the views.
            ui::WaitCursor wait;
            StopAllLiveView();
        }
        if (mode == client::kPlayFree) {
            panes.RestoreLiveLayout(m_devices.Devices(), false);
        } else {
            panes.StartPatrol(mode);
            m_liveView->SetPanePatrolPaused(false);
        }
    }
    // Set even without a live view, so the stored mode and the menu check still follow the choice.
    m_nPlayMode = mode;
    // StartPlayMode reads this value back: "1" for kPlayPatrolPlayer, "2" for kPlayPatrolPane and
    // "0" for anything else.
    const char* stored = mode == client::kPlayPatrolPlayer ? "1" : mode == client::kPlayPatrolPane ? "2"
                                                                                                   : "0";
    WritePrivateProfileString("PLAY", "patrol", stored, ConfigIni());
}

// Brings back the play mode that SwitchPlayMode stored, so it can run only once the live view
// exists.
void CMainFrame::StartPlayMode()
{
    if (!m_liveView) return;
    client::CVideoPaneSet& panes = m_liveView->Panes();
    const int stored = tarvo::profile::GetProfileNumber("PLAY", "patrol", 0, {0, 2}, ConfigIni());
    // Free mode restores its layout directly and returns; manual recording is restored below only
    // for the two patrol modes.
    if (stored == 0) {
        panes.RestoreLiveLayout(m_devices.Devices(), true);
        return;
    }
    if (stored == 1) SwitchPlayMode(client::kPlayPatrolPlayer);
    if (stored == 2) SwitchPlayMode(client::kPlayPatrolPane);
    panes.RestoreManualRecording(m_devices.Devices());
}

// ---- Language

void CMainFrame::OnLanguage(uint32_t langId, int skinNumber)
{
    CLanguage2* lang = CLanguage2::instance();
    // Choosing the current language again would only redo the skin and all the texts.
    if (lang->GetLangID() == langId) return;
    // A failure is logged and does not end the method: the skin is set and the frame's texts are
    // refreshed all the same.
    if (!lang->SetLang(langId)) Log("The Client has no texts in language %u", langId);
    SetSkin(skinNumber);
    RetranslateFrame();
}

// Replaces texts in place, without making windows again. Many steps test their window first, since
// a part may not exist when the language changes.
void CMainFrame::RetranslateFrame()
{
    // The menu bar.
    if (ui::Menu* menu = m_wndMenuBar.GetMenu()) {
        // The menu is translated before the bar rebuilds its items from it; the other way round
        // the bar would keep the old captions.
        CLanguage2::instance()->TranslateMenu(*menu, client::kMenuMain);
        m_wndMenuBar.InitItems();
        m_wndMenuBar.RefreshBar();
    }
    // The PTZ bar and the device list.
    if (m_ptzBar && ui::isWindow(m_ptzBar->handle())) m_ptzBar->Retranslate();
    if (ui::isWindow(m_wndDeviceView.handle())) m_wndDeviceView.RetranslateTexts();
    // The tool bar's network label.
    m_wndToolBar.m_wndLoad.label = Text(textids::client::kNetwork);
    m_wndToolBar.m_wndLoad.invalidate();
    // The docking pages' titles.
    for (const Page& page : m_pages) {
        CDockPageBar& bar = m_wndDockBars[static_cast<std::size_t>(page.bar)];
        // A page that is not on its bar at the moment is skipped.
        if (BarHasPage(bar, page.window)) bar.SetPageTitle(page.window, PageCaption(page));
    }
    // The device tree.
    if (ui::isWindow(m_wndDeviceTree.handle())) m_wndDeviceTree.RetranslateTexts();
    // The alarm and log lists' columns.
    const int alarmColumns[5] = {170, 171, 169, 179, 356};
    const int logColumns[5] = {170, 171, 169, 178, 176};
    for (int c = 0; c < 5; ++c) {
        if (ui::isWindow(m_wndAlarmList.handle())) m_wndAlarmList.setColumnText(c, Text(alarmColumns[c]));
        if (ui::isWindow(m_wndLogList.handle())) m_wndLogList.setColumnText(c, Text(logColumns[c]));
    }
    // The view's tabs: the panes', then device state, e-map and remote
    // configuration.
    if (m_pView) {
        CGuiTabWnd& tabs = m_pView->TabWnd();
        const int n = m_paneCount;
        // Bounded by both counts, because fewer tabs than panes may exist.
        for (int i = 0; i < n && i < tabs.GetTabCount(); ++i) {
            QString caption = Text(textids::client::kLiveView);
            // A single pane keeps the bare caption. With three panes the tabs read the caption
            // with "-1", then "2" and "3"; OnMonitorSettings builds the same captions.
            if (n > 1) caption = i == 0 ? caption + QStringLiteral("-1") : QString::number(i + 1);
            tabs.SetTabTitle(i, caption);
        }
        // The other tabs follow the panes, so with three panes they are tabs 3, 4 and 5.
        const std::pair<int, int> others[] = {{n, 293}, {n + 1, 130}, {n + 2, 279}};
        for (const auto& [index, id] : others)
            if (index < tabs.GetTabCount()) tabs.SetTabTitle(index, Text(id));
    }
    if (m_alarmWindows) m_alarmWindows->RetranslateCaption();
    // The live-view panes.
    if (m_liveView) m_liveView->Panes().TranslatePanes();
    // The group tree's root items.
    if (ui::isWindow(m_wndGroupTree.handle())) m_wndGroupTree.RetranslateTexts();
}

// ---- Monitors

void CMainFrame::OnMonitorSettings()
{
    if (!m_liveView) return;
    client::CVideoPaneSet& panes = m_liveView->Panes();
    // The monitor dialog; nothing changes unless the operator confirms
    // another number of screens.
    const int before = panes.PaneCount();
    // The dialog works on this array, and CreatePanes later takes the monitors from it.
    std::array<client::MonitorRecord, client::CMonitorConfig::kMaxMonitors> list{};
    client::CMonitorConfig dlg(handle(), list.data(), true);
    if (dlg.doModal() != ui::IDOK) return;
    // No more panes than monitors found: four screens chosen with two found gives 2.
    const int count = std::min(dlg.ScreenCount(), dlg.MonitorsFound());
    if (count < 1 || count == before) return;
    // Live view stops first; a patrol switches to free view, whatever
    // the operator answers there.
    if (m_nPlayMode == client::kPlayFree) {
        if (IsAnyDeviceViewing() && ui::messageBox(handle(), Text(kStrSwitchStopsAll), Text(kStrWarning),
                                                   ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK)
            return;
        ui::WaitCursor wait;
        StopAllLiveView();
    } else {
        // sendMessage returns only after the command's handler, SwitchPlayMode, has run, so the
        // tabs below are not touched before that.
        sendMessage(ui::WM_COMMAND, client::kCmdFreeMode, 0);
    }
    // The extra panes' tabs go and pane 0's tab is in front.
    ui::WaitCursor wait;
    if (!m_pView) return;
    CGuiTabWnd& tabs = m_pView->TabWnd();
    // Pane 0 has no entry in m_wndPaneHosts, so pane b uses entry b - 1: with three panes, entries
    // 0 and 1 go. Their tabs are removed now because the handles are needed before
    // DestroyExtraPanes.
    for (int b = 1; b < before && b - 1 < int(m_wndPaneHosts.size()); ++b)
        if (m_wndPaneHosts[size_t(b - 1)]) tabs.DeleteTab(m_wndPaneHosts[size_t(b - 1)]->handle());
    client::CVideoPane* first = panes.Pane(0);
    if (first && tabs.HasTab(first->handle())) tabs.SetActiveTab(first->handle());
    // The panes are made again for the new count; the group tree follows
    // them by itself.
    panes.DestroyExtraPanes();
    panes.CreatePanes(count, list.data());
    // Taken from the pane set and not from count, so it holds what was really made;
    // ActivePaneIndex and RetranslateFrame rely on it.
    m_paneCount = panes.PaneCount();
    // The panes' tabs.
    for (int i = 0; i < m_paneCount; ++i) {
        QString caption = Text(textids::client::kLiveView);
        if (m_paneCount > 1) caption = i == 0 ? caption + QStringLiteral("-1") : QString::number(i + 1);
        if (i == 0) {
            tabs.SetTabTitle(0, caption);
        } else if (size_t(i - 1) < m_wndPaneHosts.size() && m_wndPaneHosts[size_t(i - 1)]) {
            // The host window becomes a child of the tab window before its tab is added. Passing i
            // keeps pane tabs ahead of the others, as ActivePaneIndex expects tab i to be pane i.
            ui::setParent(m_wndPaneHosts[size_t(i - 1)]->handle(), tabs.handle());
            tabs.InsertTab(m_wndPaneHosts[size_t(i - 1)]->handle(), caption, -1, i);
        }
    }
}
