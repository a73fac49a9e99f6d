/*
 * Keeps the video panes of the monitors together and carries out the operations that concern more
 * than one pane. Each pane past the first sits in a container window covering its monitor; pane 0
 * lives in a given parent or on its own. A request about a device is passed to the panes, which
 * look for the player showing it, while patrols run pane by pane with the groups of that pane's
 * monitor index. Layouts and device views are written to config.ini and read back from it. Starts
 * of view or record that need a host name resolved reserve a ticket, look the name up on a worker,
 * and only then start.
 */
#include "client/liveview/CVideoPaneSet.h"

#include <QString>
#include <cerrno>
#include <optional>
#include <string>

#include "client/liveview/CVideoPane.h"
#include "client/liveview/LiveViewFrame.h"
#include "devicemodel/GroupSlot.h"
#include "devicemodel/HostLookup.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/CheckedNumber.h"
#include "profile/Profile.h"
#include "toolkit/Translate.h"
#include "ui/Dc.h"
#include "ui/Screens.h"

namespace client {

namespace {

std::string Text(int value) { return std::to_string(value); }
// Sections are numbered from 1 by the device's place in the device map, not by its ID; the ID is a
// key inside the section.
std::string DeviceSection(int n) { return "Device " + std::to_string(n); }
std::string NameOf(const devicemodel::CIDevice& device) { return QString::fromStdU16String(device.GetName()).toStdString(); }

}  // namespace

// Numbers count from 1 in the order the screens are listed, while panes count from 0, so the
// record at index 0 carries number 1 and belongs to pane 0.
std::vector<MonitorRecord> MonitorRecordsFromScreens()
{
    std::vector<MonitorRecord> records;
    int number = 1;
    for (const ui::ScreenInfo& screen : ui::screens()) {
        const ui::Rect& r = screen.geometry;
        records.push_back({number++, r.left, r.top, r.right, r.bottom});
    }
    return records;
}

// Paints the placeholder text of a container. The pane inside is sized to the whole container, so
// the text shows only while no pane covers it. Other messages go on to the dialog.
ui::LResult CVideoPaneContainer::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_PAINT) {
        if (ui::Dc* dc = beginPaint()) {
            const ui::Rect client = getClientRect();
            dc->fillSolidRect(client, ui::sysColor(ui::COLOR_BTNFACE));
            ui::LogFont font;
            font.face = QStringLiteral("Arial");
            font.height = 27;  // 20 points
            dc->selectFont(font);
            dc->setBkMode(ui::TRANSPARENT);
            dc->drawText(QStringLiteral("Configuring..."), client, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
            endPaint();
        }
        return 0;
    }
    return ui::Dialog::windowProc(message, w, l);
}

CVideoPaneSet::CVideoPaneSet(ILiveViewFrame& frame) : m_frame(frame) {}

// The panes hold a reference to this set, so they are taken down while its members still exist.
CVideoPaneSet::~CVideoPaneSet() { DestroyPanes(); }

std::filesystem::path CVideoPaneSet::ConfigFile() { return tarvo::paths::DataDir() / "config.ini"; }

// Builds or completes the panes for the given monitors; 1 on success, 0 when more than one pane is
// already counted or a window could not be made. A single existing pane is kept and the others are
// added beside it. To change the number of extra panes, DestroyExtraPanes has to bring the count
// down to 1 first.
int CVideoPaneSet::CreatePanes(int count, const MonitorRecord* records, ui::WindowHandle pane0Parent)
{
    if (m_paneCount > 1)
        return 0;
    // The clamped count bounds every index below; records must hold at least that many entries.
    count = std::clamp(count, 0, kMaxPanes);
    m_paneCount = count;
    for (int i = 0; i < count; ++i)
        m_monitors[size_t(i)] = records[i];
    for (int i = 0; i < count; ++i) {
        auto& pane = m_panes[size_t(i)];
        const MonitorRecord& r = m_monitors[size_t(i)];
        if (!pane) {
            pane = std::make_unique<CVideoPane>(m_frame, *this);
            pane->SetMonitorIndex(i);
            // Only pane 0 can be born as a child of the caller's window. The others start as
            // hidden popups and are moved into their containers further down.
            const bool made = i == 0 && pane0Parent != ui::WindowHandle::None ? pane->createChild(pane0Parent)
                                                                              : pane->createHidden(ui::WindowHandle::None, ui::WS_POPUP);
            if (!made) {
                pane.reset();
                return 0;
            }
        }
        // Pane 0 gets no container, so its parent and position stay as its creation left them.
        if (i >= 1) {
            auto& host = m_hosts[size_t(i)];
            if (!host) {
                host = std::make_unique<CVideoPaneContainer>();
                if (!host->createModeless(ui::WindowHandle::None, ui::WS_POPUP)) {
                    host.reset();
                    return 0;
                }
            }
            // The container takes the monitor's place on the desktop and the pane fills it from
            // its own origin. A record of 1920, 0, 3840, 1080 puts the container at 1920, 0 and
            // the pane at 0, 0, both 1920 by 1080.
            host->moveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
            pane->setParent(host->handle());
            pane->modifyStyle(ui::WS_POPUP, ui::WS_CHILD);
            pane->moveWindow(0, 0, r.right - r.left, r.bottom - r.top);
            pane->showWindow(ui::SW_SHOW);
            host->showWindow(ui::SW_SHOW);
        }
        pane->SetMonitorIndex(i);
    }
    // Reached only when all panes were made, so a failed attempt leaves the stored number as it
    // was. The clamped count is what gets stored.
    WritePrivateProfileString("MONITOR", "ShowMonitors", Text(count).c_str(), ConfigFile());
    return 1;
}

