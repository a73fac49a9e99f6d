#pragma once
// Reads a record file of either form: its stream header, its key-frame
// index and its frames in file order.
//
// The index comes from the trailer when it is whole; otherwise (a file whose
// writer was killed or failed, or one still being written) it is rebuilt by
// walking the frame headers from offset 39 and keeping every whole video key
// frame. The walk steps over an oversized audio frame by its length and
// stops at the first torn or empty frame. At other damage (a header marked
// neither video nor audio, or with reserved bits set) it scans forward for
// the next run of frames that pass every check and goes on from there, so
// one damaged header loses only the frames up to the next key frame behind
// it.
//
// Times: every time stamp the reader gives, of the index and of the frames,
// is the stored stamp as time going on, by the one rule of RecordTimeline,
// with the trailer or without: a file whose camera's clock wrapped or was
// set back, or one that holds several sessions of a camera, reads as one run
// of time from its first key frame's stamp on.
//
// Sizes: a video frame's width and height are those of the sequence
// parameter set of the key frame before it (files recorded before the
// recorder began a new file at a change of picture size hold several), or
// the stored ones where no set was read since the last Seek.
//
// Not thread-safe: one thread uses one reader. Several readers may read the
// same file, also while a writer appends to it.

#include "media/RecordFileFormat.h"
#include "media/RecordTimeline.h"
#include "media/SequenceHeader.h"
#include "sys/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devlink {

// A piece of a file held in memory. What is asked for and not held is read
// from the file, the piece starting where it was asked for. It holds the
// file as it was when it was read.
class FileWindow {
public:
    // Room for `bytes`, holding nothing.
    void Resize(std::size_t bytes);
    std::size_t Size() const { return bytes_.size(); }
    void Forget() { fill_ = 0; }
    bool Holds(std::uint64_t offset, std::size_t length) const
    {
        return offset >= start_ && offset - start_ + length <= fill_;
    }
    // The length bytes at offset (0 < length <= Size()), read from fd when
    // not held; nullptr when the file ends before them.
    const std::uint8_t* At(int fd, std::uint64_t offset, std::size_t length);

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;  // file offset of bytes_[0]
    std::size_t fill_ = 0;     // bytes of bytes_ read from the file
};

class RecordFileReader {
public:
    enum class OpenResult {
        kOk,
        kCannotOpen,     // the file cannot be opened for reading
        kNotRecordFile,  // neither signature, or the header is cut short
        kEmptyIndex,     // the trailer counts no entry
    };

    enum class ReadResult {
        kFrame,    // header and whole payload read; the position moved past them
        kEnd,      // end of the frames: trailer, end of file, a torn frame or a
                   // video frame of length 0; the position is unchanged
        kDamaged,  // a header marked neither video nor audio, with reserved
                   // bits set, or an audio payload over 1024 bytes; the
                   // position is unchanged and reading goes on from a later
                   // key frame (KeyFrameAfter)
    };

    RecordFileReader() = default;
    ~RecordFileReader();
    RecordFileReader(const RecordFileReader&) = delete;
    RecordFileReader& operator=(const RecordFileReader&) = delete;

    // Opens the file, reads its header and its index and sets the position
    // to the first frame. On failure nothing stays open.
    OpenResult Open(const std::string& path);
    // Called by a walk with each key frame it adds to the index, in file
    // order, as it finds it: every key frame before that one is in the
    // index. False stops the walk there, as if the file ended behind it.
    using KeyFrameFound = std::function<bool(const RecordIndexEntry&)>;

    // Open for a reader that needs the file only up to a time: a rebuilt
    // index ends with the first key frame (in file order) that lies spanMs
    // or more after the first key frame, so the walk reads no further. Up to
    // there the index is the one Open rebuilds; FramesEnd is then the end of
    // that key frame. A trailer's index is read whole (and found is not
    // called).
    OpenResult OpenUpTo(const std::string& path, std::uint64_t spanMs, const KeyFrameFound& found = nullptr);
    void Close();
    bool IsOpen() const { return fd_.valid(); }

    bool IsOlderForm() const { return olderForm_; }
    // The older form holds only the frame rate; the other fields keep their
    // defaults (H.264, no audio, size 0, source kind 255).
    const RecordFileHeader& Header() const { return header_; }
    // True when the index came from the trailer, false when it was rebuilt.
    bool HasTrailer() const { return hasTrailer_; }
    const std::vector<RecordIndexEntry>& Index() const { return index_; }
    // Offset where the frames end: the trailer's start, or for a file
    // without trailer the end of the last whole frame found at opening
    // (OpenUpTo: the end of its walk).
    std::uint64_t FramesEnd() const { return framesEnd_; }
    // The first key frame's time stamp in ms; 0 without index.
    std::uint32_t StartTime() const;
    // (last key frame time - first) / 1000; 0 without index. The times of
    // the index never go back, so the duration never wraps.
    std::uint32_t DurationSeconds() const;
    // The time `seconds` after the first key frame, in ms, held between the
    // first key frame and one second past the latest: what the file holds.
    std::uint64_t TimeAfterStart(double seconds) const;

