/*
 * Publishes the clock in use through an atomic pointer that starts at a built-in steady clock.
 */
#include "ui/Clock.h"

#include <atomic>
#include <chrono>

namespace ui {
namespace {

class SteadyClock : public Clock {
public:
    std::uint32_t tickCount() const override
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        // Keeps the low 32 bits; unsigned subtraction of two readings stays correct across one
        // wrap.
        return static_cast<std::uint32_t>(ms.count());
    }
};

SteadyClock g_steady;
std::atomic<Clock*> g_clock{&g_steady};

}  // namespace

Clock& Clock::current() { return *g_clock.load(std::memory_order_acquire); }

void Clock::install(Clock* clock) { g_clock.store(clock ? clock : &g_steady, std::memory_order_release); }

}  // namespace ui
