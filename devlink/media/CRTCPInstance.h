#pragma once
// The keep-alive thread of an RTSP session: sends the session's KeepAlive at
// once and then at a fixed interval until stopped, so that the server never
// lets the session expire while RTP flows over UDP (where no request or
// reply passes on the RTSP connection otherwise).

#include <condition_variable>
#include <mutex>

#include "threadkit/JThread.h"

namespace devlink {

class CRtspSession;

class CRTCPInstance : public JThread {
public:
    // The session must outlive the thread; its mutex orders the keep-alives
    // with the source's own requests.
    explicit CRTCPInstance(CRtspSession* session);
    ~CRTCPInstance() override;  // Stop()

    // Clears the stop flag and starts the thread: 0 when it started.
    int Start();

    // Sets the stop flag, wakes the wait and waits for the thread without
    // limit. Any thread but this one; safe to call twice.
    virtual void Stop();

    // The interval for a session time-out in s: 20 s, or half the time-out
    // when that is shorter (at least 500 ms).
    static int IntervalMs(int sessionTimeoutS);

protected:
    void* ThreadBody() override;

private:
    CRtspSession* m_session;
    std::mutex m_lock;  // guards m_stop for the wait
    std::condition_variable m_wake;
    bool m_stop = false;
};

}  // namespace devlink
