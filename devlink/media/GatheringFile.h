#pragma once
// An output file written as a C library stream that copies as little as it
// can. Writes through a buffered stream copy every byte into the stream's
// buffer before the system copies it again into the page cache; here the
// bytes a caller lends (Lend: they stay valid until the next Flush) are not
// copied but gathered where they lie, the others are copied into a buffer
// of the file's own, and both go to the file in one writev once
// kFlushBytes are gathered, at Flush, at a seek and at closing.
//
// The stream is unbuffered (each fwrite reaches the file object whole) and
// keeps the C library's error rules: a failed writev fails the fwrite that
// caused it, and a failed Flush drops what was gathered.
//
// One thread uses one object. Lent bytes must outlive the next Flush or
// Close, whichever comes first.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace devlink {

class GatheringFile {
public:
    // 256 KiB rather than 1 MiB: into a new file on ext4, writes of 1 MiB
    // ran slower than those of 256 KiB, measured side by side.
    static constexpr std::size_t kFlushBytes = 256 << 10;

    GatheringFile() = default;
    ~GatheringFile();
    GatheringFile(const GatheringFile&) = delete;
    GatheringFile& operator=(const GatheringFile&) = delete;

    // Creates or truncates path (as fopen "wb") and returns its stream, or
    // nullptr. A file still open is closed first.
    std::FILE* Open(const std::string& path);
    // Flushes and closes the stream; false when a write or the close failed.
    bool Close();
    std::FILE* Stream() const { return stream_; }

    // Bytes written from inside `bytes` from now on are gathered where they
    // lie (an empty span: none).
    void Lend(std::span<const std::uint8_t> bytes) { lent_ = bytes; }
    // Writes what is gathered; false when the write failed.
    bool Flush();

private:
    struct Piece {
        const std::uint8_t* lent;  // nullptr: at `own` in own_
        std::size_t own;
        std::size_t size;
    };
    static ssize_t OnWrite(void* cookie, const char* data, std::size_t size);
    static int OnSeek(void* cookie, off64_t* offset, int whence);
    static int OnClose(void* cookie);
    bool Lent(const std::uint8_t* data, std::size_t size) const;

    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    std::span<const std::uint8_t> lent_;
    std::vector<Piece> pieces_;
    std::vector<std::uint8_t> own_;
    std::size_t gathered_ = 0;
    std::vector<iovec> vectors_;  // Flush's, kept to spare an allocation each time
};

}  // namespace devlink
