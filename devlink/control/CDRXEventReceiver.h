#pragma once
// The alarm centre channel of a door station: a thread that registers on
// the station, keeps the channel alive and turns the alarm, tamper and
// motion blocks the station pushes into events (InvokeMessageCallback, with
// the receiver's handle and user value). It reconnects by itself until
// stopped; only a socket that cannot be made ends it early.
//
// Threads: the owner constructs, starts and stops it; the body runs on its
// own thread and raises every event there. Stop breaks the socket the body
// is blocked on (m_breaker). The state may be read from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/SocketBreaker.h"
#include "threadkit/JThread.h"

class CVQWirelib;

namespace devlink {

class CDRXEventReceiver : public JThread {
public:
    static constexpr int kStateBeforeFirst = -1;
    static constexpr std::chrono::milliseconds kKeepAliveInterval{10000};

    // Texts are cut to the receiver's fields (host 126, user 31, password
    // 63 characters); port 0 becomes 554. keepAliveInterval: time between
    // keep-alives on the registered channel (tests shorten it).
    CDRXEventReceiver(intptr_t handle, intptr_t userValue, const char* host, int port,
                      const char* user, const char* password,
                      std::chrono::milliseconds keepAliveInterval = kKeepAliveInterval);
    // Stops the thread first.
    ~CDRXEventReceiver() override;

    void* ThreadBody() override;
    // Sets the stop flag, shuts the socket down and waits without limit for
    // the body. After it returns no event is raised any more. Returns 0.
    int Stop();

    // -1 before the first attempt, then DOOR_CENTRE_LOST, _REFUSED or _DATA.
    int State() const { return m_state; }

    // Raises the events of one complete block ("CMD" .. "END\n"). Called by
    // the body; public for tests.
    void HandleBlock(const std::string& block) const;

private:
    enum class Attempt { Retry,
                         End };

    // One connection from connect to its loss; End when no socket can be
    // made or the stop flag is set.
    Attempt RunSession();
    bool Register(CVQWirelib& socket);
    void ServeChannel(CVQWirelib& socket);
    void Pause() const;
    void Raise(int code, int value) const;

    const intptr_t m_handle;
    const intptr_t m_userValue;
    const std::chrono::milliseconds m_keepAliveInterval;
    std::atomic<int32_t> m_stop{0};
    std::atomic<int32_t> m_state{kStateBeforeFirst};
    std::string m_host;
    std::string m_user;
    std::string m_password;
    int m_port;

    SocketBreaker m_breaker;  // the body's current socket, owned by its CVQWirelib
};

}  // namespace devlink
