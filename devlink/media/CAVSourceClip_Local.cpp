#include "media/CAVSourceClip_Local.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "media/CAVSound.h"
#include "media/RecordPath.h"
#include "media/RecordTimeline.h"
#include "media/SequenceHeader.h"
#include "voice/VoiceTypes.h"

namespace devlink {
namespace {

constexpr int kPauseStepMs = 100;
constexpr int kContinueWaitMs = 100;
constexpr uint32_t kAudioChunk = 1280;  // PCM bytes gathered per audio chunk
constexpr int kProgressStep = 5;
constexpr size_t kPcmRoom = 16384;  // samples: the largest expansion of a 1024-byte frame
// Input window: the file is read in pieces of this size rather than with a
// read for each frame header and each payload.
constexpr size_t kInputWindow = 1 << 20;

const char* Compressor(uint8_t videoType)
{
    switch (videoType) {
    case kVideoH264:
        return "H264";
    case kVideoH265:
        return "HEVC";
    default:
        return "MJPG";
    }
}

// Audio types written to an AVI file: PCM as it is, the voice codecs and
// G.722 decoded. AAC and unknown types are refused.
bool AviAudioType(uint8_t type)
{
    return type <= tarvo::voice::kAudioG726_40 || type == tarvo::voice::kAudioG722;
}

// Where a job's range lies in its record file: the key frames of the index
// in file order, and the range's end. A trailer's index is whole from the
// start. A file without trailer has its index rebuilt by a walk on a thread
// of its own, which runs ahead of the copy: reading and writing the frames
// need not wait for the whole walk. Each question waits until the walk has
// found the answer or ended; the walk checks the question as it goes and
// wakes the asker once, when it holds, not at every key frame it finds. The
// destructor stops the walk and waits for its thread. Questions come from
// one thread.
class RangeIndex {
public:
    using Test = std::function<bool(const RecordIndexEntry&)>;

    // endMs: the range ends at the first key frame endMs or more after the
    // first one (none: at the end of the frames).
    RangeIndex(const RecordFileReader& withTrailer, std::optional<uint64_t> endMs) : m_endMs(endMs)
    {
        for (const RecordIndexEntry& e : withTrailer.Index())
            Add(e);
        m_framesEnd = withTrailer.FramesEnd();
        m_ended = true;
    }
    // The walk goes as far as RecordFileReader::OpenUpTo(path, spanMs).
    RangeIndex(const std::string& path, uint64_t spanMs, std::optional<uint64_t> endMs)
        : m_endMs(endMs), m_walk([this, path, spanMs] { Walk(path, spanMs); })
    {
    }
    ~RangeIndex()
    {
        if (!m_walk.joinable())
            return;
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_walk.join();
    }
    RangeIndex(const RangeIndex&) = delete;
    RangeIndex& operator=(const RangeIndex&) = delete;

    // The first key frame in file order that passes test, if any.
    std::optional<RecordIndexEntry> Find(const Test& test)
    {
        std::unique_lock lock(m_lock);
        size_t i = 0;
        Await(lock, [&] {
            for (; i < m_index.size(); ++i)
                if (test(m_index[i]))
                    return true;
            return m_ended;
        });
        return i < m_index.size() ? std::optional(m_index[i]) : std::nullopt;
    }
    // The offset where the range ends: its end key frame's, or the end of
    // the frames when it has none. None while the walk has gone past
    // position without finding it: the range goes on behind position.
    std::optional<uint64_t> EndAfter(uint64_t position)
    {
        std::unique_lock lock(m_lock);
        // Every key frame up to the latest one found is known.
        Await(lock, [&] {
            return m_end || m_ended || (!m_index.empty() && uint64_t(m_index.back().offset) >= position);
        });
        if (m_end)
            return m_end;
        if (m_ended)
            return m_framesEnd;
        return std::nullopt;
    }

private:
    // Waits until answered holds; the walk checks it at each key frame.
    void Await(std::unique_lock<std::mutex>& lock, const std::function<bool()>& answered)
    {
        if (answered())
            return;
        m_question = &answered;
        m_changed.wait(lock, answered);
        m_question = nullptr;
    }
    void Add(const RecordIndexEntry& e)
    {
        m_index.push_back(e);
        if (!m_end && m_endMs && uint32_t(e.timeStamp - m_index.front().timeStamp) >= *m_endMs)
            m_end = uint64_t(e.offset);
    }
    void Walk(const std::string& path, uint64_t spanMs)
    {
        RecordFileReader walker;
        const auto found = [this](const RecordIndexEntry& e) {
            std::lock_guard lock(m_lock);
            Add(e);
            if (m_question && (*m_question)())
                m_changed.notify_one();
            return !m_stop;
        };
        const bool opened = walker.OpenUpTo(path, spanMs, found) == RecordFileReader::OpenResult::kOk;
        std::lock_guard lock(m_lock);
        m_framesEnd = opened ? walker.FramesEnd() : 0;
        m_ended = true;
        m_changed.notify_all();
    }

