#pragma once
// The main frame's alarm intake without its windows: the alarm queue, the
// alarm queue thread and the alarm sound thread, started when the frame is
// created and stopped when it closes. The frame feeds it the device alarms
// of its event messages (AlarmFeed) and implements IAlarmFrame.

#include <cstdint>
#include <string>

#include "client/shell/AlarmQueue.h"
#include "client/shell/AlarmQueueThread.h"
#include "client/shell/AlarmSoundThread.h"
#include "ui/UiTypes.h"

namespace devicemodel {
class CIDevice;
class TriggerMap;
}  // namespace devicemodel

namespace client {

class IShellClock;

class AlarmIntake {
public:
    AlarmIntake(devicemodel::TriggerMap& triggers, IAlarmFrame& frame, const IShellClock& clock, ui::WindowHandle frameWindow,
                size_t queueCapacity = AlarmQueue::kDefaultCapacity);
    // Stop.
    ~AlarmIntake();
    AlarmIntake(const AlarmIntake&) = delete;
    AlarmIntake& operator=(const AlarmIntake&) = delete;

    // Starts the alarm queue thread, then the alarm sound thread. 0 when
    // both run; -1 when either did not start (what started keeps running
    // until Stop).
    int Start();
    // Sets both threads' stop flags and wakes them; each ends within one of
    // its checks (the sound thread may finish a beep first).
    void RequestStop();
    // True while either thread runs.
    bool IsRunning() const;
    // RequestStop, waits for both threads' ends, then frees the alarms left
    // in the queue. GUI thread: serve sends while waiting (see
    // AlarmQueueThread::Stop).
    void Stop();

    // The device's alarm, stamped with the clock's tick (AlarmFeed).
    bool Feed(int32_t type, int32_t stream, const devicemodel::CIDevice& device, const std::u16string& user);

    AlarmQueue& Queue() { return m_queue; }
    AlarmSoundThread& Sound() { return m_sound; }
    const AlarmQueueThread& QueueThread() const { return m_queueThread; }

private:
    const IShellClock& m_clock;
    AlarmQueue m_queue;
    AlarmSoundThread m_sound;
    AlarmQueueThread m_queueThread;  // declared last: it uses the others
};

}  // namespace client
