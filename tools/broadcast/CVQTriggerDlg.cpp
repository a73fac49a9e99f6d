/*
 * Runs Broadcast's dialog: devices are moved between the list of all devices and the broadcast
 * list, sessions are started to the latter, and doors, alarms and recording sources are shown and
 * switched. The records are owned by m_devices; list rows, the selection and the poll position
 * hold plain pointers to them. Devlink, the door poller and the mixer report by posted messages,
 * which windowProc hands to the handlers. Door commands run one at a time and come back through a
 * completion. onInitDialog sets all this up, and Close ends it once, while the lists can still be
 * read.
 */
#include "tools/broadcast/CVQTriggerDlg.h"

#include <pwd.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <ctime>

#include "devlink/devlink.h"
#include "devlink/view.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "store/AccessDb.h"
#include "store/DbParam.h"
#include "store/StoreSql.h"
#include "toolkit/Translate.h"
#include "tools/broadcast/DoorCommandClient.h"
#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/SliderCtrl.h"

using tarvo::audio::MixerChange;
using tarvo::audio::RecordSource;

namespace {

// The dialog that Devlink's session events go to.
std::atomic<std::uint32_t> g_eventWindow{0};

// Devlink's threads: the event is posted, never sent, so that a session
// thread never waits for the dialog while the dialog waits for it to end.
void OnDevlinkEvent(std::intptr_t handle, int code, int /*value*/, std::intptr_t /*user*/)
{
    // Only these two codes concern the dialog. The handle travels along so that OnSessionState can
    // find the row it belongs to.
    if (code == EVENT_BROADCAST_RUNS || code == EVENT_BROADCAST_ENDED)
        ui::post(g_eventWindow.load(), CVQTriggerDlg::WM_BROADCAST_STATE, static_cast<ui::WParam>(code),
                 static_cast<ui::LParam>(handle));
}

QString PicturePath(int id)
{
    return CLanguage2::instance()->programFolderPath() + QStringLiteral("/bitmaps/%1.png").arg(id);
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

std::string ComputerUser()
{
    // A user without an entry in the user database gives an empty name, and the command is logged
    // all the same.
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_name ? pw->pw_name : "";
}

// The place in this array is the picture's index in the image list, as SetupLists adds them in
// this order. Reordering changes the picture that each image index shows.
constexpr int kPictureIds[] = {139, 140, 133, 132, 135, 134};
constexpr ui::ColorRef kMaskColour = 12632256;  // light grey
constexpr int kColumnWidth = 220;

}  // namespace

// Only ties controls to handlers here; lists, devices, poller and mixer wait for onInitDialog,
// when the controls exist. An empty factory is allowed and leaves the dialog without a mixer, its
// recording controls disabled.
CVQTriggerDlg::CVQTriggerDlg(MixerFactory mixer, unsigned pollPause_ms)
    : ui::Dialog(kTemplateId), m_mixerFactory(std::move(mixer)), m_pollPause_ms(pollPause_ms)
{
    onCommand(ui::BN_CLICKED, kBroadcastButton, [this] { OnBroadcast(); });
    onCommand(ui::BN_CLICKED, kAddButton, [this] { OnAdd(); });
    onCommand(ui::BN_CLICKED, kRemoveButton, [this] { OnRemove(); });
    onCommand(ui::BN_CLICKED, kReadDoorButton, [this] { OnReadDoorState(); });
    onCommand(ui::BN_CLICKED, kUnlockButton, [this] { OnUnlock(); });
    onCommand(ui::BN_CLICKED, kLockButton, [this] { OnLock(); });
    for (const int id : {kSirenOnButton, kSirenOffButton, kPowerOnButton, kPowerOffButton})
        onCommand(ui::BN_CLICKED, id, [this, id] { OnSwitch(id); });
    onCommand(ui::BN_CLICKED, kTopmostCheck, [this] { OnTopmost(); });
    onCommand(ui::BN_CLICKED, kMicrophoneCheck, [this] { OnSourceChecked(kMicrophoneCheck); });
    onCommand(ui::BN_CLICKED, kStereoMixCheck, [this] { OnSourceChecked(kStereoMixCheck); });
    onCommand(ui::BN_CLICKED, kUnusedButton, [] {});
    onCommand(ui::BN_CLICKED, kUnusedButton2, [] {});
    // Both lists share one handler. The list's ID is captured by value because the loop variable
    // is gone when a notification comes.
    for (const int list : {kDeviceList, kBroadcastList}) {
        for (const int code : {ui::NM_CLICK, ui::NM_DBLCLK, ui::NM_CUSTOMDRAW})
            onNotify(code, list, [this, list](const ui::NotifyHeader& h) { return OnListNotify(list, h); });
    }
}

// Covers a dialog that ends without onCancel; m_closed keeps the shutdown from running twice.
CVQTriggerDlg::~CVQTriggerDlg()
{
    if (!m_closed)
        Close();
}

bool CVQTriggerDlg::onInitDialog()
{
    ui::setMainWnd(handle());  // the program's main window: what other programs reach
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_icon = QIcon(CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/%1.png").arg(kIconId));
    setIcon(m_icon, true);
    setIcon(m_icon, false);
    m_deviceList = ui::ListCtrl(getDlgItem(kDeviceList));
    m_broadcastList = ui::ListCtrl(getDlgItem(kBroadcastList));
    m_deviceList.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);
    m_broadcastList.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);

