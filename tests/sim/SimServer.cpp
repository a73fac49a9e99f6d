/*
 * Accepts TCP connections on one thread and gives each a thread of its own, which lets the shared
 * device serve it. A session's thread marks itself done, and the accept thread joins it when a
 * later connection arrives; Stop joins those that remain. m_lock guards the session list and the
 * stop flag between these threads.
 */
#include "sim/SimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/SimConnection.h"
#include "sys/UniqueFd.h"

namespace devsim {

bool SimServer::Start(uint16_t port)
{
    return Start(port, INADDR_LOOPBACK);
}

bool SimServer::Start(uint16_t port, uint32_t address)
{
    if (m_listenFd >= 0)
        return false;
    tarvo::sys::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return false;
    const int fd = listener.get();
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    m_listenFd = listener.release();
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void SimServer::Stop()
{
    if (m_listenFd < 0)
        return;
    {
        // Flag and shutdowns share one lock hold: a connection accepted meanwhile is either in the
        // list and shut down here, or meets the flag in AcceptLoop and is closed.
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
        for (Session& s : m_sessions)
            ::shutdown(s.fd, SHUT_RDWR);
    }
    ::shutdown(m_listenFd, SHUT_RDWR);
    // Joined without m_lock, since the accept and session threads take it on their way out.
    m_acceptThread.join();
    // No session is added once the accept thread has ended.
    for (Session& s : m_sessions)
        s.thread.join();
    m_sessions.clear();
    ::close(m_listenFd);
    m_listenFd = -1;
    m_port = 0;
}

void SimServer::AcceptLoop()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;  // shut down by Stop (or a listener failure)
        ReapFinished();
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        // A list keeps its elements in place, so the thread's reference to s survives later
        // insertions and the splice in ReapFinished.
        Session& s = m_sessions.emplace_back();
        s.fd = fd;
        const int silenceMs = m_silenceMs;
        s.thread = std::thread([this, &s, silenceMs] {
            {
                SimConnection connection(s.fd);
                if (connection.HoldSilent(silenceMs))
                    m_device.Serve(connection);
                std::lock_guard<std::mutex> done(m_lock);
                // The socket closes with `connection` below; Stop must not
                // shut down a number that may be reused by then.
                s.fd = -1;
            }
            // Set last, after the connection is destroyed, so joining a done session waits only
            // for the thread's exit.
            std::lock_guard<std::mutex> done(m_lock);
            s.done = true;
        });
    }
}

void SimServer::ReapFinished()
{
    std::list<Session> finished;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            // Taken before the splice, after which `it` belongs to the other list.
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), m_sessions, it);
            it = next;
        }
    }
    for (Session& s : finished)
        s.thread.join();
}

}  // namespace devsim
