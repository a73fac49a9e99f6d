/*
 * Writes a live stream's video and audio into two record channels, normal and alarm, each under
 * its own lock. Starting a record only opens its file; the header waits for a frame that may begin
 * one, and later frames go to the channel's writer or, for alarm records of one device kind, to an
 * AVI file. RecordVideoFrame decides whether the stream's change ends the normal file, then
 * VideoToChannel ends, carries over, starts and writes. A write failure ends the record through
 * Fail. Methods holding a channel's lock call others that take it again, so that lock must be
 * recursive.
 */
#include "media/IRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "core/ClientContext.h"
#include "media/RecordPath.h"
#include "media/RecordTimeline.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;

// The most PCM one audio packet (at most 1024 bytes) decodes to: an AAC
// frame of 2048 samples, or G.726 at 16 kbit/s (8 samples per byte).
constexpr int kPcmRoomBytes = 16384;
constexpr uint8_t kAudioTypes = 10;  // 0 to 9; others mean no audio
constexpr uint32_t kAviPcmFormat = 1;

// Signed distance between two wrapping millisecond counts: now 5 and then 0xFFFFFFFB give 10
// across the wrap. It holds only while the two lie less than 2^31 ms, about 24.8 days, apart.
int32_t Since(uint32_t now, uint32_t then)
{
    return static_cast<int32_t>(now - then);
}

uint16_t Clamp16(int32_t v)
{
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, UINT16_MAX));
}

// Multiplies in 64 bits and caps the result: 4294968 s would be 4294968000 ms and becomes
// 4294967295. Zero or less gives 0, which DurationPassed takes as no limit.
uint32_t Milliseconds(int seconds)
{
    return seconds <= 0 ? 0u : static_cast<uint32_t>(std::min<uint64_t>(uint64_t(seconds) * 1000, UINT32_MAX));
}

// "<folder>/<stem>_<part><ext>" for part 2 on; the first file keeps its name.
std::string PartPath(const std::string& first, int part)
{
    if (part <= 1)
        return first;
    const fs::path p(first);
    return (p.parent_path() / (p.stem().string() + "_" + std::to_string(part) + p.extension().string())).string();
}

const char* AviCompressor(uint8_t videoType)
{
    switch (videoType) {
    case kVideoH265:
        return "HEVC";
    case kVideoJpeg:
        return "MJPG";
    default:
        return "H264";
    }
}

}  // namespace

