#pragma once
// The video half of the playback view (dialog 197, no controls): four
// video panes, one Devlink client each, over a 30-pixel control bar that
// the form draws and hit-tests itself (VideoBar). It plays local record
// files (DURED_OpenFile) in query mode 0 and replays of a record file
// server (mode 1) or recorder (mode 2) with DURED_ClientNVRReplay, keeps
// the play state, turns clicks and keys into WM_PLAYER_COMMANDs to its
// parent (the view), and runs the clip exports (Devlink's clip jobs into
// AVI files under "<folder>/Clipping"), whose progress arrives as 1129.
// Replays and clips carry the form's window as user value, so Devlink's
// events (1130) and clip progress (1129) reach it.
//
// GUI thread only; Devlink draws into the panes from its own threads. The
// host names of replays and of recorder and server clips are looked up on
// a worker (m_lookups), one after the other, as a silent name server holds
// a lookup for many seconds: the replay or clip then starts once the
// address is in. A replay whose channel was stopped meanwhile, or given a
// newer start, does not start; a form that goes leaves its lookups behind.
// Stopping a clip finishes its file (the AVI index) and tells its
// recorder, which a silent recorder can hold for a send time-out: the stops
// run on a worker of their own (m_clipStops), one after the other, and what
// waits for one (the operator's message, a recorder's next clip) follows
// once it is over. A form that goes waits for them and stops the clips
// whose stop had not begun: a file without its index is lost.

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/windows/CVideoWnd.h"
#include "rewind3/ClipExport.h"
#include "rewind3/PlayerForms.h"
#include "rewind3/windows/CSpeedCfgDlg.h"
#include "rewind3/windows/VideoBar.h"
#include "ui/Dialog.h"
#include "ui/ToolTipCtrl.h"
#include "ui/WorkerQueue.h"

class CChnVideoForm : public ui::Dialog, public rewind3::IChnVideoForm {
public:
    static constexpr int kTemplateId = 197;
    static constexpr int kPaneCount = 4;
    static constexpr int kFirstPaneId = 65535;
    static constexpr unsigned WM_CLIENT_EVENT = 1130;
    static constexpr unsigned WM_CLIP_PROGRESS = 1129;
    static constexpr int kStringChannelBusy = 71;
    static constexpr ui::ColorRef kGapColour = 0x161616;

    // What the form asks of the program: the query mode of the last query,
    // the notice window (string 71), message boxes (a string id), and the
    // first IPv4 address of a host name, dotted (none when it does not
    // resolve); that one runs on the worker and may take long.
    struct Services {
        std::function<int()> queryMode;
        std::function<void(const QString&)> showTip;
        std::function<void(int stringId)> showMessage;
        std::function<std::optional<std::string>(const std::string& host)> resolve;
    };

    CChnVideoForm();
    ~CChnVideoForm() override;

    // Creates the form as a child of the view.
    bool Create(ui::WindowHandle parent);
    // Services left empty keep their defaults (message boxes).
    void SetServices(Services services);

    // IChnVideoForm.
    void SetLayout(int channelCount) override;
    void SetPlayDate(const rewind3::QueryDateTime& date) override { m_playDate = date; }
    void SetPaneChannels(const std::vector<int>& channels) override;
    void SetPlayTime(int secondOfDay) override;
    void SetPlaying(bool playing) override;
    void TogglePause() override;
    void Step() override;
    void ToggleAudio() override { ToggleAudioResult(); }
    void StopAll() override;
    void StopAllExcept(int channel) override;
    int SpeedExponent() const override { return m_state.speed; }
    int PaneOfChannel(int channel) const override;
    std::intptr_t PaneHandle(int pane) const override { return m_handles[static_cast<std::size_t>(pane)]; }
    void PlayLocal(const std::string& path, int channel, int offsetSeconds) override;
    void StartReplay(const rewind3::ReplaySource& source, int channel, const std::string& startKey,
                     int recordId) override;
    void UpdateReplayTime(int channel, const std::string& startKey) override;
    void SetClipStart(int secondOfDay) override
    {
        m_clipStart = secondOfDay;
        RepaintBar();
    }
    void SetClipEnd(int secondOfDay) override
    {
        m_clipEnd = secondOfDay;
        RepaintBar();
    }
    int ClipStart() const override { return m_clipStart; }
    int ClipEnd() const override { return m_clipEnd; }
    bool CaptureSelectedPane(const std::string& path) override;
    void ExportLocalClip(const std::vector<rewind3::RecordItem>& items, const std::string& folder,
                         const rewind3::QueryDateTime& date, const std::string& name) override;
    void ExportRecorderClip(const std::vector<rewind3::RecordItem>& items, const devicemodel::DeviceRecord& recorder,
                            const std::string& folder, const rewind3::QueryDateTime& date) override;
    void ExportServerClip(const rewind3::ReplaySource& server, const std::string& folder,
                          const rewind3::QueryDateTime& date) override;

    // Closes the channel's pane clients; in the one-pane layout the play
    // flags go back to 0 (the speed stays).
    void StopChannel(int channel);
    // 1 when the audio flag changed.
    int ToggleAudioResult();

