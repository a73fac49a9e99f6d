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
int PollReadable(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, waitMs);
}

}  // namespace

SimConnection::~SimConnection()
{
    ::close(m_fd);
}

bool SimConnection::TakePending(std::string& out, size_t maxBytes)
{
    if (m_pending.empty())
        return false;
    const size_t take = std::min(m_pending.size(), maxBytes);
    out.append(m_pending, 0, take);
    m_pending.erase(0, take);
    return true;
}

bool SimConnection::ReadUntil(std::string_view terminator, size_t maxBytes, int timeoutMs,
                              std::string& out)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t start = out.size();
    // The terminator may begin in what `out` held already.
    const size_t from = start - std::min(start, terminator.size() - 1);
    if (start > 0 && out.find(terminator, from) != std::string::npos)
        return true;
    char buffer[512];
    while (out.size() < start + maxBytes) {
        const size_t want = std::min(sizeof buffer, start + maxBytes - out.size());
        if (!TakePending(out, want)) {
            if (PollReadable(m_fd, MsLeft(deadline)) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, buffer, want, 0);
            if (n <= 0)
                return false;
            out.append(buffer, static_cast<size_t>(n));
        }
        const size_t at = out.find(terminator, from);
        if (at != std::string::npos) {
            m_pending.insert(0, out, at + terminator.size());
            out.resize(at + terminator.size());
            return true;
        }
    }
    return false;
}

bool SimConnection::ReadExactly(size_t count, int timeoutMs, std::string& out)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t end = out.size() + count;
    char buffer[512];
    while (out.size() < end) {
        if (TakePending(out, end - out.size()))
            continue;
        if (PollReadable(m_fd, MsLeft(deadline)) <= 0)
            return false;
        const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, end - out.size()), 0);
        if (n <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

int SimConnection::WaitReadable(int timeoutMs)
{
    return m_pending.empty() ? PollReadable(m_fd, timeoutMs) : 1;
}

bool SimConnection::WaitForClose(int timeoutMs)
{
    m_pending.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[256];
    for (;;) {
        if (PollReadable(m_fd, MsLeft(deadline)) <= 0)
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
