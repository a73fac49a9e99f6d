/*
 * Sounds the latest alarm request on its own thread. RequestAlarmSound and StopAlarmSound
 * overwrite a single shared request under the lock, raise its serial and set the event; nothing is
 * queued, so a newer request replaces the older one. The body works on copies and compares serials
 * to notice a change. It runs in cycles: play or beep, then pause until the cycle is over, a
 * request arrives or the thread is to stop.
 */
#include "client/shell/AlarmSoundThread.h"

#include <algorithm>
#include <iterator>

#include "client/shell/ShellClock.h"
#include "devicemodel/TableText.h"
#include "log/Log.h"
#include "paths/Paths.h"

namespace client {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCycleMs = 1000;
// A beep pattern starts about every 2 s: its tones, then about a cycle's pause.
constexpr uint32_t kBeepCycleMs = std::size(kBeepPatternHz) * kBeepToneMs + kCycleMs;

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

}  // namespace

std::optional<fs::path> AlarmSoundPath(const std::u16string& fileName)
{
    std::string name;
    // The name must be a single component. The explicit length 3 makes the search include the NUL
    // character, which would otherwise end the set and could cut the path short.
    if (!devicemodel::Utf8FromWide(fileName, name) || name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    const fs::path folder = tarvo::paths::SoundDir();
    fs::path path = folder / name;
    if (!tarvo::paths::IsInside(folder, path))
        return std::nullopt;
    return path;
}

AlarmSoundThread::AlarmSoundThread(const IShellClock& clock) : m_clock(clock)
{
    m_request.endTick = m_clock.TickCount();  // nothing to sound
    m_event.Create(0, 0);
}

AlarmSoundThread::~AlarmSoundThread() { Stop(); }

void AlarmSoundThread::RequestAlarmSound(const std::u16string& fileName, int32_t ringSeconds, int32_t soundType)
{
    // Zero or a negative time becomes play-once, whose end tick is already reached when it is set.
    const int32_t ring = std::clamp(ringSeconds, 0, kMaxRingSeconds);
    {
        JMutexAutoLock lock(m_lock);
        m_request.playOnce = ring == 0;
        m_request.endTick = m_clock.TickCount() + static_cast<uint32_t>(ring) * 1000u;
        m_request.soundType = soundType;
        m_request.fileName = fileName;
        // The serial marks a new request even when its contents equal the last one's.
        ++m_serial;
    }
    m_event.Set();
}

void AlarmSoundThread::StopAlarmSound()
{
    {
        JMutexAutoLock lock(m_lock);
        m_request.playOnce = true;
        m_request.soundType = 0;
        m_request.fileName.clear();
        m_request.endTick = m_clock.TickCount();
        ++m_serial;
    }
    m_event.Set();
}

bool AlarmSoundThread::IsPlayOnce() const
{
    JMutexAutoLock lock(m_lock);
    return m_request.playOnce;
}

AlarmSoundRequest AlarmSoundThread::Request() const
{
    uint64_t serial = 0;
    return Snapshot(serial);
}

AlarmSoundRequest AlarmSoundThread::Snapshot(uint64_t& serial) const
{
    JMutexAutoLock lock(m_lock);
    serial = m_serial;
    return m_request;
}

bool AlarmSoundThread::Changed(uint64_t serial) const
{
    JMutexAutoLock lock(m_lock);
    return m_serial != serial;
}

bool AlarmSoundThread::Passed(uint32_t endTick) const
{
    // The signed difference survives the wrap of the tick count: at tick 0xFFFFFF00 an end tick of
    // 500 gives -756, not yet passed. It holds while the two are less than 2^31 ms apart.
    return static_cast<int32_t>(m_clock.TickCount() - endTick) >= 0;
}

void AlarmSoundThread::RequestStop()
{
    m_stop = true;
    m_event.Set();
}

void AlarmSoundThread::Stop()
{
    RequestStop();
    Wait(kInfinite);
}

void* AlarmSoundThread::ThreadBody()
{
    ThreadStarted();
    uint64_t seen = 0;  // the request last acted on
    while (!m_stop) {
        uint64_t serial = 0;
        AlarmSoundRequest request = Snapshot(serial);
        // The cycle counts on the shell clock from its start, as the ring
        // time does: a tone that plays late on a busy machine shortens the
        // pause after it.
        uint32_t cycleStart = m_clock.TickCount();
        uint32_t cycleMs = kCycleMs;
        if (Passed(request.endTick)) {
            // The sound is over: silence, then wait for the next request.
            PlayAlarmSound({}, false);
            // Compares with the request last acted on, not the copy just taken: a play-once
            // request arrives already expired, and would otherwise be waited over and never heard.
            while (!m_stop && !Changed(seen))
                m_event.Wait(kCheckMs);
            if (m_stop)
                break;
            request = Snapshot(seen);
            cycleStart = m_clock.TickCount();
            // A play-once request goes to its file whatever its type. The one from StopAlarmSound
            // has no file name, so it ends in silence.
            if (request.soundType != 0 || request.playOnce) {
                PlayAlarmSound(request.fileName, true);
            } else {
                BeepPattern(seen);
                cycleMs = kBeepCycleMs;
            }
        } else {
            seen = serial;
            if (request.soundType == 0) {
                BeepPattern(seen);
                cycleMs = kBeepCycleMs;
            } else if (request.fileName != m_playing) {
                // The same file is left running, so a repeated request only moves the end of the
                // ring time.
                PlayAlarmSound(request.fileName, true);
            }
        }
        // After a play-once sound the next cycle finds the end tick passed and silences it, so it
        // gets about kCycleMs.
        Pause(cycleStart + cycleMs, seen);
    }
    PlayAlarmSound({}, false);
    m_sound.Free();
    return nullptr;
}

void AlarmSoundThread::PlayAlarmSound(const std::u16string& fileName, bool play)
{
    if (!play || fileName.empty()) {
        m_player.Stop();
        m_playing.clear();
        return;
    }
    // Set before the file is checked or loaded: a file that fails is then logged once per request
    // run, not in every cycle.
    m_playing = fileName;
    const std::optional<fs::path> path = AlarmSoundPath(fileName);
    if (!path) {
        m_player.Stop();
        Log("alarm sound \"%s\" is no file of the Sound folder; nothing plays", Utf8(fileName).c_str());
        return;
    }
    if (!m_sound.Load(*path)) {
        Log("alarm sound %s cannot be loaded (%s); nothing plays", path->c_str(), m_sound.Error().c_str());
        return;
    }
    if (!m_sound.Play(true))
        Log("alarm sound %s does not play (%s)", path->c_str(), m_sound.Error().c_str());
}

void AlarmSoundThread::BeepPattern(uint64_t serial)
{
    // Forgets the file, so a later request for the same name starts it again.
    m_playing.clear();
    for (const int frequency : kBeepPatternHz) {
        // Tested before each tone; a tone already begun plays to its end.
        if (m_stop || Changed(serial))
            return;
        m_player.Beep(frequency, kBeepToneMs);
    }
}

void AlarmSoundThread::Pause(uint32_t untilTick, uint64_t serial)
{
    // The event only shortens the wait. The loop conditions decide, so a leftover signal costs one
    // extra pass.
    while (!m_stop && !Changed(serial) && !Passed(untilTick))
        m_event.Wait(kCheckMs);
}

}  // namespace client
