#pragma once
// One accepted connection and its thread: reads requests, serves HTTP
// queries and backup downloads itself and drives the connection's RTSP
// replay session.
//
// The owner (CVaultlib_i) calls RequestStop from any thread and then
// destroys the object, which joins the thread: a session is never freed
// while its thread runs. The stop is seen within about 50 ms, also during a
// backup download or a blocked send (the socket is shut down).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/CVQSocket.h"
#include "threadkit/JThread.h"

class CVaultlib_i;
class RtspReplaySession;

class CClient : public JThread {
public:
    explicit CClient(CVaultlib_i& server);
    ~CClient() override;

    void* ThreadBody() override;

    // Sets the stop flag and shuts the connection down. Any thread.
    void RequestStop();
    bool StopRequested() const { return m_stop.load() != 0; }

    CVQSocket& Socket() { return m_socket; }
    CVaultlib_i& Server() { return m_server; }
    // True once a whole request has arrived.
    bool HasRequest() const { return m_hasRequest; }
    int64_t AcceptedMs() const { return m_acceptedMs; }
    // Marks activity for the idle time-out (any thread).
    void Touch();

    // Host callback helpers, on this session's thread. Without a callback
    // the event is dropped and no device exists.
    void ReportEvent(int32_t type, int32_t value);
    // The UTF-8 name of the device of channelId (its last digit cleared).
    bool DeviceName(long channelId, std::string& name);

private:
    enum class Next { kContinue, kEnd, kEndBackup };
    // Splits the buffered bytes into requests and serves them.
    Next ServeBuffered();
    Next Serve(std::string_view request);
    Next ServeRtsp(std::string_view request);
    void EndReplaySession();
    bool IdleTooLong(int64_t now) const;

    CVaultlib_i& m_server;
    std::atomic<int> m_stop{0};
    CVQSocket m_socket;
    int32_t m_eventValue = 0;
    const int64_t m_acceptedMs;
    std::atomic<int64_t> m_lastActivityMs;
    std::atomic<bool> m_hasRequest{false};
    std::string m_buffer;  // bytes received and not yet served
    std::unique_ptr<RtspReplaySession> m_replay;
};