    bool opened = false;
    // Stops at the first success. If every attempt fails, the dialog still comes up, but without
    // devices.
    for (int attempt = 0; attempt < kDatabaseAttempts && !opened; ++attempt)
        opened = tarvo::store::OpenSystemDatabase() != 0;
    if (!opened) {
        Log("Broadcast: the system database cannot be opened: %s", tarvo::store::LastDatabaseError().c_str());
        ui::messageBox(handle(), QStringLiteral("connect database failed"), ui::MB_OK);
    }
    const std::string title = broadcastfiles::ConfiguredTitle();
    if (!title.empty())
        setWindowText(Utf8(title));
    // Must be set before DURED_Startup: events can come from Devlink's threads from then on, and
    // they are posted to whatever window is stored here.
    g_eventWindow = ui::toU32(handle());
    DURED_Startup(0, 0, &OnDevlinkEvent, 0);
    // The columns and pictures have to be there before LoadDevices inserts rows.
    SetupLists();
    if (opened)
        LoadDevices();
    RefreshHeader();
    RefreshDoorPanel();

    m_pollEvent.Create(1, 1);
    // The poller's callback captures the handle and not the dialog, so its thread never touches
    // the object; the state reaches OnDoorState as a message.
    const ui::WindowHandle self = handle();
    m_poller = std::make_unique<DoorStatePoller>(
        m_pollEvent, &QueryDoorState,
        [self](int id, int state) { ui::post(self, WM_DOOR_STATE, static_cast<ui::WParam>(id), state); },
        m_pollPause_ms);
    m_poller->Start();

    setTimer(kRepaintTimer, 1000);
    checkDlgButton(kTopmostCheck, false);
    SetupMixer();
    return true;
}

// Both lists use the one image list, so an image index means the same picture in either of them.
void CVQTriggerDlg::SetupLists()
{
    m_images.create(25, 25, ui::ILC_COLOR24 | ui::ILC_MASK);
    for (const int id : kPictureIds)
        m_images.add(QImage(PicturePath(id)), kMaskColour);
    for (ui::ListCtrl* list : {&m_deviceList, &m_broadcastList})
        list->setImageList(m_images, ui::LVSIL_SMALL);
    m_deviceList.insertColumn(0, tr(kTextDevices), ui::LVCFMT_LEFT, kColumnWidth);
    m_broadcastList.insertColumn(0, tr(kTextBroadcastColumn), ui::LVCFMT_LEFT, kColumnWidth);
}

// Fills the device list in the order of the query and moves in each device whose ID was saved. The
// broadcast list therefore follows the query too: with 7, 3 saved and rows 3, 5, 7 read, it shows
// 3, 7. Saved IDs without a device are passed over.
void CVQTriggerDlg::LoadDevices()
{
    m_savedList = broadcastfiles::ReadBroadcastList(broadcastfiles::ListFile());
    std::string error;
    std::vector<BroadcastDevice> devices = broadcastfiles::ReadBroadcastDevices(error);
    if (!error.empty())
        ui::messageBox(handle(), Utf8(error), ui::MB_OK);
    for (BroadcastDevice& device : devices) {
        // Each record has its own allocation, so its address stays the same when the vector grows;
        // the pointers stored in the rows depend on that.
        m_devices.push_back(std::make_unique<BroadcastDevice>(std::move(device)));
        BroadcastDevice* d = m_devices.back().get();
        // The row number is kept in the record for OnDoorStateOf and the polling round. It stays
        // right because rows are only appended to this list; sorting or deleting them would break
        // both.
        d->deviceRow = m_deviceList.insertItem(m_deviceList.getItemCount(), Utf8(d->name), kImageNone);
        m_deviceList.setItemData(d->deviceRow, reinterpret_cast<std::uintptr_t>(d));
        if (std::find(m_savedList.begin(), m_savedList.end(), d->id) != m_savedList.end())
            MoveIn(d->deviceRow);
    }
}

