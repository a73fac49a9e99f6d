#pragma once
// A pacing clock that tests move by hand: sleeping advances it at once.

#include <atomic>
#include <vector>

#include "media/PacingClock.h"

namespace devlink::testing {

class FakePacingClock final : public PacingClock {
public:
    uint32_t NowMs() override { return m_now.load(); }
    void SleepMs(uint32_t ms) override
    {
        m_sleeps.push_back(ms);
        m_now += ms;
    }
    void Advance(uint32_t ms) { m_now += ms; }
    const std::vector<uint32_t>& Sleeps() const { return m_sleeps; }

private:
    std::atomic<uint32_t> m_now{1000};
    std::vector<uint32_t> m_sleeps;  // only the pacing thread sleeps
};

}  // namespace devlink::testing