uint32_t IRecord::SystemTicks()
{
    // The steady clock does not jump when the system time is set. Cut to 32 bits it wraps after
    // about 49.7 days, hence the comparisons through Since.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

IRecord::IRecord(ClientContext& context) : IRecord(context, Settings{}, &IRecord::SystemTicks) {}

IRecord::IRecord(ClientContext& context, const Settings& settings, TickClock clock)
    : m_context(context),
      m_settings(settings),
      m_clock(clock ? std::move(clock) : TickClock(&IRecord::SystemTicks)),
      m_normal(settings.file),
      m_alarm(settings.file)
{
}

IRecord::~IRecord()
{
    Close(Which::kNormal, false);
    Close(Which::kAlarm, false);
}

void IRecord::Raise(int value)
{
    m_context.RaiseClientEvent(EVENT_RECORD, value);
}

// ---- Channel operations ---------------------------------------------------

int IRecord::OpenRecord()
{
    return Open(Which::kNormal);
}

int IRecord::OpenAlarmRecord()
{
    return Open(Which::kAlarm);
}

int IRecord::CloseRecord()
{
    // Gives 1 whenever a record was open, even if finishing its file failed; only the event tells
    // the two apart. The test relies on the event values not being negative.
    return Close(Which::kNormal, true) >= 0 ? 1 : 0;
}

int IRecord::CloseAlarmRecord()
{
    return Close(Which::kAlarm, true) >= 0 ? 1 : 0;
}

int IRecord::IsRecordHeaderWritten() const
{
    JMutexAutoLock lock(m_normal.lock);
    return HeaderWritten(m_normal) ? 1 : 0;
}

int IRecord::IsAlarmHeaderWritten() const
{
    JMutexAutoLock lock(m_alarm.lock);
    return HeaderWritten(m_alarm) ? 1 : 0;
}

int IRecord::WriteRecordHeader()
{
    return WriteHeader(Which::kNormal);
}

int IRecord::WriteAlarmHeader()
{
    return WriteHeader(Which::kAlarm);
}

int IRecord::WriteRecord(const RecordFrameHeader& header, std::span<const uint8_t> payload)
{
    return Write(Which::kNormal, header, payload);
}

int IRecord::WriteAlarm(const RecordFrameHeader& header, std::span<const uint8_t> payload)
{
    return Write(Which::kAlarm, header, payload);
}

void IRecord::AddRecordIndex(uint32_t timeStampMs)
{
    AddIndex(Which::kNormal, timeStampMs);
}

void IRecord::AddAlarmIndex(uint32_t timeStampMs)
{
    AddIndex(Which::kAlarm, timeStampMs);
}

bool IRecord::HeaderWritten(const Channel& c) const
{
    return c.avi ? c.aviHeaderWritten : c.writer.IsHeaderWritten();
}

int IRecord::Open(Which which)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    if (c.recording)
        return 1;
    std::string path;
    {
        // Lock order is the channel's lock first, then fieldLock. The path is copied out so that
        // fieldLock is free during the file work.
        JMutexAutoLock fields(m_context.fieldLock);
        path = which == Which::kNormal ? m_context.recordPath : m_context.alarmRecordPath;
    }
    if (!PrepareRecordPath(path))
        return 0;
    const fs::path native = NativeRecordPath(path);
    if (native.empty())
        return 0;
    const bool avi = which == Which::kAlarm && m_context.params.deviceKind == DEVICE_OTHER;
    if (avi) {
        if (!OpenAviFile(c, native.string()))
            return 0;
        // The name actually created becomes the base from which NextAviFile derives the names of
        // later parts.
        c.aviPath = c.aviCurrentPath;
        c.aviPart = 1;
    } else if (!c.writer.OpenNew(native.string())) {
        return 0;
    }
    c.avi = avi;
    c.lastWriteTick = m_clock();
    c.flushedSinceWrite = true;
    c.recording = true;
    return 1;
}

// Returns the event value raised (or due when raise is false), or -1 when
// no record was open.
int IRecord::Close(Which which, bool raise)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    if (!c.recording)
        return -1;
    c.recording = false;
    bool failed;
    if (c.avi) {
        failed = !FinishAviFile(c);
    } else {
        failed = c.writer.Close() == RecordFileWriter::CloseResult::kFailed;
    }
    const bool normal = which == Which::kNormal;
    const int value = failed ? (normal ? RECORD_FAILED : ALARM_RECORD_FAILED)
                             : (normal ? RECORD_STOPPED : ALARM_RECORD_STOPPED);
    if (raise)
        Raise(value);
    return value;
}

// Ends a record after an error. With recording already false it does nothing, so nested failures
// raise the event once. Callers must look at c.recording again after a call that can end up here.
void IRecord::Fail(Which which)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    if (!c.recording)
        return;
    c.recording = false;
    if (c.avi)
        FinishAviFile(c);
    else
        c.writer.Close();  // keeps the frames that reached the file whole
    Raise(which == Which::kNormal ? RECORD_FAILED : ALARM_RECORD_FAILED);
}

// The size from the latest sequence header wins over the one passed in; 0 means none was read yet.
// Both halves share one word, so a reader never pairs an old width with a new height: 1920 x 1080
// is 0x07800438.
PictureSize IRecord::StreamSize(std::uint16_t width, std::uint16_t height) const
{
    const uint32_t packed = m_pictureSize.load();
    return packed ? PictureSize{uint16_t(packed >> 16), uint16_t(packed)} : PictureSize{width, height};
}