void CVQTriggerDlg::Enable(int id, bool enable) const
{
    if (QWidget* c = control(id))
        c->setEnabled(enable);
}

void CVQTriggerDlg::RepaintDeviceList() const
{
    // The rows are drawn on the list's viewport.
    if (auto* list = qobject_cast<QAbstractScrollArea*>(m_deviceList.widget()))
        list->viewport()->update();
}

// Shows the counts in the column titles, as in "Devices (12)". Has to be called after each change
// of the number of rows.
void CVQTriggerDlg::RefreshHeader()
{
    m_deviceList.setColumnText(0, QStringLiteral("%1 (%2)").arg(tr(kTextDevices)).arg(m_deviceList.getItemCount()));
    m_broadcastList.setColumnText(0,
                                  QStringLiteral("%1 (%2)").arg(tr(kTextBroadcast)).arg(m_broadcastList.getItemCount()));
}

// The way from a row to its record. A negative row gives null, which callers must expect;
// SelectDevice takes it as no selection.
BroadcastDevice* CVQTriggerDlg::Record(const ui::ListCtrl& list, int row) const
{
    return row < 0 ? nullptr : reinterpret_cast<BroadcastDevice*>(list.getItemData(row));
}

// Overwrites the handle, so the device must not have a session yet. That holds for both callers:
// MoveIn has just added the device, and OnBroadcast starts only when no broadcast is on.
void CVQTriggerDlg::StartSession(BroadcastDevice& device)
{
    // The device's ID identifies the session; the host goes as Devlink takes it.
    const std::string host = device.host.substr(0, 127);
    // A handle of 0 means that no session was started; the device keeps its row and the other
    // devices go on.
    device.session = VQClient2S_Start(host.c_str(), device.rtspPort, device.id, 0);
    if (device.session == 0)
        Log("Broadcast: no session to %s could be started", device.name.c_str());
}

// May be called again or for a device without a session, which Close relies on when it goes
// through all devices.
void CVQTriggerDlg::StopSession(BroadcastDevice& device)
{
    if (device.session != 0)
        VQClient2S_Stop(device.session);
    device.session = 0;
}

// Adds a device to the broadcast list once; a second call for the same row does nothing. The
// setting is written first, so when that fails neither the record nor the list has changed.
void CVQTriggerDlg::MoveIn(int deviceRow)
{
    BroadcastDevice* d = Record(m_deviceList, deviceRow);
    if (!d || d->inBroadcastList)
        return;
    if (!broadcastfiles::WriteAudiocast(*d, true)) {
        Log("Broadcast: %s cannot be written; %s stays out of the broadcast list",
            broadcastfiles::CustomFile().c_str(), d->name.c_str());
        return;
    }
    d->inBroadcastList = true;
    const int row = m_broadcastList.insertItem(m_broadcastList.getItemCount(), Utf8(d->name), kImageNone);
    m_broadcastList.setItemData(row, reinterpret_cast<std::uintptr_t>(d));
    RefreshHeader();
    // While a broadcast is on, a device that is moved in joins it at once.
    if (m_broadcasting)
        StartSession(*d);
}

// The counterpart of MoveIn, again with the setting written before anything changes.
// m_broadcasting stays as it is, even when the last row goes, so a device moved in later starts at
// once.
void CVQTriggerDlg::MoveOut(int broadcastRow)
{
    BroadcastDevice* d = Record(m_broadcastList, broadcastRow);
    if (!d)
        return;
    if (!broadcastfiles::WriteAudiocast(*d, false)) {
        Log("Broadcast: %s cannot be written; %s stays in the broadcast list",
            broadcastfiles::CustomFile().c_str(), d->name.c_str());
        return;
    }
    d->inBroadcastList = false;
    // Sets the handle to 0 as well, so an event of this session that is still queued no longer
    // finds a row.
    StopSession(*d);
    m_broadcastList.deleteItem(broadcastRow);
    RefreshHeader();
}

void CVQTriggerDlg::OnAdd()
{
    std::vector<int> rows;
    for (int row = m_deviceList.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = m_deviceList.getNextItem(row, ui::LVNI_SELECTED))
        rows.push_back(row);
    // Going upwards is fine here, since MoveIn leaves the rows of the device list where they are.
    for (const int row : rows)
        MoveIn(row);
}

void CVQTriggerDlg::OnRemove()
{
    std::vector<int> rows;
    for (int row = m_broadcastList.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = m_broadcastList.getNextItem(row, ui::LVNI_SELECTED))
        rows.push_back(row);
    // Drawing is off during the removal, so the list is not painted for each row; it has to be
    // switched on again below.
    ui::sendMessage(getDlgItem(kBroadcastList), ui::WM_SETREDRAW, 0, 0);
    // From the last row to the first, because a deletion shifts the rows after it. With rows 1 and
    // 3 chosen, deleting 1 first would turn 3 into 2 and the wrong device would go.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        MoveOut(*it);
    ui::sendMessage(getDlgItem(kBroadcastList), ui::WM_SETREDRAW, 1, 0);
}

