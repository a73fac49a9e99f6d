#pragma once
// The alarm sound: the request that the alarm queue thread and the alarm
// list's stop command write, and the thread that plays it: the linkage's
// WAV file of the Sound folder in a loop, or the beep pattern (800 Hz and
// 1000 Hz, 250 ms each, twice) about every 2 s, until the ring time is up;
// a request with ring time 0 sounds for one cycle of about 1 s.
//
// The thread checks every kCheckMs whether it is stopped or the request
// changed, so a stop-sound or a close takes effect within one check (within
// the current tone while beeping, as a beep plays whole).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/SoundPlayer.h"
#include "client/shell/CSoundFile.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"
#include "threadkit/JThread.h"

namespace client {

class IShellClock;

struct AlarmSoundRequest {
    bool playOnce = false;  // ring time 0: one cycle; also set by the stop command
    uint32_t endTick = 0;   // tick count at which the sound ends
    int32_t soundType = 0;  // 0 the beep pattern; else the file
    std::u16string fileName;
};

// The longest ring time taken (the linkage dialog's longest choice);
// longer ones are cut to it.
inline constexpr int32_t kMaxRingSeconds = 999999;

// The beep pattern of sound type 0: these tones one after the other, each
// kBeepToneMs long (the linkage dialog's test plays it once).
inline constexpr int kBeepPatternHz[] = {800, 1000, 800, 1000};
inline constexpr int kBeepToneMs = 250;

// The file of the Sound folder that a linkage names: only one plain file
// name inside the folder counts (no separator, not "." or ".."). Nothing for
// any other name.
std::optional<std::filesystem::path> AlarmSoundPath(const std::u16string& fileName);

class AlarmSoundThread : public JThread {
public:
    static constexpr uint32_t kCheckMs = 20;

    explicit AlarmSoundThread(const IShellClock& clock);
    // Stops the body first (Stop).
    ~AlarmSoundThread() override;

    // Under the sound lock: the request becomes the file, ring time and
    // sound type (play-once when the ring time is 0); then the sound event
    // is signalled. Any thread.
    void RequestAlarmSound(const std::u16string& fileName, int32_t ringSeconds, int32_t soundType);
    // Silences the alarm sound (the alarm list's command): play-once, type
    // 0, no file, ending now. Any thread.
    void StopAlarmSound();
    // The play-once flag (the alarm list greys its stop command while it is
    // set). Any thread.
    bool IsPlayOnce() const;
    AlarmSoundRequest Request() const;

    // Sets the stop flag and wakes the body. Any thread.
    void RequestStop();
    // RequestStop, then waits for the body's end. Any thread but the
    // body's; again after the end does nothing.
    void Stop();

private:
    void* ThreadBody() override;
    // What the request says now, with its number.
    AlarmSoundRequest Snapshot(uint64_t& serial) const;
    bool Passed(uint32_t endTick) const;
    // Plays the linkage's file in a loop, or (play false) stops the sound.
    void PlayAlarmSound(const std::u16string& fileName, bool play);
    // The four tones, until the thread stops or request `serial` is replaced.
    void BeepPattern(uint64_t serial);
    // Waits until the tick count reaches `untilTick`, looking every
    // kCheckMs; ends early when the thread is stopped or request `serial`
    // is replaced.
    void Pause(uint32_t untilTick, uint64_t serial);
    bool Changed(uint64_t serial) const;

    const IShellClock& m_clock;
    mutable JMutex m_lock;  // the sound lock: guards m_request and m_serial
    AlarmSoundRequest m_request;
    uint64_t m_serial = 0;  // raised by every request and stop
    CVQEvent m_event;       // the sound event; auto reset
    std::atomic<bool> m_stop{false};

    // The body's own.
    tarvo::audio::SoundPlayer m_player;
    CSoundFile m_sound{m_player};
    std::u16string m_playing;  // the file name of what plays
};

}  // namespace client
