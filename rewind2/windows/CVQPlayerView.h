#pragma once
// Rewind2's view (dialog 101), the client area of the main frame: four
// single-file players (CImageDlg, dialog 135), one large or four in a 2 x 2
// grid, that play local record files, and a control row below them: play
// or pause, stop, frame step, sound, snapshot, the time text, the position
// slider, the speed ruler and the export button. The view also owns the
// search slot (a record server query or a local record search) and the
// record server downloads, and fills the file list with their results.
//
// Worker threads reach the view only through IPlayerViewEvents, which
// turns each call into a ui::sendTimeout (or ui::post) of a window message;
// everything else runs on the GUI thread.

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playback/windows/CImageDlg.h"
#include "rewind2/LocalRecordSearch.h"
#include "rewind2/PlayerViewEvents.h"
#include "rewind2/RecordDownloads.h"
#include "rewind2/RecordSearch.h"
#include "rewind2/windows/CFileProcessDlg.h"
#include "rewind2/windows/CTimeCtrl.h"
#include "rewind2/windows/CVQMediaSlider.h"
#include "toolkit/CRuleCtrl.h"
#include "ui/Dialog.h"
#include "ui/ToolTipCtrl.h"

namespace rewind2 {

class CFileListDlg;

class CVQPlayerView : public ui::Dialog, public IPlayerViewEvents, public IImageDlgOwner {
public:
    static constexpr int kTemplateId = 101;
    static constexpr int kPlayerCount = 4;

    // Controls.
    static constexpr int kPlay = 1021;
    static constexpr int kStop = 1013;
    static constexpr int kSlow = 1019;
    static constexpr int kFast = 1018;
    static constexpr int kStep = 1024;
    static constexpr int kSound = 1023;
    static constexpr int kSnapshot = 1020;
    static constexpr int kTimeText = 1002;
    static constexpr int kSlider = 1006;
    static constexpr int kProgress = 1003;
    static constexpr int kExport = 1054;
    static constexpr int kRuler = 1055;

    // Button pictures (skin), each a strip of four states side by side.
    static constexpr int kBitmapStop = 159;
    static constexpr int kBitmapSound = 160;
    static constexpr int kBitmapSnapshot = 161;
    static constexpr int kBitmapFast = 162;
    static constexpr int kBitmapPlay = 163;
    static constexpr int kBitmapSlow = 164;
    static constexpr int kBitmapStep = 165;
    static constexpr int kBitmapPause = 166;

    // Messages.
    static constexpr unsigned WM_PLAYER_SELECTED = 1044;
    static constexpr unsigned WM_PLAYER_DBLCLK = 1045;
    static constexpr unsigned WM_DOWNLOAD_FAILED = 1224;
    static constexpr unsigned WM_SERVER_UNREACHABLE = 1228;
    static constexpr unsigned WM_PLAY_MAPPED_FILE = 1325;
    static constexpr unsigned WM_SEARCH_STARTED = 1327;
    // The hour and minute picker's report: 0 begins, 1 ends, else a record.
    static constexpr unsigned WM_TIME_SELECTED = 1329;
    static constexpr unsigned WM_SEARCH_ENDED = 1328;
    static constexpr unsigned WM_ITEM_DROPPED = 1334;
    static constexpr unsigned WM_RULER_MOVED = 2025;
    static constexpr unsigned WM_SLIDER_CLICKED = CVQMediaSlider::kMoveMessage;
    static constexpr unsigned WM_SLIDER_KEY = CVQMediaSlider::kKeyMessage;
    static constexpr unsigned WM_SLIDER_TIP = CVQMediaSlider::kClickMessage;
    // The search thread's relays: a batch of entries (lParam points at the
    // sender's data, which lives until the send returns) and a message box
    // (posted, wParam the string).
    static constexpr unsigned WM_SEARCH_ENTRIES = 1335;
    static constexpr unsigned WM_SEARCH_MESSAGE = 1340;

    static constexpr unsigned kTimer = 1;
    static constexpr unsigned kTimerInterval_ms = 1000;
    // How long a worker's send waits for the GUI thread to take it.
    static constexpr unsigned kSendTimeout_ms = 60000;

    // What the panes use of the view (CVQPlayerViewPanes.h).
    class PanesHost;

    CVQPlayerView();
    ~CVQPlayerView() override;

    // Creates the view as a child of the frame with its four players.
    bool Create(ui::WindowHandle frame);
    // The start: ruler, texts, buttons, layout, timer, slider, and the
    // record files of the command line (at most the first four tokens).
    void OnInitialUpdate(const std::string& commandLine);

    // The panes the view fills and the frame that shows the search state
    // (1331 and 1332 are sent to it); set by the frame.
    void SetFileList(CFileListDlg* list) { m_fileList = list; }
    CFileListDlg* FileList() const { return m_fileList; }
    // The panes the download threads report to: the downloading pane
    // (1228 a task begun, 1225 done) and the downloaded pane (1226).
    void SetDownloadPanes(ui::WindowHandle downloading, ui::WindowHandle downloaded);
    // The picker gets every found record and lists the chosen hour's or minute's.
    void SetTimeCtrl(CTimeCtrl* picker);
    void SetSearchEndedHandler(std::function<void()> handler) { m_searchEnded = std::move(handler); }
    // Told the file list's row count after a search and a picked hour or
    // minute (the frame's page caption).
    void SetFileCountHandler(std::function<void(int)> handler) { m_fileCount = std::move(handler); }
    void SetFullScreenHandlers(std::function<void()> toggle, std::function<bool()> isOn);