// Switches between the two states. m_broadcasting tells that the user has started the broadcast,
// not that every session runs: it is set even when some sessions could not be started.
void CVQTriggerDlg::OnBroadcast()
{
    if (m_broadcasting) {
        for (int row = 0; row < m_broadcastList.getItemCount(); ++row) {
            if (BroadcastDevice* d = Record(m_broadcastList, row))
                StopSession(*d);
            // Reset by hand, as the stopped sessions have lost their handles and their last events
            // no longer match a row.
            m_broadcastList.setItemImage(row, kImageNone);
        }
        setDlgItemText(kBroadcastButton, tr(kTextStart));
        m_broadcasting = false;
    } else if (m_broadcastList.getItemCount() > 0) {
        for (int row = 0; row < m_broadcastList.getItemCount(); ++row) {
            if (BroadcastDevice* d = Record(m_broadcastList, row))
                StartSession(*d);
        }
        setDlgItemText(kBroadcastButton, tr(kTextStop));
        m_broadcasting = true;
    } else {
        ui::messageBox(handle(), tr(kTextEmptyList), ui::MB_OK);
    }
}

void CVQTriggerDlg::OnSessionState(int code, std::intptr_t session)
{
    // Devices without a session hold 0, so a 0 from outside would match the first idle row.
    if (session == 0)
        return;
    for (int row = 0; row < m_broadcastList.getItemCount(); ++row) {
        const BroadcastDevice* d = Record(m_broadcastList, row);
        if (d && d->session == session) {
            const bool runs = code == EVENT_BROADCAST_RUNS;
            m_broadcastList.setItemImage(row, runs ? kImageRunning : kImageOtherState);
            Log("Broadcast: the broadcast to %s (ID %d) %s", d->name.c_str(), d->id, runs ? "runs" : "has ended");
            return;
        }
    }
}

// Takes an alarm from another program: the text is the device's key, the low 16 bits of dwData are
// the flags. Returns 1 when a device was found and 0 when the alarm is ignored.
ui::LResult CVQTriggerDlg::OnCopyData(const ui::CopyData& data)
{
    // The one byte beyond the limit leaves room for a closing NUL.
    if (!data.lpData || data.cbData > kMaxCopyDataBytes + 1) {
        Log("Broadcast: an alarm of %u bytes from another program is ignored", data.cbData);
        return 0;
    }
    std::string key(static_cast<const char*>(data.lpData), data.cbData);
    // Cuts at the first NUL: the three bytes "12" and NUL give the key "12". Without a NUL, find
    // gives npos and the size stays. The text can then still be one byte too long, hence the
    // second check.
    key.resize(std::min(key.size(), key.find('\0')));
    if (key.size() > kMaxCopyDataBytes) {
        Log("Broadcast: an alarm of %zu bytes from another program is ignored", key.size());
        return 0;
    }
    for (const auto& d : m_devices) {
        if (d->key == key) {
            // Flags add up until the selection leaves the device: alarm 2 followed by alarm 4
            // gives 6. Higher bits are cut off, so 0x10002 counts as 2.
            d->alarmFlags |= static_cast<std::uint16_t>(data.dwData & 0xFFFF);
            Log("Broadcast: alarm %u for %s (ID %d) from another program", static_cast<unsigned>(data.dwData & 0xFFFF),
                d->name.c_str(), d->id);
            if (d.get() == m_selected)
                RefreshDoorPanel();
            RepaintDeviceList();
            return 1;
        }
    }
    Log("Broadcast: an alarm for the unknown device \"%s\" is ignored", key.c_str());
    return 0;
}