    const std::optional<uint64_t> m_endMs;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock:
    std::vector<RecordIndexEntry> m_index;
    std::optional<uint64_t> m_end;  // the end key frame's offset, once found
    uint64_t m_framesEnd = 0;       // once ended
    bool m_ended = false;
    bool m_stop = false;
    const std::function<bool()>* m_question = nullptr;  // what the asker awaits
    std::thread m_walk;                                 // last: it starts once the fields above are made
};

}  // namespace

CAVSourceClip_Local::CAVSourceClip_Local(std::string source, std::string destination, int start, int end,
                                         intptr_t user, int outputType)
    : CAVSourceClip(std::move(destination), user), m_outputType(outputType)
{
    m_job = {std::move(source), start, end};
    m_continue.Create(1, 1);
}

CAVSourceClip_Local::~CAVSourceClip_Local()
{
    if (IsRunning())
        Stop();
}

void CAVSourceClip_Local::Stop()
{
    m_stop = true;
    m_paused = false;
    m_continue.Set();
    Wait(kInfinite);
}

void CAVSourceClip_Local::Pause() { m_paused = true; }

void CAVSourceClip_Local::Continue(const std::string& source, int start, int end)
{
    if (end == 0) {
        m_paused = false;
        return;
    }
    {
        JMutexAutoLock lock(m_jobLock);
        m_job = {source, start, end};
    }
    m_continue.Set();
}

void* CAVSourceClip_Local::ThreadBody()
{
    ThreadStarted();
    if (m_outputType == kAvi || m_outputType == kRaw || m_outputType == kMp4)
        Export();
    return nullptr;
}

void CAVSourceClip_Local::Export()
{
    if (NativeRecordPath(m_destination).empty() || !PrepareRecordPath(m_destination)) {
        Report(kBadOutput, 0);
        return;
    }
    m_decoded.resize(kPcmRoom);
    while (!m_stop) {
        if (m_continue.Wait(kContinueWaitMs) != 0)
            continue;
        if (m_stop)
            break;
        Job job;
        {
            JMutexAutoLock lock(m_jobLock);
            job = m_job;
            // Reset with the job taken, so that a Continue during the copy
            // is kept for the next round.
            m_continue.Reset();
        }
        if (!CopyJob(job))
            break;
    }
    // Stopped: the caller waits for this thread and takes no report now. A
    // part that fails to close here was already reported done, as the MP4
    // writer gets its index only at this point.
    ClosePart();
}

bool CAVSourceClip_Local::StartPart(const StreamKey& key, PictureSize picture)
{
    // The part before is finished here, its index and headers written: if
    // that fails, its file is broken and the export cannot go on as done.
    if (!ClosePart()) {
        Report(kBadOutput, 0);
        return false;
    }
    const char* extension = m_outputType == kAvi ? ".avi" : m_outputType == kMp4 ? ".mp4"
                                                                                 : ".h264";
    const std::filesystem::path path = NativeRecordPath(PartPath(m_parts, extension));
    if (m_outputType == kMp4)
        return StartMp4Part(path, key, picture);
    m_file = path.empty() ? nullptr : m_output.Open(path);
    if (!m_file) {
        Report(kBadOutput, 0);
        return false;
    }
    ++m_parts;
    m_partOpen = true;
    m_partKey = key;
    m_partPicture = picture;
    if (m_outputType != kAvi)
        return true;
    if (!PrepareAudio(key))
        return false;
    m_avi = avi_tag{};
    m_avi.file = m_file;
    const int rate = key.frameRate == 0 || key.frameRate > 60 ? 30 : key.frameRate;
    AVI_set_video(&m_avi, picture.width, picture.height, rate, Compressor(key.videoType));
    // The rate the decoder gives: 16000 Hz for G.722, else 8000 Hz.
    AVI_set_audio(&m_avi, 1, CAVSound::RateOfType(key.audioType), 16, 1);
    if (AVI_Init(&m_avi) != 0) {
        Report(kBadOutput, 0);
        return false;
    }
    return true;
}

bool CAVSourceClip_Local::PrepareAudio(const StreamKey& key)
{
    m_partAudio = key.audioType != recordfile::kNoAudio;
    if (m_partAudio && (!AviAudioType(key.audioType) ||
                        (key.audioType != tarvo::voice::kAudioPcm && !m_audioDec.Open(key.audioType)))) {
        Report(kBadSource, 0);
        return false;
    }
    return true;
}

// The MP4 writer keeps its own file, with its own output buffer; the video
// must be H.264 (a sound record file of another codec is refused as such,
// not as a bad source), the audio is written as 16-bit PCM as in an AVI
// file.
bool CAVSourceClip_Local::StartMp4Part(const std::filesystem::path& path, const StreamKey& key, PictureSize picture)
{
    if (key.videoType != kVideoH264) {
        Report(kCannotConvert, 0);
        return false;
    }
    if (!(key == m_partKey))
        m_parameterSets.clear();
    m_mp4 = mp4_tag{};
    if (path.empty() || MP4_Open(&m_mp4, path.c_str()) != 0) {
        Report(kBadOutput, 0);
        return false;
    }
    ++m_parts;
    m_partOpen = true;
    m_partKey = key;
    m_partPicture = picture;
    m_mp4Frames = 0;
    if (!PrepareAudio(key))
        return false;
    if (MP4_Init(&m_mp4, false) != 0) {
        Report(kBadOutput, 0);
        return false;
    }
    const int rate = key.frameRate == 0 || key.frameRate > 60 ? 30 : key.frameRate;
    MP4_set_video(&m_mp4, picture.width, picture.height, rate, "H264");
    if (m_partAudio)
        MP4_set_audio(&m_mp4, 1, CAVSound::RateOfType(key.audioType), 16, 1);
    return true;
}

bool CAVSourceClip_Local::ClosePart()
{
    if (!m_partOpen)
        return true;
    m_partOpen = false;
    if (m_outputType == kMp4) {
        bool ok = m_gathered.empty() || FlushAudio(m_mp4.highest_video_ts_ms) != Write::kFailed;
        m_parameterSets.clear();
        if (m_mp4.config_built) {
            const uint8_t startCode[4] = {0, 0, 0, 1};
            for (const auto& [set, length] : {std::pair{m_mp4.sps, m_mp4.sps_length}, {m_mp4.pps, m_mp4.pps_length}}) {
                m_parameterSets.insert(m_parameterSets.end(), startCode, startCode + 4);
                m_parameterSets.insert(m_parameterSets.end(), set, set + length);
            }
        }
        return MP4_close(&m_mp4) == 0 && ok;
    }
    bool ok = true;
    if (m_outputType == kAvi) {
        // Audio that finds the part full stays gathered for the next one.
        ok = m_gathered.empty() || FlushAudio(uint32_t(m_avi.last_video_ts_ms)) != Write::kFailed;
        ok = AVI_close(&m_avi) == 0 && ok;
    }
    ok = m_output.Close() && ok;
    m_file = nullptr;
    return ok;
}

CAVSourceClip_Local::Write CAVSourceClip_Local::WriteVideo(std::span<const uint8_t> frame, int64_t timeStamp,
                                                           bool keyFrame)
{
    if (m_outputType == kRaw)
        return std::fwrite(frame.data(), 1, frame.size(), m_file) == frame.size() ? Write::kOk : Write::kFailed;
    if (m_outputType == kMp4) {
        if (m_mp4Frames >= kMaxMp4FramesPerPart && (keyFrame || m_mp4Frames >= kMp4SampleLimit))
            return Write::kFull;
        std::vector<uint8_t> led;
        if (m_mp4Frames == 0 && !m_mp4.config_built && !m_parameterSets.empty()) {
            led = m_parameterSets;
            led.insert(led.end(), frame.begin(), frame.end());
        }
        const std::span<const uint8_t> sample = led.empty() ? frame : std::span<const uint8_t>(led);
        // Nothing written is no failure before the first key frame.
        if (MP4_write_frame(&m_mp4, sample.data(), long(sample.size()), static_cast<unsigned long>(timeStamp), false) > 0)
            ++m_mp4Frames;
        return m_mp4.write_failed ? Write::kFailed : Write::kOk;
    }
    const int r = AVI_write_frame(&m_avi, frame.data(), long(frame.size()), long(timeStamp));
    return r == 0 ? Write::kOk : r == -2 ? Write::kFull
                                         : Write::kFailed;
}

CAVSourceClip_Local::Write CAVSourceClip_Local::FlushAudio(int64_t timeStamp)
{
    if (m_outputType == kMp4) {
        MP4_write_audio(&m_mp4, m_gathered.data(), long(m_gathered.size()), static_cast<unsigned long>(timeStamp));
        m_gathered.clear();
        return m_mp4.write_failed ? Write::kFailed : Write::kOk;
    }
    const int r = AVI_write_audio(&m_avi, m_gathered.data(), long(m_gathered.size()), long(timeStamp));
    if (r == 0)
        m_gathered.clear();
    return r == 0 ? Write::kOk : r == -2 ? Write::kFull
                                         : Write::kFailed;
}

CAVSourceClip_Local::Write CAVSourceClip_Local::GatherAudio(std::span<const uint8_t> payload, int64_t timeStamp)
{
    const uint32_t head = RecordFrameHeader::kAudioHeadSize;
    if (payload.size() > head) {
        int length = int(m_decoded.size() * 2);
        if (m_audioDec.Decode(m_partKey.audioType, payload.data() + head, int(payload.size() - head),
                              m_decoded.data(), &length) == 0) {
            const auto* pcm = reinterpret_cast<const uint8_t*>(m_decoded.data());
            m_gathered.insert(m_gathered.end(), pcm, pcm + length);
        }
    }
    return m_gathered.size() >= kAudioChunk ? FlushAudio(timeStamp) : Write::kOk;
}

bool CAVSourceClip_Local::WriteInParts(std::span<const uint8_t> payload, int64_t timeStamp, bool audio,
                                       bool keyFrame)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Write w = audio ? GatherAudio(payload, timeStamp) : WriteVideo(payload, timeStamp, keyFrame);
        if (w == Write::kOk)
            return true;
        if (w == Write::kFailed)
            break;
        // Full: the frame goes into a new part.
        if (!StartPart(m_partKey, m_partPicture))
            return false;
        if (audio)
            return true;  // the gathered audio went with the old part
    }
    Report(kBadOutput, 0);
    return false;
}