    // State for the view and tests.
    const rewind3::PlayState& State() const { return m_state; }
    bool IsOnePane() const { return m_onePane; }
    int SelectedPane() const { return m_selected; }
    int PaneChannel(int pane) const { return m_channels[static_cast<std::size_t>(pane)]; }
    CVideoWnd& Pane(int pane) { return m_panes[static_cast<std::size_t>(pane)]; }
    const rewind3::VideoBar& Bar() const { return m_bar; }
    int PlayTime() const { return m_playTime; }
    std::intptr_t ClipHandle() const { return m_clipHandle; }
    int ClipPercent() const { return m_clipPercent; }
    // An export runs, or its next clip waits for its host's address or for
    // the stop of the clip before it.
    bool ClipRunning() const { return m_clipHandle != 0 || m_clipLookup != 0; }
    // Host names still being looked up (or their outcome not yet taken).
    bool LookupsPending() const { return m_lookups.busy(); }
    CSpeedCfgDlg& SpeedPopup() { return m_speedPopup; }
    ui::ToolTipCtrl& ToolTip() { return m_toolTip; }
    const QString& TipText() const { return m_tipText; }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    int Mode() const { return m_services.queryMode ? m_services.queryMode() : 0; }
    // The pane a channel plays in: the selected one in the one-pane layout
    // (when it shows the channel), else the first that shows it; -1 none.
    int PlayPaneOf(int channel) const;
    void ClosePane(int pane);
    void LayoutPanes(bool show);
    void ToggleLayout();
    void RepaintBar();
    void Paint(ui::Dc& dc);
    void DrawCell(ui::Dc& dc, const QImage& strip, int button, int sourceX) const;
    void OnButtonUp();
    void OnMouseMove(ui::Point point);
    void OnDoubleClick(ui::WParam w, ui::Point point);
    void Post(int code, long lParam);
    void OpenSpeedPopup();
    void RunSetTimeDialog();
    void OnSpeedSelected(int speed);
    void OnClientEvent(std::intptr_t handle, int code, int value);
    // The rest of StartReplay once the host's address is in.
    void StartReplayAt(const std::string& address, const rewind3::ReplaySource& source, int channel,
                       const std::string& startKey, int recordId);
    // Clip export.
    bool ClipBusyOrSpanRefused(int start, int end);
    int StartRecorderClip(int start, int end);
    // The rest of StartRecorderClip once the recorder's address is in; 0
    // when no clip started.
    int StartRecorderClipAt(const std::string& address, int channel, int start, int end);
    // Looks the host of a clip up; `start` starts the clip with its address.
    // Meanwhile the export counts as running; an unknown host ends it with
    // its message.
    void LookUpClipHost(const std::string& host, std::function<void(const std::string& address)> start);
    void OnClipProgress(int code, int percent);
    // Stops `clip` (0: none) on m_clipStops, after the stops before it;
    // `done` then runs on the GUI thread, unless the form went meanwhile.
    void StopClip(std::intptr_t clip, std::function<void()> done);
    void EndClip(int stringId);
    void Message(int stringId);
    std::string KeyOf(const rewind3::QueryDateTime& date, int secondOfDay) const { return date.StartKey(secondOfDay); }

    Services m_services;
    std::array<CVideoWnd, kPaneCount> m_panes;
    std::array<std::intptr_t, kPaneCount> m_handles{};
    std::array<int, kPaneCount> m_channels{};
    QImage m_strip, m_greyStrip, m_playIcon, m_clipIcon;
    rewind3::VideoBar m_bar;
    bool m_onePane = false;
    int m_selected = 0;
    int m_playTime = 0;
    int m_clipStart = 0;
    int m_clipEnd = 0;
    rewind3::QueryDateTime m_playDate;
    int m_pressed = -1;
    int m_hover = -1;
    bool m_mouseDown = false;
    rewind3::PlayState m_state;
    CSpeedCfgDlg m_speedPopup;
    ui::ToolTipCtrl m_toolTip;
    QString m_tipText;
    std::uint32_t m_lastArrow = 0;
    bool m_arrowSeen = false;

    // Clip export.
    std::intptr_t m_clipHandle = 0;
    int m_clipPercent = 0;
    std::string m_clipFolder;
    rewind3::QueryDateTime m_clipDate;
    std::optional<devicemodel::DeviceRecord> m_clipRecorder;
    rewind3::ClipQueue m_clipQueue;

    // Host name lookups: the latest start of each channel whose replay
    // waits for its address, and the clip start that does, or that waits
    // for the stop of the clip before it (0: none).
    std::map<int, std::uint64_t> m_replayStarts;
    std::uint64_t m_clipLookup = 0;
    std::uint64_t m_lookupSerial = 0;

    // The clips handed to m_clipStops whose stop has not begun: the queue
    // drops those when the form goes, which then stops them itself.
    struct UnstoppedClips {
        std::mutex lock;
        std::vector<std::intptr_t> clips;
        // True when `clip` was still there: the caller stops it.
        bool Take(std::intptr_t clip);
        std::vector<std::intptr_t> TakeAll();
    };
    std::shared_ptr<UnstoppedClips> m_unstopped = std::make_shared<UnstoppedClips>();
    // Its jobs own what they use; its completions use the members above.
    // It waits for its running stop: the file is whole before the form goes.
    ui::WorkerQueue m_clipStops{ui::WorkerQueue::RunningJob::wait};
    // Last: its completions use the members above. A lookup cannot be
    // interrupted, so the form does not wait for one; its jobs own copies.
    ui::WorkerQueue m_lookups{ui::WorkerQueue::RunningJob::abandon};
};
