/*
 * Serves ticks and dates from one shared, stateless clock object.
 */
#include "client/shell/ShellClock.h"

#include <chrono>

namespace client {

namespace {

class SystemClock : public IShellClock {
public:
    std::uint32_t TickCount() const override
    {
        using namespace std::chrono;
        // The cast keeps the low 32 bits: after 4294967295 ms comes 0.
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    std::time_t Now() const override { return std::time(nullptr); }
};

}  // namespace

IShellClock& SystemShellClock()
{
    static SystemClock clock;
    return clock;
}

std::tm LocalTime(std::time_t t)
{
    std::tm local{};
    // Fills the caller's own struct, where localtime would share one between threads.
    localtime_r(&t, &local);
    return local;
}

}  // namespace client
