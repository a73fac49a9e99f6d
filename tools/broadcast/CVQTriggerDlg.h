#pragma once
// Broadcast's dialog (template 102): the encoders and IP cameras of the
// system database in list 1016, the devices to speak to in list 1017, the
// button that starts and stops the broadcast to all of them (one Devlink
// session each), the door panel of the device clicked in list 1016, and the
// recording source and volumes.
//
// Messages: 3044 a session's state (posted from Devlink's callback: wParam
// the event code, lParam the session handle), 3034 a door state from the
// poller, 977 a mixer change, WM_COPYDATA an alarm named by another program
// of the suite (the device's ID as text, the alarm bits in dwData).
// GUI thread only; the door panel's commands run one at a time on a worker
// (m_doorCommands), its buttons disabled and the busy cursor shown until
// the result is in. A dialog that goes while a command or the door-state
// poller waits on a silent name server leaves the wait to end by itself.

#include <QIcon>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/Mixer.h"
#include "threadkit/CVQEvent.h"
#include "tools/broadcast/BroadcastDevice.h"
#include "tools/broadcast/DoorStatePoller.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/MessageStructs.h"
#include "ui/WorkerQueue.h"
#include "ui/controls/ImageList.h"
#include "ui/controls/ListCtrl.h"

class CVQTriggerDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kIconId = 128;
    static constexpr ui::MsgId WM_DOOR_STATE = 3034;
    static constexpr ui::MsgId WM_BROADCAST_STATE = 3044;
    static constexpr ui::MsgId WM_MIXER_CHANGE = 977;
    static constexpr std::uintptr_t kRepaintTimer = 1000;
    static constexpr std::uintptr_t kStatusTimer = 2000;
    static constexpr unsigned kStatusShown_ms = 3000;
    static constexpr int kDatabaseAttempts = 12;
    static constexpr std::size_t kMaxCopyDataBytes = 255;
    static constexpr ui::ColorRef kAlarmRow = 255;
    static constexpr ui::ColorRef kEvenRow = 16380653;
    static constexpr ui::ColorRef kOddRow = 15985376;
    static constexpr ui::ColorRef kRed = 255;
    static constexpr ui::ColorRef kBlue = 16711680;

    enum Control {
        kDoorState = 1001,
        kReadDoorButton = 1002,
        kUnlockButton = 1003,
        kLockButton = 1004,
        kInfraredAlarm = 1005,
        kSirenOnButton = 1006,
        kSirenOffButton = 1007,
        kPowerOnButton = 1008,
        kPowerOffButton = 1009,
        kEmergencyAlarm = 1010,
        kAddButton = 1012,
        kRemoveButton = 1013,
        kBroadcastButton = 1014,
        kUnusedButton = 1015,
        kDeviceList = 1016,
        kBroadcastList = 1017,
        kStatusText = 1019,
        kTopmostCheck = 1020,
        kDeviceName = 1021,
        kUnusedButton2 = 1022,
        kMicrophoneCheck = 1026,
        kMicrophoneSlider = 1027,
        kStereoMixCheck = 1028,
        kStereoMixSlider = 1029,
    };
    // Row pictures.
    enum Image { kImageNone = 0,
                 kImageClosed = 2,
                 kImageOpen = 3,
                 kImageOtherState = 4,
                 kImageRunning = 5 };
    // Texts of the string table.
    enum Text {
        kTextDevices = 141,
        kTextBroadcast = 142,
        kTextBroadcastColumn = 143,
        kTextOpen = 144,
        kTextClosed = 145,
        kTextDoorFailed = 146,
        kTextUnlocked = 147,
        kTextUnlockFailed = 148,
        kTextCloseFirst = 149,
        kTextLocked = 150,
        kTextLockFailed = 151,
        kTextSwitchedOn = 152,
        kTextSwitchOnFailed = 153,
        kTextSwitchedOff = 154,
        kTextSwitchOffFailed = 155,
        kTextEmptyList = 159,
        kTextStop = 160,
        kTextStart = 161,
        kTextInfrared = 162,
        kTextEmergency = 163,
    };

    // The mixer to use: OpenRecordingMixer() in the program, a double in tests.
    using MixerFactory = std::function<std::unique_ptr<tarvo::audio::Mixer>()>;
    // The door-state query of the poller; QueryDoorState in the program.
    explicit CVQTriggerDlg(MixerFactory mixer = &tarvo::audio::OpenRecordingMixer,
                           unsigned pollPause_ms = kPollPause_ms);
    ~CVQTriggerDlg() override;

    // The commands, as their controls give them.
    void OnBroadcast();
    void OnAdd();
    void OnRemove();
    void OnReadDoorState();
    void OnUnlock();
    void OnLock();
    void OnSwitch(int control);
    void OnTopmost();
    void OnSourceChecked(int control);

    // For tests.
    bool IsBroadcasting() const { return m_broadcasting; }
    const BroadcastDevice* SelectedDevice() const { return m_selected; }
    const std::vector<std::unique_ptr<BroadcastDevice>>& Devices() const { return m_devices; }
    tarvo::audio::Mixer* Mixer() const { return m_mixer.get(); }

    static constexpr unsigned kPollPause_ms = 1000;

    // Enter and Esc are swallowed, as in the suite's other dialog
    // programs: the program's window ends only by its close button (or
    // the system menu), never by a key meant for a list or a button.
    bool preTranslateMessage(ui::Msg& msg) override;

