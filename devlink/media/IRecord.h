#pragma once
// The recording side of a stream source: a normal and an alarm record
// channel, each writing the stream into its own file.
//
// The normal channel always writes a record file (RecordFileWriter). The
// alarm channel writes a record file too, or, when the start block's device
// kind is DEVICE_OTHER, an AVI file through Muxkit with the audio decoded to
// 16-bit PCM. An AVI record that reaches Muxkit's frame or size limit goes
// on in a new file "<name>_<n><ext>" from the next key frame on.
//
// Paths, start ticks and durations come from the client context (the
// record fields, set by StartRecord / StartAlarmRecord); stream parameters
// (size, rate, codec, audio type, source kind) are read from the context
// when a file header is written. Events (EVENT_RECORD, RecordEventValue) go
// through the context's RaiseClientEvent.
//
// Threads: the source thread feeds frames (RecordVideoFrame,
// RecordAudioFrame, FlushStalledRecords, EndRecordsBySource); the exports
// start and stop records from the caller's threads. Each channel's state
// is guarded by its recursive lock (LockRecord / LockAlarm); every
// operation takes it, and events of a channel are raised with its lock held
// so that they arrive in order: the event callback must not wait for
// another thread that records.
//
// File changes of the normal record lose no picture. A normal file ends at
// a key frame: when its duration is reached, and after a jump of the time
// stamps (FrameRules::timeJumpsEndFiles: more than kTimeJumpMs ahead, or
// back by more than the reorder window of B-frames, as when a camera's
// clock is set back), it goes on up to the next key frame and ends before
// it; a new session of the stream (BeginSession) ends it before the
// session's first picture; a key frame whose sequence header gives another
// picture size than the one before ends it before that key frame, so that
// each file holds one size. All three only once it has run kMinFileMs (the
// next file's name must differ): a new size in a file's first second ends
// it at the first key frame after that second. So do EndRecordsBySource's
// stream changes and outages. Each
// raises RECORD_STOPPED and RECORD_ENDED, and the channel keeps the stream
// from the next key frame on (at most kCarryMs by the tick clock and
// kCarryBytes) until the record is started again, which the caller does on
// RECORD_ENDED: the next file then begins with that key frame, one frame
// period after the end of the file before.
//
// Sizes: the file header and every video frame header carry the picture
// size of the stream's latest sequence header (H.264, H.265), else the one
// the source gives (the context's). An alarm record goes on across a change
// of size; its frame headers say each picture's size.
//
// Failure: a write that fails (disk full, drive removed) ends that record at
// once: the file keeps every frame that reached it whole and stays
// readable, the channel no longer records, and RECORD_FAILED (the normal
// record) or ALARM_RECORD_FAILED is raised instead of the closing event.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "media/CAudioDec.h"
#include "media/RecordFileFormat.h"
#include "media/RecordFileWriter.h"
#include "media/SequenceHeader.h"
#include "muxkit/AviWriter.h"
#include "threadkit/JMutex.h"

namespace devlink {

struct ClientContext;

class IRecord {
public:
    // Milliseconds of a clock that wraps at 2^32, as the context's start
    // ticks are kept. The default counts from an arbitrary point of the
    // monotonic clock.
    using TickClock = std::function<std::uint32_t()>;
    static std::uint32_t SystemTicks();

    // Longest alarm record that an extension can reach, ms from its start.
    static constexpr std::uint32_t kMaxAlarmDurationMs = 1800000;
    // How long, and how much of, the stream is kept for the next normal
    // file between two files; what is older or more goes, a group of
    // pictures at a time.
    static constexpr std::uint32_t kCarryMs = 10000;
    static constexpr std::size_t kCarryBytes = 16 << 20;
    // A step of the time stamps further ahead than this is a jump; so is a
    // step back by more than RecordTimeline::kReorderWindowMs.
    static constexpr std::int32_t kTimeJumpMs = 10000;
    // A normal file ends at a jump or a new session only once it has run
    // this long by the tick clock (readers take what lies inside it).
    static constexpr std::uint32_t kMinFileMs = 1000;

    struct Settings {
        RecordFileWriter::Settings file;  // both channels' record files
        std::uint64_t aviSizeLimit = 0;   // bytes per AVI file; 0: Muxkit's default
    };

    // The context outlives the object.
    explicit IRecord(ClientContext& context);
    IRecord(ClientContext& context, const Settings& settings, TickClock clock);
    // Closes open records without raising events (the owner has stopped
    // reporting by then).
    virtual ~IRecord();
    IRecord(const IRecord&) = delete;
    IRecord& operator=(const IRecord&) = delete;

    // ---- Channel operations -------------------------------------------

