/*
 * Serves one viewer connection at a time on a thread that outlives it. Attach fills in the
 * connection, Wake sets the thread going, and Serve takes it through RequestPhase, Stream and
 * CutOff before it sets m_done. Received text gathers in m_input; HandleInput cuts requests out of
 * it, and the state CRtspProtocol is left in decides whether the session goes on. Once Stream has
 * set m_outSource, Pump writes to the same sockets from the sender's thread, under m_outLock. An
 * attached session must be woken, since Stop waits for m_done, and Release comes after Stop.
 */
#include "castlib/CRTSPClient.h"

#include "castlib/CSourceManager.h"
#include "castlib/NetUtil.h"
#include "castlib/Notifier.h"
#include "castlib/SOURCE_RTSP_TCP.h"
#include "net/ContentLength.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace castlib {

CRTSPClient::CRTSPClient(CSourceManager& sources, Timing timing) : m_sources(sources), m_timing(timing)
{
    m_startEvent.Create(0, 0);
    SetThreadStack(1048576);
}

// The flags are set before the event, so the thread finds m_quit when it wakes. CutOff ends a wait
// on the sockets, and they are closed only after the thread is gone.
CRTSPClient::~CRTSPClient()
{
    m_quit = true;
    m_run = false;
    CutOff();
    m_startEvent.Set();
    Wait(kInfinite);
    Release();
}

int CRTSPClient::Prepare()
{
    // Non-blocking, because Attach reads it when there may be nothing to read.
    m_wakeFd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wakeFd || Start() != 0)
        return -1;
    return 0;
}

