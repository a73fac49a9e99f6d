#pragma once
// The socket a worker thread may be blocked on, made known so that a stopper
// on another thread can break it: Break() shuts that socket down, and any
// socket made known after it, so that every blocked or later call on it fails
// at once. The worker owns the descriptor and closes it only after the Scope
// that made it known has ended, so a stopper never touches a closed or reused
// descriptor.

#include <sys/socket.h>

#include <mutex>

namespace devlink {

class SocketBreaker {
public:
    // Worker thread: makes fd known for the scope's life.
    class Scope {
    public:
        Scope(SocketBreaker& breaker, int fd) : m_breaker(breaker) { m_breaker.Set(fd); }
        ~Scope() { m_breaker.Set(-1); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SocketBreaker& m_breaker;
    };

    // Any thread.
    void Break()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_broken = true;
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }

private:
    void Set(int fd)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_fd = fd;
        if (fd >= 0 && m_broken)
            ::shutdown(fd, SHUT_RDWR);
    }

    std::mutex m_lock;  // guards both members
    int m_fd = -1;
    bool m_broken = false;
};

}  // namespace devlink
