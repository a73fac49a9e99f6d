/*
 * Holds the calling thread back until a picture is due, either by counting pictures at the frame
 * rate or by following their time stamps. Both ways measure from one base time, and a changed
 * speed exponent starts that base again, so that time spent at the old speed does not count.
 */
#include "media/CFRCtrl.h"

#include <cmath>

#include "core/CBufferConduit.h"

namespace devlink {

CFRCtrl::CFRCtrl(PacingClock& clock) : m_clock(clock), m_baseMs(clock.NowMs()) {}

CFRCtrl::~CFRCtrl()
{
    if (m_replayConduit)
        m_replayConduit->Release();
}

void CFRCtrl::SetFps(float fps)
{
    m_fps = fps;
    m_baseMs = m_clock.NowMs();
    m_count = 0;
    m_lastExponent = -1;
    m_stampBased = false;
}

void CFRCtrl::ResetClock()
{
    m_count = 0;
    m_baseMs = m_clock.NowMs();
    m_stampBased = false;
}

void CFRCtrl::PaceFrame(int speedExponent)
{
    if (m_fps == 0)
        return;
    if (speedExponent != m_lastExponent) {
        m_lastExponent = speedExponent;
        m_count = 0;
        m_baseMs = m_clock.NowMs();
    }
    ++m_count;
    // Each step of the exponent halves or doubles the wait. At 25 frames per second and exponent
    // 1, the third picture is due 3 * 1000 / 25 * 0.5 = 60 ms after the base.
    const double factor = speedExponent >= 0 ? std::pow(0.5, speedExponent) : std::pow(2.0, -speedExponent);
    const float interval = static_cast<float>(m_count) * 1000.0f / m_fps;
    const auto dueMs = static_cast<uint32_t>(static_cast<double>(interval) * factor);
    // Unsigned subtraction stays right when the millisecond clock wraps round.
    const uint32_t elapsedMs = m_clock.NowMs() - m_baseMs;
    if (dueMs > elapsedMs)
        m_clock.SleepMs(dueMs - elapsedMs);
    if (m_count >= kRestartCount) {
        m_count = 0;
        m_baseMs = m_clock.NowMs();
    }
}

void CFRCtrl::PaceStamp(uint32_t stampMs, int speedExponent)
{
    if (m_fps == 0)
        return;
    // In unsigned arithmetic a step back turns into a huge one: from 5000 to 4960 gives
    // 4294967256, far above the limit.
    const bool jumped = stampMs - m_lastStamp > kMaxStampStepMs;  // also a stamp going back
    m_lastStamp = stampMs;
    if (!m_stampBased || jumped || speedExponent != m_lastExponent) {
        m_stampBased = true;
        m_lastExponent = speedExponent;
        m_count = 0;
        m_baseStamp = stampMs;
        m_baseMs = m_clock.NowMs();
        return;
    }
    const double factor = speedExponent >= 0 ? std::pow(0.5, speedExponent) : std::pow(2.0, -speedExponent);
    const auto dueMs = static_cast<uint32_t>(static_cast<double>(stampMs - m_baseStamp) * factor);
    const uint32_t elapsedMs = m_clock.NowMs() - m_baseMs;
    if (dueMs > elapsedMs) {
        m_clock.SleepMs(dueMs - elapsedMs);
    } else if (elapsedMs - dueMs > kMaxStampLagMs) {
        // Far behind (a stalled decoder): go on from here instead of racing.
        m_baseStamp = stampMs;
        m_baseMs = m_clock.NowMs();
    }
}

bool CFRCtrl::CreateReplayConduit()
{
    auto conduit = std::make_unique<CBufferConduit>();
    if (!conduit->Init(4194304, false, 8192, true))
        return false;
    // The old conduit goes only once the new one is ready, so a failure leaves it in use.
    if (m_replayConduit)
        m_replayConduit->Release();
    m_replayConduit = std::move(conduit);
    return true;
}

CIConduit* CFRCtrl::ReplayConduit() const { return m_replayConduit.get(); }

}  // namespace devlink