int CRTSPClient::Attach(uintptr_t handle, int fd, std::string firstText)
{
    // The request phase works on a blocking socket; Stream switches it to non-blocking later.
    if (!SetBlocking(fd, true))
        return -1;
    int sendBuffer = 393216;
    // Packets go out in gathered batches, so Nagle's wait (up to a delayed
    // acknowledgement) would only add latency.
    if (!SetSocketTimeouts(fd, m_timing.sendTimeoutMs) || !SetNoDelay(fd) ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0)
        return -2;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        return -3;
    // The session's members change only after the checks on the socket have passed, so a refused
    // connection leaves them as they were.
    m_handle = handle;
    m_fd = fd;
    m_messageFd = -1;
    m_shut = false;
    m_bitRate = 0;
    m_sessionNumber = 0;
    m_sourceId = -1;
    m_peer = {};
    // Kept in host byte order; AttachMessageSocket compares it with an address that must be in the
    // same order.
    m_peer.address = ntohl(peer.sin_addr.s_addr);
    m_peer.port = ntohs(peer.sin_port);
    m_peer.sourceId = -1;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    m_peerText = text;
    m_input = std::move(firstText);
    // Runs inside DESCRIBE. Storing the id here makes it visible to other threads before the
    // viewer plays.
    auto lookup = [this](int sourceId, SourceDescription& d) {
        m_sourceId = sourceId;
        return m_sources.GetOrCreateSource(sourceId, d);
    };
    // Sleeps in steps of 10 ms so that a stop is noticed early: a wait of 200 ms is 20 steps. With
    // 0 it only reports the run flag.
    auto pause = [this](int ms) {
        for (int waited = 0; waited < ms && m_run.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_run.load();
    };
    m_protocol = std::make_unique<CRtspProtocol>(lookup, pause, m_peerText);
    // A wake-up left over from the previous connection would make the first poll of this one
    // return for nothing.
    uint64_t stale = 0;
    (void)!read(m_wakeFd.get(), &stale, sizeof stale);
    // ThreadBody serves only while m_done is false, so this has to be cleared before Wake.
    m_done = false;
    m_run = true;
    return 0;
}

void CRTSPClient::Wake() { m_startEvent.Set(); }

void CRTSPClient::WakeStream()
{
    uint64_t one = 1;
    (void)!write(m_wakeFd.get(), &one, sizeof one);
}

// Leaves the sockets open and wakes only the poll in Stream. A session still in its request phase
// sees the flag when its current wait ends.
void CRTSPClient::RequestStop()
{
    m_run = false;
    WakeStream();
}

void CRTSPClient::CutOff()
{
    std::lock_guard lock(m_outLock);
    // Set under the lock that AttachMessageSocket takes to publish its socket. Whichever of the
    // two comes second shuts that socket down, so none stays open on an ended session.
    m_shut = true;
    int fd = m_fd.load();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    int msg = m_messageFd.load();
    if (msg >= 0)
        shutdown(msg, SHUT_RDWR);
}

// Must not run on the session's own thread, which is the one that sets m_done, nor under a lock
// that Serve needs, such as the source manager's. The run flag is cleared first so that Serve
// posts no end message.
void CRTSPClient::Stop()
{
    m_run = false;
    CutOff();
    WakeStream();
    while (!m_done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void CRTSPClient::Release()
{
    std::lock_guard lock(m_outLock);
    // Leaving -1 behind keeps a later CutOff from shutting down a descriptor number that the
    // system has since given to another socket.
    int fd = m_fd.exchange(-1);
    CloseSocket(fd);
    int msg = m_messageFd.exchange(-1);
    CloseSocket(msg);
}

void CRTSPClient::Evict()
{
    m_run = false;
    WakeStream();
}

// Cannot call CutOff, which would lock m_outLock a second time. The run flag stays set: the
// session's thread sees the hang-up in poll, ends and posts the message itself.
void CRTSPClient::Drop()
{
    m_dropped = true;
    m_shut = true;
    shutdown(m_fd.load(), SHUT_RDWR);
    int msg = m_messageFd.load();
    if (msg >= 0)
        shutdown(msg, SHUT_RDWR);
}

int CRTSPClient::Pump(const SOURCE_RTSP_TCP& source, const PacketRing& video, const PacketRing& messages,
                      SplicePipe* pipe, uint64_t nowMs, pollfd wanted[2])
{
    std::lock_guard lock(m_outLock);
    // The source is only compared by address. Outside Stream m_outSource is null, so a sender that
    // still knows this viewer gets -1.
    if (m_outSource != &source || m_dropped)
        return -1;
    int count = 0;
    const uint64_t sentBefore = m_sentBytes;
    int fd = m_fd.load();
    switch (m_videoOut.Flush(fd, video, m_sentBytes, pipe)) {
    case PacketOutlet::kFailed:
        Drop();
        return -1;
    case PacketOutlet::kBlocked:
        wanted[count++] = {fd, POLLOUT, 0};
        break;
    case PacketOutlet::kDrained:
        break;
    }
    int msg = m_messageFd.load();
    if (msg >= 0) {
        switch (m_messageOut.Flush(msg, messages, m_sentBytes)) {
        case PacketOutlet::kFailed:
            Drop();
            return -1;
        case PacketOutlet::kBlocked:
            wanted[count++] = {msg, POLLOUT, 0};
            break;
        case PacketOutlet::kDrained:
            break;
        }
    }
    // A full socket is given the send time-out from its last progress.
    if (count == 0 || m_sentBytes != sentBefore || m_blockedSince == 0)
        m_blockedSince = count == 0 ? 0 : nowMs;
    else if (nowMs - m_blockedSince > uint64_t(m_timing.sendTimeoutMs)) {
        // With 5000 ms, a viewer whose socket filled at tick 20000 and took nothing since is
        // dropped by the first call after tick 25000. Video and messages share one byte count, so
        // progress on either restarts the time.
        Drop();
        return -1;
    }
    if (nowMs - m_lastMeasure > 1000) {
        // Bytes times 8 over milliseconds gives kilobits per second: 250000 bytes in 1001 ms are
        // 2000000 / 1001 = 1998.
        m_bitRate = int(m_sentBytes * 8 / (nowMs - m_lastMeasure));
        m_sentBytes = 0;
        m_lastMeasure = nowMs;
    }
    return count;
}

int CRTSPClient::AttachMessageSocket(int fd, uint32_t peerAddress)
{
    if (peerAddress != m_peer.address || m_shut.load())
        return -1;
    // Moving from -1 to -2 reserves the place while the greeting is sent without the lock. Tests
    // for a usable socket ask for >= 0, so they pass over the mark, and a second connection finds
    // the place taken.
    int expected = -1;
    if (!m_messageFd.compare_exchange_strong(expected, -2))  // -2: being attached
        return -1;
    char text[96];
    snprintf(text, sizeof text, "CMD ALIVE MCTP/1.0 SC\n@%d@%d@%d\nEND\n", m_sessionNumber.load(),
             m_sourceId.load(), 1);
    int result = 0;
    if (WaitWritable(fd, 100) != 1)
        result = -2;
    else if (!SendAll(fd, text, strlen(text), 100))
        result = -3;
    {
        std::lock_guard lock(m_outLock);
        if (result == 0) {
            // Only messages that arrive from now on are the viewer's.
            m_messageOut.Reset();
            if (m_outSource)
                m_messageOut.StartAfter(m_outSource->MessageRing().NewestSequence());
        }
        // After a failure the place is free for another try, and fd is left open for the caller.
        m_messageFd = result == 0 ? fd : -1;
        if (result == 0 && m_shut.load())
            shutdown(fd, SHUT_RDWR);
    }
    // Stream chose its poll set before this socket existed; the wake-up makes it build a new one
    // now and not after streamWaitMs.
    if (result == 0)
        WakeStream();
    return result;
}

TransmitPeerInfo CRTSPClient::GetPeerInfo() const
{
    // The id in m_peer stays -1 from Attach on; the current one is in the atomic.
    TransmitPeerInfo info = m_peer;
    info.sourceId = m_sourceId.load();
    return info;
}

bool CRTSPClient::SendAnswer(const std::string& answer, bool streaming)
{
    // Before streaming no other thread writes to the socket, so no lock is needed.
    if (!streaming)
        return SendAll(m_fd.load(), answer.data(), answer.size(), m_timing.sendTimeoutMs);
    // After whatever part of a packet is on its way; a full socket takes it
    // with the packets at the sender's next round.
    std::lock_guard lock(m_outLock);
    if (m_dropped || !m_outSource)
        return false;
    m_videoOut.Queue(Packet::Copy(answer));
    if (m_videoOut.FlushHeld(m_fd.load(), m_sentBytes) == PacketOutlet::kFailed) {
        Drop();
        return false;
    }
    return true;
}

// Handles as many complete requests as m_input holds. False ends the session; true means that more
// text is needed or that the viewer now plays.
bool CRTSPClient::HandleInput(bool streaming)
{
    for (;;) {
        size_t end = m_input.find("\r\n\r\n");
        if (end == std::string::npos) {
            // An unfinished request may not grow without bound.
            return m_input.size() <= m_timing.maxRequest;
        }
        // The blank line counts: one starting at offset 8188 gives 8192 and passes, one at 8189 is
        // refused.
        if (end + 4 > m_timing.maxRequest)
            return false;
        // The body that the header announces belongs to the request (none
        // of the methods served reads it): never taken as the next one.
        const tarvo::net::ContentLength body =
            tarvo::net::ReadContentLength(std::string_view(m_input).substr(0, end), m_timing.maxRequest - (end + 4));
        if (body.kind != tarvo::net::ContentLength::kNone && body.kind != tarvo::net::ContentLength::kLength) {
            std::string refusal;
            m_protocol->RefuseLength(std::string_view(m_input).substr(0, end),
                                     body.kind == tarvo::net::ContentLength::kTooLarge ? 413 : 400, refusal);
            SendAnswer(refusal, streaming);
            return false;
        }
        // With the blank line at offset 100 and a body of 20 bytes, nothing is handled until 124
        // bytes are there; then 104 go to the protocol and all 124 leave m_input.
        if (m_input.size() < end + 4 + body.bytes)
            return true;  // the rest of the body is still to come
        std::string request = m_input.substr(0, end + 4);
        m_input.erase(0, end + 4 + body.bytes);
        std::string answer;
        bool ok = m_protocol->HandleRequest(request, answer);
        // Copied into an atomic because other threads read the number, while m_protocol belongs to
        // this one.
        m_sessionNumber = m_protocol->SessionNumber();
        // The viewer takes its place in the source before it hears that it
        // plays, so that the source's limit counts it against every viewer
        // that asks after it.
        if (!streaming && ok && m_protocol->GetState() == CRtspProtocol::kPlaying)
            m_playSource = m_sources.AttachViewer(m_protocol->SourceId(), shared_from_this());
        if (!answer.empty() && !SendAnswer(answer, streaming))
            return false;
        // While streaming, a refused request does not end the session; a TEARDOWN does. Before
        // PLAY, any refusal ends it.
        if (streaming) {
            if (m_protocol->GetState() == CRtspProtocol::kTornDown)
                return false;
        } else if (!ok) {
            return false;
        } else if (m_protocol->GetState() == CRtspProtocol::kPlaying) {
            return true;
        }
    }
}

bool CRTSPClient::RequestPhase()
{
    for (;;) {
        // Comes before the first recv because Attach may already have handed over a whole request.
        if (!HandleInput(false))
            return false;
        if (m_protocol->GetState() == CRtspProtocol::kPlaying)
            return true;
        // The flag is read again after the wait, which can last seconds, so a session stopped
        // meanwhile reads no further.
        if (!m_run.load() || WaitReadable(m_fd.load(), m_timing.requestWaitMs) != 1 || !m_run.load())
            return false;
        char buf[1024];
        ssize_t n = recv(m_fd.load(), buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_input.append(buf, size_t(n));
    }
}

void CRTSPClient::Stream(const std::shared_ptr<SOURCE_RTSP_TCP>& source)
{
    const int fd = m_fd.load();
    // The sender may splice to it (SplicePipe), from the moment the viewer
    // is its; this thread reads it with MSG_DONTWAIT after poll, and the
    // session ends with the stream.
    SetBlocking(fd, false);
    {
        // Pump works for this viewer as soon as the lock is released, so the outlets and counters
        // left by an earlier stream are reset under it.
        std::lock_guard lock(m_outLock);
        m_outSource = source.get();
        m_dropped = false;
        m_blockedSince = 0;
        m_sentBytes = 0;
        m_lastMeasure = TickMs();
        m_videoOut.Reset();
        m_messageOut.Reset();
        m_messageOut.StartAfter(source->MessageRing().NewestSequence());
    }
    // The first packets (from the newest key packet on) go out at once.
    source->NotifySenders();
    while (m_run.load()) {
        int msg = m_messageFd.load();
        pollfd p[3] = {{m_wakeFd.get(), POLLIN, 0}, {fd, POLLIN, 0}, {msg, POLLIN, 0}};
        int n = poll(p, msg >= 0 ? 3 : 2, m_timing.streamWaitMs);
        if (n < 0 && errno != EINTR)
            break;
        // A time-out or a signal leads back to the loop's test of m_run.
        if (n <= 0)
            continue;
        if (p[0].revents & POLLIN) {
            // Reading sets the eventfd back to 0; otherwise every following poll would return at
            // once.
            uint64_t count = 0;
            (void)!read(m_wakeFd.get(), &count, sizeof count);
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[1023];
            ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (r > 0) {
                m_input.append(buf, size_t(r));
                if (!HandleInput(true))
                    break;
            }
        }
        if (msg >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            // What arrives on the message connection is read and thrown away. The read is there to
            // notice that the connection has closed, which ends the session.
            char buf[1024];
            ssize_t r = recv(msg, buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    std::lock_guard lock(m_outLock);
    // Cleared under the lock while m_playSource still holds the source, since AttachMessageSocket
    // follows this pointer.
    m_outSource = nullptr;
    m_videoOut.Reset();
    m_messageOut.Reset();
}

void CRTSPClient::Serve()
{
    if (m_run.load() && RequestPhase()) {
        if (!m_playSource) {
            // The source was gone or did not take the viewer; the end message then carries -1 as
            // its id.
            m_sourceId = -1;
        } else {
            const int sourceId = m_protocol->SourceId();
            m_sourceId = sourceId;
            Notifier::Instance().Post(WM_CLIENT_STARTED, Handle(), sourceId);
            Stream(m_playSource);
        }
    } else if (m_playSource) {
        // Taken in, but the answer to its PLAY could not be sent.
        m_sources.DetachViewer(m_protocol->SourceId(), this);
    }
    m_playSource.reset();
    // The viewer learns at once that the session is over; the sockets are
    // closed when the host releases the session.
    CutOff();
    // A run flag still set means that the session ended by itself. Stop, RequestStop and Evict
    // clear it, and then nothing is posted.
    if (m_run.load())
        Notifier::Instance().Post(WM_CLIENT_ENDED, Handle(), m_sourceId.load());
    // Has to stay the last step: once it is true, Stop returns and the session may be released and
    // attached anew.
    m_done = true;
}

void* CRTSPClient::ThreadBody()
{
    ThreadStarted();
    for (;;) {
        m_startEvent.Wait(kInfinite);
        if (m_quit.load())
            break;
        // A wake-up with no connection attached is ignored.
        if (!m_done.load())
            Serve();
    }
    return nullptr;
}

}  // namespace castlib
