#pragma once
// A loopback TCP listener for one simulated device. Start and Stop are
// called by the owning thread; the listener runs an accept thread and one
// thread per connection. Stop shuts every socket down, joins every thread
// and then closes the listener; after it returns the device is no longer
// called. The device must outlive the server.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/SimDevice.h"

namespace devsim {

class SimServer {
public:
    explicit SimServer(SimDevice& device) : m_device(device) {}
    ~SimServer() { Stop(); }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). False when the port cannot
    // be bound or the server already runs.
    bool Start(uint16_t port = 0);
    // The same on another loopback address (host byte order, 127.0.0.N).
    bool Start(uint16_t port, uint32_t address);
    void Stop();

    // The bound port, 0 when not running.
    uint16_t Port() const { return m_port; }

    // A silent device: each connection accepted from now on waits `ms`
    // before the device serves it, its bytes left unread meanwhile (TLS
    // included), so a peer sees a device that accepts and does not answer;
    // one that closes meanwhile is not served. kSilentForever never serves:
    // what arrives is read and dropped until the peer closes. 0 (the
    // default) serves at once. Any thread.
    static constexpr int kSilentForever = -1;
    void SetSilence(int ms) { m_silenceMs = ms; }

private:
    struct Session {
        int fd;
        std::thread thread;
        bool done = false;
    };

    void AcceptLoop();
    void ReapFinished();

    SimDevice& m_device;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::atomic<int> m_silenceMs{0};

    std::mutex m_lock;  // guards m_sessions and m_stopping
    std::list<Session> m_sessions;
    bool m_stopping = false;
};

}  // namespace devsim
