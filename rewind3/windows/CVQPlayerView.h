#pragma once
// The playback view: the client area of the main frame, a form on
// template 101 (which has no controls) holding the program's forms. It
// carries the
// player commands of the channel forms out through its hub (the play clock
// runs on its timer 2), owns the pop-up playback pane that plays a file
// named on the command line, by message 1325 or chosen in a file dialog,
// and four single-file windows that the pane commands (1020 to 1024, 2025,
// 1334) address. The channel video form and the time-bar form attach
// themselves with AttachForms; until then the hub does not exist and the
// player commands and clock ticks are ignored.
//
// GUI thread only.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/PlayerViewHost.h"
#include "playback/RewindSettings.h"
#include "playback/windows/CImageDlg.h"
#include "rewind3/PlayerForms.h"
#include "rewind3/PlayerViewHub.h"
#include "rewind3/windows/CChannelForm.h"
#include "rewind3/windows/CChnVideoForm.h"
#include "rewind3/windows/CPopVideoPane.h"
#include "rewind3/windows/CQueryRecFileDlg.h"
#include "ui/Dialog.h"

class CVQPlayerView : public ui::Dialog, public playback::IPlayerViewHost, public IImageDlgOwner {
public:
    static constexpr int kTemplateId = 101;
    static constexpr unsigned kClockTimer = 2;
    static constexpr unsigned WM_DOWNLOAD_FAILED = 1224;
    static constexpr unsigned WM_CONNECT_FAILED = 1228;
    static constexpr unsigned WM_PLAY_MAPPED_FILE = 1325;
    static constexpr unsigned WM_SPEED_TICK = 2025;
    static constexpr int kPaneCount = 4;

    // What the query page uses of the view (CVQPlayerViewQuery.h).
    class QueryHost;

    explicit CVQPlayerView(playback::RewindSettings& settings);
    ~CVQPlayerView() override;

    // Creates the view as the frame's pane and the pop-up pane, a
    // top-level window without owner.
    bool Create(ui::WindowHandle frame);
    // After creation: translates the form and plays the record file that
    // the command line names.
    void OnInitialUpdate(const std::string& commandLine);

    // The two forms; the hub starts with them. Create makes the view's own
    // forms (the channel video form above the time bars) and attaches them.
    void AttachForms(rewind3::IChnVideoForm& video, rewind3::IChannelForm& bars);
    CChnVideoForm& VideoForm() { return m_videoForm; }
    // The query page at the view's left, its device tree read from the
    // open system database; the program makes it once at start.
    bool CreateQueryPage(const std::string& commandLine);
    CQueryRecFileDlg* QueryDialog() { return m_queryDlg.get(); }
    // The query page's width, unless its texts needed more.
    static constexpr int kQueryPageWidth = 332;
    CChannelForm& ChannelForm() { return m_channelForm; }
    static constexpr int kChannelFormHeight = 200;
    rewind3::PlayerViewHub* Hub() { return m_hub.get(); }

    // Shows the pop-up pane and plays the file; an empty path asks for one.
    void OpenPopupFile(const QString& path);
    // Pane commands.
    void TogglePanePlay();
    void StopAllPanes();
    // Plays the path in the pane (toggle: see CImageDlg::PlayPause).
    void PlayInPane(CImageDlg* pane, const QString& path, bool toggle);

    void SetCaptureFolder(const std::string& folder);
    void SetDownloadFolder(const std::string& folder);
    const std::string& CaptureFolder() const { return m_captureFolder; }
    void SetClientIdentifier(std::uint32_t id);
    std::uint32_t ClientIdentifier() const { return m_clientId; }
    const QString& PendingFile() const { return m_pendingFile; }

    // The main frame's full screen: toggle (1 only leaves) and state.
    void SetFullScreenHandlers(std::function<void(int leaveOnly)> toggle, std::function<bool()> isOn);

    CPopVideoPane& PopupPane() { return m_popup; }
    CImageDlg& Pane(int index) { return *m_panes[static_cast<std::size_t>(index)]; }

    // IPlayerViewHost.
    void SetClockTimer(unsigned interval_ms) override;
    void KillClockTimer() override;
    std::uint32_t TickCount() const override;
    void PostPlayerCommand(int code, std::intptr_t arg) override;
    void ToggleFullScreen(int leaveOnly) override;
    void ShowMessage(const playback::PlayerMessage& message) override;
    bool AskClipFolder(std::string& folder) override;

    // IImageDlgOwner.
    void TogglePanePlay(CImageDlg& window) override;
    void StopPane(CImageDlg& window) override;
    void ToggleFullScreen() override { ToggleFullScreen(0); }
    bool IsFullScreen() const override;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    // A form is never ended by Enter or Escape.
    void onOK() override {}
    void onCancel() override {}

private:
    bool CreateForms();
    void LayoutForms();
    CImageDlg* CurrentPane() { return m_panes[static_cast<std::size_t>(m_currentPane)].get(); }
    void OnPaneCommand(int id);

    playback::RewindSettings& m_settings;
    std::string m_captureFolder;
    std::string m_downloadFolder;
    QString m_pendingFile;
    std::uint32_t m_clientId = 2;
    int m_currentPane = 0;
    int m_paneTotalTime = 0;
    std::array<std::unique_ptr<CImageDlg>, kPaneCount> m_panes;
    // Before the forms, so that it outlives them: the video form's close
    // asks it for the query mode to end each pane's stream the right way.
    std::unique_ptr<rewind3::PlayerViewHub> m_hub;
    CPopVideoPane m_popup;
    CChnVideoForm m_videoForm;
    CChannelForm m_channelForm;
    std::unique_ptr<QueryHost> m_queryHost;
    std::unique_ptr<CQueryRecFileDlg> m_queryDlg;
    // kQueryPageWidth, or the width the page took to fit its texts.
    int m_queryPageWidth = kQueryPageWidth;
    std::function<void(int)> m_toggleFullScreen;
    std::function<bool()> m_isFullScreen;
};
