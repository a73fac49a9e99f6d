/*
 * Shows the computer's clock and that of a chosen device, and sets the clocks of a selection of
 * devices on request or on a timer. Rows of both lists carry plain pointers to records that
 * m_records owns, so the records must outlive the rows. Network work stays off the GUI thread:
 * ClockWorker sets clocks and its results return as posted messages, while m_reads fetches a
 * single clock and hands it to OnClockRead. The selection and the schedule are loaded in
 * onInitDialog, and OnExit saves both before it takes the dialog apart.
 */
#include "tools/clockset/CVQ_ClocksetDlg.h"

#include <QDateTime>
#include <QImage>
#include <QLineEdit>
#include <utility>

#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "store/CommonHelpers.h"
#include "textids/Clockset.h"
#include "toolkit/Translate.h"
#include "toolkit/TrayClick.h"
#include "tools/clockset/DeviceClock.h"
#include "tools/clockset/DeviceList.h"
#include "ui/Cursor.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/TextFit.h"
#include "ui/controls/ControlRef.h"

namespace {

QString ResourcePath(const char* name)
{
    return CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/") + QLatin1String(name);
}

QString Wide(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

CVQ_ClocksetDlg::CVQ_ClocksetDlg() : ui::Dialog(kTemplateId)
{
    onCommand(ui::BN_CLICKED, kAddButton, [this] { OnAdd(); });
    onCommand(ui::BN_CLICKED, kRemoveButton, [this] { OnRemove(); });
    onCommand(ui::BN_CLICKED, kReadClockButton, [this] { OnReadClock(); });
    onCommand(ui::BN_CLICKED, kSyncButton, [this] { OnSynchronise(); });
    onCommand(ui::BN_CLICKED, kAutoStartCheck, [this] { OnAutoStart(); });
    onCommand(ui::BN_CLICKED, kAutoSyncCheck, [this] { OnAutoSync(); });
    onCommand(ui::BN_CLICKED, kHiddenButton, [] {});
    onCommand(0, static_cast<int>(kExitCommand), [this] { OnExit(); });
    onCommand(0, static_cast<int>(kAboutCommand), [this] { OnAbout(); });
    // One handler serves both lists and all three codes. The captured list id tells it which list
    // sent the notification.
    for (const int list : {kAllList, kSelectedList}) {
        for (const int code : {ui::NM_CLICK, ui::NM_DBLCLK, ui::NM_CUSTOMDRAW})
            onNotify(code, list, [this, list](const ui::NotifyHeader& h) { return OnListNotify(list, h); });
    }
}

CVQ_ClocksetDlg::~CVQ_ClocksetDlg()
{
    // The worker ends before the records it was given copies of go.
    m_worker.reset();
}

bool CVQ_ClocksetDlg::onInitDialog()
{
    ui::setMainWnd(handle());  // the program's main window: what other programs reach
    m_icon = QIcon(ResourcePath("128.png"));
    setIcon(m_icon, true);
    setIcon(m_icon, false);
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // The zeros are ignored because of the two flags: only the stacking order changes, which keeps
    // the window above others.
    setWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);

    SetTrayIcon();
    // The shell broadcasts this message when it has built a new taskbar, which has lost the icon.
    // windowProc then adds it again.
    m_taskbarCreated = ui::registerWindowMessage("TaskbarCreated");

    m_settings = ClocksetSettings::Load();
    const ui::WindowHandle self = handle();
    // The callback captures the window handle and not the dialog. It only posts, so the list is
    // changed on the GUI thread, in OnClockResult. Address and channel count travel in the message
    // as the key to find the row by; no pointer to a record is sent.
    m_worker = std::make_unique<ClockWorker>(
        [self](const DeviceTimeRecord& device, bool set) {
            ui::post(self, set ? WM_CLOCK_SET : WM_CLOCK_FAILED, device.address,
                     static_cast<ui::LParam>(device.channelCount));
        },
        m_settings.caFile);
    // The tray icon is already in place here, so it has to be removed by hand before the dialog is
    // given up. Lists and timers do not exist yet.
    if (!m_worker->Start()) {
        Log("Clockset: the worker thread cannot start");
        m_tray.remove();
        endDialog(ui::IDCANCEL);
        return false;
    }

    m_all = ui::ListCtrl(getDlgItem(kAllList));
    m_selected = ui::ListCtrl(getDlgItem(kSelectedList));
    m_images.create(20, 20, ui::ILC_COLOR32 | ui::ILC_MASK);
    m_images.add(QImage(ResourcePath("130.png")));
    SetupList(m_all, false);
    SetupList(m_selected, true);
    FillLists();

    setTimer(kClockTimer, kClockTimer_ms);
    FitClockBoxes();
    ShowComputerClock();
    checkDlgButton(kAutoStartCheck, tarvo::store::IsAutoStartSet(kAutoStartName));
    setDlgItemText(kInterval, QString::number(m_settings.interval));
    checkDlgButton(kAutoSyncCheck, m_settings.autoSyn != 0);
    if (m_settings.autoSyn != 0)
        setTimer(kSyncTimer, static_cast<unsigned>(m_settings.interval) * kMinute_ms);
    return true;
}

void CVQ_ClocksetDlg::SetTrayIcon()
{
    m_tray.add(handle(), kTrayIconId, WM_TRAY_NOTIFY, m_icon, QStringLiteral("Clockset"));
}

void CVQ_ClocksetDlg::SetupList(ui::ListCtrl& list, bool withResult)
{
    list.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);
    list.setImageList(m_images, ui::LVSIL_SMALL);
    // The list without results gives its single column 293; the other shares nearly the same
    // width, 212 + 80 = 292, between name and result.
    list.insertColumn(0, tr(textids::clockset::kDeviceName), ui::LVCFMT_LEFT, withResult ? 212 : 293);
    if (withResult)
        list.insertColumn(1, tr(textids::clockset::kResult), ui::LVCFMT_LEFT, 80);
}

