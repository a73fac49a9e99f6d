#pragma once
// The physical limit a file writer is measured against: a plain loop that
// writes the same bytes in the same sizes to the same place, with nothing
// else to do. Timed from the file's opening to its closing, as the writers
// are.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchanchor {

// Writes bytes into a new file at path with one write(2) per piece (the
// sizes in turn; what they leave over in one last write). Seconds, or -1
// when a write fails.
inline double WriteLimitSeconds(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& pieces,
                                const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = true;
    std::size_t at = 0;
    const auto put = [&](std::size_t length) {
        while (ok && length > 0) {
            const ssize_t n = ::write(fd, bytes.data() + at, length);
            ok = n > 0;
            if (ok) {
                at += std::size_t(n);
                length -= std::size_t(n);
            }
        }
    };
    for (std::size_t i = 0; ok && i < pieces.size() && at < bytes.size(); ++i)
        put(std::min(pieces[i], bytes.size() - at));
    put(bytes.size() - at);
    ok = ::close(fd) == 0 && ok;
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

// Pieces of one size, as a writer with an output buffer of that size makes.
inline std::vector<std::size_t> EvenPieces(std::size_t total, std::size_t piece)
{
    return std::vector<std::size_t>((total + piece - 1) / piece, piece);
}

}  // namespace benchanchor
