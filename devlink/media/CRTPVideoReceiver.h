#pragma once
// The thread that receives a session's video RTP datagrams over UDP,
// depacketises them and hands the pictures to the conduit and the record
// channels. During a recorder replay it also pauses and resumes the server
// as the replay mode changes.
//
// A receive error or an end of the socket that Stop did not cause (the
// stream is gone: nothing came for the socket's 5 s receive time-out)
// signals the lost event, on which the source reconnects.

#include <atomic>

#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

namespace devlink {

struct ClientContext;
class CIConduit;
class CRtspSession;
class IRecord;

class CRTPVideoReceiver : public JThread {
public:
    // All outlive the thread; record may be null. The session is connected
    // before Start.
    CRTPVideoReceiver(CRtspSession& session, CIConduit& conduit, CVQEvent& lostEvent,
                      IRecord* record, ClientContext& context);
    ~CRTPVideoReceiver() override;  // Stop()

    // Clears the stop flag and starts the thread: 0 when it started. The
    // session's sockets of this connection are used.
    int Start();

    // Sets the stop flag, shuts the video socket down for reading and waits
    // for the thread without limit. Not from the thread itself.
    virtual void Stop();

protected:
    void* ThreadBody() override;

private:
    // Pauses the server while the replay is paused; false when stopped.
    bool FollowReplayPause();

    CRtspSession& m_session;
    CIConduit& m_conduit;
    CVQEvent& m_lostEvent;
    IRecord* m_record;
    ClientContext& m_context;
    std::atomic<bool> m_stop{false};
};

}  // namespace devlink