void CVQ_ClocksetDlg::FillLists()
{
    m_all.deleteAllItems();
    const std::optional<std::vector<DeviceTimeRecord>> devices = ReadDeviceList();
    // A list that cannot be read is reported and then treated as empty, so the saved selection is
    // still loaded below.
    if (!devices)
        ui::messageBox(handle(), tr(kTextNoDevices), ui::MB_OK);
    for (const DeviceTimeRecord& device : devices.value_or(std::vector<DeviceTimeRecord>{})) {
        // Each record has its own allocation, so the address stored in the row stays valid when
        // m_records grows.
        m_records.push_back(std::make_unique<DeviceTimeRecord>(device));
        const int row = m_all.insertItem(m_all.getItemCount(), Wide(device.name));
        m_all.setItemData(row, reinterpret_cast<std::uintptr_t>(m_records.back().get()));
    }
    std::vector<DeviceTimeRecord> selected = ReadSelectionFile(SelectionFile());
    // The records from the selection file are completed from the device list before they are
    // copied into m_records, so the rows point at full records.
    FillCredentials(selected, devices.value_or(std::vector<DeviceTimeRecord>{}));
    for (const DeviceTimeRecord& device : selected) {
        // These are separate copies, not the records of the upper loop. The same device can thus
        // have two records, which is why AddSelected compares with SameDevice and not by pointer.
        m_records.push_back(std::make_unique<DeviceTimeRecord>(device));
        const int row = m_selected.insertItem(m_selected.getItemCount(), Wide(device.name));
        m_selected.setItemData(row, reinterpret_cast<std::uintptr_t>(m_records.back().get()));
    }
}

// A row whose item data is 0 gives a null pointer, so callers check the result before using it.
DeviceTimeRecord* CVQ_ClocksetDlg::Record(const ui::ListCtrl& list, int row) const
{
    return reinterpret_cast<DeviceTimeRecord*>(list.getItemData(row));
}

// Ignores a null record and a device that is already selected. The new row shares the record of
// the full list and owns nothing, so deleting the row later frees nothing.
void CVQ_ClocksetDlg::AddSelected(const DeviceTimeRecord* record)
{
    if (!record)
        return;
    for (int row = 0; row < m_selected.getItemCount(); ++row) {
        const DeviceTimeRecord* other = Record(m_selected, row);
        if (other && other->SameDevice(*record))
            return;
    }
    // The selection file keeps each name whole or not at all.
    if (!record->Fits(false)) {
        ui::messageBox(handle(), tr(kTextNameTooLong), ui::MB_OK);
        // Only this device is left out; OnAdd goes on with the next chosen row.
        return;
    }
    const int row = m_selected.insertItem(m_selected.getItemCount(), Wide(record->name));
    m_selected.setItemData(row, reinterpret_cast<std::uintptr_t>(record));
}