    int IsRecording() const { return m_normal.recording.load() ? 1 : 0; }
    int IsAlarmRecording() const { return m_alarm.recording.load() ? 1 : 0; }

    void LockRecord() { m_normal.lock.Lock(); }
    void UnlockRecord() { m_normal.lock.Unlock(); }
    void LockAlarm() { m_alarm.lock.Lock(); }
    void UnlockAlarm() { m_alarm.lock.Unlock(); }

    // Writes one frame (header and payload back to back) into the normal
    // file. 1 when written; 0 when no file is open, the header is not
    // written yet, the frame cannot be stored, or the write failed (which
    // ends the record, see above).
    int WriteRecord(const RecordFrameHeader& header, std::span<const std::uint8_t> payload);
    // Indexes the next frame written to the normal file as a key frame.
    void AddRecordIndex(std::uint32_t timeStampMs);
    // The same two for the alarm channel's record file; in AVI mode they do
    // nothing (WriteAlarm answers 0): frames reach the AVI file through
    // RecordVideoFrame and RecordAudioFrame.
    int WriteAlarm(const RecordFrameHeader& header, std::span<const std::uint8_t> payload);
    void AddAlarmIndex(std::uint32_t timeStampMs);

    // Makes the folders of the context's record path and creates the file,
    // never over one of the same name (it takes the next second's name:
    // CreateRecordFile). 1 when it is open (or was already), 0 when it
    // cannot be made; nothing is raised.
    int OpenRecord();
    // Writes the trailer and closes; a file without any key frame is
    // deleted. Raises RECORD_STOPPED, or RECORD_FAILED when the closing
    // writes fail. 1 when a record was open, else 0 (nothing is raised; a
    // record that failed earlier is no longer open).
    int CloseRecord();
    int OpenAlarmRecord();
    // As CloseRecord with ALARM_RECORD_STOPPED. An AVI file is finished and
    // kept; it is deleted only when no frame ever reached it.
    int CloseAlarmRecord();

    int IsRecordHeaderWritten() const;
    // Writes the signature and the stream header (taken from the context);
    // frames are accepted only after it. Raises RECORD_STARTED. 1 when
    // written, 0 when not recording, already written, or failed.
    int WriteRecordHeader();
    int IsAlarmHeaderWritten() const;
    // As WriteRecordHeader with ALARM_RECORD_STARTED; in AVI mode it
    // prepares the AVI file and the audio decoder instead.
    int WriteAlarmHeader();

    // ---- What the record exports do ------------------------------------

    // Stores path, start tick and seconds * 1000 (0: no limit) in the
    // context and opens the normal record; 1 at once when one runs.
    int StartRecord(const char* path, int seconds);
    // Closes the normal record when one runs. 1, or 0 when none ran.
    int StopRecord();
    // Starts an alarm record for seconds; while one runs, moves its end to
    // seconds from now, at most kMaxAlarmDurationMs from its start. 1, or 0
    // when the file cannot be made.
    int StartAlarmRecord(const char* path, int seconds);
    int StopAlarmRecord();

    // ---- What the source thread does per frame -------------------------

    // Which video frames begin a record and which are indexed: by default a
    // key frame (type 7) begins one and types 0 and 7 are indexed; a raw
    // datagram source begins records on any video frame and indexes type 7
    // only.
    // Sources whose time stamps come from the stream's clock (RTP) end the
    // normal file at a jump of them (a wrap of the clock, a camera that
    // started afresh); tick counts never jump.
    struct FrameRules {
        bool anyVideoBeginsRecord = false;
        bool indexTypeZero = true;
        bool timeJumpsEndFiles = false;
    };
    // Set before the source thread starts.
    void SetFrameRules(const FrameRules& rules) { m_rules = rules; }

    // One coded picture of the stream (Annex B or a whole JPEG) with its
    // stored frame type (every key frame as 7; the low four bits are kept)
    // and time stamp (ms). Writes the file headers at the first key frame,
    // then the frame into each channel that records (an AVI file gets the
    // tick count as its time); ends the alarm record once its duration has
    // passed by the tick clock (ALARM_RECORD_ENDED) and changes the normal
    // file as said above.
    void RecordVideoFrame(std::uint8_t frameType, std::uint16_t width, std::uint16_t height,
                          std::uint32_t timeStampMs, std::span<const std::uint8_t> payload);
    // One audio packet behind its 4-byte head, stamped with the latest
    // video time stamp. Dropped by a channel whose header is not written.
    // An AVI file gets it decoded to PCM at the time of its latest video
    // frame; a packet that does not decode is left out.
    void RecordAudioFrame(std::uint8_t audioType, std::span<const std::uint8_t> payload);
    // Hands buffered frames to the kernel when a channel got no frame for
    // the file settings' flush interval (a stalled stream). The source's
    // run loop calls it at least every 100 ms.
    void FlushStalledRecords();
    // The source ends both records itself (stream parameters changed, long
    // outage): the normal record with RECORD_ENDED after its
    // RECORD_STOPPED, the alarm record with ALARM_RECORD_STOPPED.
    void EndRecordsBySource();
    // A new session of the stream begins (a reconnection, a new stream of
    // the device): a normal file that holds pictures ends before the
    // session's first one. The alarm record goes on.
    void BeginSession();

