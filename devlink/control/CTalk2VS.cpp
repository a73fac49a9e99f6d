/*
 * Carries the microphone to a device or recorder and reconnects after a broken connection. The
 * talk thread loops: it connects, settles the codec, opens the capture at that codec's rate and
 * starts a send thread, then sleeps until the talk is stopped or the send thread signals its end.
 * The send thread reads a block, encodes it and sends it over the talk thread's socket, which it
 * only borrows. So the send thread has to end before the connection is closed, and the ended event
 * has to be reset before the next send thread starts.
 */
#include "control/CTalk2VS.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/CLineReader.h"
#include "core/ClientContext.h"
#include "core/DebugLog.h"
#include "media/Base64.h"
#include "media/CWaveIn.h"
#include "media/TalkPacket.h"
#include "voice/G722EncodeState.h"
#include "voice/HiVoiceEncoder.h"
#include "voice/VoiceFrameHead.h"
#include "voice/VoiceTypes.h"

namespace devlink {
namespace {

constexpr unsigned long kIoTimeoutMs = 3000;
constexpr int kReplyWaitMs = 3000;
constexpr int kSocketStepMs = 20;
// A sample takes two bytes, so one captured block is exactly one encoder frame and no remainder is
// carried over.
constexpr int kSamples = CWaveIn::kBlockBytes / 2;
constexpr int kServerOwnRtsp = 1;
constexpr int kServerRecorder = 2;

}  // namespace

// Captures, encodes and sends until its stop flag is set or a send fails;
// then sets the send-ended event. An encoder that cannot be made sets it at
// once, with Refused() true.
class CTalk2VS::SendThread : public TalkSendThread {
public:
    SendThread(int serverKind, int codec, bool replyFlag, CVQWirelib& socket, CVQEvent& ended)
        : TalkSendThread(socket, ended), m_serverKind(serverKind), m_codec(codec), m_replyFlag(replyFlag)
    {
    }
    ~SendThread() override
    {
        // The body uses the encoder states declared in this class, which are destroyed before the
        // base class destructor runs. The wait therefore has to happen here, not in the base.
        m_stop = true;
        Wait(kInfinite);
    }

    void* ThreadBody() override;

private:
    // Makes the encoder the codec needs; false (logged) when there is none.
    bool InitEncoder();
    // One block into frame; its length, or 0 to skip the block.
    int Encode(const uint8_t* block, uint8_t* frame, int capacity);
    // Reads and drops one block the device sent back; false when it failed.
    bool DrainReply();

    const int m_serverKind;
    const int m_codec;
    const bool m_replyFlag;
    bool m_g722 = false;
    tarvo::voice::HiVoiceEncoder m_voice;
    tarvo::voice::G722EncodeState m_g722State;
};

bool CTalk2VS::SendThread::InitEncoder()
{
    using namespace tarvo::voice;
    // G.722 for codec 9 whatever the device kind (the capture then runs at
    // 16000 Hz); the device's codec for the maker's servers and recorders;
    // G.726 at 32 kbit/s for the others.
    if (m_codec == kAudioG722) {
        m_g722 = true;
        if (avcodec_g722_encode_init(&m_g722State, 64000) == kVoiceOk)
            return true;
    } else {
        const bool own = m_serverKind == kServerOwnRtsp || m_serverKind == kServerRecorder;
        if (HI_VOICE_EncReset(&m_voice, own ? m_codec : kAudioG726_32) == kVoiceOk)
            return true;
    }
    WriteLog("Talk encoder for codec %d refused\n", m_codec);
    return false;
}

int CTalk2VS::SendThread::Encode(const uint8_t* block, uint8_t* frame, int capacity)
{
    int16_t pcm[kSamples];
    // Samples arrive low byte first: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives -1 through
    // the cast.
    for (int i = 0; i < kSamples; ++i)
        pcm[i] = static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8);
    if (m_g722) {
        const int n = avcodec_g722_encode(&m_g722State, pcm, kSamples, frame, capacity);
        return n > 0 ? n : 0;
    }
    if (HI_VOICE_EncodeFrame(&m_voice, pcm, kSamples, frame, capacity) != tarvo::voice::kVoiceOk)
        return 0;
    // The length is taken from the head the encoder wrote into the frame and counts that head's 4
    // bytes; the recorder branch of ThreadBody takes them off again.
    return static_cast<int>(tarvo::voice::VoiceFrameBytes(frame));
}