// Returns copies in row order, so the worker can use them while the user changes the list.
std::vector<DeviceTimeRecord> CVQ_ClocksetDlg::SelectedDevices() const
{
    std::vector<DeviceTimeRecord> devices;
    for (int row = 0; row < m_selected.getItemCount(); ++row) {
        if (const DeviceTimeRecord* record = Record(m_selected, row))
            devices.push_back(*record);
    }
    return devices;
}

void CVQ_ClocksetDlg::OnAdd()
{
    // The search starts before the first row with -1 and continues after the row just handled. It
    // ends when a negative index comes back.
    for (int row = m_all.getNextItem(-1, ui::LVNI_SELECTED); row >= 0; row = m_all.getNextItem(row, ui::LVNI_SELECTED))
        AddSelected(Record(m_all, row));
}

void CVQ_ClocksetDlg::OnRemove()
{
    // Goes from the bottom up because a deletion moves the later rows up by one. With rows 1 and 2
    // selected, deleting row 1 first would turn row 2 into row 1, and an upward loop would step
    // past it.
    for (int row = m_selected.getItemCount() - 1; row >= 0; --row) {
        if (m_selected.getItemState(row, ui::LVIS_SELECTED) != 0)
            m_selected.deleteItem(row);
    }
}

ui::LResult CVQ_ClocksetDlg::OnListNotify(int id, const ui::NotifyHeader& header)
{
    if (header.code == ui::NM_CUSTOMDRAW) {
        // The control hands its own drawing record in; the row colours go into it.
        auto& draw = reinterpret_cast<ui::NmLvCustomDraw&>(const_cast<ui::NotifyHeader&>(header));
        // Item stages are only reported when asked for at the start of painting; without this
        // answer the row colours below would never be set.
        if (draw.nmcd.drawStage == ui::CDDS_PREPAINT)
            return ui::CDRF_NOTIFYITEMDRAW;
        // Compares against the whole mask, since a stage that shares just some of its bits must
        // not match. Row 0 gets kEvenRow, row 1 kOddRow, and so on.
        if ((draw.nmcd.drawStage & ui::CDDS_ITEMPREPAINT) == ui::CDDS_ITEMPREPAINT)
            draw.clrTextBk = draw.nmcd.itemSpec % 2 ? kOddRow : kEvenRow;
        return ui::CDRF_DODEFAULT;
    }
    const auto& nm = reinterpret_cast<const ui::NmListView&>(header);
    // A click on the empty part of a list carries no row and is ignored.
    if (nm.iItem < 0)
        return 0;
    // A single click only puts the name into the box, where OnReadClock picks it up. A double
    // click moves a device into the selection or takes it out.
    if (id == kAllList && header.code == ui::NM_CLICK)
        setDlgItemText(kDeviceName, m_all.getItemText(nm.iItem, 0));
    else if (id == kAllList && header.code == ui::NM_DBLCLK)
        AddSelected(Record(m_all, nm.iItem));
    else if (id == kSelectedList && header.code == ui::NM_DBLCLK)
        m_selected.deleteItem(nm.iItem);
    return 0;
}

