#include "CRTSPClient.h"

#include "CSourceManager.h"
#include "NetUtil.h"
#include "Notifier.h"
#include "SOURCE_RTSP_TCP.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>

namespace castlib {

CRTSPClient::CRTSPClient(uintptr_t handle, CSourceManager& sources, Timing timing)
    : m_handle(handle), m_sources(sources), m_timing(timing)
{
    m_videoEvent.Create(1, 0);
    m_messageEvent.Create(1, 0);
    SetThreadStack(1048576);
}

CRTSPClient::~CRTSPClient()
{
    m_run = false;
    CutOff();
    Wait(kInfinite);
    CloseSocket(m_fd);
    int msg = m_messageFd.exchange(-1);
    CloseSocket(msg);
}

int CRTSPClient::Attach(int fd, std::string firstText)
{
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
    m_fd = fd;
    m_run = true;
    m_peer.address = ntohl(peer.sin_addr.s_addr);
    m_peer.port = ntohs(peer.sin_port);
    m_peer.sourceId = -1;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    m_peerText = text;
    m_input = std::move(firstText);
    auto lookup = [this](int sourceId, SourceDescription& d) {
        m_sourceId = sourceId;
        return m_sources.GetOrCreateSource(sourceId, d);
    };
    auto pause = [this](int ms) {
        for (int waited = 0; waited < ms && m_run.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_run.load();
    };
    m_protocol = std::make_unique<CRtspProtocol>(lookup, pause, m_peerText);
    return 0;
}

void CRTSPClient::RequestStop() { m_run = false; }

void CRTSPClient::CutOff()
{
    m_shut = true;
    if (m_fd >= 0)
        shutdown(m_fd, SHUT_RDWR);
    int msg = m_messageFd.load();
    if (msg >= 0)
        shutdown(msg, SHUT_RDWR);
    m_videoEvent.Set();
}

void CRTSPClient::Stop()
{
    m_run = false;
    CutOff();
    Wait(kInfinite);
}

void CRTSPClient::Evict()
{
    m_run = false;
    m_videoEvent.Set();
}

void CRTSPClient::Signal(bool video, bool messages)
{
    if (video)
        m_videoEvent.Set();
    if (messages)
        m_messageEvent.Set();
}

int CRTSPClient::AttachMessageSocket(int fd, uint32_t peerAddress)
{
    if (peerAddress != m_peer.address || m_shut.load())
        return -1;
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
    m_messageFd = result == 0 ? fd : -1;
    if (result == 0 && m_shut.load())
        shutdown(fd, SHUT_RDWR);
    return result;
}

TransmitPeerInfo CRTSPClient::GetPeerInfo() const
{
    TransmitPeerInfo info = m_peer;
    info.sourceId = m_sourceId.load();
    return info;
}

bool CRTSPClient::HandleInput(bool streaming)
{
    for (;;) {
        size_t end = m_input.find("\r\n\r\n");
        if (end == std::string::npos) {
            // An unfinished request may not grow without bound.
            return m_input.size() <= m_timing.maxRequest;
        }
        if (end + 4 > m_timing.maxRequest)
            return false;
        std::string request = m_input.substr(0, end + 4);
        m_input.erase(0, end + 4);
        std::string answer;
        bool ok = m_protocol->HandleRequest(request, answer);
        m_sessionNumber = m_protocol->SessionNumber();
        if (!answer.empty() && !SendAll(m_fd, answer.data(), answer.size(), m_timing.sendTimeoutMs))
            return false;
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
        if (!HandleInput(false))
            return false;
        if (m_protocol->GetState() == CRtspProtocol::kPlaying)
            return true;
        if (!m_run.load() || WaitReadable(m_fd, m_timing.requestWaitMs) != 1 || !m_run.load())
            return false;
        char buf[1024];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_input.append(buf, size_t(n));
    }
}

bool CRTSPClient::SendPackets(const std::shared_ptr<SOURCE_RTSP_TCP>& source, bool video)
{
    int fd = video ? m_fd : m_messageFd.load();
    PacketRing::Reader& reader = video ? m_videoReader : m_messageReader;
    constexpr int kBatch = 64;
    PacketPtr packets[kBatch];
    for (;;) {
        int count = 0;
        while (count < kBatch) {
            PacketPtr p = video ? source->ReadVideo(reader) : source->ReadMessage(reader);
            if (!p)
                break;
            packets[count++] = std::move(p);
        }
        if (count == 0)
            return true;
        // One gathered send per batch; what the socket does not take at once
        // goes out after a wait of at most the send time-out.
        iovec iov[kBatch];
        size_t total = 0;
        for (int i = 0; i < count; ++i) {
            iov[i] = {const_cast<uint8_t*>(packets[i]->data()), packets[i]->size()};
            total += packets[i]->size();
        }
        int first = 0;
        while (first < count) {
            if (!m_run.load())
                return false;
            if (WaitWritable(fd, m_timing.sendTimeoutMs) != 1)
                return false;
            msghdr msg{};
            msg.msg_iov = iov + first;
            msg.msg_iovlen = size_t(count - first);
            ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            auto left = size_t(n);
            while (first < count && left >= iov[first].iov_len)
                left -= iov[first++].iov_len;
            if (first < count) {
                iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
            }
        }
        m_sentBytes += total;
    }
}

void CRTSPClient::Stream(const std::shared_ptr<SOURCE_RTSP_TCP>& source)
{
    uint64_t lastMeasure = TickMs();
    m_sentBytes = 0;
    while (m_run.load()) {
        int msg = m_messageFd.load();
        pollfd p[2] = {{m_fd, POLLIN, 0}, {msg, POLLIN, 0}};
        int n = poll(p, msg >= 0 ? 2 : 1, 0);
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[1023];
            ssize_t r = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0 && !(r < 0 && errno == EAGAIN))
                return;
            if (r > 0) {
                m_input.append(buf, size_t(r));
                if (!HandleInput(true))
                    return;
            }
        }
        if (n > 0 && msg >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[1024];
            ssize_t r = recv(msg, buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                return;
        }
        uint64_t now = TickMs();
        if (now - lastMeasure > 1000) {
            m_bitRate = int(m_sentBytes * 8 / (now - lastMeasure));
            m_sentBytes = 0;
            lastMeasure = now;
        }
        // Without a message connection only the video event wakes it.
        CVQEvent* events[2] = {&m_videoEvent, &m_messageEvent};
        bool withMessages = m_messageFd.load() >= 0;
        if (!withMessages)
            m_messageEvent.Reset();
        CVQEvent::WaitAny(std::span<CVQEvent* const>(events, withMessages ? 2 : 1),
                          uint32_t(m_timing.streamWaitMs));
        if (!m_run.load())
            return;
        m_videoEvent.Reset();
        if (!SendPackets(source, true))
            return;
        if (withMessages) {
            m_messageEvent.Reset();
            if (!SendPackets(source, false))
                return;
        }
    }
}

void* CRTSPClient::ThreadBody()
{
    ThreadStarted();
    if (m_run.load() && RequestPhase()) {
        int sourceId = m_protocol->SourceId();
        auto source = m_sources.AttachViewer(sourceId, shared_from_this());
        if (!source) {
            m_sourceId = -1;
        } else {
            m_sourceId = sourceId;
            Notifier::Instance().Post(WM_CLIENT_STARTED, m_handle, sourceId);
            Stream(source);
        }
    }
    // The viewer learns at once that the session is over; the sockets are
    // closed when the host releases the session.
    m_shut = true;
    shutdown(m_fd, SHUT_RDWR);
    int msg = m_messageFd.load();
    if (msg >= 0)
        shutdown(msg, SHUT_RDWR);
    if (m_run.load())
        Notifier::Instance().Post(WM_CLIENT_ENDED, m_handle, m_sourceId.load());
    m_done = true;
    return nullptr;
}

}  // namespace castlib
