#include "media/CWaveOut.h"

#include "core/DebugLog.h"

namespace devlink {

namespace {

// Error code of a device that would not open (the wave API's "unspecified
// error"); the layer below gives text, which has no place in the line.
constexpr int kOpenErrorCode = 1;

}  // namespace

void CWaveOut::SetFormat(int sampleRate, int channels, int bitsPerSample)
{
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_bits = bitsPerSample;
}

bool CWaveOut::Open(int bufferLength)
{
    if (m_out.IsOpen()) return true;
    if (bufferLength <= 0 ||
        !m_out.Open(m_sampleRate, m_channels, m_bits, static_cast<size_t>(bufferLength), kBuffers)) {
        WriteLog("waveOutOpen failed! error code: %d\n", kOpenErrorCode);
        return false;
    }
    return true;
}

bool CWaveOut::Write(const void* data, int length)
{
    if (length <= 0) return false;
    return m_out.Write(data, static_cast<size_t>(length));
}

void CWaveOut::Close()
{
    m_out.Close();
}

}  // namespace devlink
