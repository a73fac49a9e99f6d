#pragma once
// The file a writer opens for itself. It is written through an output
// buffer of kOutputBuffer bytes: a writer hands the C library a frame in
// several pieces (chunk or tag head, each NAL unit behind its length), and
// through the 4 KiB buffer the library would size by the file system's block
// each frame cost two or three write(2) calls, which cost more than copying
// the frame into a large buffer. 256 KiB rather than 1 MiB: the frame is
// copied into the buffer and the kernel copies it out, and a buffer that
// stays in the core's cache between the two makes the writers faster
// (smaller pieces, as ffmpeg's 32 KiB, are slower again). The buffer is the
// writer's, freed after the file is closed.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace muxkit {

inline constexpr std::size_t kOutputBuffer = std::size_t(256) << 10;

// Opens path for writing with a buffer of its own (kept in `buffer`, to be
// passed to CloseOwnFile). Null when the file cannot be opened; without
// memory for the buffer the file keeps the library's.
inline FILE* OpenOwnFile(const char* path, char*& buffer)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return nullptr;
    buffer = static_cast<char*>(std::malloc(kOutputBuffer));
    if (buffer)
        std::setvbuf(file, buffer, _IOFBF, kOutputBuffer);
    return file;
}

// Closes the file, then frees its buffer. True when the close succeeded.
inline bool CloseOwnFile(FILE*& file, char*& buffer)
{
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    std::free(buffer);
    buffer = nullptr;
    return ok;
}

}  // namespace muxkit