    // Players.
    void SelectPlayer(int index);
    void PlaySelected();
    void StopSelected();
    void StopAll();
    int PlayFileInPlayer(int player, const QString& path, bool toggle);
    void PlayLocalFile(const QString& path);
    void OpenFileDialog();
    void StepSelected();
    void ToggleSound();
    void SnapshotSelected();
    void SetSpeed(int rulerPosition);
    void SwitchLayout(int player);
    // One tick of timer 1 (the position, the time text, the loop restart).
    void OnTimer();

    // Searches (the query pane's button).
    SearchStart StartRemoteQuery(const std::string& address, uint16_t port, const recordserver::RECSRV_QUERY& query);
    int StartLocalSearch(const LocalSearchRecord& query);
    void StopQuery() { m_search.StopQuery(); }
    // 1 when no search runs; otherwise string 16 and 0.
    int CheckNotSearching();
    bool IsSearching() const { return m_search.IsSearching(); }

    // The file list's row: a local file plays, a server file downloads.
    void OpenEntry(const recordserver::RECORDFILEINFO& entry);

    void SetDownloadFolder(const std::string& folder) { m_downloads.SetDownloadFolder(folder); }
    // The export button: the file list's checked rows to a folder.
    void ExportFiles();
    CFileProcessDlg& ExportDialog() { return m_exportDlg; }
    void SetCaptureFolder(const std::string& folder) { m_captureFolder = folder; }
    void SetClientId(uint32_t id) { m_search.SetClientId(id); }
    void RetranslateView();

    // State the tests and the frame read.
    CImageDlg& Player(int index) { return *m_players[static_cast<std::size_t>(index)]; }
    int SelectedPlayer() const { return m_selected; }
    int Layout() const { return m_layout; }
    int TotalTime() const { return m_totalTime; }
    const QString& CurrentFile() const { return m_currentFile; }
    ui::Rect VideoArea() const;
    int SeekCount() const { return m_seekCount; }
    RecordSearch& Search() { return m_search; }
    RecordDownloads& Downloads() { return m_downloads; }
    CRuleCtrl& Ruler() { return m_ruler; }
    CVQMediaSlider& Slider() { return m_slider; }
    const QString& SliderTip() const { return m_sliderTipText; }
    bool SoundPressed() const { return m_soundPressed; }

    // IPlayerViewEvents (worker threads, WaitServingSends the GUI thread).
    void SearchStarted(const std::string& deviceName) override;
    void SearchEntries(std::vector<recordserver::RECORDFILEINFO> entries) override;
    void SearchEnded() override;
    void SearchMessage(int stringId) override;
    void DownloadTaskStarted(const std::string& serverPath) override;
    void DownloadTaskDone(const std::string& serverPath) override;
    void FileDownloaded(uint64_t size, const std::string& localPath) override;
    void DownloadFailed() override;
    void ServerUnreachable() override;
    void WaitServingSends(const std::function<bool()>& done) override;

    // IImageDlgOwner (the players' menu).
    void TogglePanePlay(CImageDlg& window) override;
    void StopPane(CImageDlg& window) override;
    void StopAllPanes() override { StopAll(); }
    void ToggleFullScreen() override;
    bool IsFullScreen() const override;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

protected:
    bool onInitDialog() override;

private:
    void LayoutControls(int cx, int cy);
    void LayoutPlayers();
    void Paint();
    void SetPlayButton(bool playing);
    void SetSoundButton(bool pressed);
    void SetButtonPicture(int id, int bitmap, bool pressed = false);
    void ResetControls();
    void SetTimeText(int current);
    void Seek(int position, bool onlyWhenMoved);
    void PlayMappedFile();
    void Message(int stringId);
    void ReportFileCount();
    void Send(unsigned message, ui::WParam w, ui::LParam l);
    void SendTo(const std::atomic<std::uint32_t>& window, unsigned message, ui::WParam w, ui::LParam l);
    CImageDlg& Selected() { return Player(m_selected); }

    std::string m_captureFolder;
    int m_selected = 0;
    int m_layout = 4;
    ui::Size m_button;    // the play button's size in the template
    int m_timeWidth = 0;  // the time text's width
    int m_sliderHeight = 0;
    bool m_laidOut = false;
    int m_sliderTop = 0;
    QString m_currentFile;
    int m_totalTime = 0;
    int m_lastSeek = -1;
    int m_seekCount = 0;  // seeks the slider asked for
    QString m_sliderTipText;
    bool m_soundPressed = false;
    ui::ToolTipCtrl m_sliderTip;
    std::array<std::unique_ptr<CImageDlg>, kPlayerCount> m_players;
    std::array<CImageDlg*, kPlayerCount> m_playerList{};
    CRuleCtrl m_ruler;
    CVQMediaSlider m_slider;
    CFileListDlg* m_fileList = nullptr;
    CFileProcessDlg m_exportDlg;
    // Read by the download threads.
    std::atomic<std::uint32_t> m_downloadingPane{0};
    std::atomic<std::uint32_t> m_downloadedPane{0};
    CTimeCtrl* m_timeCtrl = nullptr;
    std::function<void()> m_searchEnded;
    std::function<void(int)> m_fileCount;
    std::function<void()> m_toggleFullScreen;
    std::function<bool()> m_isFullScreen;
    RecordSearch m_search{*this};
    RecordDownloads m_downloads{*this};
};

}  // namespace rewind2