int64_t CAVSourceClip_Local::ClipClock::Next(uint32_t time)
{
    if (!m_started) {
        m_started = true;
        m_now = 0;
    } else if (m_jobBegins) {
        // From the last frame of one file to the first of the next: their
        // gap where the stamps show one, else a frame period.
        const std::optional<int64_t> step = RecordTimeline::Step(m_last, time);
        m_now += step && *step > 0 ? *step : m_periodMs;
    } else {
        // The reader's times go on, but as u32 ms, which wrap.
        m_now += static_cast<int32_t>(time - m_last);
    }
    m_jobBegins = false;
    m_last = time;
    return m_now;
}

void CAVSourceClip_Local::ClipClock::BeginJob(uint32_t periodMs)
{
    m_jobBegins = m_started;
    m_periodMs = periodMs;
}

// A key frame of the MP4 part with another sequence parameter set than the
// part's: the part's sample entry holds its first one only.
bool CAVSourceClip_Local::NewSequence(std::span<const uint8_t> keyFrame) const
{
    if (m_outputType != kMp4 || !m_partOpen || !m_mp4.config_built)
        return false;
    const std::span<const uint8_t> sps = SequenceParameterSet(m_partKey.videoType, keyFrame);
    return !sps.empty() && !std::equal(sps.begin(), sps.end(), m_mp4.sps, m_mp4.sps + m_mp4.sps_length);
}

