#pragma once
// Clip export of local record files: copies a time range of one record file
// after the other into an AVI file (Muxkit's writer, audio decoded to 16-bit
// PCM at the codec's own rate) or into a raw Annex B stream of the video
// frames. Each source file is a job: the first comes with the constructor,
// the next with Continue once the previous one has reported kDone.
//
// Times: the writers get each frame's time from the clip's first frame on
// (ClipClock), so that a record whose stamps wrap keeps every frame.
//
// Parts: a source whose stream (codecs, frame rate, picture size of its
// header) differs from the open part's, an AVI file the writer calls full,
// one that reaches kMaxFramesPerPart frames, or, in MP4, a key frame with
// another sequence parameter set than the part's (a camera that changed its
// picture size, in a file recorded before such a change began a new file)
// continues in a new part named
// "<destination without its last 4 characters>_<n>.avi" (".h264" for raw,
// ".mp4" for MP4), n from 1. A part declares the picture size of the
// sequence header of its first key frame. Paths are the suite's record
// paths (RecordPath.h).
//
// Reports: progress every 5 percent of the job's range (for a file without
// trailer, what was copied before its index was rebuilt up to the range's
// end is reported once it is, in the same steps), kDone per job, and
// one of kBadSource, kBadOutput, kCannotOpen, kCannotConvert (MP4 of other
// video than H.264) when a job fails, which ends the thread (the parts
// written so far are finished).
//
// Threads: Pause, Continue and Stop come from the export threads; the job
// fields are guarded by m_jobLock, the pause flag is atomic. An open AVI or
// raw part has a writer thread of its own, which ends when the part closes
// (at the latest when the clip thread ends); a job from a file without
// trailer has one that rebuilds the index ahead of the copy and ends with
// the job.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "media/CAVSourceClip.h"
#include "media/CAudioDec.h"
#include "media/RecordFileReader.h"
#include "media/SequenceHeader.h"
#include "media/WriteBehindFile.h"
#include "muxkit/AviWriter.h"
#include "muxkit/Mp4Writer.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"

namespace devlink {

class CAVSourceClip_Local : public CAVSourceClip {
public:
    enum OutputType : int { kAvi = 0,
                            kRaw = 1,
                            kMp4 = 2 };
    static constexpr int kToTheEnd = -1;
    static constexpr int kMaxFramesPerPart = 128000;
    // An MP4 part holds at most 108,000 video samples (Muxkit's limit). A
    // part past kMaxMp4FramesPerPart ends before the next key frame, so that
    // the next part starts decodable; it ends at the limit only when no key
    // frame came in between.
    static constexpr int kMaxMp4FramesPerPart = 100000;
    static constexpr int kMp4SampleLimit = 108000;

    // start and end in seconds from the file's first key frame; end
    // kToTheEnd copies to the end of the file.
    CAVSourceClip_Local(std::string source, std::string destination, int start, int end, intptr_t user,
                        int outputType);
    ~CAVSourceClip_Local() override;

    void* ThreadBody() override;
    void Stop() override;
    // The thread holds between two frames until Continue(.., 0).
    void Pause();
    // end != 0: the next job (copied once the current one is done); end 0:
    // ends a pause.
    void Continue(const std::string& source, int start, int end);

private:
    struct Job {
        std::string source;
        int start = 0;
        int end = kToTheEnd;
    };
    struct StreamKey {
        uint8_t videoType = 0, audioType = 0, frameRate = 0;
        uint16_t width = 0, height = 0;
        bool operator==(const StreamKey&) const = default;
    };
    enum class Write { kOk,
                       kFull,
                       kFailed };

    void Export();
    // Copies one job into the output. False when the export ends (a
    // failure was reported, or the stop flag is set).
    bool CopyJob(const Job& job);
    // picture: the size of the part's pictures.
    bool StartPart(const StreamKey& key, PictureSize picture);
    bool StartMp4Part(const std::filesystem::path& path, const StreamKey& key, PictureSize picture);
    // Opens the decoder of the part's audio when it is written; false
    // (reported) for audio that cannot be written.
    bool PrepareAudio(const StreamKey& key);
    // Finishes the open part, if any; false when its file could not be
    // completed (a write of its last data, index or headers failed).
    bool ClosePart();
    // Times are the clip's (ClipClock).
    Write WriteVideo(std::span<const uint8_t> frame, int64_t timeStamp, bool keyFrame);
    // Decodes one audio payload (behind its head) and writes what is
    // gathered once it reaches kAudioChunk bytes.
    Write GatherAudio(std::span<const uint8_t> payload, int64_t timeStamp);
    Write FlushAudio(int64_t timeStamp);
    // Writes one frame, moving to a new part once when the part is full.
    bool WriteInParts(std::span<const uint8_t> payload, int64_t timeStamp, bool audio, bool keyFrame = false);
    bool NewSequence(std::span<const uint8_t> keyFrame) const;

    // The times the writers get: ms from the clip's first frame on, going on
    // across a wrap of the reader's 32-bit times and from one job to the
    // next (by the gap between the two files' stamps where it is time going
    // forward, else by a frame period). Clip thread only.
    class ClipClock {
    public:
        // The writers' time of the next frame, whose reader's time is `time`.
        int64_t Next(uint32_t time);
        // The next frame is a new job's first; periodMs: its frame period.
        void BeginJob(uint32_t periodMs);

    private:
        bool m_started = false;
        bool m_jobBegins = false;
        uint32_t m_last = 0;
        int64_t m_now = 0;
        uint32_t m_periodMs = 40;
    };

    const int m_outputType;
    JMutex m_jobLock;  // guards m_job
    Job m_job;
    std::atomic<bool> m_paused{false};
    CVQEvent m_continue;  // manual reset: set while a job waits

    // Output, clip thread only: one part's file at a time (a part is closed
    // before the next one opens). The AVI and raw parts are written behind
    // the copy, in 256 KiB pieces; m_file is m_output's stream.
    WriteBehindFile m_output;
    std::FILE* m_file = nullptr;
    avi_tag m_avi{};
    mp4_tag m_mp4{};
    int m_mp4Frames = 0;  // video samples in the MP4 part
    // The parameter sets (Annex B) of the MP4 part that ended full: the next
    // part of the same stream starts with them, as its key frame may come
    // without its own.
    std::vector<uint8_t> m_parameterSets;
    bool m_partOpen = false;
    int m_parts = 0;  // parts opened so far
    StreamKey m_partKey;
    PictureSize m_partPicture;
    bool m_partAudio = false;  // the part's audio is decoded and written
    CAudioDec m_audioDec;
    std::vector<int16_t> m_decoded;
    std::vector<uint8_t> m_gathered;
    ClipClock m_clock;
};

}  // namespace devlink
