#include "SimConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace devsim {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// >0 readable, 0 time-out, <0 error.
int WaitReadable(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, waitMs);
}

}  // namespace

SimConnection::~SimConnection()
{
    ::close(m_fd);
}

bool SimConnection::ReadUntil(std::string_view terminator, size_t maxBytes, int timeoutMs,
                              std::string& out)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[512];
    while (out.size() < maxBytes) {
        if (out.size() >= terminator.size() && std::string_view(out).ends_with(terminator))
            return true;
        if (WaitReadable(m_fd, MsLeft(deadline)) <= 0)
            return false;
        const size_t want = std::min(sizeof buffer, maxBytes - out.size());
        const ssize_t n = ::recv(m_fd, buffer, want, 0);
        if (n <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
        const size_t at = out.find(terminator);
        if (at != std::string::npos) {
            out.resize(at + terminator.size());
            return true;
        }
    }
    return false;
}

bool SimConnection::WaitForClose(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[256];
    for (;;) {
        if (WaitReadable(m_fd, MsLeft(deadline)) <= 0)
            return false;
        if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

bool SimConnection::Write(std::string_view data, size_t chunkBytes, int pauseMs)
{
    const size_t step = chunkBytes ? chunkBytes : data.size();
    for (size_t pos = 0; pos < data.size();) {
        if (pos > 0 && pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const size_t end = std::min(data.size(), pos + step);
        while (pos < end) {
            const ssize_t n = ::send(m_fd, data.data() + pos, end - pos, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            pos += static_cast<size_t>(n);
        }
    }
    return true;
}

}  // namespace devsim
