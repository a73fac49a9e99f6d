#pragma once
// The live-view pane of one monitor: a borderless dialog (template 160)
// that owns 72 players, arranges them in one of ten layouts, starts and
// stops live view of devices in them, records by hand, takes snapshots,
// turns audio and talk on and off, answers the players' mouse messages,
// offers the context menu and runs group patrol for its own group slots.
// All device work goes through CIDevice's virtual operations; those that
// wait on the network (the alarm output, a recorder's talk channel, a start
// that looks a host name up) run on workers. GUI thread only.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/liveview/CVideoPlayer.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/Menu.h"

namespace client {

class CVideoPaneSet;
class ILiveViewFrame;

class CVideoPane : public ui::Dialog {
public:
    static constexpr int kTemplateId = 160;
    static constexpr int kPlayerCount = 72;
    static constexpr int kFirstPlayerId = 30000;

    CVideoPane(ILiveViewFrame& frame, CVideoPaneSet& set);
    ~CVideoPane() override;

    // The layouts' columns and rows, and the cell of order entry k.
    static int Columns(int windowCount);
    static int Rows(int windowCount);
    // Rectangle of order entry `entry` in a client area of width x height.
    static ui::Rect CellRect(int windowCount, int entry, int width, int height);

    void SetPaneLayout(int windowCount, bool switchStreams);
    void ArrangePlayers(int windowCount);
    void ShowPlayerBars(bool show);
    void StartLiveViewAt(devicemodel::CIDevice* device, int playerIndex);
    int StartLiveView(devicemodel::CIDevice* device, CVideoPlayer* player);
    void StopLiveView(devicemodel::CIDevice* device, bool forget);
    void OpenGroupInPane(int slot, int mode);
    void OpenPaneGroup(int slot);
    int SelectPaneGroup(int direction, int slot);
    void SelectDevicePlayer(devicemodel::CIDevice* device);
    void ToggleRecord(devicemodel::CIDevice* device, int wanted, bool skipRights, bool automaticType);
    void SetDeviceRecord(int mode, devicemodel::CIDevice* device);
    std::u16string BuildRecordFileName(devicemodel::CIDevice* device, int recordType) const;
    std::u16string BuildSnapshotFileName(devicemodel::CIDevice* device) const;
    void TakeSnapshot(devicemodel::CIDevice* device);
    int StartAudio(devicemodel::CIDevice* device);
    int StopAudio(devicemodel::CIDevice* device);
    // Talk on the device, after the talk of the pane's other device ends.
    // 1 when it talks now; 0 when refused, or for a channel of a recorder,
    // whose talk starts once the recorder has given it the talk channel
    // (asked on a worker; a second start asked meanwhile is dropped).
    // withAudio: once it talks, the device's audio is switched on too.
    int StartTalk(devicemodel::CIDevice* device, bool withAudio = false);
    // Ends the device's talk, or withdraws its start still waiting for the
    // recorder; 1 when a talk ended.
    int StopTalk(devicemodel::CIDevice* device);
    CVideoPlayer* FindPlayerOfDevice(devicemodel::CIDevice* device) const;
    CVideoPlayer* FindPlayerOfLastDevice(devicemodel::CIDevice* device) const;
    void RestreamPlayers(bool main, int count);
    void SelectPlayer(CVideoPlayer* player);
    void MaximizePlayer(CVideoPlayer* player);
    bool SwapPlayers(CVideoPlayer* a, CVideoPlayer* b);
    void RestoreAllPlayers();
    void SetDefaultAspect(bool on);
    void SetPaneFullScreen(bool on);
    void TogglePatrolPause();
    void PreviousGroup();
    void NextGroup();
    // The context menu of the player as the pane shows it: menu 178
    // loaded into `root` (translated) and its submenu for the play mode,
    // with items deleted, greyed, checked and inserted; null without the menu.
    ui::Menu* PrepareContextMenu(CVideoPlayer* player, std::unique_ptr<ui::Menu>& root);
    // Order entry whose window holds the client point among the shown ones; -1 when none.
    int PlayerIndexAt(ui::Point client) const;

    // The stream flag for StartView: 1 main, 0 sub.
    int StreamFlag() const;

