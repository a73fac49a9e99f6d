#pragma once
// The sending side of one source's viewers: a thread that copies the
// source's new packets and device messages to its share of the streaming
// viewers (a source runs a few, so that a large audience is served by
// several cores).
//
// Threading contract: the source's thread calls Notify() once it has
// written a picture's packets or device messages (SenderBatch; a viewer
// that starts streaming calls it once too); the sender thread then gives
// each of its viewers what it has not had yet, in gathered non-blocking
// sends (CRTSPClient::Pump; the video's pages go to the sockets by
// reference through the thread's SplicePipe), reading the packets from followers of the
// source's rings (PacketRing::Follow) that it brings up to date at each
// round. A viewer whose socket is full is left out of the rounds until the
// sender's epoll reports the socket writable again (or, every
// kBlockedPollMs, to be held against its send time-out) and is dropped
// after that time-out without holding up the others. The viewer list is
// the source's own, of which the sender takes its share again under the
// source's lock whenever the list or the number of senders has changed.
// Begin, Stop and the destructor: the source's thread; Notify: any thread.

#include "sys/UniqueFd.h"
#include "threadkit/JThread.h"

#include <atomic>

namespace castlib {

class SOURCE_RTSP_TCP;

class ViewerSender : public JThread {
public:
    // The name the sending threads run under (top -H, /proc/PID/task/*/comm).
    static constexpr const char* kThreadName = "relay-sender";

    // index: which share of the viewers it serves (SOURCE_RTSP_TCP::StreamingClients).
    ViewerSender(SOURCE_RTSP_TCP& source, int index);
    ~ViewerSender() override;  // Stop()

    // 0 when the thread runs; -1 when it could not be started.
    int Begin();
    // Ends the thread and waits for it.
    void Stop();
    // New packets or messages are in the rings.
    void Notify();

    void* ThreadBody() override;

private:
    static constexpr int kBlockedPollMs = 50;  // how often full sockets are checked against their time-out

    SOURCE_RTSP_TCP& m_source;
    const int m_index;
    tarvo::sys::UniqueFd m_wakeFd;   // eventfd: counts notifications not yet seen
    tarvo::sys::UniqueFd m_epollFd;  // the wake-up, and the full sockets of blocked viewers (one-shot)
    std::atomic<bool> m_stop{false};
};

}  // namespace castlib
