/*
 * Ties the alarm queue to its two threads: Feed stamps and queues an alarm, the queue thread takes
 * it off and may request a sound from the sound thread.
 */
#include "client/shell/AlarmIntake.h"

#include "client/shell/AlarmFeed.h"
#include "client/shell/ShellClock.h"

namespace client {

AlarmIntake::AlarmIntake(devicemodel::TriggerMap& triggers, IAlarmFrame& frame, const IShellClock& clock,
                         ui::WindowHandle frameWindow, size_t queueCapacity)
    : m_clock(clock),
      m_queue(queueCapacity),
      m_sound(clock),
      m_queueThread({m_queue, triggers, m_sound, frame, clock, frameWindow})
{
}

AlarmIntake::~AlarmIntake() { Stop(); }

int AlarmIntake::Start()
{
    // Both starts run before the results are compared, so one failing does not keep the other from
    // starting.
    const int queue = m_queueThread.Start();
    const int sound = m_sound.Start();
    return queue == 0 && sound == 0 ? 0 : -1;
}

void AlarmIntake::RequestStop()
{
    m_sound.RequestStop();
    m_queueThread.RequestStop();
}

bool AlarmIntake::IsRunning() const { return m_queueThread.IsRunning() || m_sound.IsRunning(); }

void AlarmIntake::Stop()
{
    RequestStop();
    // The queue thread ends before the sound thread, which it calls.
    m_queueThread.Stop();
    m_sound.Stop();
    m_queue.Clear();
}

bool AlarmIntake::Feed(int32_t type, int32_t stream, const devicemodel::CIDevice& device, const std::u16string& user)
{
    return AlarmFeed(m_queue, type, stream, device, user, m_clock.TickCount());
}

}  // namespace client
