/*
 * Plays PCM from a conduit on its own thread. Open sizes the device buffers and the conduit for
 * two seconds of sound, and the thread moves whole blocks from the conduit to the device. Stop
 * ends the thread before the two are released.
 */
#include "media/CDirectSound.h"

#include <chrono>
#include <thread>
#include <vector>

namespace devlink {

namespace {

constexpr uint32_t kConduitLowLevel = 8192;
constexpr uint32_t kGetWaitMs = 20;
constexpr auto kStep = std::chrono::milliseconds(10);

}  // namespace

CDirectSound::~CDirectSound()
{
    Stop();
}

void CDirectSound::Close()
{
    m_out.Close();
    m_conduit.reset();
}

int CDirectSound::Open(uintptr_t, int, int channels, int sampleRate, int bitsPerSample)
{
    Close();
    if (channels <= 0 || sampleRate <= 0 || (bitsPerSample != 8 && bitsPerSample != 16)) return kBadFormat;
    const int blockAlign = channels * bitsPerSample / 8;
    const long long bytesPerSecond = static_cast<long long>(sampleRate) * blockAlign;
    // Two seconds rounded up to a multiple of 4: 11025 Hz, mono, 8 bits gives 22050 and then 22052
    // bytes. The 64-bit product is checked before it is narrowed to int.
    const long long size = (bytesPerSecond * 2000 / 1000 + 3) / 4 * 4;
    if (size > (1 << 26)) return kBadFormat;
    m_bufferSize = static_cast<int>(size);
    m_blockSize = m_bufferSize / kBlocks;
    if (!m_out.Open(sampleRate, channels, bitsPerSample, static_cast<size_t>(m_blockSize), kBlocks))
        return kDeviceFailed;
    m_conduit = std::make_unique<CBufferConduit>();
    if (!m_conduit->Init(static_cast<uint32_t>(m_bufferSize), false, kConduitLowLevel, false)) {
        Close();
        return kConduitFailed;
    }
    m_stop = false;
    return 0;
}

void CDirectSound::Stop()
{
    m_stop = true;
    if (m_conduit) m_conduit->Stop();
    // Close must follow the wait, since the thread uses the conduit and the device until it
    // returns.
    Wait(JThread::kInfinite);
    Close();
}

void* CDirectSound::ThreadBody()
{
    ThreadStarted();
    if (!m_conduit || !m_out.IsOpen()) return nullptr;
    std::vector<uint8_t> block(static_cast<size_t>(m_blockSize));
    while (!m_stop) {
        while (!m_stop && m_out.HasFreeBuffer()) {
            const auto len = static_cast<uint32_t>(block.size());
            // Asks again until a full block arrives; on a stop the block is left unwritten.
            while (!m_stop && m_conduit->GetData(block.data(), len, nullptr, kGetWaitMs) != static_cast<int>(len)) {
            }
            if (m_stop) break;
            m_out.Write(block.data(), block.size());
        }
        std::this_thread::sleep_for(kStep);
    }
    return nullptr;
}

}  // namespace devlink