ui::LResult CVQTriggerDlg::OnListNotify(int id, const ui::NotifyHeader& header)
{
    if (header.code == ui::NM_CUSTOMDRAW) {
        // The control hands its own drawing record in; the row colours go into it.
        auto& draw = reinterpret_cast<ui::NmLvCustomDraw&>(const_cast<ui::NotifyHeader&>(header));
        // Asks to be called for each row as well; without this answer the row colours below would
        // never be set.
        if (draw.nmcd.drawStage == ui::CDDS_PREPAINT)
            return ui::CDRF_NOTIFYITEMDRAW;
        // The stage is a set of bits, so it is compared under the mask and also matches when
        // further bits are set.
        if ((draw.nmcd.drawStage & ui::CDDS_ITEMPREPAINT) == ui::CDDS_ITEMPREPAINT) {
            const int row = static_cast<int>(draw.nmcd.itemSpec);
            const BroadcastDevice* d = id == kDeviceList ? Record(m_deviceList, row) : nullptr;
            // An alarm goes before the stripes: row 1 is odd and gets kOddRow unless its device
            // has a flag set. In the broadcast list d is null, so only the stripes show there.
            draw.clrTextBk = d && d->alarmFlags != 0 ? kAlarmRow : row % 2 ? kOddRow
                                                                           : kEvenRow;
        }
        return ui::CDRF_DODEFAULT;
    }
    const auto& nm = reinterpret_cast<const ui::NmListView&>(header);
    // A click also counts when it hits no row, as the null record clears the selection; double
    // clicks need a row.
    if (id == kDeviceList && header.code == ui::NM_CLICK)
        SelectDevice(Record(m_deviceList, nm.iItem));
    else if (id == kDeviceList && header.code == ui::NM_DBLCLK && nm.iItem >= 0)
        MoveIn(nm.iItem);
    else if (id == kBroadcastList && header.code == ui::NM_DBLCLK && nm.iItem >= 0)
        MoveOut(nm.iItem);
    return 0;
}

// Alarms are cleared when the selection leaves a device, not when it gets there, so they stay
// readable while the device is shown. Clicking the selected device again changes nothing.
void CVQTriggerDlg::SelectDevice(BroadcastDevice* device)
{
    if (device == m_selected)
        return;
    if (m_selected)
        m_selected->alarmFlags = 0;
    m_selected = device;
    RepaintDeviceList();
    RefreshDoorPanel();
}

// Empties every field first, so nothing of the former device remains. A door state that is not
// known yet leaves its field empty.
void CVQTriggerDlg::RefreshDoorPanel()
{
    for (const int id : {kDoorState, kInfraredAlarm, kEmergencyAlarm, kDeviceName})
        setDlgItemText(id, QString());
    // Called before the check for a selection, because the buttons must go grey without one too.
    EnableDoorButtons();
    if (!m_selected)
        return;
    setDlgItemText(kDeviceName, Utf8(m_selected->name));
    if (m_selected->alarmFlags & BroadcastDevice::kInfraredAlarm)
        setDlgItemText(kInfraredAlarm, tr(kTextInfrared));
    if (m_selected->alarmFlags & BroadcastDevice::kEmergencyAlarm)
        setDlgItemText(kEmergencyAlarm, tr(kTextEmergency));
    if (m_selected->doorState == BroadcastDevice::kDoorQueryFailed)
        setDlgItemText(kDoorState, tr(kTextDoorFailed));
    else if (m_selected->doorState == BroadcastDevice::kDoorClosed)
        setDlgItemText(kDoorState, tr(kTextClosed));
    else if (m_selected->doorState == BroadcastDevice::kDoorOpen)
        setDlgItemText(kDoorState, tr(kTextOpen));
}

void CVQTriggerDlg::EnableDoorButtons()
{
    // One rule for all door buttons: a device is selected and no command is running. Has to be
    // applied again whenever either of them changes.
    for (const int id : {kReadDoorButton, kUnlockButton, kLockButton, kSirenOnButton, kSirenOffButton, kPowerOnButton,
                         kPowerOffButton})
        Enable(id, m_selected != nullptr && !m_doorCommands.busy());
}

// The text goes away by itself: the WM_TIMER branch empties it and ends the timer.
void CVQTriggerDlg::ShowStatus(int text)
{
    setDlgItemText(kStatusText, tr(text));
    setTimer(kStatusTimer, kStatusShown_ms);
}

// Writes a command and its result to the log table. The operation is the button's caption as
// displayed, and the detail reads like "Gate (ID 7, gate-host): " followed by the result.
void CVQTriggerDlg::LogCommand(int control, const BroadcastDevice& device, const QString& result) const
{
    const std::time_t now = std::time(nullptr);
    using tarvo::store::DbDate;
    const std::string operation = getDlgItemText(control).toStdString();
    const std::string detail = device.name + " (ID " + device.key + ", " + device.host + "): " + result.toStdString();
    // One inserted row is the expected count; anything else puts the entry into the program's log
    // instead.
    if (tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), tarvo::store::sql::kInsertLog,
                                 {DbDate::FromTime(now, DbDate::Kind::Day),
                                  DbDate::FromTime(now, DbDate::Kind::TimeOfDay), ComputerUser(), operation,
                                  detail}) != 1)
        Log("Broadcast: %s %s cannot be written to the log table", operation.c_str(), detail.c_str());
}

