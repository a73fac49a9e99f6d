/*
 * Receives video datagrams and feeds them through the depacketizer, whose sink belongs to the
 * output object that serves the conduit and the record channels. The replay mode is checked before
 * each receive, so a pause also stops the reading. An end caused by Stop stays silent, while a
 * failed receive sets the lost event.
 */
#include "media/CRTPVideoReceiver.h"

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "core/ClientContext.h"
#include "media/CRtspSession.h"
#include "media/RtpDepacketizer.h"
#include "media/RtpVideoOutput.h"

namespace devlink {

namespace {
constexpr int kMaxDatagram = 32768;
}

CRTPVideoReceiver::CRTPVideoReceiver(CRtspSession& session, CIConduit& conduit,
                                     CVQEvent& lostEvent, IRecord* record,
                                     ClientContext& context)
    : m_session(session),
      m_conduit(conduit),
      m_lostEvent(lostEvent),
      m_record(record),
      m_context(context) {}

CRTPVideoReceiver::~CRTPVideoReceiver() { Stop(); }

int CRTPVideoReceiver::Start()
{
    if (IsRunning()) return -1;
    m_stop = false;
    return JThread::Start();
}

void CRTPVideoReceiver::Stop()
{
    m_stop = true;
    if (IsRunning()) {
        int fd = m_session.Slot(CRtspSession::kVideo).rtpSocket.get();
        if (fd >= 0) shutdown(fd, SHUT_RD);
    }
    Wait(kInfinite);
}

bool CRTPVideoReceiver::FollowReplayPause()
{
    // Outside a paused replay this only reports the stop flag. In a pause the server is told once,
    // and then the mode is polled every 30 ms; a stop during the pause sends no PLAY.
    if (!m_context.recorderReplay || m_context.replayMode != 1) return !m_stop;
    m_session.Pause(1);
    while (m_context.replayMode == 1 && !m_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (m_stop) return false;
    m_session.Pause(0);
    return true;
}

void* CRTPVideoReceiver::ThreadBody()
{
    ThreadStarted();
    RtpVideoOutput output(m_context, m_conduit, m_record);
    RtpDepacketizer depacketizer(RtpDepacketizer::CodecOfVideoType(m_context.videoPayloadType),
                                 output.Sink());
    // Output and depacketizer refer to each other, so the second link is made once both exist.
    output.SetDepacketizer(&depacketizer);
    depacketizer.SetParameterSets(m_session.ParameterSets());

    int fd = m_session.Slot(CRtspSession::kVideo).rtpSocket.get();
    std::vector<uint8_t> datagram(kMaxDatagram);
    while (FollowReplayPause()) {
        ssize_t n = recv(fd, datagram.data(), datagram.size(), 0);
        // Tested before the result, because the shutdown by Stop also ends the receive and must
        // not count as a lost stream.
        if (m_stop) break;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_lostEvent.Set();
            break;
        }
        if (n < 14) continue;
        uint32_t timestamp = (static_cast<uint32_t>(datagram[4]) << 24) | (datagram[5] << 16) |
                             (datagram[6] << 8) | datagram[7];
        // Video RTP runs on a 90 kHz clock, so 900000 becomes 10000 ms.
        m_context.latestVideoTimestamp.exchange(static_cast<int32_t>(timestamp / 90));
        depacketizer.Depacketize(datagram.data(), static_cast<int>(n));
    }
    return nullptr;
}

}  // namespace devlink