    CVideoPlayer* PlayerAt(int orderEntry) const { return m_order[size_t(orderEntry)]; }
    CVideoPlayer* SelectedPlayer() const { return m_selected; }
    int WindowCount() const { return m_windowCount; }
    int MonitorIndex() const { return m_monitorIndex; }
    void SetMonitorIndex(int index) { m_monitorIndex = index; }
    bool SingleMode() const { return m_singleMode != 0; }
    bool ShowPlayBar() const { return m_showPlayBar != 0; }
    bool DefaultAspect() const { return m_defaultAspect != 0; }
    bool FullScreen() const { return m_fullScreen != 0; }
    void SetFullScreenFlag(bool on) { m_fullScreen = on ? 1 : 0; }
    int CurrentGroup() const { return m_currentGroup; }
    void SetCurrentGroup(int slot) { m_currentGroup = slot; }
    devicemodel::CIDevice* AudioDevice() const { return m_audioDevice; }
    devicemodel::CIDevice* TalkDevice() const { return m_talkDevice; }
    ILiveViewFrame& Frame() const { return m_frame; }
    CVideoPaneSet& Set() const { return m_set; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    bool onCommand(ui::WParam w, ui::LParam l) override;

private:
    bool CreatePlayers();
    void PaintGaps();
    void ShowContextMenu(CVideoPlayer* player, ui::Point point);
    void ToggleAudio(devicemodel::CIDevice* device);
    void ToggleTalk(devicemodel::CIDevice* device);
    void RecordToggleFromBar(devicemodel::CIDevice* device);
    // Runs work(device) on the device's command lane; `name`: a host name
    // the work looks up (empty: none), looked up on a worker first, and the
    // work then runs in a KnownHost scope of the answer. A device deleted
    // meanwhile runs nothing; the work reports back by posting.
    void SendToDevice(devicemodel::CIDevice& device, const std::string& name,
                      std::function<void(devicemodel::CIDevice&)> work);
    void SwitchAlarmOut(devicemodel::CIDevice& device, bool on);
    // The recorder whose talk channel a talk to the device needs; null for
    // a device that is no channel of a recorder.
    static devicemodel::CIDevice* TalkRecorder(const devicemodel::CIDevice& device);
    int BeginTalk(devicemodel::CIDevice& device, bool withAudio);
    void TalkChannelAnswered(uint64_t ticket, bool granted);
    void ReleaseTalkChannel(devicemodel::CIDevice& recorder, int32_t channel);
    // The pane goes: the answers still to come find nobody, and a channel
    // granted to it is given back.
    void WithdrawTalkRequests();
    void EndDrag();
    void DragMove(ui::Point p);
    void DragDrop(ui::Point p);
    int OrderIndexOf(const CVideoPlayer* player) const;

    ILiveViewFrame& m_frame;
    CVideoPaneSet& m_set;
    std::array<std::unique_ptr<CVideoPlayer>, kPlayerCount> m_players;
    std::array<CVideoPlayer*, kPlayerCount> m_order{};
    CVideoPlayer* m_selected = nullptr;
    int32_t m_windowCount = 1;
    int32_t m_monitorIndex = 0;
    int32_t m_dragging = 0;
    int32_t m_showPlayBar = 1;
    int32_t m_singleMode = 0;
    devicemodel::CIDevice* m_audioDevice = nullptr;
    devicemodel::CIDevice* m_talkDevice = nullptr;
    // Talk channels asked of recorders and not yet answered, by ticket; the
    // one whose talk is still wanted (0: none).
    class TalkGrant;
    struct TalkRequest {
        uint32_t deviceId = 0;
        uint32_t recorderId = 0;
        int32_t channel = 0;
        bool withAudio = false;
        std::shared_ptr<TalkGrant> grant;  // shared with the recorder's command lane
    };
    std::map<uint64_t, TalkRequest> m_talkRequests;
    uint64_t m_talkWanted = 0;
    uint64_t m_lastTalkTicket = 0;
    QString m_lastSnapshotFolder;
    ui::Cursor m_savedCursor;
    int32_t m_defaultAspect = 0;
    int32_t m_fullScreen = 0;
    int32_t m_currentGroup = -1;
    // Posted back by an alarm output that failed; wParam the text's string.
    const ui::MsgId m_msgAlarmOutFailed;
    // Posted back by a recorder's answer to a talk channel request.
    const ui::MsgId m_msgTalkChannel;
};

}  // namespace client
