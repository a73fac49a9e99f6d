#pragma once
// Talk: the operator's microphone to one client's device. A camera or
// encoder is opened with the MCTP "CMD:TALK" exchange, a recorder with the
// "vq_talk" session opener. The talk thread keeps one connection, runs a
// send thread on it (capture, encode, send) and reconnects silently when it
// breaks; only the debug log hears of failures.
//
// Threads: the caller's thread constructs, starts (Start) and stops (Stop,
// then destroys); the talk thread owns the connection, the capture and the
// send thread. They meet through the stop flag, the stop event and the
// connection's Shutdown.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "control/TalkSession.h"
#include "devlink/devlink.h"

namespace devlink {

struct ClientContext;

class CTalk2VS : public TalkSession {
public:
    // Pause between two connection attempts, in 100 ms steps.
    static constexpr int kRetrySteps = 100;

    // client: the talking client; kept alive by the talk.
    explicit CTalk2VS(std::shared_ptr<ClientContext> client, int retrySteps = kRetrySteps);
    ~CTalk2VS() override;

    // Creates the events and starts the thread; false when either fails.
    bool StartTalk() { return StartSession(); }

    // One attempt to connect and open the talk; true when the device took it.
    bool Connect() override;

    // The codec the frames are encoded with (AudioType number).
    int TalkCodec() const { return m_codec.load(); }
    // True while a send thread runs on a connection.
    bool Running() const { return m_running.load(); }

    void* ThreadBody() override;

private:
    class SendThread;

    bool ConnectRecorder(CVQWirelib& socket);
    bool ConnectDevice(CVQWirelib& socket);
    // The send thread notices its flag within one 20 ms step or a send
    // time-out; no send thread runs afterwards.
    void EndSendThread() override;

    std::shared_ptr<ClientContext> m_client;
    std::atomic<int> m_codec{2};  // G.711 mu-law until the device names one
    std::atomic<bool> m_replyFlag{false};
    std::atomic<bool> m_running{false};
};

}  // namespace devlink