// The pane is a child window of its container, so it is destroyed first, while its parent still
// exists. An index with no pane or container is simply passed over.
void CVideoPaneSet::DestroyPane(int index)
{
    if (auto& pane = m_panes[size_t(index)]) {
        pane->destroyWindow();
        pane.reset();
    }
    if (auto& host = m_hosts[size_t(index)]) {
        host->destroyWindow();
        host.reset();
    }
}

void CVideoPaneSet::DestroyPanes()
{
    for (int i = kMaxPanes - 1; i >= 0; --i)
        DestroyPane(i);
    m_paneCount = 0;
}

void CVideoPaneSet::DestroyExtraPanes()
{
    // A device still shown there (the layout a patrol's end restored, say)
    // would go on streaming into a player that is gone.
    for (int i = kMaxPanes - 1; i >= 1; --i)
        if (CVideoPane* pane = m_panes[size_t(i)].get())
            for (int k = 0; k < CVideoPane::kPlayerCount; ++k)
                if (devicemodel::CIDevice* device = pane->PlayerAt(k)->Device())
                    pane->StopLiveView(device, true);
    // Windows go only after the views of all extra panes have been stopped, since stopping needs
    // the players.
    for (int i = kMaxPanes - 1; i >= 1; --i)
        DestroyPane(i);
    // A count of 1 or 0 is what allows CreatePanes to run again.
    m_paneCount = m_panes[0] ? 1 : 0;
}

void CVideoPaneSet::TranslatePanes()
{
    for (auto& pane : m_panes)
        if (pane && pane->handle() != ui::WindowHandle::None)
            CLanguage2::instance()->TranslateDialog(pane->handle(), CVideoPane::kTemplateId);
}

// Panes are asked in index order and the first match wins; null when no pane shows the device.
CVideoPlayer* CVideoPaneSet::FindPlayerOfDevice(devicemodel::CIDevice* device) const
{
    for (const auto& pane : m_panes)
        if (pane)
            if (CVideoPlayer* player = pane->FindPlayerOfDevice(device))
                return player;
    return nullptr;
}

// Does not stop at the first match as FindPlayerOfDevice does: each pane that shows the device
// gets the new caption.
void CVideoPaneSet::UpdateDeviceCaption(devicemodel::CIDevice* device)
{
    for (const auto& pane : m_panes)
        if (pane)
            if (CVideoPlayer* player = pane->FindPlayerOfDevice(device)) {
                player->Bar().SetCaption(DeviceCaption(device));
                player->Bar().invalidate();
            }
}

void CVideoPaneSet::StopDevice(devicemodel::CIDevice* device, int forget)
{
    for (const auto& pane : m_panes)
        if (pane)
            pane->StopLiveView(device, forget != 0);
}

void CVideoPaneSet::RecordDevice(devicemodel::CIDevice* device, int on, int skipRights, int automaticType)
{
    for (const auto& pane : m_panes)
        if (pane) {
            pane->ToggleRecord(device, on, skipRights != 0, automaticType != 0);
            if (CVideoPlayer* player = pane->FindPlayerOfDevice(device))
                player->UpdateButtons();
        }
}

