/*
 * Wraps the audio layer's capture device with a fixed block layout and turns a failed open into a
 * log line and false.
 */
#include "media/CWaveIn.h"

#include "core/DebugLog.h"

namespace devlink {

namespace {

constexpr int kOpenErrorCode = 1;  // the wave API's "unspecified error"

}  // namespace

bool CWaveIn::Open(int bufferLength, int sampleRate)
{
    if (m_in.IsOpen()) return true;
    // An odd length would split a 16-bit sample. The length is only checked, not passed on.
    if (bufferLength <= 0 || bufferLength % 2 != 0 || !m_in.Open(sampleRate, kBlockBytes, kBlocks)) {
        WriteLog(" waveInOpen failed! error:%d,%d,uWavNum :%d\n", kOpenErrorCode, kOpenErrorCode,
                 tarvo::audio::AudioIn::DeviceCount());
        return false;
    }
    return true;
}

bool CWaveIn::ReadBlock(uint8_t* dest)
{
    return m_in.ReadBlock(dest, kReadWaitMs);
}

void CWaveIn::Close()
{
    m_in.Close();
}

}  // namespace devlink
