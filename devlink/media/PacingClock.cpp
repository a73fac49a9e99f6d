/*
 * Supplies the shared pacing clock from the standard steady clock and thread sleep.
 */
#include "media/PacingClock.h"

#include <chrono>
#include <thread>

namespace devlink {
namespace {

class SteadyClock final : public PacingClock {
public:
    uint32_t NowMs() override
    {
        using namespace std::chrono;
        // The cast keeps the low 32 bits; unsigned subtraction still gives intervals across a
        // wrap.
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

PacingClock& PacingClock::System()
{
    static SteadyClock clock;
    return clock;
}

}  // namespace devlink