// For a device being viewed the record button of its player is clicked, so the mode is not used
// there. Otherwise pane 0 does the recording work, with the mode passed on.
void CVideoPaneSet::ToggleDeviceRecord(int mode, devicemodel::CIDevice* device)
{
    if (device && device->IsViewing())
        if (CVideoPlayer* player = FindPlayerOfDevice(device)) {
            player->Bar().ClickRecord();
            return;
        }
    if (m_panes[0])
        m_panes[0]->SetDeviceRecord(mode, device);
}

// Stops the device's sessions and starts again what was running and was asked for. Nothing is
// touched when neither the view nor the recording qualifies.
void CVideoPaneSet::RestartDevice(devicemodel::CIDevice* device, int restartView, int restartRecord)
{
    if (!device)
        return;
    // Both states are read before the sessions are stopped, because afterwards the device could no
    // longer tell what was running.
    const bool view = restartView && device->IsViewing();
    const bool record = restartRecord && device->IsRecording();
    if (!view && !record)
        return;
    for (const auto& pane : m_panes)
        if (pane) {
            pane->StopAudio(device);
            pane->StopTalk(device);
        }
    device->StopSession(0);
    device->StopSession(1);
    CVideoPane* owner = nullptr;
    CVideoPlayer* player = nullptr;
    // Owner and player are set together: when no pane matches, the last search leaves the player
    // null and the owner stays null too.
    for (const auto& pane : m_panes)
        if (pane && (player = pane->FindPlayerOfDevice(device))) {
            owner = pane.get();
            break;
        }
    if (view && player) {
        // The stream follows the grid of the pane that shows the device: with a limit of 4, a pane
        // of 4 windows asks for stream 1 (main) and a pane of 9 for stream 0 (sub).
        StartDeviceView(*device, *player, owner->WindowCount() <= m_frame.PriStreamGridLimit() ? 1 : 0);
        player->UpdateButtons();
        player->UpdateCaption(device);
    }
    if (record) {
        // A device that records without being shown has no owner, so pane 0 takes the job.
        CVideoPane* pane = owner ? owner : m_panes[0].get();
        if (pane)
            pane->ToggleRecord(device, 1, false, false);
    }
}

std::u16string CVideoPaneSet::BuildRecordFileName(devicemodel::CIDevice* device, int recordType) const
{
    return m_panes[0] ? m_panes[0]->BuildRecordFileName(device, recordType) : std::u16string();
}

// Writes each pane's window count, then one section per device. RestoreLiveLayout reads the same
// keys, so the key names and the packing of the view value must change in both together.
void CVideoPaneSet::SaveLiveLayout(const DeviceMapView& devices, bool withRecord)
{
    const auto file = ConfigFile();
    for (int i = 0; i < kMaxPanes; ++i)
        if (m_panes[size_t(i)])
            WritePrivateProfileString("DISPLAY", ("Layout" + Text(i)).c_str(), Text(m_panes[size_t(i)]->WindowCount()).c_str(),
                                      file);
    int n = 0;
    for (const auto& [id, device] : devices) {
        // Counted before the null check, so an empty entry still uses up its number and the
        // numbers stay within the size of the map, which is as far as the restore reads.
        ++n;
        if (!device)
            continue;
        const std::string section = DeviceSection(n);
        WritePrivateProfileString(section.c_str(), "ID", std::to_string(device->GetID()).c_str(), file);
        // A device viewing in a pane that no longer exists is written as
        // not viewing, so a restore never aims at a missing pane.
        const int paneIndex = device->GetMonitorIndex();
        CVideoPane* pane = Pane(paneIndex);
        if (device->IsViewing() && pane) {
            // 72 is one past the last player and stands for a device that is viewing but found in
            // none of the pane's players.
            int player = CVideoPane::kPlayerCount;
            for (int k = 0; k < CVideoPane::kPlayerCount; ++k)
                if (pane->PlayerAt(k)->Device() == device.get()) {
                    player = k;
                    break;
                }
            // The player goes in the bits above the low byte and the pane in the low byte: player
            // 5 in pane 1 gives 5 * 256 + 1 = 1281.
            WritePrivateProfileString(section.c_str(), "Live view", Text((player << 8) | paneIndex).c_str(), file);
        } else {
            // A null value removes the key, so no view from an earlier save is left behind.
            WritePrivateProfileString(section.c_str(), "Live view", nullptr, file);
        }
        if (withRecord) {
            // Only a recording without a schedule counts as manual; the key is removed for all
            // others.
            const bool manual = device->IsRecording() && device->GetRecScheduleID() == 0;
            WritePrivateProfileString(section.c_str(), "Manual record", manual ? "1" : nullptr, file);
        }
    }
}