protected:
    bool onInitDialog() override;
    void onCancel() override;
    void onOK() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void SetupLists();
    void LoadDevices();
    void MoveIn(int deviceRow);
    void MoveOut(int broadcastRow);
    void StartSession(BroadcastDevice& device);
    static void StopSession(BroadcastDevice& device);
    void RefreshHeader();
    void Enable(int id, bool enable) const;
    void RepaintDeviceList() const;
    BroadcastDevice* Record(const ui::ListCtrl& list, int row) const;
    void SelectDevice(BroadcastDevice* device);
    void RefreshDoorPanel();
    // The door panel's buttons: enabled with a device selected and no
    // command running.
    void EnableDoorButtons();
    void ShowStatus(int text);
    // A door, siren or power request to the selected device's host and
    // RTSP port, run on the worker; its result goes to done with the device.
    // Nothing happens without a selected device or while a command runs.
    using DoorCommand = std::function<int(const std::string& host, std::uint16_t port)>;
    void RunDoorCommand(const DoorCommand& command, std::function<void(BroadcastDevice&, int)> done);
    // The result of a door, siren or power command: shown, and written to
    // the operation log under the button's text.
    void Report(int control, const BroadcastDevice& device, bool done, int success, int failure);
    void LogCommand(int control, const BroadcastDevice& device, const QString& result) const;
    void OnSessionState(int code, std::intptr_t session);
    // A door state from the poller, which then gets the next device.
    void OnDoorState(int id, int state);
    void OnDoorStateOf(BroadcastDevice& device, int state);
    // Stops the poller and the sessions, saves the broadcast list and
    // closes the mixer; once.
    void Close();
    ui::LResult OnCopyData(const ui::CopyData& data);
    ui::LResult OnListNotify(int id, const ui::NotifyHeader& header);

    // lParam of message 977.
    static constexpr ui::LParam kSelectorChanged = 1;
    static constexpr ui::LParam kVolumeChanged = 2;
    void SetupMixer();
    void OnMixerChange(ui::LParam control);
    void ShowSelectedSources();
    void ShowVolume(tarvo::audio::RecordSource source);
    void OnSlider(int control);

    MixerFactory m_mixerFactory;
    unsigned m_pollPause_ms;
    QIcon m_icon;
    ui::ImageList m_images;
    ui::ListCtrl m_deviceList;
    ui::ListCtrl m_broadcastList;
    std::vector<std::unique_ptr<BroadcastDevice>> m_devices;  // owned by the device list's rows
    BroadcastDevice* m_selected = nullptr;
    BroadcastDevice* m_pollDevice = nullptr;
    bool m_broadcasting = false;
    CVQEvent m_pollEvent;
    std::unique_ptr<DoorStatePoller> m_poller;
    std::vector<std::int32_t> m_savedList;
    std::unique_ptr<tarvo::audio::Mixer> m_mixer;
    bool m_closed = false;
    std::optional<ui::WaitCursor> m_commandCursor;
    // Its jobs work on copies (a name lookup cannot be interrupted); its
    // completions name devices of m_devices.
    ui::WorkerQueue m_doorCommands{ui::WorkerQueue::RunningJob::abandon};
};