RecordFileHeader IRecord::StreamHeader() const
{
    RecordFileHeader h;
    h.videoType = m_context.videoPayloadType.load();
    h.audioType = m_context.audioType.load();
    const PictureSize size = StreamSize(Clamp16(m_context.width.load()), Clamp16(m_context.height.load()));
    h.width = size.width;
    h.height = size.height;
    h.sourceKind = static_cast<uint8_t>(m_context.sourceKind.load());
    h.frameRate = recordfile::NormalisedFrameRate(static_cast<unsigned>(std::max(0, m_context.frameRate.load())));
    return h;
}

int IRecord::WriteHeader(Which which)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    if (!c.recording || HeaderWritten(c))
        return 0;
    if (c.avi) {
        if (!StartAvi(c)) {
            Fail(which);
            return 0;
        }
    } else if (!c.writer.WriteHeader(StreamHeader())) {
        // A refusal that is not a failure leaves the record open without a header, and
        // VideoToChannel tries again at the next frame that may begin it.
        if (c.writer.Failed())
            Fail(which);
        return 0;
    }
    c.lastWriteTick = m_clock();
    c.flushedSinceWrite = false;
    // The later files of an AVI record continue it without an event.
    if (!c.avi || c.aviPart == 1)
        Raise(which == Which::kNormal ? RECORD_STARTED : ALARM_RECORD_STARTED);
    return 1;
}

int IRecord::Write(Which which, const RecordFrameHeader& header, std::span<const uint8_t> payload)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    if (!c.recording || c.avi)
        return 0;
    if (!c.writer.WriteFrame(header, payload)) {
        if (c.writer.Failed())
            Fail(which);
        return 0;
    }
    c.lastWriteTick = m_clock();
    c.flushedSinceWrite = false;
    return 1;
}

void IRecord::AddIndex(Which which, uint32_t timeStampMs)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    if (c.recording && !c.avi)
        c.writer.AddIndex(timeStampMs);
}

// ---- AVI mode -------------------------------------------------------------

bool IRecord::OpenAviFile(Channel& c, const std::string& path)
{
    // CreateRecordFile works on a copy, and the name left in it is kept, because FinishAviFile
    // removes that file if it never gets a header.
    std::string created = path;
    const int fd = CreateRecordFile(created);
    if (fd < 0)
        return false;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return false;
    }
    c.aviTag = avi_tag{};
    c.aviTag.file = file;
    c.aviHeaderWritten = false;
    c.aviCurrentPath = std::move(created);
    return true;
}

bool IRecord::StartAvi(Channel& c)
{
    avi_tag& tag = c.aviTag;
    int fps = m_context.frameRate.load();
    if (fps <= 0 || fps > 30)
        fps = 30;
    const PictureSize size = StreamSize(Clamp16(m_context.width.load()), Clamp16(m_context.height.load()));
    AVI_set_video(&tag, size.width, size.height, fps, AviCompressor(m_context.videoPayloadType.load()));
    const uint8_t audioType = m_context.audioType.load();
    const bool wide = audioType == 8 || audioType == 9;  // AAC, G.722
    AVI_set_audio(&tag, 1, wide ? 16000 : 8000, 16, kAviPcmFormat);
    tag.size_limit = m_settings.aviSizeLimit;
    if (AVI_Init(&tag) != 0)
        return false;
    c.aviAudio = audioType < kAudioTypes && c.audioDec.Open(audioType);
    // AVI times come from m_clock, not from the device's time stamps. WriteAviVideo passes ticks
    // of the same clock, so the two must not be changed separately.
    tag.first_video_ts_ms = static_cast<int>(m_clock());
    c.aviLastVideoTick = static_cast<uint32_t>(tag.first_video_ts_ms);
    c.aviHeaderWritten = true;
    return true;
}

bool IRecord::FinishAviFile(Channel& c)
{
    // No file is a normal case: after NextAviFile fails to open one, Fail comes here with an empty
    // tag.
    if (!c.aviTag.file)
        return true;
    bool finished = true;
    if (c.aviTag.index || c.aviTag.ts_table)  // also frees Muxkit's tables after a failed start
        finished = AVI_close(&c.aviTag) == 0;
    finished = std::fclose(c.aviTag.file) == 0 && finished;
    // A file that never got its AVI header holds nothing a player can open.
    if (!c.aviHeaderWritten) {
        std::error_code ec;
        fs::remove(c.aviCurrentPath, ec);
    }
    c.aviTag = avi_tag{};
    c.aviHeaderWritten = false;
    return finished;
}

