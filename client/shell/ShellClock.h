#pragma once
// The clocks the Client's housekeeping reads: a millisecond tick count for
// intervals and the calendar time for dates. The frame hands in the window
// layer's clock, so that its timers and these ticks move together; tests
// move both by hand.

#include <cstdint>
#include <ctime>

namespace client {

class IShellClock {
public:
    virtual ~IShellClock() = default;
    // Milliseconds since an arbitrary start; wraps after 49.7 days. Any thread.
    virtual std::uint32_t TickCount() const = 0;
    // Seconds since 1970. Any thread.
    virtual std::time_t Now() const = 0;
};

// The steady clock and the system's calendar time.
IShellClock& SystemShellClock();

// The local time of `t`.
std::tm LocalTime(std::time_t t);

}  // namespace client