    // The latest video time stamp given to RecordVideoFrame, ms.
    std::uint32_t LatestVideoTimeStamp() const { return m_latestVideoMs.load(); }

private:
    struct Channel {
        mutable JMutex lock;                 // guards every field below but `recording`
        std::atomic<bool> recording{false};  // written under the lock, read anywhere
        RecordFileWriter writer;
        std::uint32_t lastWriteTick = 0;  // tick of the last frame written
        bool flushedSinceWrite = true;
        // AVI mode (alarm channel only).
        bool avi = false;
        std::FILE* aviFile = nullptr;
        avi_tag aviTag{};
        bool aviHeaderWritten = false;
        bool aviAudio = false;  // the AVI file has an audio stream
        std::string aviPath;    // native path of the first file
        int aviPart = 1;        // number of the file in aviPath's series
        std::string aviCurrentPath;
        std::uint32_t aviLastVideoTick = 0;
        CAudioDec audioDec;
        explicit Channel(const RecordFileWriter::Settings& settings) : writer(settings) {}
    };
    enum class Which { kNormal,
                       kAlarm };
    struct CarriedFrame {
        RecordFrameHeader header;
        std::vector<std::uint8_t> payload;
    };

    Channel& ChannelOf(Which which) { return which == Which::kNormal ? m_normal : m_alarm; }
    int Open(Which which);
    int Close(Which which, bool raise);
    int WriteHeader(Which which);
    bool HeaderWritten(const Channel& channel) const;
    int Write(Which which, const RecordFrameHeader& header, std::span<const std::uint8_t> payload);
    void AddIndex(Which which, std::uint32_t timeStampMs);
    // Ends a record whose write failed and raises RECORD_FAILED.
    void Fail(Which which);
    RecordFileHeader StreamHeader() const;
    // The stream's picture size; the given one while no sequence header
    // named one.
    PictureSize StreamSize(std::uint16_t width, std::uint16_t height) const;
    // AVI mode.
    bool OpenAviFile(Channel& c, const std::string& path);
    bool StartAvi(Channel& c);
    // Finishes and closes the current AVI file; false when that failed.
    bool FinishAviFile(Channel& c);
    bool NextAviFile(Channel& c);
    void WriteAviVideo(std::uint8_t frameType, std::span<const std::uint8_t> payload);
    void WriteAviAudio(std::uint8_t audioType, std::span<const std::uint8_t> payload);
    void VideoToChannel(Which which, std::uint8_t frameType, const RecordFrameHeader& header,
                        std::span<const std::uint8_t> payload);
    // True when the channel's duration (ms, 0: none) has passed.
    bool DurationPassed(Which which, bool reached);
    void Raise(int value);
    // The normal channel's file change (its lock held): ends a file that
    // holds pictures with RECORD_STOPPED and RECORD_ENDED and keeps the
    // stream for the next one.
    void EndNormalFile();
    void Carry(const RecordFrameHeader& header, std::span<const std::uint8_t> payload);
    // Writes the header and what was kept into a file started again.
    void WriteCarried();

    ClientContext& m_context;
    const Settings m_settings;
    const TickClock m_clock;
    FrameRules m_rules;
    Channel m_normal;
    Channel m_alarm;
    std::atomic<std::uint32_t> m_latestVideoMs{0};
    // Guarded by m_normal.lock:
    bool m_carrying = false;           // between two files
    std::uint32_t m_carrySince = 0;    // tick the last file ended
    std::deque<CarriedFrame> m_carry;  // from a key frame on
    std::size_t m_carryBytes = 0;
    bool m_endAtKeyFrame = false;           // a jump came: the file ends before the next key frame
    std::atomic<bool> m_newSession{false};  // set by BeginSession
    // Of the latest sequence header (width << 16 | height), 0 before one;
    // written by the source thread.
    std::atomic<std::uint32_t> m_pictureSize{0};
    bool m_haveVideo = false;  // m_latestVideoMs holds a picture's stamp (source thread)
};

}  // namespace devlink
