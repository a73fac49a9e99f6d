#pragma once
// An output file written by a thread of its own, so that the writes to the
// file system overlap the work of the thread that makes the bytes. Open
// gives a stream (stdio, unbuffered) whose writes gather the bytes into
// pieces of kPiece; each whole piece goes to the writer thread, which writes
// it with one write(2) while the caller fills the next. At most kPieces
// pieces exist: a caller who runs ahead of the disk waits for one.
//
// A seek to another position ends the piece being gathered; the next one
// starts there. Pieces reach the file in the order they were gathered, each
// at its own position, so the file ends as one written through stdio would.
//
// Failures: once a write to the file failed, the stream's writes write
// nothing (fwrite returns short, the stream's error flag is set), and Flush
// and Close return false. A failed write may surface only at a later write
// of the stream, or at Flush.
//
// Threads: Open, the stream, Flush and Close belong to one thread, the
// caller's; the writer thread runs from Open to Close.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace devlink {

class WriteBehindFile {
public:
    static constexpr std::size_t kPiece = 256 << 10;
    static constexpr int kPieces = 4;

    WriteBehindFile() = default;
    ~WriteBehindFile();
    WriteBehindFile(const WriteBehindFile&) = delete;
    WriteBehindFile& operator=(const WriteBehindFile&) = delete;

    // Creates or truncates the file at path (closing the one open before).
    // The stream stays valid until Close; nullptr when the file cannot be
    // opened.
    std::FILE* Open(const std::string& path);
    // Returns once every byte written so far is in the file; false when a
    // write failed.
    bool Flush();
    // Writes what is left, ends the writer thread and closes the stream and
    // the file; false when a write or the close failed. True when nothing
    // is open.
    bool Close();

private:
    struct Piece {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::uint64_t offset = 0;  // file position of bytes[0]
    };

    static ssize_t OnWrite(void* cookie, const char* data, std::size_t size);
    static int OnSeek(void* cookie, off64_t* offset, int whence);
    static int OnClose(void* cookie);
    // Hands the gathered piece (if any) to the writer thread and gathers the
    // next one from position_; false when a write failed.
    bool Pass();
    // Waits until the writer thread holds no piece; false when a write failed.
    bool Drain();
    void WriteOut();
    // One piece written whole at its offset; false on failure.
    bool WritePiece(const Piece& piece);

    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::thread writer_;

    std::mutex lock_;
    std::condition_variable changed_;
    // Guarded by lock_:
    std::deque<Piece> full_;    // gathered, waiting for the writer thread
    std::vector<Piece> empty_;  // for the caller to gather into
    bool writing_ = false;      // the writer thread holds a piece
    bool ending_ = false;       // Close asks the writer thread to end
    bool failed_ = false;       // a write failed

    // The caller's: the piece being gathered ends at the stream's position.
    Piece gathering_;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;  // the end of what was written

    std::uint64_t fdPosition_ = 0;  // the writer thread's: fd_'s position
};

}  // namespace devlink
