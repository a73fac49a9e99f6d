/*
 * Replays a local AVI, record or WAV file. Open reads the file's header and index, fills the
 * context with sizes, rates and total time and starts the players; Run then picks the loop for the
 * format found. The record and AVI loops collect frames in two block buffers, and Drain passes
 * them on merged by time, waiting while the conduits are full, so that playing sets the pace of
 * reading. A seek arrives as m_context.seekRequest: the put functions poll it to cut a drain
 * short, and the loop top carries it out. The WAV loop feeds a player of its own and takes no
 * seeks.
 */
#include "media/CAVSource_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "media/CAVDisplay.h"
#include "media/CAVSound.h"
#include "media/CDirectSound.h"
#include "media/FrameBlockBuffer.h"

namespace devlink {
namespace {

constexpr uint32_t kAudioBlockBytes = 1048576;
constexpr uint32_t kJpegVideoBlockBytes = 4194304;
// Once the collected video spans more than this, the loops drain both buffers.
constexpr int64_t kBlockSpanMs = 2000;
// PutVideo compares with <=, so it still adds a picture when five are waiting.
constexpr int kMaxQueuedVideo = 5;
constexpr int kRecordVideoRetryMs = 10;
constexpr int kAviVideoRetryMs = 20;
constexpr int kAudioRetryMs = 5;
constexpr int kEndWaitMs = 100;
constexpr size_t kKeyProbeBytes = 512;  // enough to find the first slice behind parameter sets
constexpr uint32_t kWavPiece = 4096;
constexpr uint32_t kAudioPiece = 2048;  // below the replay audio player's frame size
constexpr int kWavRetryMs = 10;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CAVSource_File::CAVSource_File(ClientContext& context, std::string path, int format)
    : CAVSource_File(context, std::move(path), format, Options())
{
}

CAVSource_File::CAVSource_File(ClientContext& context, std::string path, int format, const Options& options)
    : CAVSource(context), m_path(std::move(path)), m_format(format), m_options(options)
{
}

// The open mode only separates WAV from the rest; for other files Open replaces it with the format
// it finds.
std::unique_ptr<IClientSource> CAVSource_File::Make(ClientContext& context)
{
    return std::make_unique<CAVSource_File>(context, std::string(context.filePath), int(context.openMode));
}

// Close does not end the thread, which reads through m_fd and fills the players' conduits, so Stop
// has to come first.
CAVSource_File::~CAVSource_File()
{
    if (IsRunning())
        Stop();
    Close();
}

// All or nothing: short reads are continued, and reaching the end of the file before length bytes
// gives false, with dst perhaps partly filled. pread leaves the file position alone, so calls do
// not depend on each other.
bool CAVSource_File::ReadAt(uint64_t offset, void* dst, size_t length) const
{
    auto* p = static_cast<uint8_t*>(dst);
    while (length > 0) {
        const ssize_t n = pread(m_fd.get(), p, length, off_t(offset));
        if (n <= 0)
            return false;
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

// Returns 1 when the file is ready to run and 0 on failure, with everything closed again. Closing
// first lets the same object be opened twice.
int CAVSource_File::Open()
{
    Close();
    m_fd.reset(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!m_fd)
        return 0;
    struct stat st {};
    // Only a regular file has a meaningful st_size, which the parsers take as their bound.
    if (fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return 0;
    }
    m_fileSize = uint64_t(st.st_size);
    const auto read = [this](uint64_t offset, void* dst, size_t length) { return ReadAt(offset, dst, length); };

    bool ok = false;
    if (m_format == kWav) {
        ok = m_wav.Parse(read, m_fileSize);
        if (ok) {
            // 44100 Hz, 2 channels and 16 bits make 176400 bytes per second, so 1764000 data bytes
            // last 10 s; a part of a second is cut off.
            const uint64_t bytesPerSecond = uint64_t(m_wav.sampleRate) * m_wav.channels * m_wav.bitsPerSample / 8;
            m_context.totalTime = int32_t(m_wav.dataLength / bytesPerSecond);
            m_context.audioType = 0;
            m_context.audioSampleRate = int32_t(m_wav.sampleRate);
        }
    } else {
        // AVI is tried first whatever format was asked for. OpenAvi changes the context only after
        // a successful parse, so OpenRecord starts from an untouched one.
        ok = OpenAvi() || OpenRecord();
    }
    if (!ok || !StartPlayers()) {
        Close();
        return 0;
    }
    return 1;
}

bool CAVSource_File::OpenAvi()
{
    const auto read = [this](uint64_t offset, void* dst, size_t length) { return ReadAt(offset, dst, length); };
    if (m_avi.Parse(read, m_fileSize) != AviFileIndex::Result::kOk)
        return false;
    m_format = m_avi.HasTimeTable() ? kAviWithTable : kAvi;
    m_context.videoPayloadType = m_avi.VideoType();
    m_context.width = int32_t(m_avi.Width());
    m_context.height = int32_t(m_avi.Height());
    // Rounded to the nearest whole rate: 29.97 becomes 30.
    m_context.frameRate = int32_t(m_avi.FrameRate() + 0.5);
    // Sound other than 16-bit PCM is marked as no audio, and StartPlayers then makes no sound
    // player.
    const bool pcm = m_avi.AudioSampleRate() != 0 && m_avi.AudioFormat() == 1 && m_avi.AudioBits() == 16;
    m_context.audioType = pcm ? 0 : recordfile::kNoAudio;
    m_context.audioSampleRate = int32_t(m_avi.AudioSampleRate());
    m_startMs = m_avi.FirstTime();
    // In whole seconds. With a time table, stamps from 1000 to 61000 ms give 60; without one, 1500
    // frames at 25 per second give 60 too.
    m_context.totalTime = m_avi.HasTimeTable()
                              ? int32_t((m_avi.LastTime() - m_avi.FirstTime()) / 1000)
                              : int32_t(double(m_avi.VideoFrames()) / m_avi.FrameRate());
    // A picture has to fit a block whole, since one that an empty block refuses is dropped.
    if (m_avi.VideoType() == AviFileIndex::kJpeg)
        m_videoBlockBytes = kJpegVideoBlockBytes;
    return true;
}

bool CAVSource_File::OpenRecord()
{
    // The reader opens the path by itself and does not use m_fd.
    if (m_reader.Open(m_path) != RecordFileReader::OpenResult::kOk)
        return false;
    const RecordFileHeader& h = m_reader.Header();
    // The older form wins over the picture type, so an older JPEG file plays as kOlderRecord; the
    // block size below is chosen by picture type alone and still grows.
    if (m_reader.IsOlderForm())
        m_format = kOlderRecord;
    else
        m_format = h.videoType == kVideoJpeg ? kRecordJpeg : kRecord;
    if (h.videoType == kVideoJpeg)
        m_videoBlockBytes = kJpegVideoBlockBytes;
    m_context.videoPayloadType = h.videoType;
    m_context.audioType = h.audioType;
    m_context.width = h.width;
    m_context.height = h.height;
    m_context.sourceKind = h.sourceKind;
    m_context.frameRate = h.frameRate;
    // The loops subtract this from each stamp, so replay times count from the start of the file.
    m_startMs = m_reader.StartTime();
    m_context.totalTime = int32_t(m_reader.DurationSeconds());
    return true;
}

// Runs after the context has been filled, because both players are handed that context. When one
// fails to start, Open closes what was already made.
bool CAVSource_File::StartPlayers()
{
    if (m_format == kWav)
        return true;  // the WAV loop opens its own player
    if (m_options.display) {
        m_display = std::make_unique<CAVDisplay>();
        m_display->Attach(&m_context);
        // A codec the display cannot open leaves the picture empty; the
        // replay still runs (and its audio plays).
        if (m_display->OpenDecoder() && m_display->Start() != 0)
            return false;
    }
    if (m_options.audioPlayer && m_context.audioType.load() != recordfile::kNoAudio) {
        m_audioPlayer = std::make_unique<CAVSound>(m_context);
        if (m_audioPlayer->Start() != 0)
            return false;
    }
    return true;
}

// Frees players and file handles. Callable again at once, as each player pointer is empty
// afterwards; the source thread must not be running.
void CAVSource_File::Close()
{
    if (m_display) {
        m_display->Stop();
        m_display->CloseDecoder();
        m_display.reset();
    }
    if (m_audioPlayer) {
        m_audioPlayer->Stop();
        m_audioPlayer->Release();
        m_audioPlayer.reset();
    }
    m_wavPlayer.reset();
    m_reader.Close();
    m_fd.reset();
}

// Leaves the player objects and the file in place; Close frees them, from the destructor or the
// next Open.
int CAVSource_File::Stop()
{
    // The source thread ends first (its waits poll the stop flag), so that
    // nothing writes into a player being stopped.
    m_stop = 1;
    const int result = StopSource();
    if (m_display)
        m_display->Stop();
    if (m_audioPlayer) {
        m_audioPlayer->Stop();
        m_audioPlayer->Release();
    }
    if (m_wavPlayer)
        m_wavPlayer->Stop();
    return result;
}

// The value is ignored; what counts in the loops is m_context.replaySpeed, read by PutAudio.
int CAVSource_File::SetSpeed(int) { return 1; }

void* CAVSource_File::Run()
{
    switch (m_format) {
    case kOlderRecord:
    case kRecord:
    case kRecordJpeg:
        RecordLoop();
        break;
    case kAviWithTable:
    case kAvi:
        AviLoop();
        break;
    case kWav:
        WavLoop();
        break;
    default:
        break;
    }
    return nullptr;
}

// Waits until the picture is queued. False means a stop or a seek, and the picture was not
// delivered.
bool CAVSource_File::PutVideo(const uint8_t* data, uint32_t length, uint32_t timeMs, uint32_t rate, int retryMs)
{
    for (;;) {
        if (StopRequested() || m_context.seekRequest.load())
            return false;
        if (m_videoConduit->GetFrameCount() <= kMaxQueuedVideo &&
            m_videoConduit->PutData(data, length, 1, timeMs, rate))
            return true;
        FlushStalledRecords();
        SleepMs(retryMs);
    }
}

// False only for a stop. Under a seek the piece counts as delivered, so Drain gets through its
// audio without waiting and the next PutVideo reports the seek.
bool CAVSource_File::PutAudio(const uint8_t* data, uint32_t length, uint32_t timeMs)
{
    for (;;) {
        if (StopRequested())
            return false;
        if (m_context.replaySpeed.load() != 0 || m_context.seekRequest.load())
            return true;  // dropped: audio plays at normal speed only
        if (m_audioConduit->PutData(data, length, 1, timeMs, 0))
            return true;
        SleepMs(kAudioRetryMs);
    }
}

// Sends pictures at 0 and 40 ms with audio at 0, 20, 40 and 60 as video 0, audio 0, video 40,
// audio 20, audio 40, audio 60. Both buffers are empty on return either way, so what a stop or
// seek cut off is lost; on false the callers go back to the loop top, where both are handled.
bool CAVSource_File::Drain(FrameBlockBuffer& video, FrameBlockBuffer& audio, int videoRetryMs)
{
    // Read before the first PopFront, so the whole block is sent with one rate.
    const uint32_t rate = video.FrameRate();
    bool completed = true;
    while (const ConduitFrameInfo* v = video.Front()) {
        if (!PutVideo(video.Data(*v), v->length, v->wordA, rate, videoRetryMs)) {
            completed = false;
            break;
        }
        // Audio up to this picture's time follows it.
        while (const ConduitFrameInfo* a = audio.Front()) {
            if (a->wordA > v->wordA)
                break;
            if (!PutAudio(audio.Data(*a), a->length, a->wordA)) {
                completed = false;
                break;
            }
            audio.PopFront();
        }
        if (!completed)
            break;
        video.PopFront();
    }
    // Audio later than the last picture, or all of it when the block has no video.
    while (completed && audio.Front()) {
        const ConduitFrameInfo* a = audio.Front();
        completed = PutAudio(audio.Data(*a), a->length, a->wordA);
        audio.PopFront();
    }
    video.Clear();
    audio.Clear();
    return completed;
}

// True when a seek was asked for, so that the caller's loop goes on; false for a stop. The request
// is left set for the loop top to serve.
bool CAVSource_File::WaitAtEnd()
{
    m_context.endOfFile = 1;
    m_context.RaiseClientEvent(EVENT_FILE_END, 0);
    while (!StopRequested()) {
        if (m_context.seekRequest.load())
            return true;
        FlushStalledRecords();
        SleepMs(kEndWaitMs);
    }
    return false;
}

// Empties the players' queues and the collected blocks together; frames left in either would play
// after the jump.
void CAVSource_File::ResetConduits(FrameBlockBuffer& video, FrameBlockBuffer& audio)
{
    m_videoConduit->Reset();
    m_audioConduit->Reset();
    video.Clear();
    audio.Clear();
}

void CAVSource_File::RecordLoop()
{
    FrameBlockBuffer video(m_videoBlockBytes);
    FrameBlockBuffer audio(kAudioBlockBytes);
    const std::vector<RecordIndexEntry>& index = m_reader.Index();
    // Without an index, reading starts at the fixed offset of the first frame.
    m_reader.Seek(index.empty() ? recordfile::kFramesOffset : uint64_t(index.front().offset));

    RecordFrameHeader header;
    std::vector<uint8_t> payload;
    while (!StopRequested()) {
        if (m_context.seekRequest.load()) {
            const int32_t target = m_context.seekTarget.load();
            m_context.currentTime = target;
            // The key frame at or after the target; none: the seek is dropped.
            const uint64_t at = uint64_t(std::max(target, 0)) * 1000;
            // The target is in seconds and the stamps in milliseconds: target 90 looks for 90000,
            // so with key frames at 88000 and 92000 replay goes on at 92000.
            const auto key = std::find_if(index.begin(), index.end(), [this, at](const RecordIndexEntry& e) {
                return uint32_t(e.timeStamp - m_startMs) >= at;
            });
            if (key != index.end()) {
                ResetConduits(video, audio);
                m_reader.Seek(uint64_t(key->offset));
            }
            // Cleared after the jump, because PutVideo refuses pictures while it is set.
            m_context.seekRequest = 0;
        }
        m_context.endOfFile = 0;

        RecordFileReader::ReadResult r = m_reader.ReadFrame(header, payload);
        // Skips ahead to the next indexed key frame. The result stays kDamaged, so nothing is
        // appended in this round; with no key frame left the file counts as ended.
        if (r == RecordFileReader::ReadResult::kDamaged) {
            const RecordIndexEntry* key = m_reader.KeyFrameAfter(m_reader.Position());
            if (key)
                m_reader.Seek(uint64_t(key->offset));
            else
                r = RecordFileReader::ReadResult::kEnd;
        }
        if (r == RecordFileReader::ReadResult::kFrame) {
            const uint32_t time = header.timeStamp - m_startMs;
            if (header.IsAudio()) {
                const uint32_t head = RecordFrameHeader::kAudioHeadSize;
                // A refused frame means the block is full: Drain empties it and the frame is
                // appended again. The audio head is cut off first, and a payload with nothing
                // behind it is skipped.
                if (payload.size() > head && !audio.Append(payload.data() + head, uint32_t(payload.size() - head), time)) {
                    if (!Drain(video, audio, kRecordVideoRetryMs))
                        continue;
                    audio.Append(payload.data() + head, uint32_t(payload.size() - head), time);
                }
            } else if (!video.Append(payload.data(), uint32_t(payload.size()), time)) {
                if (!Drain(video, audio, kRecordVideoRetryMs))
                    continue;
                video.Append(payload.data(), uint32_t(payload.size()), time);  // larger than a block: dropped
            }
        }
        const bool atEnd = r == RecordFileReader::ReadResult::kEnd;
        // At the end the remainder is drained whatever its span, since nothing more will come to
        // fill the block.
        if (atEnd || video.Span() > kBlockSpanMs) {
            if (!Drain(video, audio, kRecordVideoRetryMs))
                continue;
        }
        if (atEnd && !WaitAtEnd())
            break;
    }
}

// Finds the chunk to continue from, or -1 when no video lies at or after the target or no key
// frame precedes it; the seek is then dropped. Unlike the record loop it steps back: target 10
// with key frames at 8000 and 12000 ms and a picture at 10000 starts at 8000.
long CAVSource_File::AviSeekTarget()
{
    const int32_t target = m_context.seekTarget.load();
    m_context.currentTime = target;
    const auto& chunks = m_avi.Chunks();
    const uint64_t at = uint64_t(std::max(target, 0)) * 1000;
    long found = -1;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (!chunks[i].audio && uint64_t(chunks[i].timeStamp - m_startMs) >= at) {
            found = long(i);
            break;
        }
    }
    // Back to the key frame the decoder can start at.
    std::vector<uint8_t> probe(kKeyProbeBytes);
    for (long i = found; i >= 0; --i) {
        const AviFileIndex::Chunk& c = chunks[size_t(i)];
        if (c.audio)
            continue;
        // A chunk shorter than the probe is read only to its own length. One that cannot be read
        // is passed over like a picture that is no key frame.
        const size_t n = std::min<size_t>(c.length, probe.size());
        if (ReadAt(c.offset, probe.data(), n) && IsKeyFrame(m_avi.VideoType(), probe.data(), int(n)))
            return i;
    }
    return -1;
}

void CAVSource_File::AviLoop()
{
    FrameBlockBuffer video(m_videoBlockBytes);
    FrameBlockBuffer audio(kAudioBlockBytes);
    const auto& chunks = m_avi.Chunks();
    std::vector<uint8_t> data;
    size_t next = 0;
    // Audio chunks take the time of the video chunk before them, so Drain sends them right behind
    // that picture.
    uint32_t lastVideoTime = 0;
    while (!StopRequested()) {
        if (m_context.seekRequest.load()) {
            const long at = AviSeekTarget();
            if (at >= 0) {
                ResetConduits(video, audio);
                next = size_t(at);
            }
            m_context.seekRequest = 0;
        }
        m_context.endOfFile = 0;

        // When a seek is dropped after the last chunk, next has not moved, so this is true again
        // and the end event is raised once more.
        bool atEnd = next >= chunks.size();
        if (!atEnd) {
            const AviFileIndex::Chunk& c = chunks[next++];
            data.resize(c.length);
            // An unreadable chunk, as in a file cut short, is treated as the end.
            if (!ReadAt(c.offset, data.data(), c.length)) {
                atEnd = true;
            } else if (c.audio) {
                // PCM in pieces the audio player reads whole.
                for (uint32_t at = 0; at < c.length; at += kAudioPiece) {
                    const uint32_t n = std::min(kAudioPiece, c.length - at);
                    if (!audio.Append(data.data() + at, n, lastVideoTime)) {
                        // Leaves only the piece loop; the rest of the chunk is dropped and the
                        // loop top handles the stop or seek.
                        if (!Drain(video, audio, kAviVideoRetryMs))
                            break;
                        audio.Append(data.data() + at, n, lastVideoTime);
                    }
                }
            } else {
                lastVideoTime = c.timeStamp - m_startMs;
                if (!video.Append(data.data(), c.length, lastVideoTime)) {
                    if (!Drain(video, audio, kAviVideoRetryMs))
                        continue;
                    video.Append(data.data(), c.length, lastVideoTime);
                }
            }
        }
        if (atEnd || video.Span() > kBlockSpanMs) {
            if (!Drain(video, audio, kAviVideoRetryMs))
                continue;
        }
        if (atEnd && !WaitAtEnd())
            break;
    }
}

void CAVSource_File::WavLoop()
{
    m_wavPlayer = std::make_unique<CDirectSound>();
    if (m_wavPlayer->Open(0, 0, m_wav.channels, int(m_wav.sampleRate), m_wav.bitsPerSample) != 0 ||
        m_wavPlayer->Start() != 0) {
        // Without a sound player the thread ends here, with the end flag set but no end event.
        m_context.endOfFile = 1;
        return;
    }
    CIConduit* out = m_wavPlayer->Conduit();
    const uint64_t bytesPerSecond = uint64_t(m_wav.sampleRate) * m_wav.channels * m_wav.bitsPerSample / 8;
    std::vector<uint8_t> piece(kWavPiece);
    uint64_t done = 0;
    // The whole data chunk once, then silence up to the player's block size
    // so that its last block plays too.
    const uint64_t block = uint64_t(m_wavPlayer->BlockSize());
    // Rounds up to whole blocks: 10000 data bytes with blocks of 4096 give 12288.
    const uint64_t total = (m_wav.dataLength + block - 1) / block * block;
    // 8-bit WAV samples are unsigned with their middle at 0x80, while wider ones are signed around
    // 0.
    const uint8_t silence = m_wav.bitsPerSample == 8 ? 0x80 : 0;
    while (!StopRequested() && done < total) {
        const uint32_t n = uint32_t(std::min<uint64_t>(piece.size(), total - done));
        // In that example the piece at 8192 takes 1808 bytes from the file and 2288 of silence.
        const uint64_t fromFile = done < m_wav.dataLength ? std::min<uint64_t>(n, m_wav.dataLength - done) : 0;
        if (fromFile > 0 && !ReadAt(m_wav.dataOffset + done, piece.data(), size_t(fromFile)))
            break;
        std::fill(piece.begin() + long(fromFile), piece.begin() + long(n), silence);
        while (!StopRequested() && !out->PutData(piece.data(), n, 0, 0, 0))
            SleepMs(kWavRetryMs);
        done += n;
        // Limited to the data length, so the padding does not count as playing time.
        m_context.currentTime = int32_t(std::min(done, m_wav.dataLength) / bytesPerSecond);
    }
    // Waits until the player has taken all queued data, so the end event does not come while sound
    // is still waiting.
    while (!StopRequested() && out->GetDataSize() > 0)
        SleepMs(kWavRetryMs);
    if (StopRequested())
        return;
    // A WAV file plays once; there is nothing to seek to.
    m_context.endOfFile = 1;
    m_context.RaiseClientEvent(EVENT_FILE_END, 0);
    // The thread stays until Stop, looking at the flag every 100 ms.
    while (!StopRequested())
        SleepMs(kEndWaitMs);
}

}  // namespace devlink
