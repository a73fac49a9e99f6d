/*
 * Plays a stream whose RTP packets arrive interleaved on the RTSP connection. Run opens and
 * connects the session, starts the players and hands over to Receive, which sorts items by channel
 * into video, audio and records until the connection fails. Run then stops the players, pauses and
 * connects again. Open must precede the thread, because Run uses the session and display without
 * testing them. Stop sets the flag shared by the waits and aborts the session to release a blocked
 * read.
 */
#include "media/CAVSource_RTSP_TCP.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <span>
#include <vector>

#include "core/ClientSourceFactory.h"
#include "core/LibraryFrame.h"
#include "media/CAVDisplay.h"
#include "media/CAVSound.h"
#include "media/CRTCPInstance.h"
#include "media/CRtspSession.h"
#include "media/RecordFileFormat.h"
#include "media/RtpDepacketizer.h"
#include "media/RtpVideoOutput.h"

namespace devlink {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItemBuffer = 65536;        // largest interleaved item
constexpr uint32_t kAudioBacklog = 3072;  // bytes the player may fall behind
constexpr auto kRecordOutage = std::chrono::milliseconds(300000);
// Just under the 20 s at which recorders must hear from the client.
constexpr auto kRecorderKeepAlive = std::chrono::milliseconds(19999);

int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

CAVSource_RTSP_TCP::CAVSource_RTSP_TCP(ClientContext& context) : CAVSource_RTSP(context) {}

std::unique_ptr<IClientSource> CAVSource_RTSP_TCP::Make(ClientContext& context)
{
    return std::make_unique<CAVSource_RTSP_TCP>(context);
}

CAVSource_RTSP_TCP::~CAVSource_RTSP_TCP()
{
    if (IsRunning()) Stop();
    Close();
}

int CAVSource_RTSP_TCP::Open()
{
    m_session = std::make_unique<CRtspSession>(&m_context);
    MakePlayers();
    return 1;
}

void CAVSource_RTSP_TCP::Close()
{
    m_audioPlayer.reset();
    m_display.reset();
    m_session.reset();
}

// The flag comes before the abort, so that a call which the abort ends is seen by Run as a stop,
// not as a loss.
int CAVSource_RTSP_TCP::Stop()
{
    m_stop = 1;
    if (m_session) m_session->Abort();
    return StopSource();
}

bool CAVSource_RTSP_TCP::PauseSteps(int steps)
{
    for (int i = 0; i < steps; ++i) {
        if (StopRequested()) return false;
        FlushStalledRecords();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !StopRequested();
}

void CAVSource_RTSP_TCP::StartPlayers()
{
    if (m_display->OpenDecoder()) m_display->Start();
    if (m_audioPlayer && m_context.audioType != recordfile::kNoAudio) m_audioPlayer->Start();
}

// Run also calls this on its way out, even when StartPlayers was never reached.
void CAVSource_RTSP_TCP::StopPlayers()
{
    m_display->Stop();
    m_display->CloseDecoder();
    if (m_audioPlayer) m_audioPlayer->Stop();
}

void* CAVSource_RTSP_TCP::Run()
{
    int attempts = ReconnectAttempts();
    auto lastGood = Clock::now();
    bool connectedOnce = false;
    bool failedBefore = false;
    bool endedByItself = false;
    bool connected = false;
    StreamValues before;
    const std::unique_ptr<ICameraEvents> cameraEvents = MakeCameraEvents(m_context);

    while (!StopRequested()) {
        // Lowered only for repeats: a count of 2 allows the first try and two more. After the
        // first success the count is -1, without limit. A session that fails to open ends the loop
        // at once.
        if (failedBefore && attempts != -1) --attempts;
        m_context.SetStreamState(STREAM_CONNECTING);
        if (m_session->Open() != 0) {
            endedByItself = !StopRequested();
            break;
        }
        int result = 0;
        bool relayAnswered = true;
        if (m_context.relayFlag == 1) {
            int channel = m_session->QueryRelayChannel();
            if (channel <= 0) {
                m_context.RaiseClientEvent(EVENT_STREAM, channel < 0 ? STREAM_RELAY_QUERY_FAILED
                                                                     : STREAM_RELAY_NO_CHANNEL);
                // Leaves result at 0, so Connect is skipped but the usual pause and retry follow.
                relayAnswered = false;
            } else {
                // Stored before Connect so that the session is set up with the channel the relay
                // named.
                m_context.params.channelCode = channel;
            }
        }
        if (relayAnswered) {
            result = m_session->Connect();
            if (result == -1) m_context.SetStreamState(STREAM_UNAUTHORIZED);
            if (result == -2) m_context.SetStreamState(STREAM_NOT_FOUND);
        }
        if (StopRequested()) break;
        // Only 1 means playing. Refused and not-found answers are reported above but retried like
        // other failures.
        if (result != 1) {
            failedBefore = true;
            if (attempts != -1 && attempts <= 0) {
                endedByItself = true;
                break;
            }
            // Here the pause counts steps of 100 ms: a value of 30 waits 3 s.
            if (!PauseSteps(ReconnectPause())) break;
            m_context.SetStreamState(STREAM_RETRYING);
            if (Clock::now() - lastGood >= kRecordOutage) {
                EndRecordsBySource();
                lastGood = Clock::now();
            }
            continue;
        }

        // Playing.
        connected = true;
        StreamValues now = CurrentValues();
        if (connectedOnce && !(now == before)) EndRecordsBySource();
        // Cameras and encoders, outside recorder replay.
        if (cameraEvents && m_context.sourceKind != 2) QueryZoomStepOf(m_context);
        m_context.SetStreamState(STREAM_RUNNING);
        attempts = -1;
        connectedOnce = true;
        before = now;
        if (cameraEvents && cameraEvents->Login(m_session->SessionId()) == 1) cameraEvents->Start();
        StartPlayers();
        BeginSession();
        Receive();
        if (StopRequested()) break;

        // Lost.
        m_context.SetStreamState(STREAM_LOST);
        if (cameraEvents) cameraEvents->Stop();
        StopPlayers();
        failedBefore = false;
        if (!PauseSteps(ReconnectPause())) break;
        lastGood = Clock::now();
    }

    if (cameraEvents) cameraEvents->Stop();
    StopPlayers();
    // Teardown needs the session still open, so it precedes Close; it is left out if the stream
    // never played.
    if (connected && StopRequested()) m_session->Teardown();
    m_session->Close();
    if (endedByItself && !StopRequested()) m_context.SetStreamState(STREAM_GAVE_UP);
    return nullptr;
}

void CAVSource_RTSP_TCP::Receive()
{
    // Output and depacketizer refer to each other and are made anew for each connection, so no
    // half-built frame survives a loss. The parameter sets must be given before the first packet.
    RtpVideoOutput output(m_context, *m_videoConduit, this);
    RtpDepacketizer depacketizer(RtpDepacketizer::CodecOfVideoType(m_context.videoPayloadType),
                                 output.Sink());
    output.SetDepacketizer(&depacketizer);
    depacketizer.SetParameterSets(m_session->ParameterSets());

    // Every server gets keep-alives before its session time-out; recorders
    // at least every 20 s.
    auto keepAliveEvery = std::chrono::milliseconds(
        CRTCPInstance::IntervalMs(m_session->SessionTimeoutSeconds()));
    if (m_context.sourceKind == 2) keepAliveEvery = std::min(keepAliveEvery, kRecorderKeepAlive);
    auto lastKeepAlive = Clock::now();
    auto lastMeasure = Clock::now();
    int64_t bytes = 0;
    std::vector<uint8_t> item(kItemBuffer);
    // Four bytes more than the largest item, so the audio head and any payload fit.
    std::vector<uint8_t> head(4 + kItemBuffer);

    while (!StopRequested()) {
        int length = 0;
        int channel = m_session->ReadInterleaved(item.data(), kItemBuffer, &length);
        // A negative channel means the connection ended or was aborted; Run tells the two apart by
        // the stop flag.
        if (channel < 0) return;
        FlushStalledRecords();
        if (Clock::now() - lastKeepAlive >= keepAliveEvery) {
            m_session->KeepAlive();
            lastKeepAlive = Clock::now();
        }
        int offset = 0, size = 0;
        // Channel 0 carries video and channel 2 audio; items on other channels are read and passed
        // over.
        if (channel == 0) {
            bytes += length;
            int64_t elapsed = MsSince(lastMeasure);
            if (elapsed > 1000) {
                // Bytes per millisecond become units of 1024 bits per second: 256000 bytes in 1250
                // ms give 1600. The 64-bit count keeps the product from overflowing.
                m_context.receivedBitRate.exchange(static_cast<int32_t>(bytes * 8000 / elapsed / 1024));
                bytes = 0;
                lastMeasure = Clock::now();
            }
            // An RTP header has at least 12 bytes; its time stamp is in bytes 4 to 7, high byte
            // first.
            if (length >= 12) {
                uint32_t timestamp = (static_cast<uint32_t>(item[4]) << 24) | (item[5] << 16) |
                                     (item[6] << 8) | item[7];
                // Video runs on a 90 kHz clock, so 180000 becomes 2000 ms. Even the largest stamp
                // fits 32 signed bits after the division.
                m_context.latestVideoTimestamp.exchange(static_cast<int32_t>(timestamp / 90));
            }
            depacketizer.Depacketize(item.data(), length);
        } else if (channel == 2 && RtpDepacketizer::RtpPayload(item.data(), length, &offset, &size)) {
            // This switch governs listening only; the payload is recorded either way.
            if (m_context.audioOn) {
                if (m_audioConduit->GetDataSize() > kAudioBacklog) m_audioConduit->Reset();
                m_audioConduit->PutData(item.data() + offset, static_cast<uint32_t>(size), 1, 0, 0);
            }
            // The voice engine's head: 256, then the payload in 16-bit words.
            head[0] = 0x00;
            // A payload of 160 bytes is 80 words, written low byte first as 50 00 (hex).
            head[1] = 0x01;
            head[2] = static_cast<uint8_t>((size / 2) & 0xFF);
            head[3] = static_cast<uint8_t>((size / 2) >> 8);
            std::memcpy(head.data() + 4, item.data() + offset, static_cast<size_t>(size));
            RecordAudioFrame(m_context.audioType,
                             std::span<const uint8_t>(head.data(), static_cast<size_t>(size) + 4));
        }
    }
}

}  // namespace devlink