    // The first key frame that lies after offset, or nullptr.
    const RecordIndexEntry* KeyFrameAfter(std::uint64_t offset) const;
    // The first key frame whose time stamp is later than timeMs (a time
    // from StartTime on, as TimeAfterStart gives), or nullptr.
    const RecordIndexEntry* KeyFrameLaterThan(std::uint64_t timeMs) const;

    // Reads the frames through a window of `bytes` of the file (0, the
    // default: none): one read fills it for the run of frames it holds,
    // where otherwise each frame costs two. For readers that go through the
    // file in order; a frame longer than the window is read by itself. The
    // window holds the file as it was when it was filled, which for a file
    // still being written differs from reading each frame when asked only
    // in that frames written meanwhile are read by the next fill.
    void SetReadAhead(std::size_t bytes);

    std::uint64_t Position() const { return position_; }
    // Moves to a frame header's offset, usually an index entry's; the times
    // go on from the key frame there (or from the last one before it).
    void Seek(std::uint64_t offset);
    // Moves to a key frame that another reader of the same file found, with
    // the time it found for it.
    void Seek(const RecordIndexEntry& keyFrame);

    // Reads the frame at the position, with its time and size as said
    // above. payload is resized to the payload's length (audio payloads
    // keep their 4-byte head).
    ReadResult ReadFrame(RecordFrameHeader& header, std::vector<std::uint8_t>& payload);
    // ReadFrame without the copy: payload points at the bytes where the
    // reader holds them, in the read-ahead window or, for a frame the window
    // cannot hold, in a buffer of the reader's. The bytes stay valid until
    // the next ReadFrame, ReadFrameInPlace, SetReadAhead, Open or Close.
    ReadResult ReadFrameInPlace(RecordFrameHeader& header, std::span<const std::uint8_t>& payload);

private:
    bool ReadAt(std::uint64_t offset, void* data, std::size_t length) const;
    // ReadAt through the read-ahead window when there is one.
    bool ReadThroughWindow(std::uint64_t offset, void* data, std::size_t length);
    // Both ReadFrame calls: payload shows the payload in the window when it
    // fits there, else in *large, where it is read.
    ReadResult ReadFrameInto(RecordFrameHeader& header, std::span<const std::uint8_t>& payload,
                             std::vector<std::uint8_t>& large);
    std::size_t FrameHeaderSize() const;
    // Reads and classifies the frame header at offset; kFrame when a whole
    // frame of fileSize bytes lies there. The header is read through the
    // read-ahead window when there is one.
    ReadResult PeekFrame(std::uint64_t offset, std::uint64_t fileSize, RecordFrameHeader& header);
    // PeekFrame's checks of the header bytes read at offset.
    ReadResult Classify(const std::uint8_t* bytes, std::uint64_t offset, std::uint64_t limit,
                        RecordFrameHeader& header) const;
    enum class Trailer { kRead,
                         kEmpty,
                         kMissing };  // kMissing also when damaged
    Trailer ReadTrailer(std::uint64_t fileSize);
    // The walk ends behind the first key frame spanMs or more after the
    // first one, or behind the one found stops it at.
    void RebuildIndex(std::uint64_t fileSize, std::uint64_t spanMs, const KeyFrameFound& found);
    // The first offset from `from` on where a run of frames passes every
    // check (kind, reserved bits, lengths, whole in the file), or fileSize.
    std::uint64_t Resynchronise(std::uint64_t from, std::uint64_t fileSize);
    std::uint32_t FramePeriodMs() const;
    // Turns the trailer's stamps into times by the timeline's rule; where
    // the step between two entries' stamps is no time going forward, it is
    // walked over the frames in between.
    void TimeTrailerIndex();
    // The time of index entry i, walked from entry i - 1; none when the
    // frames in between cannot be walked.
    std::optional<std::uint32_t> WalkedKeyTime(std::size_t i);
    // The time the timeline gives the frame whose header lies at offset:
    // at a jump, with the earliest picture on its clock up to the next
    // anchor looked for ahead, up to limit.
    std::uint32_t NextTime(RecordTimeline& timeline, const RecordFrameHeader& header, std::uint64_t offset,
                           std::uint64_t limit);

    tarvo::sys::UniqueFd fd_;
    bool olderForm_ = false;
    RecordFileHeader header_;
    bool hasTrailer_ = false;
    std::vector<RecordIndexEntry> index_;  // with times, not stamps
    std::vector<std::uint32_t> stamps_;    // the stored stamps of index_
    std::uint64_t framesEnd_ = 0;
    std::uint64_t position_ = 0;
    RecordTimeline timeline_;  // of the frames read
    // The frame read last and the timeline before it, so that reading it
    // again (Seek to it) gives the same time.
    std::uint64_t lastRead_ = 0;
    RecordTimeline beforeLastRead_;
    std::optional<PictureSize> pictureSize_;  // of the latest sequence header read
    std::optional<PictureSize> beforeLastReadSize_;
    FileWindow window_;                // read-ahead; size 0: none
    std::vector<std::uint8_t> large_;  // ReadFrameInPlace's payloads the window cannot hold
};

}  // namespace devlink
