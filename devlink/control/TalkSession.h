#pragma once
// What a talk and a voice broadcast share: the session thread that keeps a
// TalkConnection, connects it again after a pause and runs one send thread
// on each connection, and the send thread's capture, stop flag and outcome.
//
// Threads: the caller's thread starts and stops the session; the session
// thread owns the connection, the capture and the send thread. They meet
// through the stop flag, the stop event and the connection's Shutdown.

#include <atomic>
#include <memory>

#include "control/TalkConnection.h"
#include "media/CWaveIn.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

namespace devlink {

// Captures, encodes and sends until its stop flag is set; sets the
// send-ended event when it gives up (with Refused() true when the voice
// engine refused its encoder). The kinds stop and wait for their thread in
// their own destructors, before their encoders go.
class TalkSendThread : public JThread {
public:
    CWaveIn& WaveIn() { return m_waveIn; }
    void RequestStop() { m_stop = true; }
    bool Refused() const { return m_refused; }

protected:
    TalkSendThread(CVQWirelib& socket, CVQEvent& ended) : m_socket(socket), m_ended(ended) {}

    CVQWirelib& m_socket;
    CVQEvent& m_ended;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refused{false};
    CWaveIn m_waveIn;
};

class TalkSession : public JThread {
public:
    // Sets the stop flag and event, shuts the connection down and waits for
    // the thread without limit. Idempotent.
    void Stop();

    // One attempt to connect and open the session; true when the device
    // took it.
    virtual bool Connect() = 0;

protected:
    explicit TalkSession(int retrySteps) : m_retrySteps(retrySteps) {}

    // Creates the events and starts the thread; false when either fails.
    bool StartSession();
    // Connects, pausing the retry steps (100 ms each) between attempts,
    // until a connection is open or the session stops; true when connected.
    bool ConnectUntilStopped();
    // Ends the send thread by its flag, waits for it without limit, then
    // closes the capture.
    virtual void EndSendThread();

    const int m_retrySteps;
    TalkConnection m_connection;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<TalkSendThread> m_send;
    CVQEvent m_stopEvent;
    CVQEvent m_sendEnded;
};

}  // namespace devlink