bool CTalk2VS::SendThread::DrainReply()
{
    uint8_t head[4];
    if (m_socket.RecvFull(reinterpret_cast<char*>(head), 4) != 4)
        return false;
    if (head[0] != 0 && head[1] != 1)
        return true;
    // The head counts 16-bit units, low byte first: 0x40 0x01 is 320 units, so 640 bytes follow.
    // All of them are read, in pieces of up to 512, because the next head starts right behind
    // them.
    const int bytes = (head[2] | head[3] << 8) * 2;
    char sink[512];
    for (int left = bytes; left > 0;) {
        const int n = left < static_cast<int>(sizeof sink) ? left : static_cast<int>(sizeof sink);
        if (m_socket.RecvFull(sink, n) != n)
            return false;
        left -= n;
    }
    return true;
}

void* CTalk2VS::SendThread::ThreadBody()
{
    ThreadStarted();
    if (!InitEncoder()) {
        m_refused = true;
        m_ended.Set();
        return nullptr;
    }
    uint8_t block[CWaveIn::kBlockBytes];
    // The first two blocks are read and thrown away, whatever the reads return; sending starts
    // with the third.
    m_waveIn.ReadBlock(block);
    m_waveIn.ReadBlock(block);
    uint8_t packet[kTalkHeadBytes + kMaxTalkFrame];
    while (!m_stop) {
        // A failed read goes back to the loop condition, so the stop flag is still seen when the
        // capture delivers nothing.
        if (!m_waveIn.ReadBlock(block))
            continue;
        const int length = Encode(block, packet + kTalkHeadBytes, kMaxTalkFrame);
        if (length <= 0)
            continue;
        WriteTalkHead(packet, length, TalkTickCount());
        // When the socket takes no data within 20 ms the encoded block is dropped, not queued, so
        // a slow link loses sound but builds up no delay. A failed send, in contrast, ends the
        // thread and leads to a reconnect.
        if (m_socket.SelectWrite(kSocketStepMs) > 0) {
            // Recorders take the frame without its voice head and no packet
            // head; the others the whole packet.
            const bool sent =
                m_serverKind == kServerRecorder
                    ? m_socket.SendFull(reinterpret_cast<const char*>(packet) + kTalkHeadBytes + 4, length - 4,
                                        static_cast<int>(kIoTimeoutMs))
                    : m_socket.SendFull(reinterpret_cast<const char*>(packet), length + kTalkHeadBytes,
                                        static_cast<int>(kIoTimeoutMs));
            if (!sent)
                break;
        }
        if (m_replyFlag && m_socket.SelectRead(kSocketStepMs) > 0 && !DrainReply())
            break;
    }
    m_ended.Set();
    return nullptr;
}

CTalk2VS::CTalk2VS(std::shared_ptr<ClientContext> client, int retrySteps)
    : TalkSession(retrySteps), m_client(std::move(client))
{
}

CTalk2VS::~CTalk2VS()
{
    // Stopped here, while this class's members and overrides, which the talk thread uses, still
    // exist.
    Stop();
}

bool CTalk2VS::Connect()
{
    // No attempt is made while the client's connectionState is anything but 0.
    if (m_client->connectionState.load() != 0 || m_stop)
        return false;
    if (!m_connection.Open(m_client->host.c_str(), m_client->port, kIoTimeoutMs))
        return false;
    CVQWirelib& socket = m_connection.Socket();
    return m_client->sourceKind.load() == kServerRecorder ? ConnectRecorder(socket) : ConnectDevice(socket);
}

