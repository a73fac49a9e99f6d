#pragma once
// The alarm channel of a recorder: a thread that connects, logs in with the
// "vq_transmit" session opener and turns the recorder's key/value alarm
// lines into EVENT_RECORDER_ALARM events (through InvokeMessageCallback,
// with the receiver's handle and user value). It reconnects by itself until
// stopped.
//
// Threads: the owner constructs, starts and stops it; the body runs on its
// own thread. Stop breaks the socket the body is blocked on (m_breaker).

#include <atomic>
#include <cstdint>
#include <string>

#include "control/SocketBreaker.h"
#include "threadkit/JThread.h"

struct sockaddr;

namespace devlink {

class CNVREventReceiver : public JThread {
public:
    // Texts are cut to the receiver's fields (host 126, user 31, password
    // 63 characters).
    CNVREventReceiver(intptr_t handle, intptr_t userValue, const char* host, int port,
                      const char* user, const char* password);
    // Stops the thread first.
    ~CNVREventReceiver() override;

    void* ThreadBody() override;
    // Sets the stop flag, shuts the socket down and waits without limit for
    // the body. After it returns no event is raised any more. Returns 0.
    int Stop();

    // Raises the events of one received text: each segment from "key=" to
    // the following "end". Called by the body; public for tests.
    void HandleAlarmText(std::string_view text) const;

private:
    // One connection: connect, log in, read alarms until it fails or the
    // stop flag is set. False when the connect failed or the login was
    // refused (the caller pauses before the next attempt).
    bool RunSession(int family, const sockaddr* address, unsigned addressLength);
    void PauseBeforeRetry() const;

    const intptr_t m_handle;
    const intptr_t m_userValue;
    std::atomic<int32_t> m_stop{0};
    std::string m_host;
    std::string m_user;
    std::string m_password;
    int m_port;

    SocketBreaker m_breaker;  // the body's current socket, owned by its CVQWirelib
};

}  // namespace devlink
