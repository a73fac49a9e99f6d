#pragma once
// The event channel of a live camera or encoder stream: an MCTP/1.0
// connection to the stream's host and port on which the device pushes
// motion and alarm blocks. Login opens it for the stream's session; the
// thread then sends keep-alives, turns motion blocks into the client's motion
// mask, region ticks and rectangles with (EVENT_MOTION, mask), and alarm
// blocks into EVENT_CAMERA_ALARM_2 / _3, all raised on the receiver thread.
//
// Threads: the owning source thread calls Login, Start and Stop; the body
// runs on the receiver's thread. The context outlives the receiver.
// Channel failures (keep-alive send, receive error, the device closing the
// channel, a malformed alarm block) end the thread silently.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "control/MctpBlockBuffer.h"
#include "core/ICameraEvents.h"
#include "threadkit/JThread.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {

struct ClientContext;

class CEventReceiver : public JThread, public ICameraEvents {
public:
    static constexpr int kKeepAliveEveryMs = 9999;

    // keepAliveEveryMs: the keep-alive period (tests shorten it).
    explicit CEventReceiver(ClientContext& context, int keepAliveEveryMs = kKeepAliveEveryMs);
    ~CEventReceiver() override;  // Stop

    // The receiver of a live stream of this client; null for recorders and
    // DEVICE_OTHER, which have no event channel.
    static std::unique_ptr<CEventReceiver> MakeFor(ClientContext& context);

    // Connects to the client's host and port (name lookup, connect 1000 ms,
    // send and receive 3000 ms), logs in with the RTSP session identifier
    // and the client's channel code, and reads the answer until its "END"
    // line (within 3000 ms and 1023 bytes; without it, what arrived is
    // judged). 1 when the device accepted: the
    // connection stays for the thread. 0 on any failure, with the
    // connection closed; also 0 for an identifier holding '@', CR, LF or
    // NUL. Not while the thread runs.
    int Login(const std::string& sessionId) override;

    // Starts the thread (JThread::Start). 0 when it started.
    int Start() override;

    // Sets the stop flag, waits for the thread without limit (it sees the
    // flag within about 100 ms) and closes the connection. 0.
    int Stop() override;

private:
    void* ThreadBody() override;
    // False when the channel must end.
    bool HandleBlock(const std::string& block);

    ClientContext& m_context;
    const int m_keepAliveEveryMs;
    std::atomic<int> m_stop{0};
    CVQWirelib m_socket;       // used by Login, then by the thread alone
    MctpBlockBuffer m_blocks;  // bytes that followed the login answer, then the channel's
};

}  // namespace devlink
