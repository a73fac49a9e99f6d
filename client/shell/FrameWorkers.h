#pragma once
// The main frame's worker threads and the queues they share: the alarm
// queue and alarm sound threads, the record file sorter and deleter (of the
// housekeeping's recycler), the PTZ auto-poll thread, the device state
// thread and the mail sender.
//
// The frame starts them as it is created, in three groups at their places
// among its creation steps, and stops them once as it closes:
//   1. the alarm queue and sound threads are asked to stop;
//   2. the PTZ auto-poll thread ends, then the device state thread: nothing
//      touches a device from another thread any more;
//   3. the frame stops every device's sessions (the callback);
//   4. the record deleter ends ("DelFileThread exit"), then the sorter;
//   5. the mail sender ends ("SMTPSendThread exit"): it gets a second for
//      the exchange in hand, and one still in it then is left to finish it
//      by itself (it takes nothing more from the queue or the settings);
//   6. the alarm queue and sound threads end, the GUI thread serving their
//      sends meanwhile;
//   7. the alarm queue is emptied.
// Every other thread is joined, however long it takes; one that needs more
// than kSlowStopMs is logged. Only then do the queues and devices go. GUI
// thread.

#include "client/shell/AlarmQueue.h"
#include "client/shell/AlarmQueueThread.h"
#include "client/shell/AlarmSoundThread.h"
#include "client/shell/DeviceStateThread.h"
#include "client/shell/MailQueue.h"
#include "client/shell/PtzPollThread.h"
#include "client/shell/SMTPSendThread.h"

#include <chrono>
#include <functional>
#include <memory>

namespace devicemodel {
class TriggerMap;
}  // namespace devicemodel

namespace client {

class LocalSettings;
class RecordRecycler;

class FrameWorkers {
public:
    static constexpr int64_t kSlowStopMs = 1000;

    struct Parts {
        devicemodel::DeviceMap& devices;
        devicemodel::ChannelRebuild& rebuild;
        devicemodel::TriggerMap& triggers;
        LocalSettings& settings;
        IAlarmFrame& alarmFrame;
        const IShellClock& clock;
    };

    explicit FrameWorkers(Parts parts);
    // Stops what still runs (Stop without a device callback).
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    // Record file sorter and deleter of the recycler (which must outlive
    // Stop), alarm queue (posting to `frameWindow`), alarm sound.
    void StartAlarmsAndRecycling(ui::WindowHandle frameWindow, RecordRecycler& recycler);
    void StartPtzPoll();
    // Device state (sleeping `stateSleep` between steps), mail sender.
    void StartDeviceStateAndMail(std::chrono::milliseconds stateSleep);

    // Stops every thread in the order above; `stopDevices` runs at step 3.
    // Again afterwards does nothing.
    void Stop(const std::function<void()>& stopDevices);
    bool Stopped() const { return m_stopped; }

    AlarmQueue& Alarms() { return m_alarms; }
    MailQueue& Mails() { return m_mails; }
    ChannelRefreshQueue& RefreshQueue() { return m_refresh; }
    AlarmSoundThread& Sound() { return m_sound; }
    PtzPollThread& PtzPoll() { return m_ptzPoll; }
    // Null before StartDeviceStateAndMail.
    DeviceStateThread* DeviceState() { return m_deviceState.get(); }

private:
    Parts m_parts;
    // The queues outlive every thread below (declared first, destroyed last).
    AlarmQueue m_alarms;
    MailQueue m_mails;
    ChannelRefreshQueue m_refresh;
    AlarmSoundThread m_sound;
    std::unique_ptr<AlarmQueueThread> m_alarmThread;
    PtzPollThread m_ptzPoll;
    std::unique_ptr<DeviceStateThread> m_deviceState;
    std::unique_ptr<SMTPSendThread> m_mail;
    RecordRecycler* m_recycler = nullptr;
    bool m_stopped = false;
};

}  // namespace client
