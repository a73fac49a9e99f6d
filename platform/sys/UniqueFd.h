#pragma once
// UniqueFd: the one owner of a file descriptor (a socket, a file, a pipe's
// end), which closes it when the owner goes away. Move-only: a move hands
// the descriptor over and leaves the source empty (-1). Not thread-safe;
// the descriptor it holds may be used from any thread while it lives.

#include <unistd.h>

#include <utility>

namespace tarvo::sys {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes fd over; a negative fd (a failed open) leaves the owner empty.
    explicit UniqueFd(int fd) : m_fd(fd < 0 ? -1 : fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    // The descriptor, still owned; -1 when empty.
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it; the caller owns it now.
    int release() { return std::exchange(m_fd, -1); }

    // Closes what it held (unless that is fd itself) and takes fd over.
    void reset(int fd = -1)
    {
        const int old = std::exchange(m_fd, fd < 0 ? -1 : fd);
        if (old >= 0 && old != m_fd) ::close(old);
    }

private:
    int m_fd = -1;
};

}  // namespace tarvo::sys
