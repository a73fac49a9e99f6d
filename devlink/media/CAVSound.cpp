/*
 * Plays a client's audio on a thread of its own: frames taken from the conduit are decoded to
 * 16-bit PCM, silenced where needed and written to the output device in pieces. Start clears the
 * stop flag before the thread exists; Stop sets it, waits for the thread and only then closes the
 * device, so no write meets a closing output. The loop checks the flag between frames and between
 * write retries, which is why both waits are short.
 */
#include "media/CAVSound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/ClientContext.h"
#include "voice/VoiceTypes.h"

namespace devlink {

namespace {

constexpr uint32_t kFrameWaitMs = 60;
constexpr auto kRetryStep = std::chrono::milliseconds(5);
constexpr int kVoiceBlockLength = 1280;
constexpr int kAacUnitBytes = 2048;  // 1024 samples

}  // namespace

using namespace tarvo::voice;

CAVSound::CAVSound(ClientContext& client) : CAVSound(&client, client.audioConduit) {}

CAVSound::CAVSound(ClientContext* client, CIConduit* conduit) : m_client(client), m_conduit(conduit) {}

CAVSound::~CAVSound()
{
    // The qualified call runs this class's Stop, as a derived part is already gone here; the
    // thread must end before the members it uses are destroyed.
    CAVSound::Stop();
}

int CAVSound::RateOfType(int audioType)
{
    return audioType == kAudioAac || audioType == kAudioG722 ? 16000 : 8000;
}

int CAVSound::PlaybackRateOf(const ClientContext& client)
{
    const int own = client.audioSampleRate;
    return own >= 1 ? own : RateOfType(client.audioType);
}

int CAVSound::PcmRoom(int frameBytes)
{
    // A 1280-byte block gives 10240 + 8192 = 18432 bytes, which ThreadBody halves to 9216 samples.
    return frameBytes * 8 + 4 * kAacUnitBytes;
}

int CAVSound::Start()
{
    if (IsRunning())
        return -1;
    m_stop = false;
    return JThread::Start();
}

void CAVSound::Release() {}

void CAVSound::Stop()
{
    m_stop = true;
    Wait(JThread::kInfinite);
    CloseOutput();
}

bool CAVSound::OpenOutput(int rate, int bufferLength)
{
    m_waveOut.SetFormat(rate);
    if (!m_waveOut.Open(bufferLength)) return false;
    // Set only after a successful open, so a failed one leaves no rate to report.
    m_playRate = rate;
    return true;
}

void CAVSound::CloseOutput()
{
    m_waveOut.Close();
    m_playRate = 0;
}

bool CAVSound::WriteAll(const uint8_t* pcm, int len)
{
    // With a buffer length of 1280, 3000 bytes go out as 1280, 1280 and 440.
    const int piece = m_waveOut.BufferLength();
    for (int at = 0; at < len;) {
        const int n = std::min(piece, len - at);
        while (!m_waveOut.Write(pcm + at, n)) {
            if (m_stop) return false;
            std::this_thread::sleep_for(kRetryStep);
        }
        at += n;
    }
    return true;
}

void* CAVSound::ThreadBody()
{
    ThreadStarted();
    const int type = m_client->audioType;
    bool ready = true;
    switch (type) {
    case kAudioPcm:
        m_blockLength = kDefaultBlockLength;
        break;
    case kAudioAac:
        m_blockLength = kDefaultBlockLength;
        ready = Open(type);
        break;
    case kAudioG722:
        m_blockLength = kVoiceBlockLength;
        ready = OpenG722();
        break;
    default:  // G.711 by its voice entry, the others by the voice engine
        m_blockLength = kVoiceBlockLength;
        ready = Open(type);
        break;
    }

    if (m_conduit) {
        // A decoder or device that does not open leaves the player draining
        // the conduit, so that the source never waits on it.
        if (ready) OpenOutput(PlaybackRateOf(*m_client), m_blockLength);
        std::vector<uint8_t> frame(static_cast<size_t>(m_blockLength));
        std::vector<int16_t> pcm(static_cast<size_t>(PcmRoom(m_blockLength)) / 2);
        while (!m_stop) {
            int count = 0;
            ConduitFrameInfo info;
            const int n = m_conduit->WaitFrame(frame.data(), static_cast<uint32_t>(frame.size()), &count, &info,
                                               kFrameWaitMs);
            // A frame taken while the output is closed is dropped here, which is how the conduit
            // gets drained.
            if (n <= 0 || !m_waveOut.IsOpen()) continue;
            // Holds the buffer's room in bytes going into Decode and the decoded length in bytes
            // coming out.
            int len = static_cast<int>(pcm.size() * 2);
            if (Decode(m_client->audioType, frame.data(), n, pcm.data(), &len) != 0 || len == 0) continue;
            // Zeroed only after decoding, because the decoded length decides how much silence to
            // play.
            if (m_client->audioOn == 0 || m_client->replaySpeed != 0) std::memset(pcm.data(), 0, static_cast<size_t>(len));
            WriteAll(reinterpret_cast<const uint8_t*>(pcm.data()), len);
        }
    }
    if (m_conduit) m_conduit->Reset();
    CloseOutput();
    return nullptr;
}

}  // namespace devlink