void CVideoPaneSet::RestoreLiveLayout(const DeviceMapView& devices, bool withRecord)
{
    const auto file = ConfigFile();
    for (int i = 0; i < kMaxPanes; ++i)
        if (m_panes[size_t(i)])
            m_panes[size_t(i)]->SetPaneLayout(tarvo::profile::GetProfileNumber("DISPLAY", ("Layout" + Text(i)).c_str(), 9,
                                                                               tarvo::profile::OneOf(devicemodel::kWindowCounts), file),
                                              true);
    const int count = int(devices.size());
    for (int n = 1; n <= count; ++n) {
        const std::string section = DeviceSection(n);
        const uint32_t id = uint32_t(GetPrivateProfileInt(section.c_str(), "ID", 0, file));
        // The device is found by the stored ID, not by the section number, so a changed order of
        // the map does no harm. A section whose ID finds no device is skipped.
        devicemodel::CIDevice* device = m_frame.FindDevice(id);
        if (!device)
            continue;
        // A missing key reads as -1, which the mask turns into 65535, that is pane 255 and player
        // 255, and the range checks below reject it. The mask also keeps both parts from being
        // negative. A stored 1281 splits back into pane 1 and player 5.
        const int value = GetPrivateProfileInt(section.c_str(), "Live view", -1, file) & 0xFFFF;
        const int paneIndex = value & 0xFF;
        const int player = value >> 8;
        // Player 72 (viewing outside the pane's players) and missing panes
        // are skipped.
        if (paneIndex < m_paneCount && m_panes[size_t(paneIndex)] && player < CVideoPane::kPlayerCount)
            m_panes[size_t(paneIndex)]->StartLiveView(device, m_panes[size_t(paneIndex)]->PlayerAt(player));
        // Independent of the view: a device whose view was skipped can still record. The arguments
        // ask for recording on, with the rights check skipped and not as an automatic type.
        if (withRecord && GetPrivateProfileInt(section.c_str(), "Manual record", 0, file) != 0)
            RecordDevice(device, 1, 1, 0);
    }
}

// Restores only the recordings, from the keys SaveLiveLayout writes when called with withRecord;
// layouts and views are left alone.
void CVideoPaneSet::RestoreManualRecording(const DeviceMapView& devices)
{
    const auto file = ConfigFile();
    const int count = int(devices.size());
    for (int n = 1; n <= count; ++n) {
        const std::string section = DeviceSection(n);
        devicemodel::CIDevice* device = m_frame.FindDevice(uint32_t(GetPrivateProfileInt(section.c_str(), "ID", 0, file)));
        if (device && GetPrivateProfileInt(section.c_str(), "Manual record", 0, file) != 0)
            RecordDevice(device, 1, 1, 0);
    }
}

// Starts the patrol of the given mode in each pane, using the ten group slots of the pane's
// monitor index. Image 2 marks a group as patrolling, and StopPatrol puts back image 0.
void CVideoPaneSet::StartPatrol(int playMode)
{
    IGroupSlots* groups = m_frame.Groups();
    if (!groups)
        return;
    for (const auto& pane : m_panes) {
        if (!pane)
            continue;
        const int row = pane->MonitorIndex();
        if (playMode == kPlayPatrolPlayer) {
            // Runs on across the slots, so a player handed to one group is not offered to the
            // next, whether or not it has a device yet. With players 0 and 1 busy and the rest
            // free, the first group gets player 2 and the second player 3.
            int next = 0;
            for (int slot = 0; slot < 10; ++slot) {
                devicemodel::GroupSlot* group = groups->Slot(row, slot);
                if (!group || group->Field6 == 0)
                    continue;
                while (next < CVideoPane::kPlayerCount && pane->PlayerAt(next)->Device())
                    ++next;
                // No free player is left, so the remaining groups of this pane go without one.
                if (next >= CVideoPane::kPlayerCount)
                    break;
                groups->SetGroupImage(*group, 2);
                pane->PlayerAt(next++)->StartPlayerPatrol(group);
            }
        } else if (playMode == kPlayPatrolPane) {
            for (int slot = 0; slot < 10; ++slot) {
                devicemodel::GroupSlot* group = groups->Slot(row, slot);
                if (!group || group->Is_Patrol == 0)
                    continue;
                // The slot is remembered because ResumePatrol and StopPatrol find the running
                // group through it.
                pane->SetCurrentGroup(slot);
                groups->SetGroupImage(*group, 2);
                pane->OpenGroupInPane(slot, 2);
                // The delay is in seconds and the timer in milliseconds: 15 becomes 15000, and
                // zero or a negative delay becomes 1000, so the timer cannot fire without pause.
                pane->setTimer(kPatrolTimer, unsigned(std::max(1, group->PatrolDelay)) * 1000U);
                // A pane patrols one group at a time, so the first slot marked for patrol is the
                // starting point.
                break;
            }
        }
    }
}

