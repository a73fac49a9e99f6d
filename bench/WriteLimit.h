#pragma once
// The physical limit a file writer is measured against: a plain loop that
// writes the same bytes in the same sizes to the same place, with nothing
// else to do. The bytes are read piece by piece from a copy of the writer's
// file in the page cache, as the writers read their input inside their
// time: written from one large buffer instead, they would come from memory
// rather than from the caches. Timed from the file's opening to its
// closing, as the writers are.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace benchanchor {

// Writes back what the file system of folder holds dirty, so that the next
// turn starts with nothing of an earlier one still to write. Outside the
// clock, before every side's turn alike.
inline void SettleWriteback(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

// How the limit's bytes reach the piece it writes.
enum class Reach {
    // Read straight into the piece: the least any copy does.
    kReadInPlace,
    // Read into a buffer of their own and copied into the piece in memory:
    // the least a writer does that is handed its input by pointer and
    // writes it in pieces (handing each frame to write(2) where it lies
    // instead costs a call per frame, far more on this kind of machine).
    kCopied,
};

// Copies the file at source into a new file at path with one write(2) per
// piece (the sizes in turn; what they leave over in pieces of the last
// size). Each piece is read with one read(2), or, given readPiece, with
// reads of that size, as a writer reads input that reaches it in pieces of
// that size. Seconds, or -1 when a read or write fails.
inline double WriteLimitSeconds(const std::string& source, const std::vector<std::size_t>& pieces,
                                const std::string& path, std::size_t readPiece = 0,
                                Reach reach = Reach::kReadInPlace)
{
    if (pieces.empty())
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::uint8_t> buffer(*std::max_element(pieces.begin(), pieces.end()));
    std::vector<std::uint8_t> input(reach == Reach::kCopied ? buffer.size() : 0);
    std::uint8_t* const into = reach == Reach::kCopied ? input.data() : buffer.data();
    bool ok = in >= 0 && out >= 0;
    for (std::size_t i = 0; ok; ++i) {
        const std::size_t piece = pieces[std::min(i, pieces.size() - 1)];
        const std::size_t step = readPiece > 0 ? std::min(readPiece, piece) : piece;
        std::size_t got = 0;
        ssize_t n = 1;
        while (ok && n > 0 && got < piece) {
            n = ::read(in, into + got, std::min(step, piece - got));
            ok = n >= 0;
            if (n > 0 && reach == Reach::kCopied)
                std::memcpy(buffer.data() + got, into + got, std::size_t(n));
            got += n > 0 ? std::size_t(n) : 0;
        }
        for (std::size_t done = 0; ok && done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, got - done);
            ok = written > 0;
            done += ok ? std::size_t(written) : 0;
        }
        if (n == 0)
            break;  // the end of the source
    }
    if (in >= 0)
        ::close(in);
    ok = out >= 0 && ::close(out) == 0 && ok;
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

}  // namespace benchanchor