bool CAVSourceClip_Local::CopyJob(const Job& job)
{
    RecordFileReader reader;
    reader.SetReadAhead(kInputWindow);
    // The copy takes the index from the trailer; without one, its reader
    // stops at the first key frame and a walk rebuilds the index ahead of
    // the copy (RangeIndex). The range needs the index only up to the key
    // frame that ends it; the start's key frame lies before that one when
    // the range starts before it ends.
    const RecordFileReader::OpenResult opened = reader.OpenUpTo(job.source, 0);
    if (opened == RecordFileReader::OpenResult::kCannotOpen) {
        Report(kCannotOpen, 0);
        return false;
    }
    if (opened != RecordFileReader::OpenResult::kOk || reader.IsOlderForm()) {
        Report(kBadSource, 0);
        return false;
    }
    const std::optional<uint64_t> endMs =
        job.end == kToTheEnd ? std::nullopt : std::optional<uint64_t>(uint64_t(std::max(job.end, 0)) * 1000);
    const bool ends = endMs && job.start < job.end;
    const std::unique_ptr<RangeIndex> index =
        reader.HasTrailer()
            ? std::make_unique<RangeIndex>(reader, endMs)
            : std::make_unique<RangeIndex>(job.source, ends ? *endMs : std::numeric_limits<uint64_t>::max(), endMs);
    const std::optional<RecordIndexEntry> firstKey = index->Find([](const RecordIndexEntry&) { return true; });
    if (!firstKey) {
        Report(kBadSource, 0);
        return false;
    }
    const uint32_t first = firstKey->timeStamp;
    const std::optional<RecordIndexEntry> from =
        job.start == 0 ? firstKey : index->Find([&](const RecordIndexEntry& e) {
            return uint32_t(e.timeStamp - first) > uint64_t(job.start) * 1000;
        });
    RecordFrameHeader frame;
    // The payload as the reader holds it, valid until the next read: each
    // frame is written before the next one is read.
    std::span<const uint8_t> payload;
    const RecordFileHeader& h = reader.Header();
    const StreamKey key{h.videoType, h.audioType, h.frameRate, h.width, h.height};
    // A new part's pictures have the size of the sequence header of the
    // range's first key frame (a file of a camera that changed its picture
    // size holds another than the one its header names).
    PictureSize picture{h.width, h.height};
    reader.Seek(from ? *from : *firstKey);
    if (reader.ReadFrameInPlace(frame, payload) == RecordFileReader::ReadResult::kFrame && frame.IsVideo())
        picture = {frame.width, frame.height};
    if ((!m_partOpen || !(key == m_partKey)) && !StartPart(key, picture))
        return false;
    if (!from) {
        Report(kDone, 0);  // the range lies behind the file
        return true;
    }
    reader.Seek(*from);
    m_clock.BeginJob(1000u / recordfile::NormalisedFrameRate(h.frameRate));

    // The range ends at a file position; progress counts the bytes up to it.
    int reported = 0;
    std::optional<uint64_t> rangeEnd;
    // The positions behind the video frames copied while the range's end is
    // still unknown; their progress is reported, in order, once it is.
    std::vector<uint64_t> unreported;
    const auto learnEnd = [&](uint64_t position) {
        if (!rangeEnd)
            rangeEnd = index->EndAfter(position);
        if (!rangeEnd)
            return;
        for (const uint64_t at : unreported) {
            const int percent = at >= *rangeEnd ? 100 : int(at * 100 / *rangeEnd);
            if (percent >= reported + kProgressStep || (percent == 100 && reported < 100)) {
                reported = percent;
                Report(kProgress, percent);
            }
        }
        unreported.clear();
    };
    while (!m_stop) {
        while (m_paused && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseStepMs));
        const RecordFileReader::ReadResult r = reader.ReadFrameInPlace(frame, payload);
        if (r == RecordFileReader::ReadResult::kEnd)
            break;
        if (r == RecordFileReader::ReadResult::kDamaged) {
            const uint64_t at = reader.Position();
            const std::optional<RecordIndexEntry> next =
                index->Find([at](const RecordIndexEntry& e) { return uint64_t(e.offset) > at; });
            learnEnd(at);
            if ((rangeEnd && at >= *rangeEnd) || !next)
                break;
            reader.Seek(*next);
            continue;
        }
        const int64_t time = m_clock.Next(frame.timeStamp);
        if (frame.IsVideo()) {
            if (frame.IsKeyFrame() && NewSequence(payload)) {
                // A new picture size (or profile) goes on in a part of its own.
                if (!StartPart(m_partKey, {frame.width, frame.height}))
                    return false;
                m_parameterSets.clear();  // the key frame brings its own
            }
            const bool written = h.videoType != kVideoJpeg || m_outputType == kAvi;
            if (written && !WriteInParts(payload, time, false, frame.IsKeyFrame()))
                return false;
            unreported.push_back(reader.Position());
            learnEnd(reader.Position());
            if (rangeEnd && reader.Position() >= *rangeEnd)
                break;
        } else if ((m_outputType == kAvi || m_outputType == kMp4) && m_partAudio) {
            if (!WriteInParts(payload, time, true))
                return false;
        }
        if (m_outputType == kAvi && AVI_get_ts_count(&m_avi) >= kMaxFramesPerPart &&
            !StartPart(m_partKey, m_partPicture))
            return false;
    }
    if (m_stop)
        return false;
    learnEnd(std::numeric_limits<uint64_t>::max());
    if (reported < 100)
        Report(kProgress, 100);  // the file ended before the range
    // Done means written: what the output holds goes to the file first (an
    // MP4 file gets its index when the clip is stopped).
    if (m_outputType == kMp4 ? std::fflush(m_mp4.file) != 0 : !m_output.Flush()) {
        Report(kBadOutput, 0);
        return false;
    }
    Report(kDone, 0);
    return true;
}

}  // namespace devlink
