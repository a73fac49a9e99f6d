#pragma once
// Clockset's dialog (template 102, always on top): the devices of the
// device table in list 1000, the devices to keep in time in list 1001 with
// the last result of each, the clock of one device read on demand, the
// computer's clock, and the schedule. The clocks are set by a ClockWorker
// whose results come back as messages 1225 (set) and 1224 (failed) with
// wParam the device's address and lParam its channel count.
//
// A clock is read on a worker (m_reads): the read button is disabled and
// the busy cursor shown until the result is in; the window stays usable.
//
// Closing the window hides it in the tray; the tray menu's Exit (32772)
// saves the settings and the selection file and ends the dialog. GUI thread.

#include <QIcon>
#include <memory>
#include <optional>
#include <vector>

#include "tools/clockset/ClockWorker.h"
#include "tools/clockset/ClocksetSettings.h"
#include "tools/clockset/DeviceClock.h"
#include "tools/clockset/DeviceTimeRecord.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/TrayIcon.h"
#include "ui/WorkerQueue.h"
#include "ui/controls/ImageList.h"
#include "ui/controls/ListCtrl.h"

class CVQ_ClocksetDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kAboutTemplateId = 100;
    static constexpr int kTrayMenuId = 131;
    static constexpr unsigned kTrayIconId = 100;
    static constexpr ui::MsgId WM_TRAY_NOTIFY = 1025;
    static constexpr ui::MsgId WM_CLOCK_FAILED = 1224;
    static constexpr ui::MsgId WM_CLOCK_SET = 1225;
    static constexpr unsigned kExitCommand = 32772;
    static constexpr unsigned kAboutCommand = 16;
    static constexpr std::uintptr_t kClockTimer = 1;
    static constexpr std::uintptr_t kSyncTimer = 2;
    static constexpr unsigned kClockTimer_ms = 1000;
    static constexpr unsigned kMinute_ms = 60000;
    static constexpr ui::ColorRef kOddRow = 0xF3EAE0;
    static constexpr ui::ColorRef kEvenRow = 0xF9F2ED;

    enum Control {
        kAllList = 1000,
        kSelectedList = 1001,
        kAddButton = 1002,
        kRemoveButton = 1003,
        kDeviceDate = 1008,
        kDeviceTime = 1009,
        kComputerDate = 1012,
        kComputerTime = 1013,
        kSyncButton = 1014,
        kHiddenButton = 1015,
        kDeviceName = 1016,
        kReadClockButton = 1017,
        kInterval = 1018,
        kAutoStartCheck = 1019,
        kAutoSyncCheck = 1020,
    };
    // Texts of the string table.
    enum Text { kTextSuccess = 108,
                kTextFail = 109,
                kTextExit = 110,
                kTextNoDevices = 111,
                kTextNameTooLong = 112,
                kTextReadFailed = 116 };
    // The name of the autostart entry.
    static constexpr const char* kAutoStartName = "VQ_Clockset";

    CVQ_ClocksetDlg();
    ~CVQ_ClocksetDlg() override;

    // The commands and notifications, as their controls give them.
    void OnAdd();
    void OnRemove();
    void OnReadClock();
    void OnSynchronise();
    void OnAutoStart();
    void OnAutoSync();
    void OnExit();
    void OnAbout();

    // For tests.
    const ClocksetSettings& Settings() const { return m_settings; }
    ui::TrayIcon& Tray() { return m_tray; }

protected:
    bool onInitDialog() override;
    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void SetupList(ui::ListCtrl& list, bool withResult);
    void FillLists();
    // Appends a row to list 1001 unless it holds the device already.
    void AddSelected(const DeviceTimeRecord* record);
    DeviceTimeRecord* Record(const ui::ListCtrl& list, int row) const;
    std::vector<DeviceTimeRecord> SelectedDevices() const;
    void ShowComputerClock();
    // The date and time boxes grow to hold a whole date and time in the
    // dialog's font (larger than the template's at a high dpi).
    void FitClockBoxes();
    void OnClockResult(ui::WParam address, ui::LParam channels, bool set);
    // The clock that a read found (nothing when it failed).
    void OnClockRead(const std::optional<ClockTime>& clock);
    void OnTrayNotify(ui::LParam mouse);
    // The interval of edit 1018 into the settings.
    void ReadInterval();
    void SaveSelection() const;
    ui::LResult OnListNotify(int id, const ui::NotifyHeader& header);
    void SetTrayIcon();

    QIcon m_icon;
    ui::ImageList m_images;
    ui::ListCtrl m_all;
    ui::ListCtrl m_selected;
    ClocksetSettings m_settings;
    ui::TrayIcon m_tray;
    ui::MsgId m_taskbarCreated = 0;
    // Every record the lists point to; freed when the dialog goes, after
    // the worker has ended (it works on copies).
    std::vector<std::unique_ptr<DeviceTimeRecord>> m_records;
    std::unique_ptr<ClockWorker> m_worker;
    // The read of a device's clock; its job works on a copy of the record.
    std::optional<ui::WaitCursor> m_readCursor;
    ui::WorkerQueue m_reads;
};