void CVQ_ClocksetDlg::OnReadClock()
{
    const QString name = getDlgItemText(kDeviceName);
    const DeviceTimeRecord* device = nullptr;
    // Looks the device up by the text in the box and stops at the first match, so of two rows with
    // the same name the upper one is read.
    for (int row = 0; row < m_all.getItemCount() && !device; ++row) {
        if (m_all.getItemText(row, 0) == name)
            device = Record(m_all, row);
    }
    // One read at a time: a request made while another is running is dropped, not queued.
    if (!device || m_reads.busy())
        return;
    // A device that accepts and never answers holds the request for
    // libcurl's 60-second low-speed limit: it runs on the worker.
    m_readCursor.emplace(ui::WaitCursor::Kind::Background);
    ui::ControlRef(getDlgItem(kReadClockButton)).enableWindow(false);
    // The first function gets copies of the device and the certificate path, so it needs nothing
    // of the dialog while it runs. The second receives the result, empty on failure.
    m_reads.run(
        [device = *device, caFile = m_settings.caFile](std::stop_token stop) {
            // Turns the stop token into the flag that ReadDeviceClock takes. It is declared before
            // onStop, so the callback is unregistered before the flag goes out of scope.
            std::atomic<bool> abort{false};
            const std::stop_callback onStop(stop, [&abort] { abort = true; });
            return ReadDeviceClock(device, caFile, &abort);
        },
        [this](const std::optional<ClockTime>& clock) { OnClockRead(clock); });
}

void CVQ_ClocksetDlg::OnClockRead(const std::optional<ClockTime>& clock)
{
    // The cursor and the button are restored before the result is looked at, so a failed read
    // leaves the dialog usable too.
    m_readCursor.reset();
    ui::ControlRef(getDlgItem(kReadClockButton)).enableWindow(true);
    if (!clock) {
        ui::messageBox(handle(), tr(kTextReadFailed), ui::MB_OK);
        return;
    }
    // Month and day are padded to two digits: year 2024, month 3, day 5 shows as 2024-03-05.
    setDlgItemText(kDeviceDate, QString::asprintf("%d-%02d-%02d", clock->year, clock->month, clock->day));
    setDlgItemText(kDeviceTime, QString::asprintf("%02d:%02d:%02d", clock->hour, clock->minute, clock->second));
}

void CVQ_ClocksetDlg::OnSynchronise()
{
    ReadInterval();
    m_worker->Synchronise(SelectedDevices());
}

void CVQ_ClocksetDlg::ReadInterval()
{
    bool number = false;
    const int typed = getDlgItemText(kInterval).trimmed().toInt(&number);
    // Accepts whole numbers from 0 to the maximum, with blanks around them. Other input, such as
    // an empty box, abc or -1, leaves the setting alone and puts its value back into the box.
    if (number && typed >= 0 && typed <= ClocksetSettings::kMaxIntervalMinutes)
        m_settings.interval = typed;
    else
        setDlgItemText(kInterval, QString::number(m_settings.interval));
}

void CVQ_ClocksetDlg::OnAutoStart()
{
    const int rc = isDlgButtonChecked(kAutoStartCheck) ? tarvo::store::SetAutoStart(kAutoStartName)
                                                       : tarvo::store::RemoveAutoStart(kAutoStartName);
    // A failure is only logged; the schedule is saved below in either case.
    if (rc != 0)
        Log("Clockset: the autostart entry cannot be changed (error %d)", rc);
    ReadInterval();
    m_settings.autoSyn = isDlgButtonChecked(kAutoSyncCheck) ? 1 : 0;
    m_settings.SaveSchedule();
}

void CVQ_ClocksetDlg::OnAutoSync()
{
    ReadInterval();
    if (m_settings.interval == 0)
        return;
    m_settings.autoSyn = isDlgButtonChecked(kAutoSyncCheck) ? 1 : 0;
    if (m_settings.autoSyn != 0) {
        // Synchronises at once, because the timer first fires after a full interval.
        OnSynchronise();
        setTimer(kSyncTimer, static_cast<unsigned>(m_settings.interval) * kMinute_ms);
    } else {
        killTimer(kSyncTimer);
    }
    m_settings.SaveSchedule();
}

void CVQ_ClocksetDlg::FitClockBoxes()
{
    // The zeros stand for the longest text each box has to show. A box grows only by the width it
    // lacks, and one that already fits or is not found is left as it is.
    for (const auto& [id, widest] : {std::pair{kDeviceDate, "0000-00-00"}, std::pair{kDeviceTime, "00:00:00"},
                                     std::pair{kComputerDate, "0000-00-00"}, std::pair{kComputerTime, "00:00:00"}})
        if (auto* edit = control<QLineEdit>(id))
            if (const int lack = ui::lineEditTextLack(*edit, QString::fromLatin1(widest)); lack > 0)
                ui::growIntoFreeRoom(edit, lack);
}

