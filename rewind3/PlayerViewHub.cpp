/*
 * Turns player commands and clock ticks into calls on the two forms, and keeps the play clock
 * between them. m_clock is the position handed to the time bars; m_runFrom, m_runSince and
 * m_runFactor give the finer running position from the host's tick count, and each tick steps
 * m_clock up towards it. The bars may move m_clock on to another record, so code that calls
 * AdvanceTo reads the clock again afterwards. A seek stops everything, sets the clock and posts
 * PLAYCMD_PLAY, which comes back through OnPlayerCommand.
 */
#include "rewind3/PlayerViewHub.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "devicemodel/TableText.h"
#include "media/RecordServerLogin.h"
#include "playback/Snapshot.h"

namespace rewind3 {

namespace {

constexpr float kDayEnd = 86400.0f;

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

}  // namespace

// At 4x the interval is 500 ms, so a tick covers two seconds of play; at 2x it is also 500 ms and
// covers one.
unsigned ClockInterval(int speedExponent)
{
    const double m = std::ldexp(1.0, speedExponent);
    return static_cast<unsigned>(m > 2 ? 2000.0 / m : m >= 1 ? 1000.0 / m
                                                             : 1000.0);
}

int QueryErrorString(int result)
{
    switch (result) {
    case -1: return playback::kStringWrongLogin;
    case -2: return playback::kStringNoSuchUser;
    case -3: return playback::kStringAlreadyLoggedIn;
    default: return playback::kStringCannotConnect;
    }
}

PlayerViewHub::PlayerViewHub(IChnVideoForm& video, IChannelForm& bars, playback::IPlayerViewHost& host, WallClock now)
    : m_video(video), m_bars(bars), m_host(host), m_now(now ? std::move(now) : [] { return std::time(nullptr); })
{
}

// Restarts the run's reference point as well; with the old m_runSince, time from before the change
// would be added to the new position.
void PlayerViewHub::SetPlayClock(int seconds)
{
    m_clock = static_cast<float>(seconds);
    m_runFrom = m_clock;
    m_runSince = m_host.TickCount();
    m_video.SetPlayTime(seconds);
}

double PlayerViewHub::RunPosition() const
{
    if (!m_running)
        return m_runFrom;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512 ms.
    const std::uint32_t elapsed = m_host.TickCount() - m_runSince;
    return m_runFrom + static_cast<double>(elapsed) / 1000.0 * m_runFactor;
}

void PlayerViewHub::RunClock(int exponent)
{
    // Must come before the new tick and factor are stored, as RunPosition still needs the old
    // ones. The maximum keeps the run from starting behind m_clock.
    m_runFrom = std::max(RunPosition(), static_cast<double>(m_clock));
    m_runSince = m_host.TickCount();
    m_runFactor = std::ldexp(1.0, std::clamp(exponent, -4, 4));
    m_running = true;
    m_host.SetClockTimer(ClockInterval(exponent));
}

void PlayerViewHub::HoldClock()
{
    // Taken while m_running is still set, because RunPosition ignores the elapsed time once it is
    // cleared. A clock held at 10.4 goes on from 10.4.
    m_runFrom = std::max(RunPosition(), static_cast<double>(m_clock));
    m_running = false;
    m_host.KillClockTimer();
}

void PlayerViewHub::StopAll()
{
    HoldClock();
    // Drops the part of a second that HoldClock kept. m_clock itself stays, so callers that want
    // another position set it afterwards.
    m_runFrom = m_clock;
    m_video.StopAll();
    float forget = -1.0f;  // not the clock: forgetting leaves the clock alone
    m_bars.AdvanceTo(forget, m_queryMode == kQueryRecorder);
}

// Posts the command instead of calling Play, so the check for rows with channels is made when it
// arrives; argument 0 makes it play.
void PlayerViewHub::PlayFrom(int seconds)
{
    SetPlayClock(seconds);
    m_host.PostPlayerCommand(PLAYCMD_PLAY, 0);
}

// AdvanceTo comes first because it may move m_clock, and the restart point, shown time and run
// start must all use the moved value. Clearing m_running before RunClock stops time from an
// earlier run being added.
void PlayerViewHub::Play(bool playing)
{
    m_bars.AdvanceTo(m_clock, m_queryMode == kQueryRecorder);
    m_wholeClock = static_cast<int>(m_clock);
    m_video.SetPlayTime(static_cast<int>(m_clock));
    m_video.SetPlaying(playing);
    m_runFrom = m_clock;
    m_running = false;
    RunClock(m_video.SpeedExponent());
}

void PlayerViewHub::OnClockTick()
{
    // Every second the run has reached since the last tick, each checked
    // on the bars; a jump (to the next record, or past the last) starts the
    // run again from there.
    if (m_clock + 1.0f >= kDayEnd) {
        // From 86399 on there is no further second to play, so the stop command ends playing and
        // puts the clock back to 0.
        OnPlayerCommand(PLAYCMD_STOP, 0);
        return;
    }
    // With the clock at 100, a 4x tick after 500 ms has target 102 and asks the bars at 101 and
    // 102. At 0.5x the first tick reaches 100.5 and moves nothing; the second reaches 101.
    const double target = RunPosition();
    const int keepReplay = m_queryMode == kQueryRecorder;
    while (m_clock + 1.0f <= target && m_clock + 1.0f < kDayEnd) {
        m_clock += 1.0f;
        const float placed = m_clock;
        m_bars.AdvanceTo(m_clock, keepReplay);
        if (m_clock != placed) {
            m_runFrom = m_clock;
            m_runSince = m_host.TickCount();
            break;
        }
    }
    m_video.SetPlayTime(static_cast<int>(m_clock));
}

void PlayerViewHub::OnPlayerCommand(int code, std::intptr_t arg)
{
    const bool barsHoldChannels = m_bars.UsedRowCount() > 0;
    switch (code) {
    case PLAYCMD_PLAY:
        if (barsHoldChannels)
            Play(arg == 0);
        break;
    case PLAYCMD_PAUSE:
        m_video.TogglePause();
        // The argument is the paused flag from before the command, so 0 means that playing pauses
        // now.
        if (arg == 0)
            HoldClock();
        else
            RunClock(m_video.SpeedExponent());
        break;
    case PLAYCMD_STOP:
        StopAll();
        m_clock = 0.0f;
        if (arg > 0 && barsHoldChannels)
            PlayFrom(static_cast<int>(std::min<std::intptr_t>(arg, 86400)));  // a second of the day
        break;
    case PLAYCMD_RESTART:
        StopAll();
        // Goes back to where playing last started, not to the start of the day or of the file.
        if (arg == 1 && barsHoldChannels)
            PlayFrom(m_wholeClock);
        break;
    case PLAYCMD_SEEK:
        StopAll();
        // Needs no check for rows with channels, since the posted PLAYCMD_PLAY makes it; the clock
        // moves either way.
        PlayFrom(static_cast<int>(std::clamp<std::intptr_t>(arg, 0, 86400)));
        break;
    case PLAYCMD_STEP:
        HoldClock();
        m_video.Step();
        break;
    case PLAYCMD_SPEED:
        // What the run played at the old speed is kept; the new one runs
        // from here.
        HoldClock();
        // An exponent outside -4..4 leaves the clock held.
        if (arg >= -4 && arg <= 4)
            RunClock(static_cast<int>(arg));
        break;
    case PLAYCMD_FULLSCREEN:
        m_host.ToggleFullScreen(static_cast<int>(arg));
        break;
    case PLAYCMD_SOUND:
        m_video.ToggleAudio();
        break;
    case PLAYCMD_SNAPSHOT:
        m_host.ShowMessage(TakeSnapshot());
        break;
    case PLAYCMD_LAYOUT:
        m_bars.SelectChannel(static_cast<int>(arg));
        m_video.StopAllExcept(static_cast<int>(arg));
        HoldClock();
        {
            // The rows forget their items so that AdvanceTo in Play begins them anew at the clock.
            // The temporary keeps the -1 out of m_clock.
            float forget = -1.0f;
            m_bars.AdvanceTo(forget, m_queryMode == kQueryRecorder);
        }
        if (barsHoldChannels)
            Play(true);
        break;
    case PLAYCMD_CLIP_START:
        m_video.SetClipStart(static_cast<int>(m_clock));
        break;
    case PLAYCMD_CLIP_END:
        m_video.SetClipEnd(static_cast<int>(m_clock));
        break;
    case PLAYCMD_EXPORT:
        ExportClip();
        break;
    case PLAYCMD_FORWARD:
    case PLAYCMD_BACKWARD:
        // Read before StopAll, which resets the speed. Jumps are kept within the day: 86397 plus 6
        // gives 86399, and 3 minus 6 gives 0.
        if (m_video.SpeedExponent() == 0) {
            StopAll();
            float t = m_clock + (code == PLAYCMD_FORWARD ? 6.0f : -6.0f);
            if (t > kDayEnd)
                t = kDayEnd - 1.0f;
            if (t < 0.0f)
                t = 0.0f;
            PlayFrom(static_cast<int>(t));
        }
        break;
    default:
        break;  // 8 and codes outside 0..16
    }
}

ReplaySource PlayerViewHub::RecordServerSource() const
{
    const devlink::RecordServerLogin login = devlink::LoadRecordServerLogin();
    return {m_serverAddress, m_serverPort, login.user, login.password};
}

void PlayerViewHub::PlayRecordItem(int channel, int recordId, int itemStart, int clock, const std::string& path)
{
    if (channel < 0)
        return;
    const int pane = m_video.PaneOfChannel(channel);
    if (pane < 0)
        return;
    // A pane with a client handle is busy: a local file on it plays on untouched, while a replay
    // is moved to the new time.
    const bool idle = m_video.PaneHandle(pane) == 0;
    if (m_queryMode == kQueryLocal) {
        // The offset counts from the item's start: an item from second 3600 reached at 3725 plays
        // from 125.
        if (idle)
            m_video.PlayLocal(path, channel, clock - itemStart);
        return;
    }
    if (!idle) {
        // The channel's replay goes on from the new item's time; no second
        // replay is opened.
        m_video.UpdateReplayTime(channel, m_queryDate.StartKey(static_cast<int>(m_clock)));
        return;
    }
    const std::string key = m_queryDate.StartKey(clock);
    if (m_queryMode == kQueryRecordServer) {
        m_video.StartReplay(RecordServerSource(), channel, key, recordId);
    } else if (m_queriedDevice) {
        // The recorder's replay is found by channel and start key, so the record id passed is 0.
        const devicemodel::DeviceRecord& d = *m_queriedDevice;
        m_video.StartReplay({Utf8(d.Host), d.RtspPort, Utf8(d.User), Utf8(d.Password)}, channel, key, 0);
    }
}

playback::PlayerMessage PlayerViewHub::TakeSnapshot()
{
    return playback::TakeSnapshot(m_captureFolder, m_now(),
                                  [this](const std::string& path) { return m_video.CaptureSelectedPane(path); });
}

void PlayerViewHub::ExportClip()
{
    std::string folder;
    if (!m_host.AskClipFolder(folder))
        return;
    const int clipStart = m_video.ClipStart();
    const int clipEnd = m_video.ClipEnd();
    std::string label;
    switch (m_queryMode) {
    case kQueryLocal: {
        // Local clips are cut out of files and so take offsets within them; the recorder export
        // below takes seconds of the day.
        const std::vector<RecordItem> items = m_bars.CollectClipItems(clipStart, clipEnd, label, false);
        if (items.empty())
            return;
        // `label` was filled by CollectClipItems above and serves as the name when the query kept
        // no single device.
        const std::string name = m_queriedDevice ? Utf8(m_queriedDevice->Name) : label;
        m_video.ExportLocalClip(items, folder, m_queryDate, name);
        break;
    }
    case kQueryRecorder: {
        if (!m_queriedDevice)
            return;
        const std::vector<RecordItem> items = m_bars.CollectClipItems(clipStart, clipEnd, label, true);
        if (!items.empty())
            m_video.ExportRecorderClip(items, *m_queriedDevice, folder, m_queryDate);
        break;
    }
    case kQueryRecordServer:
        // Collects no items from the bars: the form gets the server, folder and date.
        m_video.ExportServerClip(RecordServerSource(), folder, m_queryDate);
        break;
    default:
        break;
    }
}

}  // namespace rewind3