// The common path of all door commands: `command` does the request and gives an int, `done` gets
// that int with the device. Does nothing without a selection or while another command runs.
void CVQTriggerDlg::RunDoorCommand(const DoorCommand& command, std::function<void(BroadcastDevice&, int)> done)
{
    if (!m_selected || m_doorCommands.busy())
        return;
    // Kept for the completion, since the user may select another device meanwhile; the result
    // belongs to the device the command was sent to.
    BroadcastDevice* device = m_selected;
    m_commandCursor.emplace(ui::WaitCursor::Kind::Background);
    // The work gets copies of host and port and does not touch the record, which belongs to the
    // dialog's thread.
    m_doorCommands.run(
        [command, host = device->host, port = device->rtspPort](std::stop_token) { return command(host, port); },
        [this, device, done = std::move(done)](int result) {
            // Cursor and buttons are restored before `done`, which may open a message box that
            // waits for the user.
            m_commandCursor.reset();
            EnableDoorButtons();
            done(*device, result);
        });
    // The command counts as running by now, so this call disables the buttons.
    EnableDoorButtons();
}

void CVQTriggerDlg::OnReadDoorState()
{
    RunDoorCommand(
        [](const std::string& host, std::uint16_t port) {
            int state = 0;
            // State and failure share one int: 0 for closed, 1 for open, -1 when the query failed.
            return QueryDoorState(host, port, state) ? state : BroadcastDevice::kDoorQueryFailed;
        },
        [this](BroadcastDevice& device, int state) { OnDoorStateOf(device, state); });
}

void CVQTriggerDlg::OnUnlock()
{
    // The success goes through RunDoorCommand as an int, 1 or 0, and becomes a bool again in
    // Report.
    RunDoorCommand([](const std::string& host, std::uint16_t port) { return int(SetDoorLock(host, port, false)); },
                   [this](BroadcastDevice& device, int done) {
                       Report(kUnlockButton, device, done, kTextUnlocked, kTextUnlockFailed);
                   });
}