// Works without group slots too: players and timers are stopped all the same, and only the group
// images are left out.
void CVideoPaneSet::StopPatrol(int playMode)
{
    IGroupSlots* groups = m_frame.Groups();
    for (const auto& pane : m_panes) {
        if (!pane)
            continue;
        if (playMode == kPlayPatrolPlayer) {
            for (int k = 0; k < CVideoPane::kPlayerCount; ++k)
                if (pane->PlayerAt(k)->PatrolState() >= 0)
                    pane->PlayerAt(k)->StopPlayerPatrol();
            // All ten slots are reset, including groups that never got a player.
            if (groups)
                for (int slot = 0; slot < 10; ++slot)
                    if (devicemodel::GroupSlot* group = groups->Slot(pane->MonitorIndex(), slot))
                        groups->SetGroupImage(*group, 0);
        } else if (playMode == kPlayPatrolPane) {
            pane->killTimer(kPatrolTimer);
            if (groups && pane->CurrentGroup() >= 0)
                if (devicemodel::GroupSlot* group = groups->Slot(pane->MonitorIndex(), pane->CurrentGroup()))
                    groups->SetGroupImage(*group, 0);
        }
    }
}

// The mode comes from the frame here, not from the caller. A pane patrol loses only its timer and
// keeps its current group; in player patrol just the selected player of each pane pauses.
void CVideoPaneSet::PausePatrol()
{
    for (const auto& pane : m_panes) {
        if (!pane)
            continue;
        if (m_frame.PlayMode() == kPlayPatrolPane)
            pane->killTimer(kPatrolTimer);
        else if (m_frame.PlayMode() == kPlayPatrolPlayer && pane->SelectedPlayer())
            pane->SelectedPlayer()->PausePlayerPatrol();
    }
}

void CVideoPaneSet::ResumePatrol()
{
    IGroupSlots* groups = m_frame.Groups();
    for (const auto& pane : m_panes) {
        if (!pane)
            continue;
        if (m_frame.PlayMode() == kPlayPatrolPane) {
            const int slot = pane->CurrentGroup();
            // The current group is -1 until one is set, so the slot is checked before it is used
            // as an index.
            const devicemodel::GroupSlot* group = groups && slot >= 0 && slot <= 9 ? groups->Slot(pane->MonitorIndex(), slot) : nullptr;
            if (group)
                pane->setTimer(kPatrolTimer, unsigned(std::max(1, group->PatrolDelay)) * 1000U);
        } else if (m_frame.PlayMode() == kPlayPatrolPlayer) {
            CVideoPlayer* player = pane->SelectedPlayer();
            if (player && player->PatrolGroup())
                player->ResumePlayerPatrol();
        }
    }
}

// Puts a pane back into its container at the size of its monitor. A pane without a container keeps
// its present parent and is only moved and shown.
void CVideoPaneSet::RestorePaneWindow(int paneIndex)
{
    CVideoPane* pane = Pane(paneIndex);
    if (!pane)
        return;
    const MonitorRecord& r = m_monitors[size_t(paneIndex)];
    if (CVideoPaneContainer* host = Host(paneIndex))
        pane->setParent(host->handle());
    pane->moveWindow(0, 0, r.right - r.left, r.bottom - r.top);
    pane->showWindow(ui::SW_SHOW);
}

// Each pane is judged by its own window count, so after a change of the limit one pane may use the
// main stream while another uses the sub stream.
void CVideoPaneSet::ApplyStreamLimit()
{
    for (const auto& pane : m_panes)
        if (pane)
            pane->RestreamPlayers(pane->WindowCount() <= m_frame.PriStreamGridLimit(), pane->WindowCount());
}

// ---- Starts that wait for a host name