// Goes from "a.avi" to "a_2.avi", then "a_3.avi". The channel stays in recording state, but the
// new file has no header until StartAvi runs, so audio is left out until then.
bool IRecord::NextAviFile(Channel& c)
{
    FinishAviFile(c);
    ++c.aviPart;
    return OpenAviFile(c, PartPath(c.aviPath, c.aviPart));
}

void IRecord::WriteAviVideo(std::uint8_t frameType, std::span<const uint8_t> payload)
{
    Channel& c = m_alarm;
    const uint32_t tick = m_clock();
    const long length = static_cast<long>(payload.size());
    int r = AVI_write_frame(&c.aviTag, payload.data(), length, tick);
    if (r == -2) {
        // The file is full: go on in the next one, from a key frame.
        if (!NextAviFile(c)) {
            Fail(Which::kAlarm);
            return;
        }
        const bool begins = frameType == recordfile::kKeyFrameType || m_rules.anyVideoBeginsRecord;
        // The new file stays open and empty; VideoToChannel starts it at the next key frame, and
        // the pictures up to there are dropped.
        if (!begins)
            return;
        if (!StartAvi(c)) {
            Fail(Which::kAlarm);
            return;
        }
        r = AVI_write_frame(&c.aviTag, payload.data(), length, tick);
    }
    // A second -2, from a file only just started, counts as a failure too, so one frame cannot
    // open file after file.
    if (r != 0) {
        Fail(Which::kAlarm);
        return;
    }
    c.aviLastVideoTick = tick;
    c.lastWriteTick = tick;
    c.flushedSinceWrite = false;
}

void IRecord::WriteAviAudio(std::uint8_t audioType, std::span<const uint8_t> payload)
{
    Channel& c = m_alarm;
    if (!c.aviAudio || payload.size() <= RecordFrameHeader::kAudioHeadSize)
        return;
    std::vector<int16_t> pcm(kPcmRoomBytes / 2);
    int pcmBytes = kPcmRoomBytes;
    const auto audio = payload.subspan(RecordFrameHeader::kAudioHeadSize);
    if (c.audioDec.Decode(audioType, audio.data(), static_cast<int>(audio.size()), pcm.data(), &pcmBytes) != 0 ||
        pcmBytes <= 0)
        return;  // an undecodable packet is left out
    const int r = AVI_write_audio(&c.aviTag, reinterpret_cast<const unsigned char*>(pcm.data()), pcmBytes,
                                  c.aviLastVideoTick);
    // Audio cannot begin a file, so this packet is dropped and the next part waits for a video
    // frame that may begin it.
    if (r == -2) {
        if (!NextAviFile(c))
            Fail(Which::kAlarm);
        return;
    }
    if (r != 0) {
        Fail(Which::kAlarm);
        return;
    }
    c.lastWriteTick = m_clock();
    c.flushedSinceWrite = false;
}

// ---- What the record exports do -------------------------------------------

int IRecord::StartRecord(const char* path, int seconds)
{
    // Held until OpenRecord returns, so that path, start tick, duration and file change as one
    // step for the source thread. A record already running keeps its own path and duration.
    JMutexAutoLock lock(m_normal.lock);
    if (m_normal.recording)
        return 1;
    // A path as long as the array is refused as well, since strcpy also writes the terminating
    // zero.
    if (!path || std::strlen(path) >= sizeof m_context.recordPath)
        return 0;
    {
        JMutexAutoLock fields(m_context.fieldLock);
        std::strcpy(m_context.recordPath, path);
    }
    m_context.recordStartTick = m_clock();
    m_context.recordDurationMs = Milliseconds(seconds);
    return OpenRecord();
}

int IRecord::StopRecord()
{
    return CloseRecord();
}

