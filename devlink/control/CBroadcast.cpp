/*
 * Sends captured sound to a device as encoded voice frames, using one thread to manage the session
 * and another to send. The session thread connects, agrees the broadcast with the device, opens
 * the sound input and starts the sender, then waits for a stop or for the sender's end event.
 * After a failed send it takes everything down and connects again; a stop or a refused encoder
 * ends the session. Both threads use the same connection, so the sender must have ended before the
 * connection is closed or reopened.
 */
#include "control/CBroadcast.h"

#include <cstdio>
#include <cstring>

#include "control/CLineReader.h"
#include "core/DebugLog.h"
#include "core/LibraryFrame.h"
#include "devlink/devlink.h"
#include "media/CWaveIn.h"
#include "media/TalkPacket.h"
#include "voice/HiVoiceEncoder.h"
#include "voice/VoiceFrameHead.h"
#include "voice/VoiceTypes.h"

namespace devlink {
namespace {

constexpr unsigned long kIoTimeoutMs = 5000;
constexpr uint32_t kQuietMs = 1000;
// Two bytes make one 16-bit sample.
constexpr int kSamples = CWaveIn::kBlockBytes / 2;

}  // namespace

// Captures, encodes and sends until its stop flag is set; a
// failed send, or an encoder the voice engine refuses, sets the send-ended
// event (the latter with Refused() true).
class CBroadcast::SendThread : public TalkSendThread {
public:
    SendThread(int codec, CVQWirelib& socket, CVQEvent& ended) : TalkSendThread(socket, ended), m_codec(codec) {}
    ~SendThread() override
    {
        // The thread must end here, while m_voice and the rest of this class still exist. The wait
        // has no limit; the loop looks at the flag between blocks.
        m_stop = true;
        Wait(kInfinite);
    }

    void* ThreadBody() override
    {
        ThreadStarted();
        if (HI_VOICE_EncReset(&m_voice, m_codec) != tarvo::voice::kVoiceOk) {
            WriteLog("Broadcast encoder for codec %d refused\n", m_codec);
            // Set before the event, so that the session thread finds Refused() true when it wakes
            // and doesn't connect again.
            m_refused = true;
            m_ended.Set();
            return nullptr;
        }
        uint8_t block[CWaveIn::kBlockBytes];
        int16_t pcm[kSamples];
        uint8_t frame[kMaxTalkFrame];
        uint8_t head[kTalkHeadBytes];
        while (!m_stop) {
            if (!m_waveIn.ReadBlock(block))
                continue;
            // Joins the bytes low one first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1.
            for (int i = 0; i < kSamples; ++i)
                pcm[i] = static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8);
            // A block that fails to encode is dropped and the broadcast goes on; only a failed
            // send ends it.
            if (HI_VOICE_EncodeFrame(&m_voice, pcm, kSamples, frame, sizeof frame) != tarvo::voice::kVoiceOk)
                continue;
            const int length = static_cast<int>(tarvo::voice::VoiceFrameBytes(frame));
            WriteTalkHead(head, length, TalkTickCount());
            if (!m_socket.Send(reinterpret_cast<const char*>(head), kTalkHeadBytes) ||
                !m_socket.Send(reinterpret_cast<const char*>(frame), length)) {
                m_ended.Set();
                break;
            }
        }
        return nullptr;
    }

private:
    const int m_codec;
    tarvo::voice::HiVoiceEncoder m_voice;
};

CBroadcast::CBroadcast(intptr_t handle, const char* host, int port, int identifier, int flag, int retrySteps,
                       int codec)
    : TalkSession(retrySteps),
      m_handle(handle),
      m_host(std::string(host ? host : "").substr(0, 255)),
      m_port(static_cast<uint16_t>(port)),
      m_identifier(identifier),
      m_flag(static_cast<uint8_t>(flag)),
      m_codec(codec)
{
}

CBroadcast::~CBroadcast()
{
    Stop();
}

void CBroadcast::Raise(int code) const
{
    InvokeMessageCallback(m_handle, code, 0, 0);
}

// Makes one attempt: opens the connection, sends the request and checks the answer. Identifier 7,
// codec 2 and flag 5 send "@7@2@1@", as any flag but zero goes out as 1.
bool CBroadcast::Connect()
{
    if (m_stop || !m_connection.Open(m_host.c_str(), m_port, kIoTimeoutMs))
        return false;
    CVQWirelib& socket = m_connection.Socket();
    char request[128];
    const int n = std::snprintf(request, sizeof request, "CMD:BROADCAST MCTP/1.0 CS\n@%d@%d@%d@\nEND\n",
                                m_identifier, m_codec, m_flag != 0 ? 1 : 0);
    if (!socket.SendFull(request, n, static_cast<int>(kIoTimeoutMs)))
        return false;
    char reply[1024] = {};
    int count = 0;
    if (!socket.Recv(reply, sizeof reply - 1, count) || count <= 0)
        return false;
    CLineReader lines(reply);
    if (lines.CountLines() != 2)
        return false;
    char line[1024];
    lines.ReadLine(line, sizeof line);
    if (!std::strstr(line, "CMD:BROADCAST") && !std::strstr(line, "CMD:TALK"))
        return false;
    lines.ReadLine(line, sizeof line);
    int first = 0, accepted = 0, third = 0;
    // All three numbers must be there and the second must be 1: "@7@1@0@" accepts, "@7@0@0@"
    // refuses. The first and third aren't checked.
    return std::sscanf(line, "@%d@%d@%d@", &first, &accepted, &third) == 3 && accepted == 1;
}

void* CBroadcast::ThreadBody()
{
    ThreadStarted();
    bool again = false;
    while (!m_stop) {
        if (again)
            Raise(EVENT_BROADCAST_ENDED);
        again = true;
        // The old sender ends first, as it holds a reference to this socket. That also keeps it
        // from setting m_sendEnded after the reset below.
        EndSendThread();
        m_connection.Close();
        if (!ConnectUntilStopped() || m_stop)
            break;
        m_sendEnded.Reset();
        m_send = std::make_unique<SendThread>(m_codec, m_connection.Socket(), m_sendEnded);
        if (!m_send->WaveIn().Open(CWaveIn::kBlockBytes, 8000))
            break;
        if (m_send->Start() != 0) {
            m_send->WaveIn().Close();
            break;
        }
        CVQEvent* const events[] = {&m_stopEvent, &m_sendEnded};
        // Index 0 is the stop, 1 the sender's end. Only a broadcast that lasts a second with
        // neither is reported as running; then the wait has no limit.
        int which = CVQEvent::WaitAny(events, kQuietMs);
        if (which != 0 && which != 1) {
            Raise(EVENT_BROADCAST_RUNS);
            which = CVQEvent::WaitAny(events, JThread::kInfinite);
        }
        if (which == 0 || m_send->Refused())
            break;
    }
    EndSendThread();
    m_connection.Close();
    // A requested stop is not reported here; giving up for another reason is.
    if (!m_stop)
        Raise(EVENT_BROADCAST_ENDED);
    return nullptr;
}

}  // namespace devlink
