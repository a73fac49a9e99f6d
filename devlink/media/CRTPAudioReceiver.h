#pragma once
// The thread that receives a session's audio RTP datagrams over UDP: while
// the client's audio is on, their payloads go to the audio conduit as they
// are; every packet is recorded behind a 4-byte head (the packet's SSRC),
// stamped with the latest video time.

#include <atomic>

#include "threadkit/JThread.h"

namespace devlink {

struct ClientContext;
class CIConduit;
class CRtspSession;
class IRecord;

class CRTPAudioReceiver : public JThread {
public:
    // All outlive the thread; record may be null. The session is connected
    // before Start.
    CRTPAudioReceiver(CRtspSession& session, CIConduit& conduit, IRecord* record,
                      ClientContext& context);
    ~CRTPAudioReceiver() override;  // Stop()

    // Clears the stop flag and starts the thread: 0 when it started. The
    // session's sockets of this connection are used.
    int Start();

    // Sets the stop flag, shuts the audio socket down for reading and waits
    // for the thread without limit. Not from the thread itself.
    virtual void Stop();

protected:
    void* ThreadBody() override;

private:
    CRtspSession& m_session;
    CIConduit& m_conduit;
    IRecord* m_record;
    ClientContext& m_context;
    std::atomic<bool> m_stop{false};
};

}  // namespace devlink
