/*
 * Receives audio datagrams in a loop, strips the RTP header and passes the payload to the player's
 * conduit, the recorder or both. Stop sets the flag first and then shuts the socket down, so the
 * loop sees the flag as soon as the blocked receive returns.
 */
#include "media/CRTPAudioReceiver.h"

#include <cstring>
#include <span>
#include <sys/socket.h>

#include "core/CIConduit.h"
#include "core/ClientContext.h"
#include "media/CRtspSession.h"
#include "media/IRecord.h"
#include "media/RtpDepacketizer.h"

namespace devlink {

namespace {
constexpr int kMaxDatagram = 2048;
constexpr uint32_t kAudioBacklog = 3072;  // bytes the player may fall behind
}  // namespace

CRTPAudioReceiver::CRTPAudioReceiver(CRtspSession& session, CIConduit& conduit, IRecord* record,
                                     ClientContext& context)
    : m_session(session), m_conduit(conduit), m_record(record), m_context(context) {}

CRTPAudioReceiver::~CRTPAudioReceiver() { Stop(); }

int CRTPAudioReceiver::Start()
{
    if (IsRunning()) return -1;
    m_stop = false;
    return JThread::Start();
}

void CRTPAudioReceiver::Stop()
{
    m_stop = true;
    if (IsRunning()) {
        int fd = m_session.Slot(CRtspSession::kAudio).rtpSocket.get();
        if (fd >= 0) shutdown(fd, SHUT_RD);
    }
    Wait(kInfinite);
}

void* CRTPAudioReceiver::ThreadBody()
{
    ThreadStarted();
    int fd = m_session.Slot(CRtspSession::kAudio).rtpSocket.get();
    uint8_t datagram[kMaxDatagram];
    // Four bytes longer than a datagram, so that head and payload fit whatever share of the
    // datagram the payload takes.
    uint8_t framed[kMaxDatagram + 4];
    while (!m_stop) {
        ssize_t n = recv(fd, datagram, sizeof datagram, 0);
        if (n <= 0 || m_stop) break;
        int offset = 0, size = 0;
        if (!RtpDepacketizer::RtpPayload(datagram, static_cast<int>(n), &offset, &size)) continue;
        if (m_context.audioOn) {
            // A player that lags by more than the limit loses its queued sound at once, which
            // keeps the delay short; the new payload is queued after the reset.
            if (m_conduit.GetDataSize() > kAudioBacklog) m_conduit.Reset();
            m_conduit.PutData(datagram + offset, static_cast<uint32_t>(size), 1, 0, 0);
        }
        if (m_record) {
            // The packet's SSRC as the 4-byte head, then the audio bytes.
            std::memcpy(framed, datagram + 8, 4);
            std::memcpy(framed + 4, datagram + offset, static_cast<size_t>(size));
            m_record->RecordAudioFrame(m_context.audioType,
                                       std::span<const uint8_t>(framed, static_cast<size_t>(size) + 4));
        }
    }
    return nullptr;
}

}  // namespace devlink