bool CTalk2VS::ConnectRecorder(CVQWirelib& socket)
{
    std::string account = m_client->params.user;
    account += ':';
    account += m_client->params.password;
    char opener[200] = {};
    std::snprintf(opener, sizeof opener, "vq_talk&%s&end", EncodeLoginToken(account.data(), account.size()).c_str());
    // The opener goes out as the full 200-byte field, with zeros after the text, and not just as
    // the text's length.
    if (!socket.SendFull(opener, sizeof opener, static_cast<int>(kIoTimeoutMs)))
        return false;
    char reply[1024] = {};
    int count = 0;
    // The received bytes must be exactly the two letters "ok"; anything longer counts as a
    // refusal.
    if (!socket.Recv(reply, 12, count) || count <= 0 || std::string(reply, count) != "ok")
        return false;
    // The recorder gets the channel code without its last decimal digit: 35 is sent as "3".
    const std::string channel = std::to_string(m_client->params.channelCode / 10);
    if (!socket.SendFull(channel.data(), static_cast<int>(channel.size()), static_cast<int>(kIoTimeoutMs)))
        return false;
    std::memset(reply, 0, sizeof reply);
    if (!socket.Recv(reply, sizeof reply - 1, count) || count <= 0)
        return false;
    // The recorder exchange names no codec, so mu-law is set here on each connect and reply
    // draining is switched off.
    m_codec = tarvo::voice::kAudioUlaw;
    m_replyFlag = false;
    // The answer is judged as a number: "0" or text that does not start with a number is a
    // refusal.
    return std::atoi(reply) != 0;
}

bool CTalk2VS::ConnectDevice(CVQWirelib& socket)
{
    char request[128];
    // With channel code 10, source kind 1 sends "@10@2@" and any other kind that gets here sends
    // "@10@16@".
    const int n = std::snprintf(request, sizeof request, "CMD:TALK MCTP/1.0 CS\n@%d@%d@\nEND\n",
                                m_client->params.channelCode,
                                m_client->sourceKind.load() == kServerOwnRtsp ? 2 : 16);
    if (!socket.SendFull(request, n, static_cast<int>(kIoTimeoutMs)) || socket.SelectRead(kReplyWaitMs) <= 0)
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
    if (!std::strstr(line, "CMD:TALK"))
        return false;
    lines.ReadLine(line, sizeof line);
    int first = 0, accepted = 0, codec = 0;
    // "@1@1@9@" means replies are to be drained, the talk is accepted and the codec is 9. With
    // only two numbers m_codec keeps its value, either the initial one or that of an earlier
    // connection.
    const int values = std::sscanf(line, "@%d@%d@%d@\n", &first, &accepted, &codec);
    if (values < 2)
        return false;
    if (values == 3)
        m_codec = codec;
    m_replyFlag = first != 0;
    return accepted == 1;
}

void CTalk2VS::EndSendThread()
{
    TalkSession::EndSendThread();
    // Cleared after the base has ended the thread, so Running() does not turn false while a block
    // may still be going out.
    m_running = false;
}

void* CTalk2VS::ThreadBody()
{
    ThreadStarted();
    while (!m_stop) {
        // Also run on the first turn, where there is nothing to end. The send thread goes first
        // because it holds a reference to the connection's socket.
        EndSendThread();
        m_connection.Close();
        if (!ConnectUntilStopped())
            break;
        m_sendEnded.Reset();
        // Read once, so that the encoder and the capture rate below are chosen from the same
        // value.
        const int codec = m_codec.load();
        m_send = std::make_unique<SendThread>(m_client->sourceKind.load(), codec, m_replyFlag.load(),
                                              m_connection.Socket(), m_sendEnded);
        if (!m_send->WaveIn().Open(CWaveIn::kBlockBytes, codec == tarvo::voice::kAudioG722 ? 16000 : 8000)) {
            WriteLog("WaveIn Start failed! error:%d\n", errno);
            break;
        }
        if (m_send->Start() != 0) {
            WriteLog("Start failed! error:%d\n", errno);
            m_send->WaveIn().Close();
            break;
        }
        m_running = true;
        CVQEvent* const events[] = {&m_stopEvent, &m_sendEnded};
        // Index 0 is the stop event. Otherwise the send thread ended: after a broken connection
        // the loop reconnects, but a refused encoder ends the whole talk.
        if (CVQEvent::WaitAny(events, JThread::kInfinite) == 0 || m_send->Refused())
            break;
    }
    EndSendThread();
    m_connection.Close();
    return nullptr;
}

}  // namespace devlink
