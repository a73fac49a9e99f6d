#pragma once
// One accepted connection: reads requests, serves HTTP queries and backup
// downloads itself and drives the connection's RTSP replay session, on the
// accept thread that took the connection.
//
// The owner (CVaultlib_i) calls RequestStop from any thread and then
// destroys the object, which waits until the session's body has returned,
// or hands it to its own thread with FreeWhenEnded: a session is never
// freed while its body runs (except by the body itself, from the host's
// leave callback). The stop is seen within about 50 ms, also during a
// backup download or a blocked send (the socket is shut down).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/CVQSocket.h"

class CVaultlib_i;
class RtspReplaySession;

class CClient {
public:
    explicit CClient(CVaultlib_i& server);
    ~CClient();
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // Counts the session of the peer at `address` (host byte order) as
    // running, before it is listed as the server's `order`-th session; its
    // server counts it among the live sessions until its stop.
    void MarkRunning(uint64_t order, uint32_t address);
    // Runs the session's body on the calling thread until the connection
    // ends; *this may be freed when it returns.
    void Serve();
    // True from MarkRunning until the body has returned.
    bool IsRunning() const;
    // The session whose body runs on the calling thread (null elsewhere, and
    // once that session is freed): it cannot be freed under its own
    // thread's feet.
    static CClient* OnThisThread();
    // When the body still runs on another thread, that thread frees the
    // session as the body returns, and true; false when the caller must
    // free it (the body has returned, or the caller is its thread).
    bool FreeWhenEnded();

    // Sets the stop flag and shuts the connection down. Any thread.
    void RequestStop();
    bool StopRequested() const { return m_stop.load() != 0; }

    CVQSocket& Socket() { return m_socket; }
    // The peer's address and port; false once the connection has closed.
    // Any thread.
    bool PeerAddress(char* address, uint16_t& port);
    CVaultlib_i& Server() { return m_server; }
    // True once a whole request has arrived.
    bool HasRequest() const { return m_hasRequest; }
    // True while a request is being answered or the replay streams: the
    // session is not idle. Any thread.
    bool Busy() const { return m_busy.load(); }
    // When the connection last sent something or streamed (steady ms).
    int64_t LastActivityMs() const { return m_lastActivityMs.load(); }
    // Its place in the order the server listed its sessions: connections
    // accepted within one millisecond are still told apart.
    uint64_t ListedOrder() const { return m_listedOrder; }
    // Marks activity for the idle time-out (any thread).
    void Touch();

    // Host callback helpers, on this session's thread. Without a callback
    // the event is dropped and no device exists.
    void ReportEvent(int32_t type, int32_t value);
    // The UTF-8 name of the device of channelId (its last digit cleared).
    bool DeviceName(long channelId, std::string& name);

private:
    // The body: serves the connection until it ends, then reports the leave.
    void Body();
    enum class Next { kContinue,
                      kEnd,
                      kEndBackup };
    // Splits the buffered bytes into requests and serves them.
    Next ServeBuffered();
    Next Serve(std::string_view request);
    Next ServeRtsp(std::string_view request);
    void EndReplaySession();
    // Sets the stop flag; true for the call that set it, which also takes
    // a listed session out of its server's count of live sessions.
    bool MarkStopped();
    // Milliseconds the connection may still stay quiet; negative once it
    // has been quiet too long.
    int64_t QuietMsLeft(int64_t now) const;

    // Whether the body runs, and on which thread; shared with Serve, which
    // may outlive the object when the body frees it.
    struct Progress {
        mutable std::mutex lock;
        std::condition_variable ended;
        bool running = false;
        bool freeWhenEnded = false;
        std::thread::id thread;
    };
    const std::shared_ptr<Progress> m_progress = std::make_shared<Progress>();
    CVaultlib_i& m_server;
    std::atomic<int> m_stop{0};
    // Set by MarkRunning, before other threads see the session.
    bool m_listed = false;
    uint64_t m_listedOrder = 0;
    uint32_t m_address = 0;
    CVQSocket m_socket;
    int32_t m_eventValue = 0;
    std::atomic<int64_t> m_lastActivityMs;
    std::atomic<bool> m_hasRequest{false};
    int64_t m_firstRequestMs = 0;  // this thread's
    bool m_played = false;         // the replay has streamed; this thread's
    std::atomic<bool> m_busy{false};
    std::string m_buffer;  // bytes received and not yet served
    std::unique_ptr<RtspReplaySession> m_replay;
};
