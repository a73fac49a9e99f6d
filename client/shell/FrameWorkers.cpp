/*
 * Launches and ends the frame's background threads, which exchange work through queues held here.
 * Three start methods bring the threads up in groups, and Stop takes all of them down in one fixed
 * order, with the destructor as fallback. The alarm, device state and mail threads exist only once
 * their group has started, so Stop tests each pointer and also copes with a frame that closes
 * halfway through its creation.
 */
#include "client/shell/FrameWorkers.h"

#include "client/shell/LocalCfgRecord.h"
#include "client/shell/RecordRecycler.h"
#include "log/Log.h"
#include "ui/Dispatcher.h"

namespace client {

namespace {

// Runs `stop`, which returns once its thread has ended; logs a slow end.
template <class Stop>
void Joined(const char* name, Stop stop)
{
    // The steady clock keeps the measured time right when the system time is changed during the
    // wait.
    const auto start = std::chrono::steady_clock::now();
    stop();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (ms > FrameWorkers::kSlowStopMs) Log("%s took %lld ms to end", name, static_cast<long long>(ms));
}

}  // namespace

FrameWorkers::FrameWorkers(Parts parts)
    : m_parts(parts), m_sound(parts.clock), m_ptzPoll(parts.devices, parts.clock)
{
}

// The empty callback skips the device step. After an earlier Stop this call returns at once.
FrameWorkers::~FrameWorkers() { Stop({}); }

void FrameWorkers::StartAlarmsAndRecycling(ui::WindowHandle frameWindow, RecordRecycler& recycler)
{
    // Kept for Stop, which ends the deleter and sorter through this pointer; while it is null,
    // both are skipped.
    m_recycler = &recycler;
    recycler.StartSorter();
    m_alarmThread = std::make_unique<AlarmQueueThread>(AlarmQueueThread::Services{
        m_alarms, m_parts.triggers, m_sound, m_parts.alarmFrame, m_parts.clock, frameWindow});
    m_alarmThread->Start();
    m_sound.Start();
    recycler.StartDeleter();
}

void FrameWorkers::StartPtzPoll() { m_ptzPoll.Begin(); }

void FrameWorkers::StartDeviceStateAndMail(std::chrono::milliseconds stateSleep)
{
    DeviceStateThread::Settings settings;
    settings.sleep = stateSleep;
    m_deviceState = std::make_unique<DeviceStateThread>(m_parts.devices, m_parts.rebuild, m_refresh, settings);
    m_deviceState->Begin();
    m_mail = std::make_unique<SMTPSendThread>(m_mails, m_parts.settings);
    m_mail->Begin();
}

void FrameWorkers::Stop(const std::function<void()>& stopDevices)
{
    if (m_stopped) return;
    // Set before the work starts, so a second call arriving while the GUI thread serves sends
    // further down returns at once.
    m_stopped = true;
    m_sound.RequestStop();
    // Asking early lets both threads wind down while the others are being joined.
    if (m_alarmThread) m_alarmThread->RequestStop();

    Joined("PtzPollThread", [&] { m_ptzPoll.Stop(); });
    Log("PtzPollThread exit");
    if (m_deviceState) Joined("DeviceStateThread", [&] { m_deviceState->Stop(); });
    if (stopDevices) stopDevices();

    if (m_recycler) {
        Joined("DelFileThread", [&] { m_recycler->StopDeleter(); });
        Log("DelFileThread exit");
        Joined("RecordFileSortThread", [&] { m_recycler->StopSorter(); });
    }
    if (m_mail) {
        if (!SMTPSendThread::End(m_mail))
            Log("SMTPSendThread still in a mail exchange after %u ms: left to finish it by itself",
                SMTPSendThread::kEndWaitMs);
        Log("SMTPSendThread exit");
    }
    if (m_alarmThread) {
        // Its body may wait for this thread to take an alarm row.
        Joined("AlarmQueueThread", [&] {
            // A plain join on the GUI thread would deadlock with an alarm thread blocked in a send
            // to it. The loop therefore serves sends until the thread's body has ended, and only
            // then joins. Another calling thread joins directly.
            if (ui::Dispatcher::isGuiThread())
                while (!ui::waitServingSends([&] { return !m_alarmThread->IsRunning(); }, 100)) {
                }
            m_alarmThread->Stop();
        });
    }
    Joined("AlarmSoundThread", [&] { m_sound.Stop(); });
    // Emptied last, when the alarm thread can no longer be taking entries from it.
    m_alarms.Clear();
}

}  // namespace client