void CVQTriggerDlg::OnLock()
{
    // Tested here as well as in RunDoorCommand, because m_selected is read below and no message
    // should appear when the command could not run anyway.
    if (!m_selected || m_doorCommands.busy())
        return;
    // Locks only a door last seen closed. Open, a failed query and a state not yet known all lead
    // to the message; the state comes from the last poll or reading and is not asked for again.
    if (m_selected->doorState != BroadcastDevice::kDoorClosed) {
        ui::messageBox(handle(), tr(kTextCloseFirst), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    RunDoorCommand([](const std::string& host, std::uint16_t port) { return int(SetDoorLock(host, port, true)); },
                   [this](BroadcastDevice& device, int done) {
                       Report(kLockButton, device, done, kTextLocked, kTextLockFailed);
                   });
}

// Serves four buttons by two questions, on or off and siren or power. For kPowerOffButton both are
// false, so SetPower is called with false.
void CVQTriggerDlg::OnSwitch(int control)
{
    const bool on = control == kSirenOnButton || control == kPowerOnButton;
    const bool siren = control == kSirenOnButton || control == kSirenOffButton;
    RunDoorCommand(
        [on, siren](const std::string& host, std::uint16_t port) {
            return int(siren ? SetSiren(host, port, on) : SetPower(host, port, on));
        },
        [this, control, on](BroadcastDevice& device, int done) {
            Report(control, device, done, on ? kTextSwitchedOn : kTextSwitchedOff,
                   on ? kTextSwitchOnFailed : kTextSwitchOffFailed);
        });
}

void CVQTriggerDlg::Report(int control, const BroadcastDevice& device, bool done, int success, int failure)
{
    // Logged first, because the message box for a failure holds this method until it is closed.
    LogCommand(control, device, tr(done ? success : failure));
    if (done)
        ShowStatus(success);
    else
        ui::messageBox(handle(), tr(failure), ui::MB_OK | ui::MB_ICONWARNING);
}

// Takes in a state from the poller or from the read button. The picture is set for any device, the
// panel only when the device is the selected one.
void CVQTriggerDlg::OnDoorStateOf(BroadcastDevice& device, int state)
{
    device.doorState = state;
    const int image = state == BroadcastDevice::kDoorClosed ? kImageClosed
                      : state == BroadcastDevice::kDoorOpen ? kImageOpen
                                                            : kImageNone;
    m_deviceList.setItemImage(device.deviceRow, image);
    if (&device == m_selected)
        RefreshDoorPanel();
}

// Keeps the polling round going: each result is stored, the next row becomes the target and the
// poller is released again. The first result finds no m_pollDevice and only starts the round at
// row 0.
void CVQTriggerDlg::OnDoorState(int id, int state)
{
    if (m_pollDevice) {
        // A result for another device is dropped, but the round still moves on.
        if (m_pollDevice->id == id)
            OnDoorStateOf(*m_pollDevice, state);
        // Wraps at the end: with 3 rows, row 2 is followed by 0. The count cannot be 0 here, as
        // m_pollDevice came from a row and rows are not deleted.
        const int next = (m_pollDevice->deviceRow + 1) % m_deviceList.getItemCount();
        m_pollDevice = Record(m_deviceList, next);
    } else if (m_deviceList.getItemCount() > 0) {
        m_pollDevice = Record(m_deviceList, 0);
    }
    if (m_pollDevice)
        m_poller->SetTarget({m_pollDevice->id, m_pollDevice->host, m_pollDevice->rtspPort});
    // Set after the target, so that the poller finds the new one when it goes on.
    m_pollEvent.Set();
}

void CVQTriggerDlg::OnTopmost()
{
    setWindowPos(isDlgButtonChecked(kTopmostCheck) ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, 0, 0, 0, 0,
                 ui::SWP_NOMOVE | ui::SWP_NOSIZE);
}

// Connects the recording controls to the mixer. A source missing from the mixer has its box and
// slider disabled; without a mixer all of them are.
void CVQTriggerDlg::SetupMixer()
{
    m_mixer = m_mixerFactory ? m_mixerFactory() : nullptr;
    const struct {
        RecordSource source;
        int check, slider;
    } boxes[] = {{RecordSource::Microphone, kMicrophoneCheck, kMicrophoneSlider},
                 {RecordSource::StereoMix, kStereoMixCheck, kStereoMixSlider}};
    for (const auto& box : boxes) {
        ui::SliderCtrl(getDlgItem(box.slider)).setRange(0, 100);
        const bool item = m_mixer && tarvo::audio::FindSelectorItem(*m_mixer, box.source) >= 0;
        Enable(box.check, item);
        // A slider also needs a maximum above 0, by which positions are scaled. ShowVolume later
        // takes the disabled slider as the sign to leave it alone.
        Enable(box.slider, item && m_mixer->VolumeMax(box.source) > 0);
    }
    if (!m_mixer)
        return;
    const ui::WindowHandle self = handle();
    // The handler only posts, so the mixer is read again in the dialog's own message handling. It
    // is set before the first values are shown, so a change in between still leads to an update.
    m_mixer->SetChangeHandler([self](MixerChange change) {
        ui::post(self, WM_MIXER_CHANGE, 0, change == MixerChange::Selector ? kSelectorChanged : kVolumeChanged);
    });
    ShowSelectedSources();
    ShowVolume(RecordSource::Microphone);
    ShowVolume(RecordSource::StereoMix);
}

void CVQTriggerDlg::ShowSelectedSources()
{
    checkDlgButton(kMicrophoneCheck, m_mixer && tarvo::audio::IsSourceSelected(*m_mixer, RecordSource::Microphone));
    checkDlgButton(kStereoMixCheck, m_mixer && tarvo::audio::IsSourceSelected(*m_mixer, RecordSource::StereoMix));
}

void CVQTriggerDlg::ShowVolume(RecordSource source)
{
    const int slider = source == RecordSource::Microphone ? kMicrophoneSlider : kStereoMixSlider;
    if (!m_mixer || !control(slider) || !control(slider)->isEnabled())
        return;
    const long maximum = m_mixer->VolumeMax(source);
    const std::optional<long> volume = m_mixer->Volume(source);
    // Scales to the slider's 0 to 100, rounded down: volume 32768 of 65535 gives 50. An unreadable
    // volume leaves the slider as it was.
    if (maximum > 0 && volume)
        ui::SliderCtrl(getDlgItem(slider)).setPos(static_cast<int>(100 * *volume / maximum));
}

void CVQTriggerDlg::OnSourceChecked(int control)
{
    // Clearing a box does nothing to the mixer; a source is only ever replaced by choosing
    // another.
    if (!m_mixer || !isDlgButtonChecked(control))
        return;
    const RecordSource source = control == kMicrophoneCheck ? RecordSource::Microphone : RecordSource::StereoMix;
    if (!tarvo::audio::SelectSource(*m_mixer, source))
        Log("Broadcast: the recording source cannot be chosen");
}

void CVQTriggerDlg::OnSlider(int control)
{
    if (!m_mixer)
        return;
    const RecordSource source = control == kMicrophoneSlider ? RecordSource::Microphone : RecordSource::StereoMix;
    const long position = ui::SliderCtrl(getDlgItem(control)).getPos();
    // The reverse of ShowVolume's scaling: position 50 with a maximum of 65535 sets 32767. The
    // multiplication comes first, as dividing the position by 100 would give 0 for all but the
    // last one.
    if (!m_mixer->SetVolume(source, position * m_mixer->VolumeMax(source) / 100))
        Log("Broadcast: the recording volume cannot be set");
}

void CVQTriggerDlg::OnMixerChange(ui::LParam change)
{
    // A change posted before Close can still arrive after it, when the mixer is gone.
    if (!m_mixer)
        return;
    if (change == kSelectorChanged) {
        ShowSelectedSources();
    } else {
        ShowVolume(RecordSource::Microphone);
        ShowVolume(RecordSource::StereoMix);
    }
}

// Ends what onInitDialog started and saves the broadcast list. It needs the list rows, so it has
// to run while the controls exist.
void CVQTriggerDlg::Close()
{
    // Set first, so that door states still in the message queue are ignored by windowProc and do
    // not restart the round with a stopped poller.
    m_closed = true;
    killTimer(kRepaintTimer);
    if (m_poller)
        m_poller->Stop();
    std::vector<std::int32_t> ids;
    for (int row = 0; row < m_broadcastList.getItemCount(); ++row) {
        if (const BroadcastDevice* d = Record(m_broadcastList, row))
            ids.push_back(d->id);
    }
    if (!broadcastfiles::WriteBroadcastList(broadcastfiles::ListFile(), ids))
        Log("Broadcast: %s cannot be written", broadcastfiles::ListFile().c_str());
    // Goes through all records, not only the listed ones; those without a session are passed over
    // by StopSession.
    for (const auto& d : m_devices)
        StopSession(*d);
    // The handler is taken off before the mixer is released, so no change is reported during its
    // end.
    if (m_mixer)
        m_mixer->SetChangeHandler(nullptr);
    m_mixer.reset();
    // Cleared only if it is still this window, so that another dialog which has registered since
    // keeps its events.
    if (g_eventWindow == ui::toU32(handle()))
        g_eventWindow = 0;
}

void CVQTriggerDlg::onCancel()
{
    if (!m_closed)
        Close();
    endDialog(ui::IDCANCEL);
}

// Both ways out lead through the same shutdown, so the list is saved either way.
void CVQTriggerDlg::onOK() { onCancel(); }

bool CVQTriggerDlg::preTranslateMessage(ui::Msg& msg)
{
    // Escape and Return are swallowed here, before the dialog can take them as Cancel or OK, so a
    // stray key does not end a running broadcast.
    if (msg.message == ui::WM_KEYDOWN && (msg.wParam == ui::VK_ESCAPE || msg.wParam == ui::VK_RETURN))
        return true;
    return ui::Dialog::preTranslateMessage(msg);
}

ui::LResult CVQTriggerDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_BROADCAST_STATE:
        OnSessionState(static_cast<int>(w), static_cast<std::intptr_t>(l));
        return 0;
    case WM_DOOR_STATE:
        // States posted before the poller was stopped can still come in after Close.
        if (!m_closed)
            OnDoorState(static_cast<int>(w), static_cast<int>(l));
        return 0;
    case WM_MIXER_CHANGE:
        OnMixerChange(l);
        return 0;
    case ui::WM_COPYDATA:
        // A message without data is answered with 0, as a refused alarm is.
        return l ? OnCopyData(*reinterpret_cast<const ui::CopyData*>(l)) : 0;
    case ui::WM_HSCROLL: {
        // The message names the slider by its window handle; the registry turns that into the
        // control ID.
        const int id = ui::WindowRegistry::instance().ctrlId(ui::handleFromU32(static_cast<std::uint32_t>(l)));
        if (id == kMicrophoneSlider || id == kStereoMixSlider)
            OnSlider(id);
        return 0;
    }
    case ui::WM_TIMER:
        // The one-second timer repaints the rows; the status timer runs once for each text and is
        // ended here.
        if (w == kRepaintTimer) {
            RepaintDeviceList();
        } else if (w == kStatusTimer) {
            setDlgItemText(kStatusText, QString());
            killTimer(kStatusTimer);
        }
        return 0;
    case ui::WM_CTLCOLORSTATIC: {
        const int id = ui::WindowRegistry::instance().ctrlId(ui::handleFromU32(static_cast<std::uint32_t>(l)));
        auto* dc = reinterpret_cast<ui::Dc*>(w);
        // Door state and alarms are red, device name and status blue. Other texts leave the switch
        // and get the base class's colours.
        if (id == kDoorState || id == kInfraredAlarm || id == kEmergencyAlarm)
            dc->setTextColor(kRed);
        else if (id == kStatusText || id == kDeviceName)
            dc->setTextColor(kBlue);
        else
            break;
        return 0;
    }
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}