int IRecord::StartAlarmRecord(const char* path, int seconds)
{
    JMutexAutoLock lock(m_alarm.lock);
    const uint32_t now = m_clock();
    if (m_alarm.recording) {
        // A new alarm prolongs the running record instead of restarting it. The duration counts
        // from the original start, so 30 s asked for after 20 s gives 20000 + 30000 = 50000 ms,
        // capped at kMaxAlarmDurationMs. The sum is taken in 64 bits and cannot wrap before the
        // cap.
        const uint64_t elapsed = static_cast<uint32_t>(now - m_context.alarmRecordStartTick.load());
        m_context.alarmRecordDurationMs =
            static_cast<uint32_t>(std::min<uint64_t>(Milliseconds(seconds) + elapsed, kMaxAlarmDurationMs));
        return 1;
    }
    if (!path || std::strlen(path) >= sizeof m_context.alarmRecordPath)
        return 0;
    {
        JMutexAutoLock fields(m_context.fieldLock);
        std::strcpy(m_context.alarmRecordPath, path);
    }
    m_context.alarmRecordStartTick = now;
    m_context.alarmRecordDurationMs = Milliseconds(seconds);
    return OpenAlarmRecord();
}

int IRecord::StopAlarmRecord()
{
    return CloseAlarmRecord();
}

// ---- What the source thread does per frame --------------------------------

bool IRecord::DurationPassed(Which which, bool reached)
{
    const bool normal = which == Which::kNormal;
    const uint32_t duration = normal ? m_context.recordDurationMs.load() : m_context.alarmRecordDurationMs.load();
    if (duration == 0)
        return false;
    const uint32_t start = normal ? m_context.recordStartTick.load() : m_context.alarmRecordStartTick.load();
    const int32_t since = Since(m_clock(), start);
    // A start tick ahead of the clock counts by its distance, so -500 gives 500. Widening comes
    // before the negation because the lowest 32-bit value has no positive counterpart.
    const uint64_t elapsed = since < 0 ? uint64_t(-int64_t(since)) : uint64_t(since);
    // Normal files use the inclusive test, alarm files the strict one: at exactly 60000 ms of
    // 60000 the normal file ends before this key frame, while the alarm record runs on to a later
    // frame.
    return reached ? elapsed >= duration : elapsed > duration;
}

// Needs m_normal.lock held. A file with pictures is closed, raising the stopped event and then the
// ended one, and carrying begins. A file still without a header stays open; the call then matters
// only if frames are being carried, which it discards to start afresh.
void IRecord::EndNormalFile()
{
    Channel& c = m_normal;
    m_endAtKeyFrame = false;
    if (c.recording && HeaderWritten(c)) {
        if (Close(Which::kNormal, true) != RECORD_STOPPED)
            return;  // failed: no file follows at once
        Raise(RECORD_ENDED);
    } else if (!m_carrying) {
        return;
    }
    // Between two files from here, also when the stream starts afresh
    // before the next file: what was kept belongs to what went before.
    m_carrying = true;
    m_carrySince = m_clock();
    m_carry.clear();
    m_carryBytes = 0;
}

void IRecord::Carry(const RecordFrameHeader& header, std::span<const uint8_t> payload)
{
    if (Since(m_clock(), m_carrySince) > int32_t(kCarryMs)) {
        // Nobody started the next file: the stream is no longer kept.
        m_carrying = false;
        m_carry.clear();
        m_carryBytes = 0;
        return;
    }
    // What is kept must open with a key frame, as the pictures after it cannot be decoded without
    // one; audio ahead of it is dropped too.
    if (m_carry.empty() && !header.IsKeyFrame())
        return;
    m_carry.push_back({header, std::vector<uint8_t>(payload.begin(), payload.end())});
    m_carryBytes += payload.size();
    // Too much: the oldest groups of pictures go, the newest one stays whole.
    while (m_carryBytes > kCarryBytes && !m_carry.empty()) {
        // Removes a whole group at a time: from K P P K P the first three frames go and K P
        // remains. A single group larger than kCarryBytes goes entirely, and keeping resumes at
        // the next key frame.
        do {
            m_carryBytes -= m_carry.front().payload.size();
            m_carry.pop_front();
        } while (!m_carry.empty() && !m_carry.front().header.IsKeyFrame());
    }
}