void CVideoPaneSet::StartDeviceView(devicemodel::CIDevice& device, CVideoPlayer& player, int32_t streamChoice)
{
    // An empty name means there is nothing to look up, and the view starts at once on this thread.
    const std::string name = device.ViewHostToLookUp(streamChoice);
    if (name.empty()) {
        if (!device.StartView(player.SurfaceWindow(), streamChoice))
            Log("StartLiveView failed! device:%s\n", NameOf(device).c_str());
        return;
    }
    // The reservation keeps the window and stream with the device while the look-up runs. Its
    // ticket lets the late answer tell whether this start is still the wanted one.
    const uint64_t ticket = device.ReserveView(player.SurfaceWindow(), streamChoice);
    StartAfterLookUp(
        device.GetID(), name,
        [streamChoice](const devicemodel::CIDevice& named) { return named.ViewHostToLookUp(streamChoice); },
        [this, ticket](devicemodel::CIDevice& named) {
            // Three outcomes: no value when the ticket no longer counts, zero when the start
            // failed, anything else when it runs.
            const std::optional<intptr_t> started = named.StartReservedView(ticket);
            if (!started)
                return;  // stopped or started again meanwhile
            if (*started == 0)
                Log("StartLiveView failed! device:%s\n", NameOf(named).c_str());
            // The player is searched for again rather than captured, since the device may have
            // moved to another player or left the panes during the look-up.
            if (CVideoPlayer* shown = FindPlayerOfDevice(&named)) {
                shown->UpdateButtons();
                shown->UpdateCaption(&named);
            }
        });
}

// Same two ways as StartDeviceView: at once without a name, otherwise by ticket after the look-up.
// Both end in RecordStarted.
void CVideoPaneSet::StartDeviceRecord(devicemodel::CIDevice& device, const std::u16string& path, int32_t seconds)
{
    const std::string name = device.RecordHostToLookUp();
    if (name.empty()) {
        RecordStarted(device, device.StartRecord(path.c_str(), seconds));
        return;
    }
    const uint64_t ticket = device.ReserveRecord(path.c_str(), seconds);
    StartAfterLookUp(
        device.GetID(), name, [](const devicemodel::CIDevice& named) { return named.RecordHostToLookUp(); },
        [this, ticket](devicemodel::CIDevice& named) {
            // A ticket that no longer counts yields no value, and then neither a success nor a
            // failure is reported.
            if (const std::optional<int32_t> started = named.StartReservedRecord(ticket))
                RecordStarted(named, *started);
        });
}

void CVideoPaneSet::StartAfterLookUp(uint32_t deviceId, std::string name,
                                     std::function<std::string(const devicemodel::CIDevice&)> hostNow,
                                     std::function<void(devicemodel::CIDevice&)> start)
{
    // Only the ID is kept across the wait, and the device is looked up anew afterwards, because it
    // may be deleted in the meantime; the start is then dropped.
    LookUpHost(deviceId, name, [this, deviceId, name, hostNow, start](const std::string& address) {
        devicemodel::CIDevice* device = m_frame.FindDevice(deviceId);
        if (!device)
            return;
        // A host changed meanwhile is looked up again for the same start.
        if (std::string now = hostNow(*device); !now.empty() && now != name) {
            // If the look-up was for host A and the device now names host B, B is looked up and
            // the same start, with the same ticket, waits for that answer. An empty name goes
            // straight on to the start.
            StartAfterLookUp(deviceId, std::move(now), hostNow, start);
            return;
        }
        // Has to stay a named local: the answer is known only within its scope, which must last
        // until the start returns.
        const devicemodel::KnownHost known(name, address);
        start(*device);
    });
}

// Common end of direct and delayed recording starts. The background flag is set only on success,
// but the player's buttons are refreshed either way.
void CVideoPaneSet::RecordStarted(devicemodel::CIDevice& device, int32_t started)
{
    if (started) {
        device.SetBackgroundRecord(1);
        Log("StartRecord device:%s\n", NameOf(device).c_str());
    } else {
        Log("StartRecord failed! ,device:%s,error : %d\n", NameOf(device).c_str(), errno);
    }
    if (CVideoPlayer* player = FindPlayerOfDevice(&device))
        player->UpdateButtons();
}

void CVideoPaneSet::LookUpHost(uint32_t deviceId, std::string name, std::function<void(const std::string&)> done)
{
    // One lane per device ID, made at its first look-up and kept for later ones, so a slow name of
    // one device does not hold up another's.
    std::unique_ptr<ui::WorkerQueue>& lane = m_hostLookups[deviceId];
    if (!lane)
        lane = std::make_unique<ui::WorkerQueue>(ui::WorkerQueue::RunningJob::abandon);
    // The resolver may take seconds; the job owns its name.
    lane->run([name = std::move(name)](std::stop_token) { return devicemodel::ResolveIPv4(name.c_str()); },
              std::move(done));
}

}  // namespace client