void CVQ_ClocksetDlg::ShowComputerClock()
{
    const ClockTime now = LocalNow();
    setDlgItemText(kComputerDate, QString::asprintf("%d-%02d-%02d", now.year, now.month, now.day));
    setDlgItemText(kComputerTime, QString::asprintf("%02d:%02d:%02d", now.hour, now.minute, now.second));
}

void CVQ_ClocksetDlg::OnClockResult(ui::WParam address, ui::LParam channels, bool set)
{
    // Finds the row again by address and channel count, both of which must match. The user may
    // have removed the device while the worker was busy; the result is then dropped.
    for (int row = 0; row < m_selected.getItemCount(); ++row) {
        const DeviceTimeRecord* device = Record(m_selected, row);
        if (device && device->address == address && device->channelCount == channels) {
            m_selected.setItemText(row, 1, tr(set ? kTextSuccess : kTextFail));
            return;
        }
    }
}

void CVQ_ClocksetDlg::SaveSelection() const
{
    const std::vector<DeviceTimeRecord> devices = SelectedDevices();
    std::error_code ec;
    // An empty selection deletes the file, so the next start finds no old entries. The error code
    // keeps remove from throwing.
    if (devices.empty())
        std::filesystem::remove(SelectionFile(), ec);
    else if (!WriteSelectionFile(SelectionFile(), devices))
        Log("Clockset: the selection file %s cannot be written", SelectionFile().c_str());
}

// The order is fixed: settings and selection are read from the controls while these still have
// their content, then the timers and the worker stop, and only then are rows and records cleared.
void CVQ_ClocksetDlg::OnExit()
{
    ReadInterval();
    m_settings.autoSyn = isDlgButtonChecked(kAutoSyncCheck) ? 1 : 0;
    m_settings.SaveSchedule();
    SaveSelection();
    killTimer(kClockTimer);
    killTimer(kSyncTimer);
    m_worker->Stop();
    // The rows go before the records they point to, so no row is left with a dangling pointer.
    m_all.deleteAllItems();
    m_selected.deleteAllItems();
    m_records.clear();
    m_tray.remove();
    endDialog(ui::IDOK);
}

void CVQ_ClocksetDlg::OnAbout()
{
    ui::Dialog about(kAboutTemplateId, handle());
    about.doModal();
}

void CVQ_ClocksetDlg::OnTrayNotify(ui::LParam mouse)
{
    // A double click shows or hides the window, the right button opens the menu.
    if (mouse == ui::WM_LBUTTONDBLCLK)
        OnTrayIconClick(*this, ui::WM_LBUTTONDOWN, kTrayMenuId);
    else if (mouse == ui::WM_RBUTTONDOWN)
        OnTrayIconClick(*this, mouse, kTrayMenuId);
}

bool CVQ_ClocksetDlg::preTranslateMessage(ui::Msg& msg)
{
    // Escape and Enter would otherwise act as Cancel and the default button. Returning true marks
    // the key as handled, so neither can end the dialog.
    if (msg.message == ui::WM_KEYDOWN && (msg.wParam == ui::VK_ESCAPE || msg.wParam == ui::VK_RETURN))
        return true;
    return ui::Dialog::preTranslateMessage(msg);
}

ui::LResult CVQ_ClocksetDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_TIMER:
        if (w == kClockTimer)
            ShowComputerClock();
        else if (w == kSyncTimer)
            OnSynchronise();
        return 0;
    case WM_CLOCK_SET:
    case WM_CLOCK_FAILED:
        // The parameters are those the worker's callback posted: the address in w and the channel
        // count in l.
        OnClockResult(w, l, message == WM_CLOCK_SET);
        return 0;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(l);
        return 0;
    case ui::WM_CLOSE:
        // Closing the window only sends it to the tray, so the icon is put there first as the way
        // back. Returning 0 keeps the base class from handling the close.
        SetTrayIcon();
        ui::closeToTray(*this, kExitCommand);
        return 0;
    default:
        // The test for 0 covers a failed registration, which would otherwise make message 0 match.
        if (m_taskbarCreated != 0 && message == m_taskbarCreated) {
            SetTrayIcon();
            return 0;
        }
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}
