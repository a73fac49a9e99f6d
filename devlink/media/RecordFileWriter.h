#pragma once
// Writes one record file: the signature and stream header, frames behind
// their headers, and the key-frame index trailer at the close.
//
// Durability: frames are gathered in a buffer that is handed to the kernel
// whenever it fills and at least every Settings::flushIntervalMs of stream
// time (the frames' time stamps), and the file is fdatasync'ed at least every
// Settings::syncIntervalMs of stream time and at the close. A killed process
// therefore loses at most the last flush interval of stream, a power cut at
// most the last sync interval; what reached the file stays readable through
// RecordFileReader, which rebuilds a missing trailer.
//
// Failure: the first failed write, truncation or sync ends the record. The
// file is cut back to the end of the last frame that reached it whole, every
// later call but Close is refused, Failed() turns true and Error() holds the
// errno. Close then still tries to add the trailer and leaves the frames
// readable whether or not that succeeds.
//
// Not thread-safe: the owner serialises every call (the record channel's
// mutex). While a file is open the writer holds an exclusive flock on it,
// which tells the Client's record deleter that the file is being recorded;
// nothing else is locked against.

#include "media/RecordFileFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace devlink {

// Creates a new record file for writing (its folder must exist). A file
// that exists is never truncated: when `path` names one and ends with a
// start time (RecordFileNames.h), the file is made under the name of the
// next free second instead, at most kRecordNameSteps seconds on, and `path`
// becomes that name; records started within one second thus keep a file
// each. The open descriptor (write-only, close-on-exec), or -1 with errno:
// EEXIST when the name and every later one tried are taken.
inline constexpr int kRecordNameSteps = 60;
int CreateRecordFile(std::string& path);

class RecordFileWriter {
public:
    struct Settings {
        std::size_t bufferSize = 524288;       // bytes; each full buffer is one write
        std::uint32_t flushIntervalMs = 2000;  // stream time between hand-overs to the kernel
        std::uint32_t syncIntervalMs = 5000;   // stream time between fdatasync calls
    };

    enum class CloseResult {
        kNotOpen,   // nothing was open
        kComplete,  // trailer written and synced
        kDeleted,   // the index was empty: the file is removed
        kFailed,    // a write failed; the file holds the frames that reached it whole
    };

    RecordFileWriter();
    explicit RecordFileWriter(const Settings& settings);
    // Closes an open file as Close does.
    ~RecordFileWriter();
    RecordFileWriter(const RecordFileWriter&) = delete;
    RecordFileWriter& operator=(const RecordFileWriter&) = delete;

    // Creates or truncates the file at path (its folder must exist) and
    // starts a record without header. False when a file is already open or
    // the file cannot be created (Error() has the errno; nothing is open).
    bool Open(const std::string& path);
    // The same for a new record: a file that exists is kept, and the record
    // takes the next free name instead (CreateRecordFile; Path() tells).
    bool OpenNew(const std::string& path);

    // Writes the signature and the stream header. Must come first, once per
    // file; false when no file is open, the header is already written or the
    // record has failed.
    bool WriteHeader(const RecordFileHeader& header);

    // Appends {Position(), timeStampMs} to the index; call it right before
    // writing the key frame it names. Ignored unless the header is written
    // and the record has not failed.
    void AddIndex(std::uint32_t timeStampMs);

    // Writes header and payload back to back; header.length is taken from
    // payload.size(). header.timeStamp drives the flush and sync intervals.
    // False when the frame is not written: no header yet, a frame that
    // readers would take for the end of the data or for damage (a video
    // payload that is empty or over RecordFrameHeader::kMaxLength bytes, an
    // audio payload shorter than its head or over kMaxAudioLength bytes, a
    // kind other than video or audio), or the record has failed (now or
    // before; see Failed()).
    bool WriteFrame(RecordFrameHeader header, std::span<const std::uint8_t> payload);

    // Hands the buffered bytes to the kernel now. False when the record has
    // failed or no file is open.
    bool Flush();

    // Writes the trailer, syncs and closes; an empty index removes the file.
    // The writer can then open the next file.
    CloseResult Close();

    bool IsOpen() const { return fd_ >= 0; }
    // The file being written: the path given to Open, or the name OpenNew
    // took; empty before the first open.
    const std::string& Path() const { return path_; }
    bool IsHeaderWritten() const { return headerWritten_; }
    bool Failed() const { return error_ != 0; }
    // The errno of the failure that ended the record or of a failed Open; 0 when none.
    int Error() const { return error_; }
    // File offset of the next byte to be written.
    std::uint64_t Position() const { return written_ + fill_; }
    const std::vector<RecordIndexEntry>& Index() const { return index_; }

private:
    // Starts a record without header on the file just opened.
    void Start(int fd, std::string path);
    // Each returns false once a write has failed (Fail has then run).
    bool Append(const std::uint8_t* data, std::size_t length);
    bool FlushBuffer();
    bool Sync();
    bool AdvanceStreamClock(std::uint32_t timeStampMs);
    bool WriteTrailer();
    void Fail(int error);
    void DropIndexFrom(std::uint64_t offset);

    Settings settings_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t fill_ = 0;
    int fd_ = -1;
    std::string path_;
    int error_ = 0;
    bool headerWritten_ = false;
    bool folderSynced_ = false;
    std::uint64_t written_ = 0;  // bytes handed to the kernel
    // Offsets where whole frames (or the stream header) end and that are not
    // yet below written_; committed_ is the highest one at or below it.
    std::vector<std::uint64_t> frameEnds_;
    std::uint64_t committed_ = 0;
    std::vector<RecordIndexEntry> index_;
    bool clockStarted_ = false;
    // Time stamp of the last frame appended whole: a flush puts it and every
    // earlier frame in the file, also when it happens inside the next frame.
    std::uint32_t wholeFrameMs_ = 0;
    std::uint32_t lastFlushMs_ = 0;
    std::uint32_t lastSyncMs_ = 0;
};

}  // namespace devlink
