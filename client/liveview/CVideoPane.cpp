/*
 * Runs one monitor's grid of video players: it places them, binds devices to them, and carries out
 * what the operator asks through the context menu, the player bars and the mouse. m_players owns
 * the players and stays fixed, while m_order maps grid cells to them and is what swaps, layouts
 * and groups work on. Messages and commands arrive in windowProc and onCommand and end mainly in
 * StartLiveView and StopLiveView, which keep player and device in step. Work that talks to a
 * device goes through SendToDevice to the device's lanes and answers by posted message, since the
 * pane may be gone by then. Players need their windows from CreatePlayers before any layout or
 * selection.
 */
#include "client/liveview/CVideoPane.h"

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "client/liveview/CVideoPaneSet.h"
#include "client/liveview/LiveViewFrame.h"
#include "client/liveview/LiveViewPaths.h"
#include "client/shell/CommandIds.h"
#include "devicemodel/CIDevice.h"
#include "devicemodel/HostLookup.h"
#include "devicemodel/OperatorRights.h"
#include "devicemodel/RecordFileName.h"
#include "log/Log.h"
#include "toolkit/Translate.h"
#include "ui/Dc.h"
#include "ui/DeferWindowPos.h"
#include "ui/Menu.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Resources.h"
#include "ui/ShellOpen.h"