void IRecord::WriteCarried()
{
    Channel& c = m_normal;
    m_carrying = false;
    std::deque<CarriedFrame> carried;
    // The queue is emptied before writing starts, so a failed header or write leaves no old frames
    // behind for the file after this one.
    carried.swap(m_carry);
    m_carryBytes = 0;
    if (carried.empty() || !WriteHeader(Which::kNormal))
        return;
    // The file's duration counts from its first picture.
    m_context.recordStartTick = m_carrySince;
    for (const CarriedFrame& f : carried) {
        if (!c.recording)
            return;  // a write failed
        if (f.header.IsKeyFrame() || (f.header.IsVideo() && f.header.type == 0 && m_rules.indexTypeZero))
            AddIndex(Which::kNormal, f.header.timeStamp);
        Write(Which::kNormal, f.header, f.payload);
    }
}

void IRecord::VideoToChannel(Which which, std::uint8_t frameType, const RecordFrameHeader& header,
                             std::span<const uint8_t> payload)
{
    Channel& c = ChannelOf(which);
    JMutexAutoLock lock(c.lock);
    const bool normal = which == Which::kNormal;
    const bool key = frameType == recordfile::kKeyFrameType;
    // The duration is reached: the next file begins with this key frame.
    if (normal && key && c.recording && HeaderWritten(c) && DurationPassed(which, true))
        EndNormalFile();
    // After EndNormalFile above, recording is false and m_carrying true, so the key frame that
    // ended the old file becomes the first one kept for the next.
    if (!c.recording) {
        if (normal && m_carrying)
            Carry(header, payload);
        return;
    }
    // Has to precede the header check below: WriteCarried writes the header itself and puts the
    // kept frames ahead of the current one, which then follows in stream order.
    if (normal && !HeaderWritten(c) && !m_carry.empty())
        WriteCarried();
    if (normal)
        m_carrying = false;
    if ((key || m_rules.anyVideoBeginsRecord) && !HeaderWritten(c))
        WriteHeader(which);
    // Reached without a header when this frame may not begin a record or when writing the header
    // failed; the frame is dropped.
    if (!c.recording || !HeaderWritten(c))
        return;
    if (c.avi) {
        WriteAviVideo(frameType, payload);
    } else {
        if (key || (frameType == 0 && m_rules.indexTypeZero))
            AddIndex(which, header.timeStamp);
        Write(which, header, payload);
    }
    // The alarm record is checked after its frame is written, so that frame is still in the file
    // and no key frame is awaited. The write may have failed and closed the record, hence the
    // second look at recording.
    if (!normal && c.recording && DurationPassed(which, false) && Close(which, true) != ALARM_RECORD_FAILED)
        Raise(ALARM_RECORD_ENDED);
}

