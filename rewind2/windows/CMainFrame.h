#pragma once
// Rewind2's main window: the menu bar (menu 128), the status bar with the
// search state (1331 "正在查询...", 1332 "查询完成"), the query pane on the
// left, the file list pane at the bottom and the view with its players in
// the rest; full screen, the language switch and the About box. Other
// programs of this user reach it by copy-data 34357 (a device preset for
// the query pane), 34358 (the client id of record server queries) and
// message 1325 (play the mapped file), which the view carries out.
//
// GUI thread only.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>

#include "CAutoHideFrame.h"
#include "CDownLoadDlg.h"
#include "CDownLoadedDlg.h"
#include "CFileListDlg.h"
#include "CMenuBar.h"
#include "CQueryRecFileDlg.h"
#include "CVQPlayerView.h"
#include "RewindSettings.h"
#include "ui/StatusBar.h"

namespace rewind2 {

class CMainFrame : public CAutoHideFrame {
public:
    static constexpr int kMenuId = 128;
    static constexpr unsigned kCmdFullScreen = 32782;
    static constexpr unsigned kCmdEnglish = 32810;
    static constexpr unsigned kCmdChinese = 32813;
    static constexpr unsigned kCmdAbout = 57664;
    static constexpr unsigned kCmdExit = 57665;
    static constexpr unsigned WM_QUERY_RUNNING = 1331;
    static constexpr unsigned WM_QUERY_DONE = 1332;
    static constexpr int kDownloadingWidth = 420;
    static constexpr int kMinWidth = 1080;
    static constexpr int kMinHeight = 500;
    static constexpr int kQueryPaneWidth = 320;
    static constexpr int kFileListHeight = 200;

    // The settings (Rewind.ini, read by Create) outlive the frame;
    // `commandLine` is the program's.
    CMainFrame(rewind3::RewindSettings& settings, std::string commandLine);
    ~CMainFrame() override;

    // Creates the frame with its menu, status bar, panes and view.
    bool Create(const QString& title);

    void ToggleFullScreen();
    bool IsFullScreen() const { return m_bFullScreen; }
    void SwitchLanguage(std::uint32_t lang);

    CVQPlayerView& View() { return m_view; }
    CQueryRecFileDlg& QueryPane() { return m_queryPane; }
    CFileListDlg& FileList() { return m_fileList; }
    // The download panes: the downloading pane shares the file list's
    // strip once a task has been added (1333); the downloaded pane stays
    // hidden. Their captions carry the number of rows.
    CDownLoadDlg& DownloadingPane() { return m_downloading; }
    CDownLoadedDlg& DownloadedPane() { return m_downloaded; }
    void SetDownloadingTitle(int count);
    void SetDownloadedTitle(int count);
    ui::StatusBar& StatusBar() { return m_statusBar; }

    void recalcLayout() override;
    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    bool CreateDownloadPanes();
    void LoadMenu();
    void OnCopyData(const ui::CopyData* data);

    rewind3::RewindSettings& m_settings;
    std::string m_commandLine;
    CVQPlayerView m_view;
    CQueryRecFileDlg m_queryPane;
    CFileListDlg m_fileList;
    CDownLoadDlg m_downloading;
    CDownLoadedDlg m_downloaded;
    bool m_showDownloading = false;  // set by the first task (1333)
    CMenuBar m_menuBar;
    ui::StatusBar m_statusBar;
    bool m_bFullScreen = false;
    ui::Rect m_savedRect;
    std::uint32_t m_lang = 0;
};

}  // namespace rewind2
