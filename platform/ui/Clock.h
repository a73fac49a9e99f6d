#pragma once
// The millisecond clock of the window layer: timers run on it and window
// code reads tick counts from it. Tests install a clock they move by hand.

#include <cstdint>

namespace ui {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps after 49.7 days. Any thread.
    virtual std::uint32_t tickCount() const = 0;

    // The clock in use (a steady clock unless one was installed).
    static Clock& current();
    // Installs a clock (null: back to the steady clock). The clock must
    // outlive its use; install before windows exist.
    static void install(Clock* clock);
};

}  // namespace ui