void IRecord::RecordVideoFrame(std::uint8_t frameType, std::uint16_t width, std::uint16_t height,
                               std::uint32_t timeStampMs, std::span<const uint8_t> payload)
{
    const uint8_t type = frameType & 0x0F;
    const bool key = type == recordfile::kKeyFrameType;
    // A sequence header of another picture size: the stream has changed,
    // its file ends before it.
    bool resized = false;
    if (key) {
        if (const std::optional<PictureSize> size = SequenceSizeOf(m_context.videoPayloadType.load(), payload)) {
            const uint32_t packed = uint32_t(size->width) << 16 | size->height;
            // The new size is stored before the old file ends, so the next header already carries
            // it. A previous value of 0 is the first size seen, not a change.
            const uint32_t before = m_pictureSize.exchange(packed);
            resized = before != 0 && before != packed;
        }
    }
    // Measured before m_latestVideoMs moves on to this frame. Stepping back within the reorder
    // window is no jump, and m_haveVideo spares the first frame a comparison with nothing.
    const int32_t step = Since(timeStampMs, m_latestVideoMs.load());
    const bool jumped = m_rules.timeJumpsEndFiles && m_haveVideo &&
                        (step > kTimeJumpMs || step < -int32_t(RecordTimeline::kReorderWindowMs));
    if (resized || jumped || m_newSession || (key && m_endAtKeyFrame)) {
        JMutexAutoLock lock(m_normal.lock);
        // A file in its first second goes on: a device that jumps or drops
        // its sessions at every turn gets no storm of files.
        const bool young = m_normal.recording && HeaderWritten(m_normal) &&
                           Since(m_clock(), m_context.recordStartTick.load()) < int32_t(kMinFileMs);
        // A new session ends the file before this frame whatever its type, while a jump waits for
        // a key frame. On another frame a jump therefore only sets m_endAtKeyFrame below, and the
        // next key frame brings control back here.
        if (!young && (resized || m_newSession || (key && (jumped || m_endAtKeyFrame)))) {
            EndNormalFile();
        } else if (resized || (jumped && !young)) {
            // After a jump, the pictures up to the next key frame still
            // decode on what went before: the file keeps them and ends
            // before that one. A new size in a file's first second ends it
            // at the first key frame after that second.
            m_endAtKeyFrame = true;
        }
    }
    m_newSession = false;
    m_haveVideo = true;
    m_latestVideoMs = timeStampMs;
    const PictureSize size = StreamSize(width, height);
    const RecordFrameHeader header{RecordFrameHeader::kVideo, type, 0, size.width, size.height, timeStampMs};
    // Each call takes and releases its own channel's lock. No method here holds both channel locks
    // at once, which rules out a deadlock between them.
    VideoToChannel(Which::kNormal, type, header, payload);
    VideoToChannel(Which::kAlarm, type, header, payload);
}

// Audio arrives without a time stamp and borrows that of the latest video frame, so packets
// between two pictures share one value.
void IRecord::RecordAudioFrame(std::uint8_t audioType, std::span<const uint8_t> payload)
{
    const RecordFrameHeader header{RecordFrameHeader::kAudio, static_cast<uint8_t>(audioType & 0x0F), 0, 0, 0,
                                   m_latestVideoMs.load()};
    for (const Which which : {Which::kNormal, Which::kAlarm}) {
        Channel& c = ChannelOf(which);
        JMutexAutoLock lock(c.lock);
        if (which == Which::kNormal && !c.recording) {
            if (m_carrying && !m_carry.empty())
                Carry(header, payload);
            continue;
        }
        // The next file may have been opened since the last picture; the kept frames must then
        // reach it before this packet.
        if (which == Which::kNormal && !HeaderWritten(c) && !m_carry.empty())
            WriteCarried();
        if (!c.recording || !HeaderWritten(c))
            continue;
        if (c.avi)
            WriteAviAudio(audioType, payload);
        else
            Write(which, header, payload);
    }
}

void IRecord::FlushStalledRecords()
{
    const uint32_t now = m_clock();
    for (const Which which : {Which::kNormal, Which::kAlarm}) {
        Channel& c = ChannelOf(which);
        JMutexAutoLock lock(c.lock);
        // Flushes once per pause, as flushedSinceWrite stays true until the next write. With an
        // interval of 3000 and a last write at 10000, it is due from 13000. A write made after now
        // was read gives a negative distance, which the signed comparison treats as not due.
        if (!c.recording || c.flushedSinceWrite || Since(now, c.lastWriteTick) < int64_t(m_settings.file.flushIntervalMs))
            continue;
        const bool flushed = c.avi ? std::fflush(c.aviTag.file) == 0 : c.writer.Flush();
        if (!flushed) {
            Fail(which);
            continue;
        }
        c.flushedSinceWrite = true;
    }
}

void IRecord::EndRecordsBySource()
{
    {
        JMutexAutoLock lock(m_normal.lock);
        // Closed here because EndNormalFile leaves a file without a header open.
        if (m_normal.recording && !HeaderWritten(m_normal)) {
            // A file without pictures yet ends as well.
            if (Close(Which::kNormal, true) == RECORD_STOPPED)
                Raise(RECORD_ENDED);
        }
        EndNormalFile();
    }
    Close(Which::kAlarm, true);
}

// Only sets a mark: the normal file ends when the next video frame arrives, unless it is still in
// its first second. The alarm record goes on across sessions.
void IRecord::BeginSession()
{
    m_newSession = true;
}

}  // namespace devlink
