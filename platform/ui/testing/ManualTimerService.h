#pragma once
// Timers and a clock that tests move by hand: advance() fires the due
// timers in time order and moves the clock with them. Installs itself as
// the layer's timer service and clock for its lifetime. GUI thread only.

#include <cstdint>
#include <map>
#include <utility>

#include "ui/Clock.h"
#include "ui/TimerService.h"

namespace ui::testing {

class ManualTimerService : public TimerService, public Clock {
public:
    ManualTimerService();
    ~ManualTimerService() override;

    void set(WindowHandle h, std::uintptr_t id, unsigned interval_ms) override;
    bool kill(WindowHandle h, std::uintptr_t id) override;
    void killAll(WindowHandle h) override;
    std::uint32_t tickCount() const override { return now_; }

    // Moves time forward by ms, delivering WM_TIMER for each expiry on the way.
    void advance(unsigned ms);
    bool isRunning(WindowHandle h, std::uintptr_t id) const;

private:
    struct Timer {
        unsigned interval = 0;
        std::uint64_t due = 0;
    };
    std::uint32_t now_ = 1000;
    std::uint64_t time_ = 1000;
    std::map<std::pair<std::uint32_t, std::uintptr_t>, Timer> timers_;
};

}  // namespace ui::testing