namespace client {

namespace {

// Positions of the submenus inside kMenuContext; PrepareContextMenu takes the first in free play
// and the second in the patrol modes.
constexpr int kMenuFree = 7;
constexpr int kMenuPatrol = 6;
// These string ids travel as the wParam of m_msgAlarmOutFailed, and windowProc hands them to
// ShowMessage unchanged.
constexpr int32_t kStrAlarmOutOnFailed = 333;
constexpr int32_t kStrAlarmOutOffFailed = 334;

// Layout commands and their window counts.
constexpr std::array<std::pair<unsigned, int>, 10> kLayoutCommands{{{kCmdPaneSplit1, 1},
                                                                    {kCmdPaneSplit4, 4},
                                                                    {kCmdPaneSplit6, 6},
                                                                    {kCmdPaneSplit8, 8},
                                                                    {kCmdPaneSplit9, 9},
                                                                    {kCmdPaneSplit16, 16},
                                                                    {kCmdPaneSplit20, 20},
                                                                    {kCmdPaneSplit25, 25},
                                                                    {kCmdPaneSplit36, 36},
                                                                    {kCmdPaneSplit72, 72}}};

// The casts to int16_t keep the sign: with the mouse captured, a point left of or above the client
// area is negative, so a low word of 0xFFF6 must read as -10 and not 65526.
ui::Point PointOf(ui::LParam l) { return {int16_t(ui::loWord(l)), int16_t(ui::hiWord(l))}; }

std::string NameOf(const devicemodel::CIDevice* device) { return QString::fromStdU16String(device->GetName()).toStdString(); }

devicemodel::CIDevice* DeviceOf(ui::WParam w) { return reinterpret_cast<devicemodel::CIDevice*>(w); }
CVideoPlayer* PlayerOf(ui::WParam w) { return reinterpret_cast<CVideoPlayer*>(w); }

}  // namespace

// The message ids are registered by name at run time, which is why windowProc compares them with
// if and not in its switch. The players made here have no windows yet; CreatePlayers adds those
// once the pane has its own.
CVideoPane::CVideoPane(ILiveViewFrame& frame, CVideoPaneSet& set)
    : ui::Dialog(kTemplateId),
      m_frame(frame),
      m_set(set),
      m_msgAlarmOutFailed(ui::registerWindowMessage("TarvoPaneAlarmOutFailed")),
      m_msgTalkChannel(ui::registerWindowMessage("TarvoPaneTalkChannel"))
{
    for (auto& player : m_players)
        player = std::make_unique<CVideoPlayer>(*this);
}

// The window goes while this object is still a full CVideoPane, so the WM_DESTROY handling runs
// with the talk requests and the frame reference still alive.
CVideoPane::~CVideoPane() { destroyWindow(); }

// ---- Geometry

int CVideoPane::Columns(int windowCount)
{
    switch (windowCount) {
    case 1: return 1;
    case 4: return 2;
    case 8:
    case 16: return 4;
    case 20:
    case 25: return 5;
    case 36: return 6;
    case 72: return 9;
    // Serves the layouts of 6 and 9, and any count not listed, as a grid of three by three.
    default: return 3;
    }
}

int CVideoPane::Rows(int windowCount)
{
    switch (windowCount) {
    case 20: return 4;
    case 72: return 8;
    // The other layouts are square in cells: 6 lies on 3 by 3 and 8 on 4 by 4, with one enlarged
    // player filling the difference.
    default: return Columns(windowCount);
    }
}

// Gives the rectangle of one entry in client coordinates. For 6 windows in 1001 by 700, w is 333,
// h is 233, x0 is 1 and y0 is 0. Entry 0 spans two cells, from (1, 0) to (667, 466); entry 2 maps
// to cell 5, column 2 of row 1, so it runs from (667, 233) to (1000, 466).
ui::Rect CVideoPane::CellRect(int windowCount, int entry, int width, int height)
{
    const int columns = Columns(windowCount);
    const int rows = Rows(windowCount);
    const int w = width / columns;
    const int h = height / rows;
    // Integer division leaves up to columns - 1 pixels over; half of them go before the first
    // column, so the grid sits centred. The same holds for the rows.
    const int x0 = (width % columns) / 2;
    const int y0 = (height % rows) / 2;
    int cell = entry;
    int span = 1;
    if (windowCount == 6) {
        // Entry 0 covers cells 0, 1, 3 and 4 of the 3 by 3 grid, so the other five entries take
        // the cells left over. The clamp keeps a stray entry inside the table.
        static constexpr int kCells[] = {0, 2, 5, 6, 7, 8};
        cell = kCells[std::clamp(entry, 0, 5)];
        span = entry == 0 ? 2 : 1;
    } else if (windowCount == 8) {
        // Entry 0 covers three by three cells of the 4 by 4 grid; the seven others run down the
        // right column (3, 7, 11) and along the bottom row (12 to 15).
        static constexpr int kCells[] = {0, 3, 7, 11, 12, 13, 14, 15};
        cell = kCells[std::clamp(entry, 0, 7)];
        span = entry == 0 ? 3 : 1;
    }
    const int x = x0 + (cell % columns) * w;
    const int y = y0 + (cell / columns) * h;
    return {x, y, x + w * span, y + h * span};
}

// Moves the windows of the first windowCount entries of m_order to their cells in one batch, so
// they change place together. It doesn't show or hide anything; SetPaneLayout does that first.
void CVideoPane::ArrangePlayers(int windowCount)
{
    if (windowCount < 1 || handle() == ui::WindowHandle::None)
        return;
    const ui::Rect client = getClientRect();
    ui::DeferWindowPos batch(windowCount);
    for (int k = 0; k < windowCount && k < kPlayerCount; ++k) {
        const ui::Rect r = CellRect(windowCount, k, client.width(), client.height());
        batch.defer(m_order[size_t(k)]->handle(), ui::WindowHandle::None, r.left, r.top, r.width(), r.height(),
                    ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    batch.end();
}

// Switches the grid to windowCount cells and leaves single mode. Devices in cells that are now
// hidden keep their players and aren't stopped. With switchStreams, the devices in the shown cells
// are restarted if they're on the wrong stream for the new size.
void CVideoPane::SetPaneLayout(int windowCount, bool switchStreams)
{
    if (m_singleMode && m_selected) {
        // Takes back the SS_NOTIFY style that MaximizePlayer gave the surface. An area zoom is
        // cancelled only where a device is shown.
        m_selected->Surface().modifyStyle(ui::SS_NOTIFY, 0);
        if (m_selected->Device())
            m_selected->Surface().CancelAreaZoom();
    }
    // Both fields must be set before RestreamPlayers runs, because StartLiveView picks the stream
    // through StreamFlag, which reads them.
    m_singleMode = 0;
    m_windowCount = windowCount;
    for (int k = 0; k < kPlayerCount; ++k)
        m_order[size_t(k)]->showWindow(k < windowCount ? ui::SW_SHOW : ui::SW_HIDE);
    ArrangePlayers(windowCount);
    if (switchStreams) {
        RestreamPlayers(windowCount <= m_frame.PriStreamGridLimit(), windowCount);
        invalidate();
    }
}

void CVideoPane::ShowPlayerBars(bool show)
{
    m_showPlayBar = show ? 1 : 0;
    for (auto& player : m_players)
        player->SetShowPlayBar(show);
}

int CVideoPane::StreamFlag() const
{
    // 1 asks for the main stream: for a maximized player, or while the grid is no larger than the
    // frame's limit. With a limit of 4, a grid of 4 gives 1 and a grid of 9 gives 0, unless one
    // player is maximized.
    return (m_singleMode || m_windowCount <= m_frame.PriStreamGridLimit()) ? 1 : 0;
}

// Restarts the devices in the first count cells whose stream doesn't fit: main wants stream index
// 0, otherwise index 1. Devices already on the right one run on without a break.
void CVideoPane::RestreamPlayers(bool main, int count)
{
    for (int k = 0; k < count && k < kPlayerCount; ++k) {
        CVideoPlayer* player = m_order[size_t(k)];
        devicemodel::CIDevice* device = player->Device();
        if (!device)
            continue;
        const int32_t stream = device->GetLiveStreamIndex();
        if ((main && stream != 0) || (!main && stream != 1)) {
            // The stop comes first and empties the player. Otherwise StartLiveView would find the
            // device still shown in this pane and merely swap players, leaving the stream as it
            // was.
            StopLiveView(device, false);
            StartLiveView(device, player);
        }
    }
}

// ---- Live view

void CVideoPane::StartLiveViewAt(devicemodel::CIDevice* device, int playerIndex)
{
    if (!device)
        return;
    // -1 stands for the selected player; other values are cell positions in m_order, and those
    // outside the grid are ignored.
    if (playerIndex == -1)
        StartLiveView(device, m_selected);
    else if (playerIndex >= 0 && playerIndex < kPlayerCount)
        StartLiveView(device, m_order[size_t(playerIndex)]);
}

// Shows the device in the given player and returns 1, or 0 when either is null. Three cases:
// already in this pane, shown by another pane, or not shown. In the first the players trade
// places, so both pictures go on without a restart; in the others the player's former device is
// stopped before the new one starts.
int CVideoPane::StartLiveView(devicemodel::CIDevice* device, CVideoPlayer* player)
{
    if (!device || !player)
        return 0;
    devicemodel::CIDevice* old = player->Device();
    CVideoPlayer* mine = FindPlayerOfDevice(device);
    CVideoPlayer* anywhere = m_set.FindPlayerOfDevice(device);
    if (mine) {
        // The player holding the device moves to the cell asked for, and the one that was there
        // takes its old cell with whatever it shows. If both are the same player, the swap does
        // nothing.
        SwapPlayers(mine, player);
        SelectPlayer(player);
        m_frame.RefreshZoomLabel(device);
        return 1;
    }
    // This pane was searched first, so a player found by the set here belongs to a different pane.
    if (anywhere) {  // shown by another pane: it moves here without a stop
        anywhere->ClearDevice();
        anywhere->ResetDisplay();
    }
    if (old)
        StopLiveView(old, false);
    m_set.StartDeviceView(*device, *player, StreamFlag());
    device->SetMonitorIndex(m_monitorIndex);
    player->SetDevice(device);
    return 1;
}

// The operator's right to stop live view is checked where the operator
// asks for it (the bar's stop button, the menu); the system's own stops
// (restreaming, device changes, closing) come here unchecked.
void CVideoPane::StopLiveView(devicemodel::CIDevice* device, bool forget)
{
    if (!device)
        return;
    // Audio and talk end before the player is cleared: both look the player up by its device to
    // reset the button on its bar.
    StopAudio(device);
    StopTalk(device);
    if (device->GetPlayStreamMode() == device->GetRecStreamMode() && device->IsRecording()) {
        if (!device->StopView())
            Log("StopLiveView failed! device:%s\n", NameOf(device).c_str());
    } else {
        device->StopView();
        Log("断开实时预览连接\n");
    }
    // Clearing the player leaves its last device to RestoreAllPlayers and the Play command as the
    // one to start again; with forget set, that memory goes too. If no player shows the device,
    // the one that showed it last is looked for instead.
    CVideoPlayer* player = FindPlayerOfDevice(device);
    if (player) {
        player->ClearDevice();
        player->ResetDisplay();
    } else {
        player = FindPlayerOfLastDevice(device);
    }
    if (forget && player)
        player->ClearLastDevice();
}

CVideoPlayer* CVideoPane::FindPlayerOfDevice(devicemodel::CIDevice* device) const
{
    // Without this test a null device would match the first empty player, whose Device() is null
    // as well.
    if (!device)
        return nullptr;
    for (CVideoPlayer* player : m_order)
        if (player && player->Device() == device)
            return player;
    return nullptr;
}

CVideoPlayer* CVideoPane::FindPlayerOfLastDevice(devicemodel::CIDevice* device) const
{
    if (!device)
        return nullptr;
    for (CVideoPlayer* player : m_order)
        if (player && player->LastDevice() == device)
            return player;
    return nullptr;
}

int CVideoPane::OrderIndexOf(const CVideoPlayer* player) const
{
    for (int k = 0; k < kPlayerCount; ++k)
        if (m_order[size_t(k)] == player)
            return k;
    return -1;
}

// Exchanges two players of this pane in position, visibility and order, and leaves their devices
// alone. Returns false for null, for the same player twice, and for a player that isn't in
// m_order.
bool CVideoPane::SwapPlayers(CVideoPlayer* a, CVideoPlayer* b)
{
    if (!a || !b || a == b)
        return false;
    const int ia = OrderIndexOf(a);
    const int ib = OrderIndexOf(b);
    if (ia < 0 || ib < 0)
        return false;
    // Rectangles and visibility of both are read before either window moves, since the first move
    // would overwrite what the second needs. Visibility belongs to the cell: a player swapped with
    // a hidden one becomes hidden.
    const ui::Rect ra = screenToClient(a->getWindowRect());
    const ui::Rect rb = screenToClient(b->getWindowRect());
    const bool va = a->isWindowVisible();
    const bool vb = b->isWindowVisible();
    a->moveWindow(rb);
    b->moveWindow(ra);
    a->showWindow(vb ? ui::SW_SHOW : ui::SW_HIDE);
    b->showWindow(va ? ui::SW_SHOW : ui::SW_HIDE);
    // m_order must follow the windows, or the next ArrangePlayers would put both players back
    // where they were.
    std::swap(m_order[size_t(ia)], m_order[size_t(ib)]);
    a->invalidate();
    b->invalidate();
    return true;
}

// Keeps one player selected at a time by clearing the former one first. Null leaves the selection
// as it is, so m_selected isn't emptied here.
void CVideoPane::SelectPlayer(CVideoPlayer* player)
{
    if (!player)
        return;
    if (m_selected && m_selected != player)
        m_selected->SetSelected(false);
    m_selected = player;
    player->SetSelected(true);
}

void CVideoPane::SelectDevicePlayer(devicemodel::CIDevice* device)
{
    if (CVideoPlayer* player = FindPlayerOfDevice(device))
        SelectPlayer(player);
}

// Fills the pane with one player and hides the other shown ones. m_windowCount is left alone: it's
// the grid that a second double click goes back to. The stream isn't changed here; the
// double-click handler does that.
void CVideoPane::MaximizePlayer(CVideoPlayer* player)
{
    if (m_singleMode || !player)
        return;
    player->Surface().modifyStyle(0, ui::SS_NOTIFY);
    for (int k = 0; k < m_windowCount && k < kPlayerCount; ++k)
        if (m_order[size_t(k)] != player)
            m_order[size_t(k)]->showWindow(ui::SW_HIDE);
    player->moveWindow(getClientRect());
    player->showWindow(ui::SW_SHOW);
    SelectPlayer(player);
    m_singleMode = 1;
}

void CVideoPane::RestoreAllPlayers()
{
    // Walks m_players and not m_order, because StartLiveView may swap entries of m_order during
    // the loop.
    for (auto& player : m_players)
        if (m_selected && player->LastDevice())
            StartLiveView(player->LastDevice(), player.get());
}

void CVideoPane::SetDefaultAspect(bool on)
{
    m_defaultAspect = on ? 1 : 0;
    for (auto& player : m_players)
        player->SetDefaultAspect(on);
}

void CVideoPane::SetPaneFullScreen(bool on)
{
    if (on)
        m_frame.EnterFullScreen(*this);
    else
        m_frame.LeaveFullScreen(*this);
    m_fullScreen = on ? 1 : 0;
}

// ---- Recording, snapshots, audio and talk

void CVideoPane::ToggleRecord(devicemodel::CIDevice* device, int wanted, bool skipRights, bool automaticType)
{
    if (!device)
        return;
    if (!skipRights && !m_frame.CheckRight(devicemodel::kRightRecord, true))
        return;
    // IsRecording and wanted are compared as truth values, so any nonzero number counts as on.
    if ((device->IsRecording() != 0) == (wanted != 0))
        return;
    if (device->IsRecording()) {
        if (device->StopRecord())
            Log("StopRecord device:%s\n", NameOf(device).c_str());
        else
            Log("StopRecord failed! device:%s,error : %d\n", NameOf(device).c_str(), errno);
        // The background flag is cleared and the buttons refreshed even when StopRecord failed, so
        // the bar is updated from the device after either result.
        device->SetBackgroundRecord(0);
        if (CVideoPlayer* player = m_set.FindPlayerOfDevice(device))
            player->UpdateButtons();
        return;
    }
    // Asked only before a start, so a running recording can still be stopped when the drives are
    // full.
    if (m_frame.AllRecordDrivesFull())
        return;
    // The type goes into the file name: 1 for an automatic start or one inside the device's
    // schedule, 9 for one by hand outside it.
    const int type = (automaticType || device->IsInRecordSchedule()) ? 1 : 9;
    const std::u16string path = BuildRecordFileName(device, type);
    if (path.empty()) {
        Log("StartRecord failed! ,device:%s,error : %d\n", NameOf(device).c_str(), EINVAL);
        return;
    }
    m_set.StartDeviceRecord(*device, path, m_frame.RecPacket() * 60);
}

void CVideoPane::SetDeviceRecord(int mode, devicemodel::CIDevice* device)
{
    if (!device)
        return;
    if (device->GetRecScheduleID() != 0 && device->IsInRecordSchedule()) {
        m_frame.ShowMessage(226);
        return;
    }
    // The mode runs opposite to ToggleRecord's argument: 0 starts recording and any other value
    // stops it.
    ToggleRecord(device, mode == 0 ? 1 : 0, false, false);
}

std::u16string CVideoPane::BuildRecordFileName(devicemodel::CIDevice* device, int recordType) const
{
    if (!device)
        return {};
    return devicemodel::BuildRecordFileName(device, recordType, static_cast<char16_t>(m_frame.RecordDriveLetter()),
                                            m_frame.Now());
}

std::u16string CVideoPane::BuildSnapshotFileName(devicemodel::CIDevice* device) const
{
    if (!device)
        return {};
    return SnapshotFileName(*device, m_frame.PicPath(), QDateTime::currentDateTime());
}

// Saves a picture under a name built from the device and the present time. A missing name and a
// failed capture give the same message, and neither opens the folder.
void CVideoPane::TakeSnapshot(devicemodel::CIDevice* device)
{
    if (!device || !m_frame.CheckRight(devicemodel::kRightSnapshot, true))
        return;
    const std::u16string path = BuildSnapshotFileName(device);
    if (path.empty() || !device->CapturePicture(path.c_str())) {
        m_frame.ShowMessage(332);
        return;
    }
    const QString folder = QString::fromStdU16String(SnapshotDayFolder(m_frame.PicPath(), QDate::currentDate()));
    // The day folder is opened in the shell only when it differs from the one opened last, so a
    // run of snapshots on one day doesn't open a window each time.
    if (folder != m_lastSnapshotFolder) {
        m_lastSnapshotFolder = folder.left(256);
        ui::shellOpen(LocalFolder(folder.toStdU16String()));
    }
}

// Starts the sound of a device, stopping the one heard before, as the pane tracks a single
// m_audioDevice. Returns 1 if the device is already the one playing. The button and m_audioDevice
// change only after PlayAudio succeeded.
int CVideoPane::StartAudio(devicemodel::CIDevice* device)
{
    if (!m_frame.CheckRight(devicemodel::kRightAudio, true) || !device)
        return 0;
    if (device == m_audioDevice)
        return 1;
    if (m_audioDevice)
        StopAudio(m_audioDevice);
    if (!device->PlayAudio(1))
        return 0;
    if (CVideoPlayer* player = FindPlayerOfDevice(device))
        player->Bar().SetButtonState(CPlayerBar::kAudio, 1);
    m_audioDevice = device;
    return 1;
}

int CVideoPane::StopAudio(devicemodel::CIDevice* device)
{
    // The right is asked for last, so stopping a device that isn't the one playing returns before
    // any check; StopLiveView relies on this for its many silent devices.
    if (!device || device != m_audioDevice || !m_frame.CheckRight(devicemodel::kRightAudio, true))
        return 0;
    if (!device->PlayAudio(0))
        return 0;
    if (CVideoPlayer* player = FindPlayerOfDevice(device))
        player->Bar().SetButtonState(CPlayerBar::kAudio, 0);
    m_audioDevice = nullptr;
    return 1;
}

// Talk to a channel of a recorder needs the recorder's talk channel: the
// recorder is asked for it (GetTalkChannels, then SetTalkChannel on) on its
// command lane, and the answer comes back to the pane (m_msgTalkChannel,
// wParam the request's ticket, lParam 1 when granted), which then starts
// the talk, unless that start was withdrawn meanwhile; a channel granted to
// no talk is given back (SetTalkChannel off), in turn with the recorder's
// other requests. A pane that goes leaves no channel taken: a grant that
// comes after it went is given back on the lane, one on its way to it by
// the pane as it goes.
class CVideoPane::TalkGrant {
public:
    // The lane, granted: true when the grant is to go to the pane, false
    // when the pane went (the lane gives the channel back).
    bool Send()
    {
        // The lock makes Send and Withdraw take turns, so one side alone gives the channel back.
        // If the pane withdraws first, Send returns false and the lane does it; if Send came
        // first, Withdraw returns true and its caller does it.
        std::lock_guard lock(m_lock);
        if (m_state == State::Withdrawn)
            return false;
        m_state = State::Sent;
        return true;
    }
    // The pane, going, or the lane, when the grant found no pane to post
    // to: true when a grant is under way, which the caller gives back.
    bool Withdraw()
    {
        std::lock_guard lock(m_lock);
        // Withdrawn is final: a second call returns false, so when the lane's post fails after the
        // pane has already withdrawn, the channel isn't given back twice.
        const bool sent = m_state == State::Sent;
        m_state = State::Withdrawn;
        return sent;
    }

private:
    enum class State { Asked,
                       Sent,
                       Withdrawn };
    std::mutex m_lock;
    State m_state = State::Asked;
};

// Starts talk at once for a device without a recorder and returns 1 on success. For a recorder's
// channel it returns 0 even when all goes well, as the talk begins later in TalkChannelAnswered.
// Talk already running in this pane is stopped first.
int CVideoPane::StartTalk(devicemodel::CIDevice* device, bool withAudio)
{
    if (!m_frame.CheckRight(devicemodel::kRightAudio, true) || !device)
        return 0;
    if (m_talkDevice)
        StopTalk(m_talkDevice);
    devicemodel::CIDevice* recorder = TalkRecorder(*device);
    const auto wanted = m_talkRequests.find(m_talkWanted);
    if (recorder && wanted != m_talkRequests.end() && wanted->second.deviceId == device->GetID())
        return 0;      // asked for already
    m_talkWanted = 0;  // the start of another device's talk is withdrawn
    if (!recorder)
        return BeginTalk(*device, withAudio);
    const uint64_t ticket = ++m_lastTalkTicket;
    const int32_t channel = device->GetChannelNum();
    auto grant = std::make_shared<TalkGrant>();
    // Ids are stored and not pointers: a device may be removed before the answer comes, and
    // FindDevice then returns null.
    m_talkRequests[ticket] = {device->GetID(), recorder->GetID(), channel, withAudio, grant};
    m_talkWanted = ticket;
    // The work captures the window handle as a number, the message id and the shared grant, but
    // not this, since the pane may be destroyed before the lane gets to it.
    const uint32_t pane = ui::toU32(handle());
    const ui::MsgId reply = m_msgTalkChannel;
    SendToDevice(*recorder, recorder->OwnHostToLookUp(),
                 [pane, reply, ticket, channel, grant](devicemodel::CIDevice& target) {
                     // The channels are fetched before one is switched on; if either step fails, a
                     // 0 is posted so that the pane can drop the request.
                     if (!target.GetTalkChannels(channel) || !target.SetTalkChannel(channel, 1)) {
                         ui::post(pane, reply, ui::WParam(ticket), 0);
                         return;
                     }
                     // The channel is switched off here if the pane withdrew before the grant was
                     // sent, or if the post failed and the pane hadn't withdrawn meanwhile. After
                     // a successful post the pane is answerable for it.
                     if (!grant->Send() || (!ui::post(pane, reply, ui::WParam(ticket), 1) && grant->Withdraw()))
                         target.SetTalkChannel(channel, 0);
                 });
    return 0;
}

// Ends a request and either starts the talk or returns the channel. If ticket 3 is open and
// another device's start makes ticket 4 the wanted one, a grant for 3 is released at once, while
// one for 4 goes on to BeginTalk. A failed BeginTalk also leads to the release.
void CVideoPane::TalkChannelAnswered(uint64_t ticket, bool granted)
{
    const auto found = m_talkRequests.find(ticket);
    if (found == m_talkRequests.end())
        return;
    // Copied before the erase, which would leave a reference into the map dangling.
    const TalkRequest request = found->second;
    m_talkRequests.erase(found);
    const bool wanted = ticket == m_talkWanted;
    if (wanted)
        m_talkWanted = 0;
    if (!granted)
        return;
    devicemodel::CIDevice* device = wanted ? m_frame.FindDevice(request.deviceId) : nullptr;
    if (device && BeginTalk(*device, request.withAudio))
        return;
    if (devicemodel::CIDevice* recorder = m_frame.FindDevice(request.recorderId))
        ReleaseTalkChannel(*recorder, request.channel);
}

int CVideoPane::BeginTalk(devicemodel::CIDevice& device, bool withAudio)
{
    if (!device.Talk(1))
        return 0;
    if (CVideoPlayer* player = FindPlayerOfDevice(&device))
        player->Bar().SetButtonState(CPlayerBar::kTalk, 1);
    m_talkDevice = &device;
    // The message toggles the audio, so it's posted only while the audio is off; otherwise it
    // would silence the device. Posting lets the present call finish first.
    if (withAudio && !device.IsAudioOn())
        postMessage(kMsgBarAudio, reinterpret_cast<ui::WParam>(&device), 0);
    return 1;
}

void CVideoPane::ReleaseTalkChannel(devicemodel::CIDevice& recorder, int32_t channel)
{
    SendToDevice(recorder, recorder.OwnHostToLookUp(),
                 [channel](devicemodel::CIDevice& target) { target.SetTalkChannel(channel, 0); });
}

// Called as the window is destroyed. Where Withdraw returns true, the grant was on its way to a
// window that won't read it, so the pane releases the channel; the other requests are left to the
// lane, which sees the withdrawn state.
void CVideoPane::WithdrawTalkRequests()
{
    for (const auto& [ticket, request] : m_talkRequests)
        if (request.grant->Withdraw())
            if (devicemodel::CIDevice* recorder = m_frame.FindDevice(request.recorderId))
                ReleaseTalkChannel(*recorder, request.channel);
    m_talkRequests.clear();
    m_talkWanted = 0;
}

// Returns the parent only if it's a recorder. Null means the device needs no talk channel and can
// be talked to directly.
devicemodel::CIDevice* CVideoPane::TalkRecorder(const devicemodel::CIDevice& device)
{
    devicemodel::CIDevice* parent = device.GetParent();
    return parent && device.GetParentType() == devicemodel::kDeviceRecorder ? parent : nullptr;
}

// Ends the talk of a device, or withdraws a start still waiting for its channel. Returns 1 only
// when running talk was stopped, so a mere withdrawal gives 0.
int CVideoPane::StopTalk(devicemodel::CIDevice* device)
{
    if (!device)
        return 0;
    const auto wanted = m_talkRequests.find(m_talkWanted);
    if (wanted != m_talkRequests.end() && wanted->second.deviceId == device->GetID())
        m_talkWanted = 0;  // its answer gives the channel back
    if (device != m_talkDevice)
        return 0;
    // If the device refuses, the button, m_talkDevice and the channel all stay as they are, and
    // the stop can be tried again.
    if (!device->Talk(0))
        return 0;
    if (CVideoPlayer* player = FindPlayerOfDevice(device))
        player->Bar().SetButtonState(CPlayerBar::kTalk, 0);
    m_talkDevice = nullptr;
    if (devicemodel::CIDevice* recorder = TalkRecorder(*device))
        ReleaseTalkChannel(*recorder, device->GetChannelNum());
    return 1;
}

void CVideoPane::ToggleAudio(devicemodel::CIDevice* device)
{
    if (!device)
        return;
    if (device->IsAudioOn())
        StopAudio(device);
    else
        StartAudio(device);
}

void CVideoPane::ToggleTalk(devicemodel::CIDevice* device)
{
    if (!device)
        return;
    if (device->IsTalkOn()) {
        // StartTalk was given withAudio, so talk and sound go on together; here the toggle is
        // posted only while the audio is on, which switches it off along with the talk.
        if (StopTalk(device) && device->IsAudioOn())
            postMessage(kMsgBarAudio, reinterpret_cast<ui::WParam>(device), 0);
    } else {
        StartTalk(device, true);
    }
}

void CVideoPane::RecordToggleFromBar(devicemodel::CIDevice* device)
{
    if (!device)
        return;
    // A schedule that is active now has the say over recording, so the bar's button neither starts
    // nor stops it and the operator gets a message.
    if (device->GetRecScheduleID() != 0 && device->IsInRecordSchedule()) {
        m_frame.ShowMessage(226);
        return;
    }
    if (device->IsRecording()) {
        ToggleRecord(device, 0, false, false);
        if (CVideoPlayer* player = FindPlayerOfDevice(device))
            player->UpdateButtons();
    } else {
        ToggleRecord(device, 1, false, false);
    }
}

// Work for a device runs on its command lane, in the order asked for; a
// host name it looks up is looked up before on the device's lookup lane.
void CVideoPane::SendToDevice(devicemodel::CIDevice& device, const std::string& name,
                              std::function<void(devicemodel::CIDevice&)> work)
{
    // The frame is captured in place of the pane, which may be closed while the lookup or the
    // command is still waiting.
    ILiveViewFrame* frame = &m_frame;
    const auto send = [frame, name, work = std::move(work)](devicemodel::CIDevice& target, const std::string& address) {
        frame->DeviceCommand(target, [lane = &target, name, address, work] {
            // The looked-up address stays registered for as long as work runs and is dropped when
            // this command ends. Without a name there's nothing to register.
            std::optional<devicemodel::KnownHost> known;
            if (!name.empty())
                known.emplace(name, address);
            work(*lane);
        });
    };
    if (name.empty()) {
        send(device, {});
        return;
    }
    const uint32_t id = device.GetID();
    m_set.LookUpHost(id, name, [frame, id, send](const std::string& address) {
        // The device is found again by id, since it may have been removed during the lookup; in
        // that case the work is dropped.
        if (devicemodel::CIDevice* found = frame->FindDevice(id))
            send(*found, address);
    });
}

// The alarm output is an exchange with the device, or its relay server. A
// failure comes back to the pane, which says so.
void CVideoPane::SwitchAlarmOut(devicemodel::CIDevice& device, bool on)
{
    const uint32_t pane = ui::toU32(handle());
    const ui::MsgId failed = m_msgAlarmOutFailed;
    const ui::WParam text = on ? kStrAlarmOutOnFailed : kStrAlarmOutOffFailed;
    SendToDevice(device, device.AlarmOutHostToLookUp(), [pane, failed, text, on](devicemodel::CIDevice& target) {
        if (!(on ? target.StartAlarmOut() : target.StopAlarmOut()))
            ui::post(pane, failed, text, 0);
    });
}

// ---- Groups and patrol

void CVideoPane::OpenGroupInPane(int slot, int mode)
{
    IGroupSlots* groups = m_frame.Groups();
    devicemodel::GroupSlot* group = groups ? groups->Slot(m_monitorIndex, slot) : nullptr;
    if (!group || group->members.empty())
        return;
    if (mode == 1) {
        int next = 0;
        for (uint32_t id : group->members) {
            devicemodel::CIDevice* device = m_frame.FindDevice(id);
            if (!device || device->IsViewing())
                continue;
            // next isn't reset between members, because each player before it is taken. With cells
            // 0 and 2 in use, three new devices land in cells 1, 3 and 4. Members already being
            // viewed don't use up a cell.
            while (next < kPlayerCount && m_order[size_t(next)]->Device())
                ++next;
            if (next >= kPlayerCount)
                break;
            StartLiveView(device, m_order[size_t(next)]);
        }
        return;
    }
    if (group->Layout != m_windowCount) {
        SetPaneLayout(group->Layout, false);
        invalidate();
    }
    // Devices are taken off their players without stopping the stream, so a member that is still
    // viewing can be given its new window below with no reconnection. All players are emptied
    // before any is filled, as a device may move to a different cell.
    for (CVideoPlayer* player : m_order)
        if (devicemodel::CIDevice* device = player->Device()) {
            device->SetLiveWindow(0);
            player->ClearDevice();
            player->ResetDisplay();
        }
    for (size_t k = 0; k < group->members.size() && k < size_t(kPlayerCount); ++k) {
        CVideoPlayer* player = m_order[k];
        devicemodel::CIDevice* device = m_frame.FindDevice(group->members[k]);
        // A member whose device can't be found leaves its cell empty, so the members after it keep
        // their places.
        if (!device || player->Device())
            continue;
        if (device->IsViewing()) {
            device->SetLiveWindow(player->SurfaceWindow());
            player->SetDevice(device);
            player->UpdateButtons();
        } else {
            StartLiveView(device, player);
        }
    }
}

void CVideoPane::OpenPaneGroup(int slot)
{
    IGroupSlots* groups = m_frame.Groups();
    devicemodel::GroupSlot* group = groups ? groups->Slot(m_monitorIndex, slot) : nullptr;
    if (!group)
        return;
    SetPaneLayout(group->Layout, true);
    OpenGroupInPane(slot, 1);
}

// Moves to another patrol group: direction 0 back, 1 forward, 2 straight to slot, which is ignored
// otherwise. Returns the group now current, or -1 for a bad direction, missing groups, or a slot
// that isn't in the patrol.
int CVideoPane::SelectPaneGroup(int direction, int slot)
{
    IGroupSlots* groups = m_frame.Groups();
    if (!groups || direction < 0 || direction > 2)
        return -1;
    auto patrolled = [&](int s) {
        const devicemodel::GroupSlot* g = groups->Slot(m_monitorIndex, s);
        return g && g->Is_Patrol != 0;
    };
    int next = m_currentGroup;
    if (direction == 2) {
        if (slot < 0 || slot > 9 || !patrolled(slot))
            return -1;
        next = slot;
    } else {
        int probe = m_currentGroup;
        // Ten steps try each slot once, wrapping between 9 and 0. From slot 8 going forward with
        // patrol groups 2 and 8, the probes are 9, 0, 1 and 2. From -1, no group yet, forward
        // begins at 0 and back at 9. If none fits, next stays the current group.
        for (int step = 0; step < 10; ++step) {
            probe = direction == 1 ? (probe + 1 > 9 ? 0 : probe + 1) : (probe - 1 < 0 ? 9 : probe - 1);
            if (patrolled(probe)) {
                next = probe;
                break;
            }
        }
    }
    // With one patrol group there's nothing to change, so the pictures aren't rebuilt and the
    // timer keeps its interval.
    if (next == m_currentGroup)
        return next;
    OpenGroupInPane(next, 2);
    const devicemodel::GroupSlot* group = groups->Slot(m_monitorIndex, next);
    // Each group has its own delay in seconds, so the timer is set anew at every change. The lower
    // bound turns a delay of 0 into 1000 ms, since a zero interval would fire without pause.
    if (!m_frame.PanePatrolPaused() && group)
        setTimer(kPatrolTimer, unsigned(std::max(1, group->PatrolDelay)) * 1000U);
    // The old group's image is reset while m_currentGroup still names it; the assignment has to
    // come after.
    if (const devicemodel::GroupSlot* old = m_currentGroup >= 0 ? groups->Slot(m_monitorIndex, m_currentGroup) : nullptr)
        groups->SetGroupImage(*old, 0);
    if (group)
        groups->SetGroupImage(*group, 2);
    m_currentGroup = next;
    return next;
}

// Pane patrol is paused for the whole set, whichever pane was asked; player patrol concerns the
// selected player alone, where state 0 is running and 1 is paused. Other states are left as they
// are.
void CVideoPane::TogglePatrolPause()
{
    if (m_frame.PlayMode() == kPlayPatrolPane) {
        if (!m_frame.PanePatrolPaused()) {
            m_set.PausePatrol();
            m_frame.SetPanePatrolPaused(true);
        } else {
            m_set.ResumePatrol();
            m_frame.SetPanePatrolPaused(false);
        }
    } else if (m_frame.PlayMode() == kPlayPatrolPlayer && m_selected) {
        if (m_selected->PatrolState() == 0)
            m_selected->PausePlayerPatrol();
        else if (m_selected->PatrolState() == 1)
            m_selected->ResumePlayerPatrol();
    }
}

void CVideoPane::PreviousGroup()
{
    if (m_frame.PlayMode() == kPlayPatrolPane) {
        ui::WaitCursor wait;
        // Stepping goes to the set's first pane, even if the command came from another one. The
        // last argument has no effect for directions 0 and 1.
        if (CVideoPane* first = m_set.Pane(0))
            first->SelectPaneGroup(0, 0);
    } else if (m_frame.PlayMode() == kPlayPatrolPlayer && m_selected) {
        m_selected->PatrolPlayerStep(0);
    }
}

void CVideoPane::NextGroup()
{
    if (m_frame.PlayMode() == kPlayPatrolPane) {
        ui::WaitCursor wait;
        if (CVideoPane* first = m_set.Pane(0))
            first->SelectPaneGroup(1, 0);
    } else if (m_frame.PlayMode() == kPlayPatrolPlayer && m_selected) {
        m_selected->PatrolPlayerStep(1);
    }
}

// ---- Drag to rearrange

int CVideoPane::PlayerIndexAt(ui::Point client) const
{
    const ui::Point screen = clientToScreen(client);
    // In single mode no cell is offered, so the result is -1 and a drop changes nothing.
    const int shown = m_singleMode ? 0 : m_windowCount;
    for (int k = 0; k < shown && k < kPlayerCount; ++k)
        if (m_order[size_t(k)]->getWindowRect().contains(screen))
            return k;
    return -1;
}

void CVideoPane::EndDrag()
{
    // The capture may have passed to another window already, and only our own is released.
    if (getCapture() == handle())
        releaseCapture();
    ui::setCursor(m_savedCursor);
    m_dragging = 0;
}

void CVideoPane::DragMove(ui::Point p)
{
    // Leaving the client area cancels the drag without a swap; coming back with the button held
    // doesn't resume it.
    if (!getClientRect().contains(p)) {
        EndDrag();
        return;
    }
    // Over the dragged player's own cell the normal cursor shows, as a drop there does nothing.
    // Elsewhere the hand is set, and the cursor it replaced is saved only if that wasn't the hand:
    // a second move would otherwise save the hand, and EndDrag would restore that.
    if (m_selected && m_selected->getWindowRect().contains(clientToScreen(p)))
        ui::setCursor(m_savedCursor);
    else if (const ui::Cursor hand = ui::loadCursor(ui::IDC_HAND), previous = ui::setCursor(hand); !(previous == hand))
        m_savedCursor = previous;
}

// Swaps the dragged player, which is the selected one since the button went down, with the player
// under the pointer. In paused pane patrol the new arrangement is also written back to the group.
void CVideoPane::DragDrop(ui::Point p)
{
    const int entry = PlayerIndexAt(p);
    if (entry >= 0) {
        const int mode = m_frame.PlayMode();
        IGroupSlots* groups = m_frame.Groups();
        devicemodel::GroupSlot* group = groups && m_currentGroup >= 0 ? groups->Slot(m_monitorIndex, m_currentGroup) : nullptr;
        bool refused = mode == kPlayPatrolPlayer && m_selected && m_selected->PatrolState() == 1;
        // The target must be a cell that has a member of the group: with four members, entries 0
        // to 3 are accepted. A drop beyond them would put a picture where the group has no place
        // to record it.
        if (mode == kPlayPatrolPane && m_frame.PanePatrolPaused())
            refused = refused || !group || entry >= int(group->members.size());
        if (!refused && SwapPlayers(m_selected, m_order[size_t(entry)]) && m_frame.PanePatrolPaused() && group) {
            // The member list is read back from the players after the swap. A cell with no device
            // keeps its old id, so a member that isn't shown at the moment isn't lost from the
            // group.
            for (size_t k = 0; k < group->members.size() && k < size_t(kPlayerCount); ++k)
                if (devicemodel::CIDevice* device = m_order[k]->Device())
                    group->members[k] = device->GetID();
            groups->MembersReordered(*group);
        }
    }
    EndDrag();
}

// ---- Window

bool CVideoPane::CreatePlayers()
{
    for (int i = 0; i < kPlayerCount; ++i) {
        if (!m_players[size_t(i)]->Create(handle(), kFirstPlayerId + i))
            return false;
        m_order[size_t(i)] = m_players[size_t(i)].get();
    }
    return true;
}

bool CVideoPane::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // No streams to switch yet, hence false. The layout and the selection use m_order, which
    // CreatePlayers must have filled.
    SetPaneLayout(9, false);
    SelectPlayer(m_order[0]);
    return true;
}

void CVideoPane::PaintGaps()
{
    ui::Dc* dc = beginPaint();
    if (!dc)
        return;
    if (!m_singleMode) {
        const ui::Rect client = getClientRect();
        // The players' rectangles are cut out of the clip region before the fill, so the
        // background touches only the gaps and doesn't flicker over the video. In single mode the
        // one player fills the client area and nothing is drawn.
        for (int k = 0; k < m_windowCount && k < kPlayerCount; ++k)
            dc->excludeClipRect(screenToClient(m_order[size_t(k)]->getWindowRect()));
        dc->fillSolidRect(client, kPaneColour);
    }
    endPaint();
}

void CVideoPane::ShowContextMenu(CVideoPlayer* player, ui::Point point)
{
    // The player is selected first because onCommand acts on m_selected, not on the player that
    // was clicked.
    SelectPlayer(player);
    // root owns the whole menu and popup points into it, so it has to live until trackPopupMenu
    // returns.
    std::unique_ptr<ui::Menu> root;
    if (ui::Menu* popup = PrepareContextMenu(player, root)) {
        const ui::Point screen = player->clientToScreen(point);
        ui::trackPopupMenu(*popup, ui::TPM_RIGHTBUTTON, screen.x, screen.y, handle());
    }
}

// Loads and translates the menu into `menu`, which the caller owns, and returns the submenu for
// the play mode with its items fitted to the player's state and the operator's rights. Null when
// the menu or submenu is missing.
ui::Menu* CVideoPane::PrepareContextMenu(CVideoPlayer* player, std::unique_ptr<ui::Menu>& menu)
{
    menu = ui::loadMenu(kMenuContext);
    if (!menu)
        return nullptr;
    CLanguage2::instance()->TranslateMenu(*menu, kMenuContext);
    const int mode = m_frame.PlayMode();
    ui::Menu* popup = menu->getSubMenu(mode == kPlayFree ? kMenuFree : kMenuPatrol);
    if (!popup)
        return nullptr;
    const auto grey = [&](unsigned id) { popup->enableMenuItem(id, ui::MF_BYCOMMAND | ui::MF_GRAYED); };
    const auto check = [&](unsigned id, bool on) {
        popup->checkMenuItem(id, ui::MF_BYCOMMAND | (on ? ui::MF_CHECKED : ui::MF_UNCHECKED));
    };
    const auto right = [&](uint32_t bit) { return m_frame.CheckRight(bit, false); };
    if (mode == kPlayFree) {
        // Play and Stop share a place: a player with a device keeps Stop, one with only a last
        // device keeps Play, and one with neither keeps a greyed Stop.
        if (devicemodel::CIDevice* device = player->Device()) {
            popup->deleteMenu(kCmdPanePlay, ui::MF_BYCOMMAND);
            check(kCmdPaneRecord, device->IsRecording());
            check(kCmdPaneAudio, device->IsAudioOn());
            check(kCmdPaneTalk, device->IsTalkOn());
            if (!right(devicemodel::kRightStopView)) {
                grey(kCmdPaneStopAll);
                grey(kCmdPaneStop);
            }
            if (!right(devicemodel::kRightRecord))
                grey(kCmdPaneRecord);
            if (!right(devicemodel::kRightAudio)) {
                grey(kCmdPaneAudio);
                grey(kCmdPaneTalk);
            }
            if (!right(devicemodel::kRightSnapshot))
                grey(kCmdPaneSnapshot);
        } else {
            for (unsigned id : {kCmdPaneRecord, kCmdPaneSnapshot, kCmdPaneAudio, kCmdPaneTalk})
                grey(id);
            if (player->LastDevice()) {
                popup->deleteMenu(kCmdPaneStop, ui::MF_BYCOMMAND);
            } else {
                grey(kCmdPaneStop);
                popup->deleteMenu(kCmdPanePlay, ui::MF_BYCOMMAND);
            }
            if (!right(devicemodel::kRightStopView))
                grey(kCmdPaneStopAll);
        }
        // The layout submenu has no command id of its own, so it's found by the first layout
        // command it contains and greyed by position.
        if (!right(devicemodel::kRightLayout))
            for (int i = 0; i < popup->getMenuItemCount(); ++i)
                if (ui::Menu* sub = popup->getSubMenu(i); sub && sub->findItem(kLayoutCommands[0].first, ui::MF_BYCOMMAND))
                    popup->enableMenuItem(unsigned(i), ui::MF_BYPOSITION | ui::MF_GRAYED);
        // The present grid is ticked, except that the layout of 72 never shows a tick.
        for (const auto& [id, count] : kLayoutCommands)
            check(id, count == m_windowCount && count != 72);
        if (m_monitorIndex != 0)
            grey(kCmdPaneFullScreen);
    } else {
        const bool playerMode = mode == kPlayPatrolPlayer;
        // The pause entry reads its state from the player in player patrol and from the frame in
        // pane patrol; it gets text 248 while running and 247 while paused.
        const bool running = playerMode ? player->PatrolState() == 0 : !m_frame.PanePatrolPaused();
        if (playerMode && player->PatrolState() < 0) {
            popup->deleteMenu(0, ui::MF_BYPOSITION);  // the separator at the top
            grey(kCmdPatrolPrevious);
            grey(kCmdPatrolNext);
        } else {
            popup->insertMenu(0, ui::MF_BYPOSITION | ui::MF_STRING, kCmdPatrolPause, tr(running ? 248 : 247));
        }
    }
    check(kCmdPaneFullScreen, m_fullScreen != 0);
    check(kCmdPaneShowBars, m_showPlayBar != 0);
    check(kCmdPaneAspect, m_defaultAspect != 0);
    return popup;
}

// Carries out menu commands on the selected player and its device. The device may be null here;
// the methods it's passed to return early in that case, and the cases that use it directly test it
// first.
bool CVideoPane::onCommand(ui::WParam w, ui::LParam l)
{
    const unsigned id = ui::loWord(static_cast<ui::LParam>(w));
    devicemodel::CIDevice* device = m_selected ? m_selected->Device() : nullptr;
    for (const auto& [command, count] : kLayoutCommands)
        if (id == command) {
            SetPaneLayout(count, true);
            return true;
        }
    switch (id) {
    case kCmdPanePlay:
        if (m_selected)
            StartLiveView(m_selected->LastDevice(), m_selected);
        return true;
    case kCmdPaneStop:
        if (m_frame.CheckRight(devicemodel::kRightStopView, true))
            StopLiveView(device, false);
        return true;
    case kCmdPaneRecord:
        if (!device)
            return true;
        // Starting is left to ToggleRecord, but a recording made during an active schedule isn't
        // stopped by hand: the operator gets a message.
        if (!device->IsRecording())
            ToggleRecord(device, 1, false, false);
        else if (device->IsInRecordSchedule())
            m_frame.ShowMessage(226);
        else
            ToggleRecord(device, 0, false, false);
        return true;
    case kCmdPaneSnapshot:
        TakeSnapshot(device);
        return true;
    case kCmdPaneAudio:
        ToggleAudio(device);
        return true;
    case kCmdPaneTalk:
        ToggleTalk(device);
        return true;
    case kCmdPaneAlarmOutOn:
    case kCmdPaneAlarmOutOff:
        if (device)
            SwitchAlarmOut(*device, id == kCmdPaneAlarmOutOn);
        return true;
    case kCmdPaneRestoreAll:
        RestoreAllPlayers();
        return true;
    case kCmdPaneStopAll:
        if (m_frame.CheckRight(devicemodel::kRightStopView, true)) {
            ui::WaitCursor wait;
            m_frame.StopAllLiveView();
        }
        return true;
    case kCmdPaneShowBars:
        ShowPlayerBars(!m_showPlayBar);
        return true;
    case kCmdPaneAspect:
        SetDefaultAspect(!m_defaultAspect);
        return true;
    case kCmdPaneFullScreen:
        SetPaneFullScreen(!m_fullScreen);
        return true;
    case kCmdPaneCancelZoom:
        if (m_selected)
            m_selected->Surface().CancelAreaZoom();
        return true;
    case kCmdPatrolPause:
        TogglePatrolPause();
        return true;
    case kCmdPatrolPrevious:
        PreviousGroup();
        return true;
    case kCmdPatrolNext:
        NextGroup();
        return true;
    default:
        return ui::Dialog::onCommand(w, l);
    }
}

ui::LResult CVideoPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // A failed registration yields 0, which is also the number of WM_NULL; the second test keeps
    // such a message from being taken for ours.
    if (message == m_msgAlarmOutFailed && m_msgAlarmOutFailed) {
        m_frame.ShowMessage(int32_t(w));
        return 0;
    }
    if (message == m_msgTalkChannel && m_msgTalkChannel) {
        TalkChannelAnswered(uint64_t(w), l != 0);
        return 0;
    }
    switch (message) {
    case ui::WM_CREATE:
        // The base class handles the creation first, then the players get their windows; -1 from
        // here makes the creation of the pane fail.
        if (ui::Dialog::windowProc(message, w, l) == -1 || !CreatePlayers())
            return -1;
        return 0;
    case ui::WM_DESTROY:
        // Done before the base class sees the message, while the requests and their grants are
        // still in place.
        WithdrawTalkRequests();
        break;
    case ui::WM_SIZE:
        // A maximized player follows the pane's size; the hidden grid is laid out again when
        // SetPaneLayout leaves single mode.
        if (m_singleMode && m_selected)
            m_selected->moveWindow(getClientRect());
        else
            ArrangePlayers(m_windowCount);
        return ui::Dialog::windowProc(message, w, l);
    case ui::WM_ERASEBKGND:
        // Reports the background as erased, leaving it to PaintGaps, so the area under the players
        // isn't painted first.
        return 1;
    case ui::WM_PAINT:
        PaintGaps();
        return 0;
    case ui::WM_MOUSEMOVE:
        if (m_dragging)
            DragMove(PointOf(l));
        return 0;
    case ui::WM_LBUTTONUP:
        if (m_dragging)
            DragDrop(PointOf(l));
        return 0;
    case ui::WM_TIMER:
        if (w == kPatrolTimer) {
            SelectPaneGroup(1, 0);
            return 0;
        }
        break;
    case kMsgDropDevice:
    case kMsgBarPlay:
        StartLiveView(DeviceOf(w), PlayerOf(ui::WParam(l)));
        return 0;
    case kMsgPlayerDown: {
        CVideoPlayer* player = PlayerOf(w);
        SelectPlayer(player);
        const int mode = m_frame.PlayMode();
        // A drag can begin in a grid outside the patrol modes, or while pane patrol is paused; a
        // running patrol would change the cells under the pointer.
        if (player && !m_singleMode &&
            ((mode != kPlayPatrolPane && mode != kPlayPatrolPlayer) || m_frame.PanePatrolPaused())) {
            setCapture();
            m_dragging = 1;
        }
        return 0;
    }
    case kMsgPlayerDblClk: {
        CVideoPlayer* player = PlayerOf(w);
        if (!player)
            return 0;
        SelectPlayer(player);
        if (m_singleMode) {
            // m_windowCount still holds the grid from before the maximizing, and the restream puts
            // the device back on the stream that fits it.
            SetPaneLayout(m_windowCount, true);
            return 0;
        }
        MaximizePlayer(player);
        devicemodel::CIDevice* device = player->Device();
        // In a grid a device may be on the smaller stream. m_singleMode is already set by
        // MaximizePlayer, so StreamFlag returns 1 and the restart brings the main stream. With a
        // limit of 4, a device in a grid of 9 is restarted here and again on the way back.
        if (m_frame.PlayMode() == kPlayFree && m_windowCount != 1 && device && device->GetLiveStreamIndex() != 0) {
            StopLiveView(device, false);
            StartLiveView(device, player);
        }
        return 0;
    }
    case kMsgPlayerMenu:
        if (CVideoPlayer* player = PlayerOf(w))
            ShowContextMenu(player, PointOf(l));
        return 0;
    case kMsgBarStop:
        if (m_frame.CheckRight(devicemodel::kRightStopView, true))
            StopLiveView(DeviceOf(w), false);
        return 0;
    case kMsgBarRecord:
        RecordToggleFromBar(DeviceOf(w));
        return 0;
    case kMsgBarSnapshot:
        TakeSnapshot(DeviceOf(w));
        return 0;
    case kMsgBarAudio:
        ToggleAudio(DeviceOf(w));
        return 0;
    case kMsgBarTalk:
        ToggleTalk(DeviceOf(w));
        return 0;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace client
