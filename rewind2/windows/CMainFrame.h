#pragma once
// Rewind2's main window. Its client area holds the view with the players;
// the work bar docked left holds the query pane and the time-section pane
// as pages, the file bar docked at the bottom the file list (and the
// download panes); a status bar shows the search state (1331, 1332). The
// owner-drawn menu offers top-most, full screen (also Esc while the frame
// is active, and the players' menu), the settings dialog with the download
// and capture folders of Data/Rewind.ini, the interface languages that have
// a table, the About box and Exit. Other programs of this user reach it by
// copy-data 34357 (a device preset for the query pane), 34358 (the client
// id of record server queries) and message 1325 (play the mapped file).
//
// GUI thread only; so are the pane accessors.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "playback/RewindSettings.h"
#include "playback/windows/PlaybackFrame.h"
#include "rewind2/windows/CDownLoadDlg.h"
#include "rewind2/windows/CDownLoadedDlg.h"
#include "rewind2/windows/CFileListDlg.h"
#include "rewind2/windows/CQueryRecFileDlg.h"
#include "rewind2/windows/CTimeSectionDlg.h"
#include "rewind2/windows/CVQPlayerView.h"
#include "rewind2/windows/CVQPlayerViewPanes.h"
#include "rewind2/windows/CommandIds.h"
#include "toolkit/CDockPageBar.h"

namespace rewind2 {

class CMainFrame : public playback::PlaybackFrame {
public:
    // From the view: a search ended (show the time-section page), began
    // (status "searching"), ended (status "done"); from the downloading
    // pane: a task was added (show its page).
    static constexpr unsigned WM_SHOW_TIME_SECTION = 1330;
    static constexpr unsigned WM_QUERY_RUNNING = 1331;
    static constexpr unsigned WM_QUERY_DONE = 1332;
    static constexpr unsigned WM_DOWNLOAD_TASK_ADDED = 1333;

    static constexpr unsigned kWorkBarId = 123;
    static constexpr unsigned kFileBarId = 124;
    static constexpr unsigned kTimer = 1;
    static constexpr unsigned kTimerInterval_ms = 1000;

    // A pane of the file bar that another part of the program owns (the
    // download panes): its window, its list's row count and the
    // retranslation of its column captions.
    struct FilePane {
        ui::Wnd* window = nullptr;
        std::function<int()> rowCount;
        std::function<void()> retranslate;
    };

    // The settings (Data/Rewind.ini, read by Create) outlive the frame;
    // `commandLine` is the program's.
    CMainFrame(playback::RewindSettings& settings, std::string commandLine);
    ~CMainFrame() override;

    // Creates the frame with its menu, status bar, bars, panes and view.
    bool Create(const QString& title);

    // The caption of the file list page ("文件列表" or "文件列表: n"), which
    // is then shown.
    void SetFileListTitle(int count);
    // The captions of the download panes' pages, when they are pages.
    void SetDownloadingTitle(int count);
    void SetDownloadedTitle(int count);
    // The download panes, created by their owner as children of FileBar().
    void SetDownloadPanes(FilePane downloading, FilePane downloaded);
    // The language commands (playback::kCmdEnglish to kCmdFrench).
    void SwitchLanguage(std::uint32_t lang);
    // Whether the interface language has a table (else its command is off).
    static bool HasLanguage(std::uint32_t lang);

    bool EscapeArmed() const { return m_escapeArmed; }
    std::uint32_t Language() const { return m_lang; }
    // The menu resources loaded into the Chinese and the other-language
    // holders (0: none yet).
    int ChineseMenuResource() const { return m_chineseMenu; }
    int OtherMenuResource() const { return m_otherMenu; }
    const std::string& DownloadFolder() const { return m_downloadFolder; }
    const std::string& CaptureFolder() const { return m_captureFolder; }

    CVQPlayerView& View() { return m_view; }
    CQueryRecFileDlg& QueryPane() { return m_queryPane; }
    CTimeSectionDlg& TimeSection() { return m_timeSection; }
    CFileListDlg& FileList() { return m_fileList; }
    CDownLoadDlg& DownloadingPane() { return m_downloadingDlg; }
    CDownLoadedDlg& DownloadedPane() { return m_downloadedDlg; }
    CDockPageBar& WorkBar() { return m_workBar; }
    CDockPageBar& FileBar() { return m_fileBar; }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    ui::Wnd& PlayerView() override { return m_view; }
    void OnPreset(const playback::PresetBlock& preset) override;
    void OnClientId(std::uint32_t clientId) override;

private:
    void RegisterCommands();
    bool CreateBar(CDockPageBar& bar, int captionId, unsigned id);
    bool CreatePanes();
    bool CreateDownloadPanes();
    void LoadMenu(int resource, int key);
    void ApplyLanguage(std::uint32_t lang);
    void RetitlePages();
    // Adds the window as a page (or renames its page) and shows it.
    void ShowPage(CDockPageBar& bar, ui::Wnd& window, const QString& caption, int icon);
    void ShowTimeSection();
    void ShowQuery();
    bool IsPageOrVisible(ui::Wnd& pane) const;
    void OnSettings();
    void OnTimer();

    playback::RewindSettings& m_settings;
    std::string m_commandLine;
    // Before the panes, which are given it; it reaches the view only once
    // the view is made.
    CVQPlayerView::PanesHost m_panesHost{m_view};
    CTimeSectionDlg m_timeSection;
    CQueryRecFileDlg m_queryPane;
    CFileListDlg m_fileList;
    CDownLoadDlg m_downloadingDlg;
    CDownLoadedDlg m_downloadedDlg;
    FilePane m_downloading;
    FilePane m_downloaded;
    CVQPlayerView m_view;
    std::string m_downloadFolder;
    std::string m_captureFolder;
    int m_otherMenu = 0;
    int m_chineseMenu = 0;
    std::uint32_t m_lang = 0;
    CDockPageBar m_workBar;
    CDockPageBar m_fileBar;
    bool m_escapeArmed = false;  // Esc toggles full screen while the frame is in front
    // What the status bar says of the last query, shown again in a new
    // language.
    enum class QueryState { kNone,
                            kRunning,
                            kDone };
    QueryState m_queryState = QueryState::kNone;
};

}  // namespace rewind2
