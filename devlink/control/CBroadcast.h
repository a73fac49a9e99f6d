#pragma once
// Voice broadcast: the operator's microphone to one device over the MCTP
// "CMD:BROADCAST" exchange, G.711 mu-law frames. The broadcast thread keeps
// the connection, reconnects when it breaks and reports through the
// process-wide message callback with its handle and value 0:
// EVENT_BROADCAST_RUNS (40) after one quiet second on a connection,
// EVENT_BROADCAST_ENDED (41) when a connection is lost or the broadcast ends
// other than by Stop.
//
// Threads: the caller's thread starts and stops; the broadcast thread owns
// the connection, the capture and the send thread and raises the events.

#include <cstdint>
#include <string>

#include "control/TalkSession.h"

namespace devlink {

class CBroadcast : public TalkSession {
public:
    static constexpr int kRetrySteps = 100;  // pause between attempts, 100 ms steps

    // handle: the ID the events carry. host is cut to 255 characters.
    // codec: the voice type announced and encoded; every broadcast of the
    // exports uses G.711 mu-law (2).
    CBroadcast(intptr_t handle, const char* host, int port, int identifier, int flag,
               int retrySteps = kRetrySteps, int codec = 2);
    ~CBroadcast() override;

    // Creates the events and starts the thread; false when either fails.
    bool StartBroadcast() { return StartSession(); }

    // One attempt to connect and open the broadcast.
    bool Connect() override;

    void* ThreadBody() override;

private:
    class SendThread;

    void Raise(int code) const;

    const intptr_t m_handle;
    const std::string m_host;
    const uint16_t m_port;
    const int m_identifier;
    const uint8_t m_flag;
    const int m_codec;
};

}  // namespace devlink
